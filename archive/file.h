// The archive's file: reads at offsets, writes at the end, and the few steps
// that differ between systems (making written bytes durable, cutting a file
// back, putting a finished file in place of an old one).
#ifndef REDUCT_ARCHIVE_FILE_H
#define REDUCT_ARCHIVE_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace reduct::archive {

class File {
public:
    File() = default;
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // mode as for fopen: "rb" to read, "w+b" to make, "r+b" to append.
    bool open(const std::string& path, const char* mode);
    void close() noexcept;
    bool isOpen() const noexcept { return file_ != nullptr; }

    // Exactly len bytes at offset; false when they cannot all be read.
    bool readAt(std::uint64_t offset, void* dst, std::size_t len);
    // Writes at the end of what was written so far.
    bool write(const void* bytes, std::size_t len);
    // Pushes written bytes to the disk itself, so a commit that follows
    // cannot reach the disk before them.
    bool sync();
    std::uint64_t size();
    // Where the next write goes.
    std::uint64_t end() const noexcept { return end_; }
    void setEnd(std::uint64_t end) noexcept { end_ = end; }

private:
    std::FILE* file_ = nullptr;
    std::uint64_t end_ = 0;
    bool positioned_ = false;  // the stream stands at end_
};

// Cuts the file at `path` to `size` bytes.
bool resizeFile(const std::string& path, std::uint64_t size);
// Puts `from` in the place of `to`, replacing a file there.
bool replaceFile(const std::string& from, const std::string& to);
bool removeFile(const std::string& path) noexcept;

}  // namespace reduct::archive

#endif  // REDUCT_ARCHIVE_FILE_H

/*
 * Wraps a stdio stream with reads at offsets and writes at a tracked end offset, plus filesystem
 * helpers for resizing, renaming and removing files. A read or size() moves the stream and clears
 * positioned_, so the next write seeks back to end_ first.
 */
#include "file.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace reduct::archive {
namespace {

// A 64-bit seek is used on both systems, so offsets past 2 GiB work.
int seekTo(std::FILE* f, std::uint64_t offset) {
#if defined(_WIN32)
    return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET);
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET);
#endif
}

}  // namespace

bool File::open(const std::string& path, const char* mode) {
    close();
    file_ = std::fopen(path.c_str(), mode);
    // end_ starts at 0; to append after bytes already in the file, the caller must call setEnd.
    end_ = 0;
    positioned_ = false;
    return file_ != nullptr;
}

void File::close() noexcept {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

bool File::readAt(std::uint64_t offset, void* dst, std::size_t len) {
    positioned_ = false;
    if (seekTo(file_, offset) != 0) return false;
    // A short read counts as a failure.
    return std::fread(dst, 1, len, file_) == len;
}

bool File::write(const void* bytes, std::size_t len) {
    if (!positioned_) {
        // A read between writes needs a seek before the next write anyway.
        if (seekTo(file_, end_) != 0) return false;
        positioned_ = true;
    }
    if (std::fwrite(bytes, 1, len, file_) != len) return false;
    // end_ moves only after a full write.
    end_ += len;
    return true;
}

bool File::sync() {
    // The stdio buffer must reach the system before the disk sync can cover it.
    if (std::fflush(file_) != 0) return false;
#if defined(_WIN32)
    return _commit(_fileno(file_)) == 0;
#else
    return fsync(fileno(file_)) == 0;
#endif
}

std::uint64_t File::size() {
    positioned_ = false;
#if defined(_WIN32)
    // A failed seek gives 0, the same as an empty file.
    if (_fseeki64(file_, 0, SEEK_END) != 0) return 0;
    return static_cast<std::uint64_t>(_ftelli64(file_));
#else
    if (fseeko(file_, 0, SEEK_END) != 0) return 0;
    return static_cast<std::uint64_t>(ftello(file_));
#endif
}

bool resizeFile(const std::string& path, std::uint64_t size) {
    std::error_code e;
    std::filesystem::resize_file(path, size, e);
    return !e;
}

bool replaceFile(const std::string& from, const std::string& to) {
    std::error_code e;
    std::filesystem::rename(from, to, e);
    return !e;
}

bool removeFile(const std::string& path) noexcept {
    std::error_code e;
    // Gives false both when nothing was there and on error.
    return std::filesystem::remove(path, e);
}

}  // namespace reduct::archive

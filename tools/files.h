// The tool's file input and output: files read whole or in pieces (standard
// input too), samples checked or converted from text, and outputs written
// aside and renamed into place.
#ifndef REDUCT_TOOLS_FILES_H
#define REDUCT_TOOLS_FILES_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"

namespace reduct::tool {

using Bytes = std::vector<std::uint8_t>;

// The size of the pieces files are read in.
inline constexpr std::size_t PIECE_BYTES = 1u << 20;

// A file ('-': standard input) read front to back. Opening fails naming the
// file; reads do not throw, so that library callbacks can make them.
class Input {
public:
    explicit Input(std::string path);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    const std::string& path() const noexcept { return path_; }
    bool isStdin() const noexcept { return path_ == "-"; }
    // Up to `cap` bytes; 0 at the end of the input or after a failed read.
    std::size_t read(void* dst, std::size_t cap) noexcept;
    // The first `n` bytes (fewer if the input is shorter), which read() then
    // still gives.
    std::string_view peek(std::size_t n);
    bool failed() const noexcept { return failed_; }
    // Fails naming the file if a read failed.
    void check() const;

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    std::string peeked_;
    std::size_t peekedAt_ = 0;
    bool failed_ = false;
};

// An output file written aside and put in place by commit(), so that a
// failed run leaves no partial file; standard output ('-') and files that are
// no regular files (/dev/null, a pipe) are written directly. Writes do not
// throw, so that library callbacks can make them.
class Output {
public:
    // Fails when `path` is a file that exists and `force` is not given, or
    // cannot be created.
    Output(std::string path, bool force);
    ~Output();  // removes the aside file unless committed
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    const std::string& path() const noexcept { return path_; }
    bool isStdout() const noexcept { return path_ == "-"; }
    // False once a write failed.
    bool write(const void* bytes, std::size_t len) noexcept;
    // Fails naming the file if a write failed.
    void check() const;
    // Puts the file in place; fails naming it if a write failed.
    void commit();

private:
    std::string path_;
    std::string temp_;  // the aside file, or empty when writing directly
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    int error_ = 0;
};

// "standard output" or the file's name, for messages.
inline std::string outputName(const Output& out) {
    return out.isStdout() ? "standard output" : out.path();
}

// The whole file ('-': standard input); fails for files over 2^31 - 1 bytes.
Bytes readFile(const std::string& path);
Bytes readAll(Input& input);

// The samples in `path`: text converted to the kind asked for, raw bytes
// checked to be whole records of it.
Bytes readSamples(const std::string& path, const InputOptions& input);

// The samples of `input` handed to `take` in pieces of about PIECE_BYTES:
// raw bytes as they are read (a piece may end inside a record), or text
// converted to `kind` a line at a time. Fails naming the file (and line).
// `stats` (may be null) tells what text input held besides its values.
void streamSamples(Input& input, const InputOptions& options, SampleKind kind,
                   const std::function<void(std::span<const std::uint8_t>)>& take,
                   TextStats* stats = nullptr);

// Writes `parts` one after the other to `path` ('-': standard output),
// replacing an existing file only with `force`. A failed write leaves no
// partial file behind.
void writeFile(const std::string& path, const std::vector<const Bytes*>& parts, bool force);

// Whether `path` names a text file (.csv, .txt, .tsv in either case).
bool isTextName(const std::string& path);

// The output name when none is given: IN.rdf when encoding; IN without
// .rdf or .rdc (or IN.out) when decoding.
std::string defaultOutput(const std::string& in, bool encoding);

}  // namespace reduct::tool

#endif  // REDUCT_TOOLS_FILES_H

/*
 * Opens, reads and writes the tool's files through C stdio. Input reads a file or standard input
 * front to back, and read() hands out any bytes that peek() kept before it reads the file again.
 * Output writes directly, or to an aside file that commit() renames onto the target; if commit()
 * never finishes, the destructor deletes that file. Reads and writes never throw: they set a
 * failed flag, and check() later turns it into a Failure. readAll, readSamples and streamSamples
 * are built on Input, with text turned into samples by the text parser, and writeFile drives
 * Output through write() and then commit().
 */
#include "files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <utility>

#if defined(_WIN32)
#include <process.h>
// The process id goes into the aside file's name, so two processes writing the same target at once
// use different aside files.
#define REDUCT_GETPID _getpid
#else
#include <unistd.h>
#define REDUCT_GETPID getpid
#endif

#include "failure.h"
#include "text_input.h"

namespace reduct::tool {
namespace {

// Input counts as text if options.text is set, if a column is named, or if the name ends in .csv,
// .txt or .tsv; any one of these is enough.
bool isText(const Input& input, const InputOptions& options) {
    return options.text || !options.column.empty() || isTextName(input.path());
}

}  // namespace

Input::Input(std::string path) : path_(std::move(path)) {
    // '-' uses the process's standard input as it is. A named file is opened in binary mode so
    // that bytes pass through unchanged.
    file_ = isStdin() ? stdin : std::fopen(path_.c_str(), "rb");
    // errno is read right after fopen fails, so the message gives the reason the open failed.
    if (file_ == nullptr) fail(path_ + ": cannot open: " + std::strerror(errno));
}

Input::~Input() {
    // Standard input was never opened by this object, so it is left open.
    if (file_ != nullptr && file_ != stdin) std::fclose(file_);
}

// Bytes kept by peek() come first. A call that uses up the rest of them stops there and returns
// fewer than cap, so the next call reads the file; for example, with 4 bytes peeked and cap 65536,
// the first call returns 4.
std::size_t Input::read(void* dst, std::size_t cap) noexcept {
    if (peekedAt_ < peeked_.size()) {
        const std::size_t n = std::min(cap, peeked_.size() - peekedAt_);
        std::memcpy(dst, peeked_.data() + peekedAt_, n);
        peekedAt_ += n;
        return n;
    }
    const std::size_t n = std::fread(dst, 1, cap, file_);
    // A read of 0 means end of input unless the stream's error flag is set. Only then is failed_
    // set, which callers see through failed() or check().
    if (n == 0 && std::ferror(file_) != 0) failed_ = true;
    return n;
}

// Adds to peeked_ until it holds n bytes or the file ends. Each read asks only for the missing
// count, so nothing past n is taken from the file, and nothing is read if earlier peeks already
// hold n bytes.
std::string_view Input::peek(std::size_t n) {
    while (peeked_.size() < n) {
        char buffer[64];
        const std::size_t got =
            std::fread(buffer, 1, std::min(sizeof buffer, n - peeked_.size()), file_);
        if (got == 0) {
            // At end of input the loop stops without a failure. A stream error sets failed_, and
            // in both cases the view returned is shorter than n.
            failed_ = std::ferror(file_) != 0;
            break;
        }
        peeked_.append(buffer, got);
    }
    return std::string_view(peeked_).substr(0, n);
}

void Input::check() const {
    if (failed_) fail(path_ + ": read error");
}

Output::Output(std::string path, bool force) : path_(std::move(path)) {
    if (isStdout()) {
        file_ = stdout;
        return;
    }
    std::error_code ec;
    // The error_code overload of status() does not throw. A missing path gives a status for which
    // exists() is false, which leads to the aside-file branch.
    const auto status = std::filesystem::status(path_, ec);
    const bool exists = std::filesystem::exists(status);
    if (exists && !std::filesystem::is_regular_file(status)) {
        // A device or a pipe: written in place, as nothing is replaced.
        file_ = std::fopen(path_.c_str(), "wb");
    } else {
        if (exists && !force) fail(path_ + ": exists (use -f to replace it)");
        // Written beside the target and renamed, so a failed run leaves no
        // partial output file behind.
        temp_ = path_ + ".tmp" + std::to_string(REDUCT_GETPID());
        file_ = std::fopen(temp_.c_str(), "wb");
    }
    if (file_ == nullptr) fail(path_ + ": cannot create: " + std::strerror(errno));
}

Output::~Output() {
    if (file_ != nullptr && file_ != stdout) std::fclose(file_);
    // Without commit(), file_ is still set and temp_ names the aside file, so that file is
    // deleted. After commit(), file_ is null for files and temp_ is cleared, so neither step runs
    // a second time.
    if (file_ != nullptr && !temp_.empty()) std::remove(temp_.c_str());
}

// After the first failure, every later write returns false at once, and error_ keeps the errno of
// that first failure for check()'s message. A zero length writes nothing and returns the current
// state.
bool Output::write(const void* bytes, std::size_t len) noexcept {
    if (failed_) return false;
    if (len > 0 && std::fwrite(bytes, 1, len, file_) != len) {
        failed_ = true;
        error_ = errno;
    }
    return !failed_;
}

void Output::check() const {
    if (failed_)
        fail((isStdout() ? std::string("standard output") : path_) +
             ": cannot write: " + std::strerror(error_));
}

// Flushes standard output or closes the file, then renames the aside file onto the target. Each
// step sets error_ only while failed_ is still false, so the reported errno comes from the first
// step that failed.
void Output::commit() {
    if (file_ == stdout) {
        if (std::fflush(stdout) != 0 && !failed_) {
            failed_ = true;
            error_ = errno;
        }
    } else {
        if (std::fclose(file_) != 0 && !failed_) {
            failed_ = true;
            error_ = errno;
        }
        file_ = nullptr;
    }
    if (!failed_ && !temp_.empty()) {
#if defined(_WIN32)
        // On Windows, rename does not replace an existing file, so the target is removed first.
        std::remove(path_.c_str());
#endif
        if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
            failed_ = true;
            error_ = errno;
        }
    }
    // A failed run deletes the aside file. Clearing temp_ next keeps the destructor from touching
    // it again.
    if (failed_ && !temp_.empty()) std::remove(temp_.c_str());
    temp_.clear();
    // check() throws if any step failed, so commit() returns only when the output is in place.
    check();
}

// Before each read the buffer grows by 65536 bytes, and after it the buffer shrinks back to what
// arrived. The loop ends at the first read that returns 0.
Bytes readAll(Input& input) {
    Bytes data;
    std::size_t n;
    do {
        const std::size_t at = data.size();
        data.resize(at + (1u << 16));
        n = input.read(data.data() + at, 1u << 16);
        data.resize(at + n);
        // One stream may hold at most 2147483647 bytes, the largest int32. The check runs after
        // every read, so a file is refused as soon as it passes that size.
        if (data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            fail(input.path() + ": too large: one stream holds at most 2147483647 bytes");
    } while (n > 0);
    // A 0-byte read caused by a stream error is reported only here, so an error is not taken for a
    // short file.
    input.check();
    return data;
}

Bytes readFile(const std::string& path) {
    Input input(path);
    return readAll(input);
}

// Text is parsed into records of --type, which must be given. Raw input is returned unchanged: if
// a kind is known its size is checked first, and with no kind it comes back as plain bytes.
Bytes readSamples(const std::string& path, const InputOptions& in) {
    Input input(path);
    Bytes data = readAll(input);
    if (isText(input, in)) {
        if (!in.kind) fail(path + ": text input needs --type (" + kindNames() + ")", USAGE_ERROR);
        Bytes samples;
        std::string error;
        if (!parseText(path,
                       std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                       *in.kind, in.column, samples, error, in.format))
            fail(error);
        return samples;
    }
    // The empty check covers raw input only; text input returned above without it.
    if (data.empty()) fail(path + ": empty");
    if (!in.kind) return data;
    const SampleKindInfo& kind = sampleKindInfo(*in.kind);
    // For example, 10 bytes of a kind with 4-byte records leaves 2 bytes over, so the input is
    // refused.
    if (data.size() % kind.recordSize != 0)
        fail(path + ": " + std::to_string(data.size()) + " bytes is not a whole number of " +
             std::string(kind.name) + " samples (" + std::to_string(kind.recordSize) +
             " bytes each)");
    return data;
}

void streamSamples(Input& input, const InputOptions& options, SampleKind kind,
                   const std::function<void(std::span<const std::uint8_t>)>& take,
                   TextStats* stats) {
    Bytes piece(PIECE_BYTES);
    if (!isText(input, options)) {
        // Raw input is passed on as it was read, so take gets at most PIECE_BYTES per call and a
        // piece may end inside a record.
        while (const std::size_t n = input.read(piece.data(), piece.size()))
            take({piece.data(), n});
        input.check();
        return;
    }
    // Text: whole lines go to the parser; a line cut by the end of a piece
    // waits for the rest.
    TextColumn parser(input.path(), kind, options.column, options.format);
    std::string text, error;
    Bytes samples;
    auto flush = [&] {
        if (!samples.empty()) take(samples);
        samples.clear();
    };
    // Each read is added to text and every complete line in it is parsed; a tail with no newline
    // waits in text for the next read. The final 0-byte read still runs the line loop before the
    // break.
    for (;;) {
        const std::size_t n = input.read(piece.data(), piece.size());
        text.append(reinterpret_cast<const char*>(piece.data()), n);
        std::size_t pos = 0;
        for (std::size_t end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
            if (!parser.line(std::string_view(text).substr(pos, end - pos), samples, error))
                fail(error);
        text.erase(0, pos);
        if (n == 0) break;
        // Samples are passed on once they reach PIECE_BYTES, so a piece of converted text can be
        // somewhat larger than that.
        if (samples.size() >= PIECE_BYTES) flush();
    }
    input.check();
    // A last line with no newline is parsed after the loop, and only once the read-error check has
    // passed.
    if (!text.empty() && !parser.line(text, samples, error)) fail(error);
    // finish() can still fail after every line parsed; its error text comes from the parser.
    if (!parser.finish(error)) fail(error);
    flush();
    // stats is filled only when the whole input was taken without a failure.
    if (stats != nullptr) *stats = parser.stats();
}

void writeFile(const std::string& path, const std::vector<const Bytes*>& parts, bool force) {
    Output out(path, force);
    // The results of write() are not checked here. Output remembers a failed write, and commit()
    // throws for it.
    for (const Bytes* p : parts) out.write(p->data(), p->size());
    out.commit();
}

// Compares the last four characters, lowercased in ASCII, with each extension, so DATA.CSV matches
// .csv. A name shorter than four characters is never text.
bool isTextName(const std::string& path) {
    for (const char* ext : {".csv", ".txt", ".tsv"}) {
        if (path.size() < 4) return false;
        bool same = true;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = path[path.size() - 4 + i];
            same = same && (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == ext[i];
        }
        if (same) return true;
    }
    return false;
}

// Standard input maps to standard output. When decoding, a trailing .rdf or .rdc is stripped only
// if something comes before it, so run.rdf becomes run and a bare .rdf becomes .rdf.out; the match
// is case-sensitive.
std::string defaultOutput(const std::string& in, bool encoding) {
    if (in == "-") return "-";
    if (encoding) return in + ".rdf";
    for (const char* ext : {".rdf", ".rdc"})
        if (in.size() > 4 && in.compare(in.size() - 4, 4, ext) == 0)
            return in.substr(0, in.size() - 4);
    return in + ".out";
}

}  // namespace reduct::tool

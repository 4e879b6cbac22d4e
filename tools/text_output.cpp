/*
 * Turns decoded little-endian records into lines of text. formatRecord renders one record of a
 * given kind, and TextWriter runs a byte stream through it, collecting lines in text_ and passing
 * them to the sink once about 64 KiB is waiting. A record split across write calls waits in
 * partial_ until its remaining bytes arrive. finish sends what is left and fails if a record was
 * cut short.
 */
#include "text_output.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "text_input.h"

#if defined(_WIN32)
#include <io.h>
#define REDUCT_ISATTY _isatty
#define REDUCT_FILENO _fileno
#else
#include <unistd.h>
#define REDUCT_ISATTY isatty
#define REDUCT_FILENO fileno
#endif

namespace reduct::tool {
namespace {

// memcpy reads the value without needing the record bytes to be aligned.
template <typename T>
T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
std::size_t number(T v, char* text) {
    // Without a format, to_chars gives the shortest text that reads back
    // to the same value.
    const auto r = std::to_chars(text, text + RECORD_TEXT_MAX, v);
    return static_cast<std::size_t>(r.ptr - text);
}

constexpr std::size_t FLUSH_BYTES = 1u << 16;

}  // namespace

std::size_t formatRecord(SampleKind kind, const std::uint8_t* record, char* text) {
    switch (kind) {
        case SampleKind::Time: {
            // A Time record is 4 bytes of seconds then 2 bytes of milliseconds: seconds 10 and
            // millis 250 give 10250.
            const std::uint64_t millis =
                std::uint64_t{load<std::uint32_t>(record)} * 1000 + load<std::uint16_t>(record + 4);
            const std::string t = formatTimestamp(millis);
            // Clamped so the copy never exceeds the caller's RECORD_TEXT_MAX-byte buffer.
            const std::size_t n = t.size() < RECORD_TEXT_MAX ? t.size() : RECORD_TEXT_MAX;
            std::memcpy(text, t.data(), n);
            return n;
        }
        case SampleKind::Word16:
            return number(load<std::uint16_t>(record), text);
        case SampleKind::Int32:
            return number(load<std::int32_t>(record), text);
        case SampleKind::Float32:
            return number(load<float>(record), text);
        case SampleKind::Float64:
            return number(load<double>(record), text);
        case SampleKind::Flag:
            return number(unsigned{record[0]}, text);
    }
    // Reached only for a kind value outside the enumeration, which yields an empty line.
    return 0;
}

TextWriter::TextWriter(SampleKind kind, Sink sink, void* context)
    : kind_(kind), recordSize_(sampleKindInfo(kind).recordSize), sink_(sink), context_(context) {
    text_.reserve(FLUSH_BYTES + RECORD_TEXT_MAX + 1);
}

bool TextWriter::write(const std::uint8_t* bytes, std::size_t len) noexcept {
    try {
        // One byte beyond RECORD_TEXT_MAX holds the newline.
        char line[RECORD_TEXT_MAX + 1];
        while (len > 0) {
            const std::uint8_t* record = bytes;
            // With 8-byte records, a 5-byte call stores 5 bytes and returns. A following 5-byte
            // call takes 3, formats partial_, and loops on the remaining 2.
            if (partialBytes_ > 0 || len < recordSize_) {
                const std::size_t take = std::min(recordSize_ - partialBytes_, len);
                std::memcpy(partial_ + partialBytes_, bytes, take);
                partialBytes_ += take;
                bytes += take;
                len -= take;
                if (partialBytes_ < recordSize_) return true;
                record = partial_;
                partialBytes_ = 0;
            } else {
                bytes += recordSize_;
                len -= recordSize_;
            }
            const std::size_t n = formatRecord(kind_, record, line);
            line[n] = '\n';
            text_.append(line, n + 1);
            if (text_.size() >= FLUSH_BYTES && !flush()) return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool TextWriter::flush() noexcept {
    // The buffer is cleared even when the sink refuses, so no text is sent twice.
    if (text_.empty()) return true;
    const bool ok = sink_(context_, text_.data(), text_.size());
    text_.clear();
    return ok;
}

bool TextWriter::finish() noexcept { return flush() && partialBytes_ == 0; }

bool stdoutIsTerminal() noexcept { return REDUCT_ISATTY(REDUCT_FILENO(stdout)) != 0; }

}  // namespace reduct::tool

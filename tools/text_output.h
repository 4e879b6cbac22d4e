// Decoded records as text: one record a line, times in ISO 8601 UTC with
// milliseconds, floats as the shortest text that reads back to the same
// bits, so that a CSV decoded from a frame encodes to the same samples.
#ifndef REDUCT_TOOLS_TEXT_OUTPUT_H
#define REDUCT_TOOLS_TEXT_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <reduct/methods.hpp>
#include <string>

namespace reduct::tool {

// The longest text formatRecord makes.
inline constexpr std::size_t RECORD_TEXT_MAX = 40;

// One record of `kind` at `record` as text into `text` (RECORD_TEXT_MAX
// bytes at least), without a line end; answers its length.
std::size_t formatRecord(SampleKind kind, const std::uint8_t* record, char* text);

// Records written as lines through a callback, a record cut between two
// calls kept until its rest comes.
class TextWriter {
public:
    using Sink = bool (*)(void* context, const void* bytes, std::size_t len);
    TextWriter(SampleKind kind, Sink sink, void* context);

    // False once the sink refused bytes.
    bool write(const std::uint8_t* bytes, std::size_t len) noexcept;
    // Writes what is waiting; false when the sink refused it or the records
    // ended inside a record.
    bool finish() noexcept;

private:
    bool flush() noexcept;

    SampleKind kind_;
    std::size_t recordSize_;
    Sink sink_;
    void* context_;
    std::uint8_t partial_[8] = {};
    std::size_t partialBytes_ = 0;
    std::string text_;
};

// Whether standard output is a terminal (where raw bytes are no use).
bool stdoutIsTerminal() noexcept;

}  // namespace reduct::tool

#endif  // REDUCT_TOOLS_TEXT_OUTPUT_H

// Text and CSV input for the `reduct` tool: one column of numbers (or
// timestamps) converted to little-endian samples of one kind.
#ifndef REDUCT_TOOLS_TEXT_INPUT_H
#define REDUCT_TOOLS_TEXT_INPUT_H

#include <cstdint>
#include <reduct/methods.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace reduct::tool {

// One column of a text file converted to samples of `kind`, a line at a
// time, so that text of any length converts in bounded memory. `column` is
// a 1-based number or a header name (empty means 1). Fields are separated by
// commas, semicolons, tabs or blanks, whichever the first line uses; a first
// line whose field is not a value is taken as a header. Blank lines and
// lines starting with '#' are skipped. Failures come back as false with
// `error` naming the file and line: "data.csv:7: column 2: 'abc' is not a
// number".
class TextColumn {
public:
    TextColumn(std::string path, SampleKind kind, const std::string& column);

    // Takes the next line (without its line end), appending its value to `out`.
    bool line(std::string_view line, std::vector<std::uint8_t>& out, std::string& error);
    // After the last line: fails when no line held a value.
    bool finish(std::string& error) const;

private:
    std::string path_;
    SampleKind kind_;
    std::string name_;         // the column's header name, when given by name
    std::size_t index_ = 0;    // 0-based column once known
    std::string columnError_;  // a column number that cannot be
    char delimiter_ = 0;       // 0 until the first line
    std::size_t lineNumber_ = 0;
    bool firstLine_ = true;
    bool anyValue_ = false;
};

// The whole of `text` through a TextColumn.
bool parseText(const std::string& path, std::string_view text, SampleKind kind,
               const std::string& column, std::vector<std::uint8_t>& out, std::string& error);

// Seconds since 1970-01-01 UTC with optional fraction ("1796947200.25"), or
// an ISO 8601 date and time ("2026-12-11T08:30:00.250Z"), as seconds and
// milliseconds.
bool parseTimestamp(std::string_view field, std::uint32_t& seconds, std::uint16_t& millis);

// Milliseconds since 1970 as "2026-12-11T08:30:00.250Z".
std::string formatTimestamp(std::uint64_t millis);

}  // namespace reduct::tool

#endif  // REDUCT_TOOLS_TEXT_INPUT_H

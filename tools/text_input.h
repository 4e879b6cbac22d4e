// Text and CSV input for the `reduct` tool: one column of numbers (or
// timestamps, or flags) converted to little-endian samples of one kind, and
// the field rules plant exports need (a byte-order mark, ';' separators,
// decimal commas, ON/OFF states, times with a UTC offset). Every command
// that reads text goes through these functions, so a field means the same
// everywhere.
#ifndef REDUCT_TOOLS_TEXT_INPUT_H
#define REDUCT_TOOLS_TEXT_INPUT_H

#include <cstdint>
#include <reduct/methods.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace reduct::tool {

// How the fields of a text file are written.
struct TextFormat {
    char delimiter = 0;  // 0: the first of ',' ';' tab found in the first line, else blanks
    char decimal = '.';  // '.' or ',' (decimal commas, as European exports write them)
};

// What a text input held besides its values, for the summary and warnings.
struct TextStats {
    std::uint64_t values = 0;
    std::uint64_t commentLines = 0;  // lines starting with '#', skipped
    std::uint64_t plainTimes = 0;    // time fields given as plain numbers, not dates
    std::string firstPlainTime;      // the first of them, as written
};

// One column of a text file converted to samples of `kind`, a line at a
// time, so that text of any length converts in bounded memory. `column` is
// a 1-based number or a header name (empty means 1). A first line whose field
// is not a value is taken as a header; a UTF-8 byte-order mark before it is
// dropped. Blank lines and lines starting with '#' are skipped. Failures come
// back as false with `error` naming the file and line: "data.csv:7: column 2:
// 'abc' is not a number".
class TextColumn {
public:
    TextColumn(std::string path, SampleKind kind, const std::string& column,
               TextFormat format = {});

    // Takes the next line (without its line end), appending its value to `out`.
    bool line(std::string_view line, std::vector<std::uint8_t>& out, std::string& error);
    // After the last line: fails when no line held a value.
    bool finish(std::string& error) const;
    const TextStats& stats() const noexcept { return stats_; }

private:
    std::string path_;
    SampleKind kind_;
    TextFormat format_;
    std::string name_;         // the column's header name, when given by name
    std::size_t index_ = 0;    // 0-based column once known
    std::string columnError_;  // a column number that cannot be
    char delimiter_ = 0;       // 0 until the first line
    std::size_t lineNumber_ = 0;
    bool firstLine_ = true;
    TextStats stats_;
};

// The whole of `text` through a TextColumn.
bool parseText(const std::string& path, std::string_view text, SampleKind kind,
               const std::string& column, std::vector<std::uint8_t>& out, std::string& error,
               TextFormat format = {}, TextStats* stats = nullptr);

// A timestamp as seconds and milliseconds since 1970-01-01 UTC: seconds with
// an optional fraction ("1796947200.25"), or an ISO 8601 date with an
// optional time, fraction and UTC offset: "2026-12-11", "2026-12-11T08:30",
// "2026-12-11T08:30:00.250Z", "2026-12-11 09:30:00+01:00". `decimal` is
// the fraction mark of plain seconds. A time without Z or an offset is UTC.
bool parseTimestamp(std::string_view field, std::uint32_t& seconds, std::uint16_t& millis,
                    char decimal = '.');

// Whether `field` is written as a date rather than as plain seconds.
bool isDateTime(std::string_view field);

// A flag field: a number 0..255, or on/off, true/false, yes/no in any case.
bool parseFlagWord(std::string_view field, std::uint8_t& flag);

// A number with `decimal` ('.' or ',') as its decimal mark; also nan, inf.
bool parseDecimal(std::string_view field, char decimal, double& value);
bool parseDecimal(std::string_view field, char decimal, float& value);

// Milliseconds since 1970 as "2026-12-11T08:30:00.250Z".
std::string formatTimestamp(std::uint64_t millis);
// "YYYY-MM-DD" of a day number counted from 1970-01-01 (negative before).
std::string formatDate(std::int64_t days);

// A length of time in milliseconds as "2 d 03:04:05.250" (days only when
// there are any).
std::string formatDuration(std::uint64_t millis);

}  // namespace reduct::tool

#endif  // REDUCT_TOOLS_TEXT_INPUT_H

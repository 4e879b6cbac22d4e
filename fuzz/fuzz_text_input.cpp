// The tool's text and CSV reader on hostile text. The first byte picks the
// sample kind, the column (by number, or by the name "v"), the delimiter and
// the decimal mark; the rest is the text, given whole and a line at a time.
// Both ways must agree, produce whole records only, and never fail without
// saying where.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text_input.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    using reduct::SAMPLE_KINDS;
    using reduct::tool::TextFormat;
    const std::uint8_t mode = data[0];
    const auto& kind = SAMPLE_KINDS[mode % SAMPLE_KINDS.size()];
    const std::string column = (mode & 0x08) != 0 ? "v" : std::to_string(1 + (mode >> 4 & 3));
    TextFormat format;
    constexpr char DELIMITERS[] = {0, ',', ';', '\t'};
    format.delimiter = DELIMITERS[mode >> 6 & 3];
    format.decimal = (mode & 0x04) != 0 && format.delimiter != ',' ? ',' : '.';
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<std::uint8_t> whole;
    std::string error;
    reduct::tool::TextStats stats;
    const bool ok =
        reduct::tool::parseText("in.csv", text, kind.kind, column, whole, error, format, &stats);
    check(ok || error.rfind("in.csv", 0) == 0);
    check(whole.size() % kind.recordSize == 0);
    if (ok) check(stats.values == whole.size() / kind.recordSize);

    // Line by line, as files of any length are read.
    reduct::tool::TextColumn reader("in.csv", kind.kind, column, format);
    std::vector<std::uint8_t> lines;
    std::string lineError;
    bool lineOk = true;
    std::size_t at = 0;
    while (lineOk && at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        lineOk = reader.line(text.substr(at, end - at), lines, lineError);
        at = end + 1;
    }
    if (lineOk) lineOk = reader.finish(lineError);
    check(lines.size() % kind.recordSize == 0);
    if (ok && lineOk) check(lines == whole);

    std::uint32_t seconds = 0;
    std::uint16_t millis = 0;
    if (reduct::tool::parseTimestamp(text.substr(0, 64), seconds, millis, format.decimal))
        check(millis < 1000);
    return 0;
}

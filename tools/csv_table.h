// Plant exports as tables of tags: a CSV read in large blocks, parsed on
// several threads, and handed on tag by tag as (time, value) records.
//
// Two shapes are taken. Wide: one time column and one column per tag, an
// empty cell meaning that tag has no record at that time. Long: one record a
// line, as time, tag, value and perhaps a quality (which is not kept). The
// first line names the columns. Separators are commas, semicolons or tabs,
// whichever the header uses; with semicolons or tabs a decimal comma is read
// as a point. Each tag's kind is taken from its first block of values (whole
// numbers: i32, decimals: f64, ON/OFF, true/false, yes/no and 0/1: flag)
// unless it is given; a later value that does not fit is an error naming
// the line and the column, never a silent conversion.
#ifndef REDUCT_TOOLS_CSV_TABLE_H
#define REDUCT_TOOLS_CSV_TABLE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace reduct::tool {

struct CsvOptions {
    std::optional<bool> longForm;  // --long; none: told by the header
    std::string timeColumn;        // a header name or a 1-based number; empty: found
    // Kinds given per column (ArchiveKind), by header name or tag name.
    std::vector<std::pair<std::string, std::int32_t>> kinds;
    int threads = 1;
    std::size_t blockBytes = std::size_t{8} << 20;  // text parsed by one thread at a time
    // The kind and last time of a tag the archive holds already, if any: an
    // append keeps the kind and adds only later records.
    std::function<bool(const std::string& tag, std::int32_t& kind, std::int64_t& lastTime)>
        existing;
};

// One tag as the table found it.
struct CsvTag {
    std::string name;
    std::int32_t kind = -1;  // ArchiveKind once known
    std::uint64_t records = 0;
};

class CsvTable {
public:
    CsvTable(std::string path, CsvOptions options);
    ~CsvTable();
    CsvTable(const CsvTable&) = delete;
    CsvTable& operator=(const CsvTable&) = delete;

    // Receives the records of one tag from one block, in time order: count
    // times and count values of the tag's kind.
    using TakeFn = std::function<void(std::uint32_t tag, const std::int64_t* times,
                                      const void* values, std::uint64_t count)>;
    // Reads the whole file, handing on the records of a block while the next
    // is parsed. Fails (failure.h) naming the file, line and column.
    // `progress` is told the bytes read so far.
    void read(const TakeFn& take, const std::function<void(std::uint64_t)>& progress = {});

    const std::vector<CsvTag>& tags() const noexcept { return tags_; }
    bool longForm() const noexcept { return longForm_; }
    std::uint64_t bytesRead() const noexcept { return bytes_; }
    std::uint64_t lines() const noexcept { return lines_; }

    struct Block;
    struct TagState;

private:
    void readHeader(std::string_view header, std::string_view firstData);
    void deliver(Block& block, const TakeFn& take);

    std::string path_;
    CsvOptions options_;
    char delimiter_ = ',';
    bool longForm_ = false;
    std::size_t columns_ = 0;
    std::size_t timeColumn_ = 0;
    std::size_t tagColumn_ = 0, valueColumn_ = 0;  // long form
    std::vector<std::string> header_;
    std::vector<CsvTag> tags_;
    std::vector<TagState> state_;
    std::unordered_map<std::string, std::uint32_t> index_;
    std::uint64_t bytes_ = 0, lines_ = 0;
};

// Milliseconds since 1970 from a time field: an ISO 8601 date and time
// (UTC, or with an offset) or seconds since 1970.
std::optional<std::int64_t> parseTimeMillis(std::string_view field);

// A duration such as 500ms, 10s, 15min, 1h, 1d or 1w in milliseconds.
std::optional<std::int64_t> parseDuration(std::string_view text);

// "i32", "f64", ...: an ArchiveKind's name; and back (-1 when unknown).
const char* archiveKindName(std::int32_t kind);
std::int32_t archiveKindByName(std::string_view name);

}  // namespace reduct::tool

#endif  // REDUCT_TOOLS_CSV_TABLE_H

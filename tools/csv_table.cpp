/*
 * Reads a CSV export of time-stamped values into per-tag series of typed records, passing each
 * batch to a `take` callback. `read` pulls the file in rounds of whole lines and finds the header
 * line. `readHeader` then picks the delimiter, the time column and the wide or long layout. Each
 * round is cut into blocks that `parseBlock` turns into `Series` on worker threads, touching only
 * its own block. `deliver` then runs on the reading thread in block order, so `lines_`, `tags_`,
 * `index_` and `state_` carry line numbers, kinds and last times across blocks and rounds.
 */
#include "csv_table.h"

#include <reduct/archive.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <reduct/methods.hpp>
#include <unordered_map>

#include "failure.h"
#include "files.h"
#include "text_input.h"

namespace reduct::tool {

namespace {

// Where a cell is: its line within the block (1-based; 0: nowhere) and its
// offset in the block's text, so a message can quote it.
struct Where {
    // Counted within the block only; `deliver` adds the lines of earlier blocks to quote a line of
    // the file.
    std::uint64_t line = 0;
    // Offset into the whole round's text, not into the line.
    std::size_t at = 0;
    explicit operator bool() const noexcept { return line != 0; }
};

// Whole and Decimal are numbers, Decimal meaning the text had a point, an exponent, or was
// nan/inf; Word is a flag word; Bad is anything else.
enum class Cell : std::uint8_t { Empty, Whole, Decimal, Word, Bad };

// A quote counts as a blank, so a quoted cell such as "12" parses as its contents.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '"'; }

// Trims blanks and quotes, drops one leading '+' and tries a plain number, then a comma decimal,
// then a flag word. For example `  "+42" ` gives Whole with v = 42, `3e2` gives Decimal with v =
// 300, and with decimalComma `1,5` gives Decimal with v = 1.5.
Cell parseCell(const char* b, const char* e, bool decimalComma, double& v) {
    while (b < e && isSpace(*b)) ++b;
    while (e > b && isSpace(e[-1])) --e;
    if (b == e) return Cell::Empty;
    // `std::from_chars` takes no leading plus sign.
    if (*b == '+') ++b;
    auto number = [&](const char* nb, const char* ne) {
        const auto r = std::from_chars(nb, ne, v);
        // The whole field must be a number; `12abc` stops early at the 'a' and is Bad.
        if (r.ec != std::errc() || r.ptr != ne) return Cell::Bad;
        // `1e3` is whole-valued but counts as Decimal, so such a cell keeps a column from being a
        // whole-number kind.
        for (const char* p = nb; p < ne; ++p)
            if (*p == '.' || *p == 'e' || *p == 'E' || *p == 'n' || *p == 'N' || *p == 'i' ||
                *p == 'I')
                return Cell::Decimal;
        return Cell::Whole;
    };
    Cell c = number(b, e);
    if (c != Cell::Bad) return c;
    const std::string_view field(b, static_cast<std::size_t>(e - b));
    // A comma can be a decimal mark only when it is not the delimiter.
    if (decimalComma && parseDecimal(field, ',', v)) return Cell::Decimal;
    std::uint8_t flag;
    if (parseFlagWord(field, flag)) {  // numbers were taken above: a word
        v = flag;
        return Cell::Word;
    }
    return Cell::Bad;
}

// The text of the field at `at` in `text`, for messages.
std::string fieldAt(const char* text, std::size_t size, std::size_t at, char delimiter) {
    // Stops at the delimiter or line end without regard to quotes; the text is cut to 40
    // characters plus "..." for messages.
    std::size_t end = at;
    while (end < size && text[end] != delimiter && text[end] != '\n' && text[end] != '\r') ++end;
    std::string s(text + at, end - at);
    if (s.size() > 40) s = s.substr(0, 40) + "...";
    return s;
}

// Splits one line into fields (quotes kept out), quoting as CSV does:
// "a,b" is one field and "" inside quotes is one quote.
void splitFields(const char* b, const char* e, char delimiter,
                 std::vector<std::pair<const char*, const char*>>& fields) {
    // Each pair points into the line and keeps the field's quotes and blanks; an empty line yields
    // one empty field and a trailing delimiter an empty last field.
    fields.clear();
    const char* p = b;
    for (;;) {
        const char* start = p;
        // A field counts as quoted only when the quote is its first character, so `"a,b",c` gives
        // `"a,b"` and `c`.
        if (p < e && *p == '"') {
            ++p;
            while (p < e && !(*p == '"' && (p + 1 == e || p[1] != '"'))) p += *p == '"' ? 2 : 1;
            if (p < e) ++p;
        }
        while (p < e && *p != delimiter) ++p;
        fields.emplace_back(start, p);
        if (p >= e) return;
        ++p;
    }
}

// Trims blanks, strips enclosing quotes and turns each doubled quote into one, so `"say ""hi"""`
// becomes `say "hi"`.
std::string unquote(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        std::string out;
        for (std::size_t i = 1; i + 1 < s.size(); ++i) {
            out += s[i];
            // Skips the second quote of a doubled pair.
            if (s[i] == '"' && s[i + 1] == '"') ++i;
        }
        return out;
    }
    return std::string(s);
}

// A field less blanks and the quotes around it, as it stands in the text.
std::string_view trimField(const char* b, const char* e) {
    while (b < e && (*b == ' ' || *b == '\t')) ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r')) --e;
    // Doubled quotes inside stay as they are, so the returned view can point into the text with no
    // copy.
    if (e - b >= 2 && *b == '"' && e[-1] == '"') {
        ++b;
        --e;
    }
    return std::string_view(b, static_cast<std::size_t>(e - b));
}

// Only ASCII letters change.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

// Blanks and quotes are trimmed as in `parseCell`, then seconds and milliseconds from
// `parseTimestamp` combine, so 10 s and 250 ms give 10250.
std::optional<std::int64_t> parseTimeMillis(std::string_view f) {
    while (!f.empty() && isSpace(f.front())) f.remove_prefix(1);
    while (!f.empty() && isSpace(f.back())) f.remove_suffix(1);
    std::uint32_t seconds;
    std::uint16_t millis;
    if (!parseTimestamp(f, seconds, millis)) return std::nullopt;
    return std::int64_t{seconds} * 1000 + millis;
}

// A positive whole number followed at once by a unit, any case: `15min` gives 15 × 60000 = 900000.
// A missing unit, a blank before it, zero or a negative number gives nullopt.
std::optional<std::int64_t> parseDuration(std::string_view text) {
    std::int64_t n = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    if (r.ec != std::errc() || r.ptr == text.data() || n <= 0) return std::nullopt;
    const std::string unit =
        lower(std::string_view(r.ptr, static_cast<std::size_t>(text.data() + text.size() - r.ptr)));
    static const std::pair<const char*, std::int64_t> UNITS[] = {
        {"ms", 1},      {"s", 1000},    {"sec", 1000},   {"m", 60000},
        {"min", 60000}, {"h", 3600000}, {"d", 86400000}, {"w", 604800000}};
    for (const auto& [name, ms] : UNITS)
        if (unit == name) {
            // Rejects counts whose milliseconds would not fit in 64 bits.
            if (n > INT64_MAX / ms) return std::nullopt;
            return n * ms;
        }
    return std::nullopt;
}

// Time is a sample kind but no value kind, so it never names a column here; unknown numbers give
// "?".
const char* archiveKindName(std::int32_t kind) {
    for (const SampleKindInfo& k : SAMPLE_KINDS)
        if (static_cast<std::int32_t>(k.kind) == kind && k.kind != SampleKind::Time)
            return k.name.data();
    return "?";
}

std::int32_t archiveKindByName(std::string_view name) {
    const SampleKindInfo* k = sampleKindByName(name);
    // -1 marks both an unknown name and the time kind.
    if (k == nullptr || k->kind == SampleKind::Time) return -1;
    return static_cast<std::int32_t>(k->kind);
}

// The records of one tag in one block, as numbers, with the first cell of
// each sort that some kind cannot take.
struct Series {
    // `times` and `values` stay the same length; each `Where` below holds the first cell with that
    // property, so `deliver` can choose a kind and quote the cell that rules one out.
    std::vector<std::int64_t> times;
    std::vector<double> values;
    Where first, last;
    Where decimal, word, notFlag, notI32, notU16;
    Where back, backBefore;  // a time not after the one before it, and that one

    // Keeps only the first out-of-order pair; later ones stay unrecorded.
    void add(std::int64_t t, double v, Cell c, Where w) {
        // An equal time is out of order too: one record per time.
        if (!times.empty() && t <= times.back() && !back) {
            back = w;
            backBefore = last;
        }
        if (times.empty()) first = w;
        times.push_back(t);
        values.push_back(v);
        last = w;
        // Decimal and word cells return early, so the range checks below see whole numbers only.
        if (c == Cell::Decimal) {
            if (!decimal) decimal = w;
            return;
        }
        if (c == Cell::Word) {
            if (!word) word = w;
            return;
        }
        // For example a whole 70000 marks notFlag and notU16 but not notI32, and -1 marks notFlag
        // and notU16.
        if (v != 0 && v != 1 && !notFlag) notFlag = w;
        if ((v < INT32_MIN || v > INT32_MAX) && !notI32) notI32 = w;
        if ((v < 0 || v > 65535) && !notU16) notU16 = w;
    }
};

struct CsvTable::Block {
    // Every block of a round points at the same buffer, which the round owns while its blocks are
    // parsed and delivered.
    const char* text = nullptr;  // the round's text; cells are found by offset in it
    std::size_t textSize = 0;
    std::size_t begin = 0, end = 0;  // this block's whole lines
    std::uint64_t lineCount = 0;
    std::vector<Series> series;      // wide: one per column; long: one per name below
    std::vector<std::string> names;  // long form: the tags met, in order
    std::string error;               // the first line that could not be read
    Where errorAt;
};

struct CsvTable::TagState {
    bool any = false;
    // Set by `deliver` when no kind was given or found in the archive.
    bool inferred = false;  // the kind came from the first values, not from --type
    std::int64_t lastTime = 0;
    // Together with `lastTime` this is what the next block's first time is checked against.
    std::uint64_t lastLine = 0;  // 0: the record was in the archive already
};

namespace {

// A copy of the header's choices that the parsing threads read instead of the table.
struct Layout {
    char delimiter;
    bool longForm;
    std::size_t columns, timeColumn, tagColumn, valueColumn;
};

// Reads the block line by line: blank and '#' lines are skipped, the time is read, then each value
// cell in wide form or the tag and value cells in long form. The first bad line stops it with a
// message and place in `error` and `errorAt`; `deliver` reports them.
void parseBlock(CsvTable::Block& b, const Layout& l) {
    // A ';' or tab table may use the comma as its decimal mark.
    const bool decimalComma = l.delimiter != ',';
    std::vector<std::pair<const char*, const char*>> fields;
    std::unordered_map<std::string, std::uint32_t> local;
    std::string lastName;
    std::uint32_t lastIndex = 0;
    if (!l.longForm) {
        b.series.resize(l.columns);
        // Most cells of a wide export hold values: room for a value per line
        // saves the vectors growing step by step.
        const void* nl = std::memchr(b.text + b.begin, '\n', b.end - b.begin);
        const std::size_t lineBytes =
            nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - (b.text + b.begin)) + 1
               : b.end - b.begin;
        // Estimates lines from the first line's length: a 1000-byte block whose first line is 50
        // bytes reserves 21 per series.
        const std::size_t lines = (b.end - b.begin) / std::max<std::size_t>(lineBytes, 1) + 1;
        for (std::size_t c = 0; c < l.columns; ++c)
            if (c != l.timeColumn) {
                b.series[c].times.reserve(lines);
                b.series[c].values.reserve(lines);
            }
    }
    std::size_t pos = b.begin;
    std::uint64_t line = 0;
    auto failAt = [&](std::string message, std::size_t at) {
        b.error = std::move(message);
        b.errorAt = Where{line, at};
    };
    while (pos < b.end) {
        const char* lineStart = b.text + pos;
        const void* nl = std::memchr(lineStart, '\n', b.end - pos);
        const char* lineEnd = nl ? static_cast<const char*>(nl) : b.text + b.end;
        // Past the newline; a last line with none leaves pos beyond `end`, which ends the loop.
        pos = static_cast<std::size_t>(lineEnd - b.text) + 1;
        ++line;
        const char* e = lineEnd;
        if (e > lineStart && e[-1] == '\r') --e;
        // Skipped lines still count, so line numbers match the file.
        if (e == lineStart || *lineStart == '#') continue;
        splitFields(lineStart, e, l.delimiter, fields);
        const auto at = [&](std::size_t i) {
            return static_cast<std::size_t>(fields[i].first - b.text);
        };
        if (fields.size() < l.columns) {
            if (fields.size() == 1 && fields[0].first == fields[0].second) continue;
            failAt("has " + std::to_string(fields.size()) + " field(s); the header has " +
                       std::to_string(l.columns),
                   static_cast<std::size_t>(lineStart - b.text));
            break;
        }
        // Extra fields are allowed only while empty, as after a trailing delimiter.
        for (std::size_t i = l.columns; i < fields.size(); ++i) {
            double ignored;
            // `break` below leaves only this loop; the check after it stops the line loop.
            if (parseCell(fields[i].first, fields[i].second, false, ignored) != Cell::Empty) {
                failAt("has " + std::to_string(fields.size()) + " fields; the header has " +
                           std::to_string(l.columns),
                       at(i));
                break;
            }
        }
        if (!b.error.empty()) break;
        // The time is read for every line, in both forms.
        const auto t = parseTimeMillis(std::string_view(
            fields[l.timeColumn].first,
            static_cast<std::size_t>(fields[l.timeColumn].second - fields[l.timeColumn].first)));
        if (!t) {
            failAt("column " + std::to_string(l.timeColumn + 1) +
                       ": not a time (YYYY-MM-DDTHH:MM[:SS[.mmm]][Z|+HH:MM] or seconds since 1970)",
                   at(l.timeColumn));
            break;
        }
        if (!l.longForm) {
            for (std::size_t c = 0; c < l.columns; ++c) {
                if (c == l.timeColumn) continue;
                double v;
                const Cell cell = parseCell(fields[c].first, fields[c].second, decimalComma, v);
                // An empty cell is no record, so a tag may have gaps.
                if (cell == Cell::Empty) continue;
                if (cell == Cell::Bad) {
                    failAt("column " + std::to_string(c + 1) +
                               ": not a number or a flag (ON/OFF, true/false, yes/no)",
                           at(c));
                    break;
                }
                // The time repeats in each column's series, as each tag gets its own record.
                b.series[c].add(*t, v, cell, Where{line, at(c)});
            }
            if (!b.error.empty()) break;
            continue;
        }
        const std::string_view name =
            trimField(fields[l.tagColumn].first, fields[l.tagColumn].second);
        if (name.empty()) {
            failAt("column " + std::to_string(l.tagColumn + 1) + ": no tag name", at(l.tagColumn));
            break;
        }
        // Exports are often grouped by tag: the last name is the likely one.
        if (b.names.empty() || name != lastName) {
            std::string key(name);
            // The index is the count before insertion, so `names[i]` and `series[i]` always belong
            // together.
            const auto [it, added] =
                local.try_emplace(key, static_cast<std::uint32_t>(b.names.size()));
            if (added) {
                b.names.push_back(key);
                b.series.emplace_back();
            }
            lastName = std::move(key);
            lastIndex = it->second;
        }
        double v;
        const std::size_t vc = l.valueColumn;
        const Cell cell = parseCell(fields[vc].first, fields[vc].second, decimalComma, v);
        // The tag is already listed; a series left empty is skipped by `deliver`.
        if (cell == Cell::Empty) continue;
        if (cell == Cell::Bad) {
            failAt("column " + std::to_string(vc + 1) +
                       ": not a number or a flag (ON/OFF, true/false, yes/no)",
                   at(vc));
            break;
        }
        b.series[lastIndex].add(*t, v, cell, Where{line, at(vc)});
    }
    b.lineCount = line;
    // A block that stopped early still counts its lines for the message.
    if (!b.error.empty())
        for (std::size_t p = pos; p < b.end; ++p) b.lineCount += b.text[p] == '\n';
}

bool isTimeName(const std::string& name) {
    // Case-insensitive: `ts`, `datum`, or any name containing time, date or zeit.
    const std::string n = lower(name);
    return n == "ts" || n.find("time") != std::string::npos ||
           n.find("date") != std::string::npos || n.find("zeit") != std::string::npos ||
           n == "datum";
}

}  // namespace

CsvTable::CsvTable(std::string path, CsvOptions options)
    : path_(std::move(path)), options_(std::move(options)) {}

CsvTable::~CsvTable() = default;

void CsvTable::readHeader(std::string_view header, std::string_view firstData) {
    // `lines_` holds the header's line number here, set by `read` before the call.
    const std::string at = path_ + ":" + std::to_string(lines_) + ": ";
    const auto count = [&](char c) { return std::count(header.begin(), header.end(), c); };
    // Any semicolon wins, then any tab: a header `time;a,b` splits on ';'.
    delimiter_ = count(';') > 0 ? ';' : count('\t') > 0 ? '\t' : ',';
    std::vector<std::pair<const char*, const char*>> fields;
    splitFields(header.data(), header.data() + header.size(), delimiter_, fields);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string name = unquote(std::string_view(
            fields[i].first, static_cast<std::size_t>(fields[i].second - fields[i].first)));
        // Unnamed columns get names so each tag still has one of its own.
        if (name.empty()) name = "column " + std::to_string(i + 1);
        for (const std::string& before : header_)
            if (before == name)
                fail(at + "two columns are named '" + name + "'; each tag needs a name of its own");
        header_.push_back(std::move(name));
    }
    columns_ = header_.size();
    if (columns_ < 2)
        fail(at + "the header names " + std::to_string(columns_) +
             " column; a time column and at least one tag are needed (separators: , ; or tab)");
    // An exact match is preferred over a case-insensitive one.
    const auto byName = [&](const std::string& want) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < columns_; ++i)
            if (header_[i] == want) return i;
        for (std::size_t i = 0; i < columns_; ++i)
            if (lower(header_[i]) == lower(want)) return i;
        return std::nullopt;
    };
    const auto columnList = [&] {
        std::string s;
        for (const std::string& h : header_) s += (s.empty() ? "" : ", ") + h;
        return s;
    };
    if (!options_.timeColumn.empty()) {
        std::size_t n = 0;
        const std::string& tc = options_.timeColumn;
        const auto r = std::from_chars(tc.data(), tc.data() + tc.size(), n);
        // A number in range is taken as a 1-based position before being looked up as a name.
        if (r.ec == std::errc() && r.ptr == tc.data() + tc.size() && n >= 1 && n <= columns_)
            timeColumn_ = n - 1;
        else if (const auto i = byName(tc))
            timeColumn_ = *i;
        else
            fail(at + "no column named '" + tc + "' (the columns: " + columnList() + ")",
                 USAGE_ERROR);
    } else {
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < columns_ && !found; ++i)
            if (isTimeName(header_[i])) found = i;
        if (!found && !firstData.empty()) {
            std::vector<std::pair<const char*, const char*>> data;
            splitFields(firstData.data(), firstData.data() + firstData.size(), delimiter_, data);
            // A date and time is a time; a number may be one only in the first column.
            for (std::size_t i = 0; i < data.size() && i < columns_ && !found; ++i) {
                const std::string v = unquote(std::string_view(
                    data[i].first, static_cast<std::size_t>(data[i].second - data[i].first)));
                // A field of ten or more characters with '-' at index 4 has the form of a
                // YYYY-MM-DD date and may be in any column.
                if (v.size() >= 10 && v[4] == '-' && parseTimeMillis(v)) found = i;
            }
            // A plain number such as seconds since 1970 makes only the first column the time
            // column.
            if (!found && !data.empty() &&
                parseTimeMillis(std::string_view(
                    data[0].first, static_cast<std::size_t>(data[0].second - data[0].first))))
                found = 0;
        }
        if (!found)
            fail(at + "no time column found (the columns: " + columnList() +
                     "); name it with --time-column",
                 USAGE_ERROR);
        timeColumn_ = *found;
    }
    // Long form: a column of tag names beside one of values.
    static const char* const TAG_NAMES[] = {"tag",    "tagname", "tag name", "name",  "point",
                                            "signal", "item",    "variable", "sensor"};
    static const char* const VALUE_NAMES[] = {"value", "val", "wert", "reading"};
    std::optional<std::size_t> tagCol, valueCol;
    // The lists are in order of preference: with both `name` and `tag` present, `tag` is taken.
    for (const char* n : TAG_NAMES)
        if (!tagCol) tagCol = byName(n);
    for (const char* n : VALUE_NAMES)
        if (!valueCol) valueCol = byName(n);
    // An explicit long-form option wins; otherwise long form needs both names and at most four
    // columns.
    longForm_ = options_.longForm.value_or(tagCol && valueCol && columns_ <= 4);
    if (longForm_) {
        std::vector<std::size_t> rest;
        for (std::size_t i = 0; i < columns_; ++i)
            if (i != timeColumn_) rest.push_back(i);
        // `rest` holds at least one column, since there are two or more and one is time.
        tagColumn_ = tagCol.value_or(rest[0]);
        if (!valueCol) {
            if (rest.size() < 2)
                fail(at + "a long table needs time, tag and value columns (the columns: " +
                     columnList() + ")");
            // The first non-time column that is not the tag.
            valueCol = rest[0] == tagColumn_ ? rest[1] : rest[0];
        }
        valueColumn_ = *valueCol;
        // The named columns can clash, as when `--time-column tag` picks the tag column as time.
        if (tagColumn_ == timeColumn_ || valueColumn_ == timeColumn_ || tagColumn_ == valueColumn_)
            fail(at + "the time, tag and value columns must differ (the columns: " + columnList() +
                 ")");
    }
    // Kinds given for columns that do not exist are mistakes worth naming
    // (in the wide form; long tags are known only as they come).
    if (!longForm_)
        for (const auto& [name, kind] : options_.kinds)
            if (!byName(name) || *byName(name) == timeColumn_)
                fail(at + "--type names '" + name + "', which is no tag column (the " +
                         "columns: " + columnList() + ")",
                     USAGE_ERROR);
}

namespace {

// The first of the wheres that is set, by line.
Where earliest(std::initializer_list<Where> ws) {
    // On equal lines the first one listed is kept.
    Where best;
    for (const Where& w : ws)
        if (w && (!best || w.line < best.line)) best = w;
    return best;
}

}  // namespace

// Reports the block's error if any, then for each non-empty series: finds or makes its tag,
// settles the kind, checks every cell fits it, checks time order against the block and earlier
// records, converts values to the kind's width and hands them to `take`.
void CsvTable::deliver(Block& b, const TakeFn& take) {
    const std::uint64_t firstLine = lines_ + 1;  // of this block
    const auto lineOf = [&](const Where& w) { return firstLine + w.line - 1; };
    const auto where = [&](const Where& w) {
        return path_ + ":" + std::to_string(lineOf(w)) + ": ";
    };
    const auto cellText = [&](const Where& w) {
        std::string quoted = fieldAt(b.text, b.textSize, w.at, delimiter_);
        quoted.insert(quoted.begin(), '\'');
        return quoted += '\'';
    };
    if (!b.error.empty()) fail(where(b.errorAt) + b.error + ": " + cellText(b.errorAt));
    for (std::size_t s = 0; s < b.series.size(); ++s) {
        Series& series = b.series[s];
        if (series.times.empty()) continue;
        // The tag, made on first sight.
        const std::string& name = longForm_ ? b.names[s] : header_[s];
        std::uint32_t tag;
        if (const auto it = index_.find(name); it != index_.end()) {
            tag = it->second;
        } else {
            tag = static_cast<std::uint32_t>(tags_.size());
            index_.emplace(name, tag);
            tags_.push_back(CsvTag{name, -1, 0});
            state_.emplace_back();
            for (const auto& [given, kind] : options_.kinds)
                if (given == name) tags_[tag].kind = kind;
            std::int32_t kind;
            std::int64_t last;
            // A tag the archive already holds takes the archive's kind and last time; a
            // conflicting --type is reported.
            if (options_.existing && options_.existing(name, kind, last)) {
                if (tags_[tag].kind >= 0 && tags_[tag].kind != kind)
                    fail(path_ + ": --type makes '" + name + "' " +
                         archiveKindName(tags_[tag].kind) + ", but the archive holds it as " +
                         archiveKindName(kind));
                tags_[tag].kind = kind;
                state_[tag].any = true;
                state_[tag].lastTime = last;
            }
        }
        CsvTag& info = tags_[tag];
        TagState& state = state_[tag];
        const std::string column =
            "column " + std::to_string((longForm_ ? valueColumn_ : s) + 1) + " ('" + name + "')";
        if (info.kind < 0) {
            state.inferred = true;
            // Flag words beside decimals or numbers other than 0 and 1 fit no kind.
            if (series.word && (series.decimal || series.notFlag)) {
                const Where other = series.decimal ? series.decimal : series.notFlag;
                fail(where(series.word) + column + " mixes flags and numbers: " +
                     cellText(series.word) + " here, " + cellText(other) + " on line " +
                     std::to_string(lineOf(other)) + "; give --type '" + name + "=KIND'");
            }
            // Only this block's values decide: 0,1,1 gives flag; 0,2 gives i32; 0,2.5 or
            // 3000000000 gives f64. Inference never gives u16 or f32; those come from --type or
            // the archive.
            info.kind = series.word || (!series.notFlag && !series.decimal) ? ARCHIVE_KIND_FLAG
                        : series.decimal || series.notI32                   ? ARCHIVE_KIND_F64
                                                                            : ARCHIVE_KIND_I32;
        }
        // The first cell the kind cannot take.
        Where bad;
        const char* why = "";
        // The default covers f64, f32 and any other kind; those reject only flag words.
        switch (info.kind) {
            case ARCHIVE_KIND_FLAG:
                bad = earliest({series.decimal, series.notFlag});
                why = "is not a flag (0/1, ON/OFF, true/false, yes/no)";
                break;
            case ARCHIVE_KIND_I32:
                bad = earliest({series.decimal, series.word, series.notI32});
                why = "is not a whole number in the 32-bit range";
                break;
            case ARCHIVE_KIND_U16:
                bad = earliest({series.decimal, series.word, series.notU16});
                why = "is not a whole number from 0 to 65535";
                break;
            default:
                bad = series.word;
                why = "is not a number";
                break;
        }
        if (bad)
            fail(where(bad) + column + ": " + cellText(bad) + " " + why + "; the column holds " +
                 archiveKindName(info.kind) +
                 (state.inferred && info.records > 0
                      ? " (from its first values; give --type '" + name + "=f64' or another kind)"
                      : ""));
        // Time order, within the block and against what came before.
        const auto timeText = [](std::int64_t t) {
            return t >= 0 ? formatTimestamp(static_cast<std::uint64_t>(t)) : std::to_string(t);
        };
        // An equal time counts as a repeat; `lastLine` 0 means the earlier record is in the
        // archive.
        if (state.any && series.times.front() <= state.lastTime) {
            const bool same = series.times.front() == state.lastTime;
            fail(where(series.first) + "tag '" + name + "' at " + timeText(series.times.front()) +
                 (same ? " repeats the time of " : " goes back before ") +
                 (state.lastLine ? "line " + std::to_string(state.lastLine)
                                 : std::string("its last record in the archive")) +
                 (state.lastLine ? "" : " (" + timeText(state.lastTime) + ")") +
                 "; records of a tag must come in time order, one per time");
        }
        if (series.back) {
            // Finds the first pair out of order, the one `back` marks: times 10, 20, 20 give i = 2
            // and a repeat.
            std::size_t i = 1;
            while (i < series.times.size() && series.times[i] > series.times[i - 1]) ++i;
            const bool same = series.times[i] == series.times[i - 1];
            fail(where(series.back) + "tag '" + name + "' at " + timeText(series.times[i]) +
                 (same ? " repeats the time of line " : " goes back before line ") +
                 std::to_string(lineOf(series.backBefore)) +
                 "; records of a tag must come in time order, one per time");
        }
        // The values in the tag's kind.
        const std::size_t n = series.values.size();
        std::vector<std::uint8_t> bytes;
        const auto convert = [&](auto type) {
            using T = decltype(type);
            bytes.resize(n * sizeof(T));
            for (std::size_t i = 0; i < n; ++i) {
                // Values passed the range checks above, except f32, where the cast rounds the
                // double.
                const T v = static_cast<T>(series.values[i]);
                std::memcpy(bytes.data() + i * sizeof(T), &v, sizeof(T));
            }
        };
        switch (info.kind) {
            case ARCHIVE_KIND_FLAG:
                convert(std::uint8_t{});
                break;
            case ARCHIVE_KIND_I32:
                convert(std::int32_t{});
                break;
            case ARCHIVE_KIND_U16:
                convert(std::uint16_t{});
                break;
            case ARCHIVE_KIND_F32:
                convert(float{});
                break;
            default:
                convert(double{});
                break;
        }
        // `take` gets n times and n values packed at the kind's width.
        take(tag, series.times.data(), bytes.data(), n);
        info.records += n;
        state.any = true;
        state.lastTime = series.times.back();
        state.lastLine = lineOf(series.last);
    }
    // Keeps line numbers running into the next block.
    lines_ += b.lineCount;
}

// Pipelines the work: the next round is read while the current one parses, then the next round's
// parsing overlaps the current round's delivery. Blocks are delivered in file order, so order
// checks and line numbers span block and round borders.
void CsvTable::read(const TakeFn& take, const std::function<void(std::uint64_t)>& progress) {
    Input input(path_);
    // A thread count below 1 still means one.
    const int threads = std::max(1, options_.threads);
    const std::size_t roundBytes = options_.blockBytes * static_cast<std::size_t>(threads);

    struct Round {
        std::vector<char> text;
        std::vector<Block> blocks;
        std::vector<std::future<void>> parsing;
    };
    std::vector<char> carry;
    bool ended = false;
    // The next run of whole lines, about roundBytes long (longer when a line is).
    const auto readText = [&](std::vector<char>& text) {
        // Starts from the partial last line the previous round left.
        text = std::move(carry);
        carry.clear();
        // With roundBytes 100, a carry of 80 asks for max(100, 130) = 130 bytes.
        std::size_t want = std::max(roundBytes, text.size() + roundBytes / 2);
        for (;;) {
            std::size_t have = text.size();
            text.resize(want);
            while (!ended && have < want) {
                const std::size_t got = input.read(text.data() + have, want - have);
                // A read of 0 bytes marks the end of input.
                if (got == 0) ended = true;
                have += got;
            }
            input.check();
            text.resize(have);
            // At the end the last line may have no newline; `parseBlock` takes it as a line.
            if (ended) return;
            const auto last = std::find(text.rbegin(), text.rend(), '\n');
            if (last != text.rend()) {
                // `cut` is the index just after the last newline; the rest waits for the next
                // round.
                const auto cut = static_cast<std::size_t>(text.rend() - last);
                carry.assign(text.begin() + static_cast<std::ptrdiff_t>(cut), text.end());
                text.resize(cut);
                return;
            }
            // No newline in the whole buffer: read more until the line ends.
            want *= 2;  // one line longer than a round
        }
    };

    Layout layout{};
    const auto start = [&](Round& r, std::size_t from) {
        // Blocks end at line ends, about blockBytes apart.
        std::size_t begin = from;
        const std::size_t size = r.text.size();
        // About one block per thread: 1000 bytes and 4 threads give a step of 251, each block then
        // stretched to a line end.
        const std::size_t step =
            std::max<std::size_t>(1, (size - from) / static_cast<std::size_t>(threads) + 1);
        while (begin < size) {
            std::size_t end = std::min(size, begin + step);
            while (end < size && r.text[end - 1] != '\n') ++end;
            Block b;
            b.text = r.text.data();
            b.textSize = size;
            b.begin = begin;
            b.end = end;
            r.blocks.push_back(std::move(b));
            begin = end;
        }
        // All blocks are pushed before any task starts, since the tasks hold references into
        // `r.blocks`.
        for (Block& b : r.blocks)
            r.parsing.push_back(
                std::async(std::launch::async, [&b, &layout] { parseBlock(b, layout); }));
    };
    const auto finish = [&](Round& r) {
        // `get` raises any exception a parsing task threw.
        for (auto& f : r.parsing) f.get();
        for (Block& b : r.blocks) deliver(b, take);
        std::uint64_t n = 0;
        for (const Block& b : r.blocks) n += b.end - b.begin;
        bytes_ += n;
        if (progress) progress(bytes_);
    };

    Round current;
    readText(current.text);
    // The header: the first line, less a byte-order mark.
    std::size_t from = 0;
    // A UTF-8 byte-order mark ahead of the header is skipped.
    if (current.text.size() >= 3 && static_cast<unsigned char>(current.text[0]) == 0xEF &&
        static_cast<unsigned char>(current.text[1]) == 0xBB &&
        static_cast<unsigned char>(current.text[2]) == 0xBF)
        from = 3;
    const auto lineAt = [&](std::size_t at) {
        std::size_t e = at;
        while (e < current.text.size() && current.text[e] != '\n') ++e;
        std::string_view l(current.text.data() + at, e - at);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        return std::pair{l, std::min(e + 1, current.text.size())};
    };
    // The header: the first line that is neither blank nor a comment.
    std::uint64_t headerLine = 1;
    for (;;) {
        const auto [l, next] = lineAt(from);
        // Also stops at the end of the text, so a file of only comments reaches the check below.
        if (next >= current.text.size() || (!l.empty() && l.front() != '#')) break;
        from = next;
        ++headerLine;
    }
    const auto [header, afterHeader] = lineAt(from);
    if (header.empty() || header.front() == '#')
        fail(path_ + ": empty; a header line and records are wanted");
    std::size_t dataAt = afterHeader;
    std::string_view firstData;
    // The first record lets `readHeader` find a time column by its values.
    while (dataAt < current.text.size()) {
        const auto [l, next] = lineAt(dataAt);
        if (!l.empty() && l.front() != '#') {
            firstData = l;
            break;
        }
        dataAt = next;
    }
    // Block line numbers count on from here, so the first record line is `headerLine` + 1.
    lines_ = headerLine;
    readHeader(header, firstData);
    layout = Layout{delimiter_, longForm_, columns_, timeColumn_, tagColumn_, valueColumn_};
    // Progress counts the header bytes too.
    bytes_ = afterHeader;
    start(current, afterHeader);
    for (;;) {
        Round next;
        // When the input has ended, `carry` is empty, as `readText` took it; this round is then
        // the last.
        const bool more = !ended || !carry.empty();
        if (more) readText(next.text);
        // The current round must be parsed before the next starts its threads and before delivery.
        for (auto& f : current.parsing) f.wait();
        if (!next.text.empty()) start(next, 0);
        try {
            finish(current);
        } catch (...) {
            // The next round's tasks hold pointers into `next`, which is destroyed while the
            // exception leaves; they must end first.
            for (auto& f : next.parsing) f.wait();
            throw;
        }
        if (!more) break;
        // Moving the round keeps its text buffer, so the blocks' `text` pointers stay valid.
        current = std::move(next);
    }
    // Tags are made only for series with records, so none means every value cell was empty.
    if (tags_.empty()) fail(path_ + ": no records (every value cell is empty)");
}

}  // namespace reduct::tool

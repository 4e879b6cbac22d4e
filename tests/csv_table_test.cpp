// Plant exports read as tables of tags: shapes, habits of exporting
// programs, kinds, and the messages for bad input.
#include "csv_table.h"

#include <gtest/gtest.h>
#include <reduct/archive.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "failure.h"

namespace {

using namespace reduct::tool;
namespace fs = std::filesystem;

// What a table handed on, per tag: times and values as doubles.
struct Records {
    // Stays -1 until the table hands on a batch for the tag, so a tag that never arrives does not
    // match an expected kind.
    std::int32_t kind = -1;
    std::vector<std::int64_t> times;
    std::vector<double> values;
    bool operator==(const Records&) const = default;
};
using Tables = std::map<std::string, Records>;

class CsvTableTest : public ::testing::Test {
protected:
    // Writes the text in binary mode, so CR LF and byte-order marks reach the reader as written.
    // The process id and a per-fixture counter make each file name distinct.
    std::string file(const std::string& text) {
        const fs::path p = fs::temp_directory_path() / ("reduct-csv-" + std::to_string(getpid()) +
                                                        "-" + std::to_string(counter_++) + ".csv");
        std::ofstream(p, std::ios::binary) << text;
        files_.push_back(p);
        return p.string();
    }
    void TearDown() override {
        for (const fs::path& p : files_) fs::remove(p);
    }

    // Reports a Failure's message through the test framework and then rethrows it, so a test that
    // expected success stops instead of comparing partial tables.
    Tables read(const std::string& text, CsvOptions options = {}) {
        const std::string path = file(text);
        CsvTable table(path, options);
        Tables out;
        try {
            readInto(table, out);
        } catch (const Failure& f) {
            ADD_FAILURE() << f.message;
            throw;
        }
        return out;
    }
    // The callback may run several times per tag, once per batch of records. Appending into the
    // per-name entry gathers the batches in the order they arrive, so split reads can be compared
    // with a whole read.
    static void readInto(CsvTable& table, Tables& out) {
        table.read([&](std::uint32_t tag, const std::int64_t* times, const void* values,
                       std::uint64_t count) {
            const CsvTag& t = table.tags()[tag];
            Records& r = out[t.name];
            r.kind = t.kind;
            for (std::uint64_t i = 0; i < count; ++i) {
                r.times.push_back(times[i]);
                r.values.push_back(valueAt(t.kind, values, i));
            }
        });
    }
    // The message of a read that must fail.
    std::string failure(const std::string& text, CsvOptions options = {}) {
        try {
            CsvTable table(file(text), options);
            Tables out;
            readInto(table, out);
        } catch (const Failure& f) {
            return f.message;
        }
        return "(no failure)";
    }

    // Widens one stored value to a double by the width of its kind: 1 byte for flags, 4 for i32
    // and f32, 2 for u16. Any other kind is read as an 8-byte double.
    static double valueAt(std::int32_t kind, const void* values, std::uint64_t i) {
        const auto* b = static_cast<const std::uint8_t*>(values);
        switch (kind) {
            case ARCHIVE_KIND_FLAG:
                return b[i];
            case ARCHIVE_KIND_I32: {
                std::int32_t v;
                std::memcpy(&v, b + i * 4, 4);
                return v;
            }
            case ARCHIVE_KIND_U16: {
                std::uint16_t v;
                std::memcpy(&v, b + i * 2, 2);
                return v;
            }
            case ARCHIVE_KIND_F32: {
                float v;
                std::memcpy(&v, b + i * 4, 4);
                return v;
            }
            default: {
                double v;
                std::memcpy(&v, b + i * 8, 8);
                return v;
            }
        }
    }

    // Each test gets a new fixture, so the counter only separates the files of one test; the
    // process id separates concurrent runs.
    int counter_ = 0;
    std::vector<fs::path> files_;
};

constexpr std::int64_t T0 = 1796947200000;  // 2026-12-11T00:00:00Z

// An empty field gives no record for that tag at that time. "flow" therefore keeps only seconds 0
// and 2, and "state" keeps only seconds 0 and 1.
TEST_F(CsvTableTest, WideExportWithGapsGivesEachTagItsRecordsAndKind) {
    const Tables t = read(
        "time,flow,count,pump,state\n"
        "2026-12-11T00:00:00Z,1.25,7,ON,0\n"
        "2026-12-11T00:00:01Z,,8,OFF,1\n"
        "2026-12-11T00:00:02Z,1.5,,on,\n");
    // Four tags, because the time column yields none.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t.at("flow"), (Records{ARCHIVE_KIND_F64, {T0, T0 + 2000}, {1.25, 1.5}}));
    EXPECT_EQ(t.at("count"), (Records{ARCHIVE_KIND_I32, {T0, T0 + 1000}, {7, 8}}));
    EXPECT_EQ(t.at("pump"), (Records{ARCHIVE_KIND_FLAG, {T0, T0 + 1000, T0 + 2000}, {1, 0, 1}}));
    EXPECT_EQ(t.at("state"), (Records{ARCHIVE_KIND_FLAG, {T0, T0 + 1000}, {0, 1}}));
}

// Each variant must read exactly as the plain export. In the semicolon case, 02:00:00+01:00 is
// 01:00:00Z. In the tab case, 1796950800 is T0 plus 3600 seconds, also 01:00:00Z.
TEST_F(CsvTableTest, ExportingHabitsReadAsThePlainForm) {
    const Tables plain = read(
        "time,flow,valve\n"
        "2026-12-11T01:00:00Z,1.5,1\n"
        "2026-12-11T01:00:01Z,-2.25,0\n");
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"byte-order mark and CRLF",
         "\xEF\xBB\xBFtime,flow,valve\r\n2026-12-11T01:00:00Z,1.5,1\r\n"
         "2026-12-11T01:00:01Z,-2.25,0\r\n"},
        {"semicolons, decimal commas, an offset",
         "Zeitstempel;flow;valve\n2026-12-11 02:00:00+01:00;1,5;TRUE\n"
         "2026-12-11 02:00:01+01:00;-2,25;false\n"},
        {"tabs, quotes, seconds since 1970",
         "\"ts\"\t\"flow\"\t\"valve\"\n1796950800\t\"1.5\"\tyes\n1796950801.000\t-2.25\tno\n"},
        {"short times, blank and comment lines",
         "# exported\ntime,flow,valve\n\n2026-12-11T01:00Z,1.5,on\n# pause\n"
         "2026-12-11T01:00:01Z,-2.25,off\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.text), plain);
    }
}

// The long form puts one record per line, with the tag name in a column and the value in another.
// The Quality column does not drop records: the line with quality 0 still gives a = 3 at second 1.
TEST_F(CsvTableTest, LongExportIsToldByItsHeaderOrByTheOption) {
    const Tables wide = read(
        "time,a,b\n"
        "2026-12-11T00:00:00Z,1,2.5\n"
        "2026-12-11T00:00:01Z,3,\n");
    EXPECT_EQ(read("Timestamp,TagName,Value,Quality\n"
                   "2026-12-11T00:00:00Z,a,1,192\n"
                   "2026-12-11T00:00:00Z,b,2.5,192\n"
                   "2026-12-11T00:00:01Z,a,3,0\n"),
              wide);
    CsvOptions longForm;
    longForm.longForm = true;
    // With the option, any header names can be used. Tag "b" starts again at second 0 after "a"
    // reached second 1, which is accepted because time order is kept per tag.
    EXPECT_EQ(read("when,point,reading\n"
                   "2026-12-11T00:00:00Z,a,1\n"
                   "2026-12-11T00:00:01Z,a,3\n"
                   "2026-12-11T00:00:00Z,b,2.5\n",
                   [&] {
                       // Immediately invoked lambda, so the options can be built inside the
                       // argument list.
                       CsvOptions o = longForm;
                       o.timeColumn = "when";
                       return o;
                   }()),
              wide);
}

TEST_F(CsvTableTest, BlocksAndThreadsDoNotChangeWhatIsRead) {
    std::string text = "time,level,count,flag\n";
    // Line i has the time 00:MM:SS with MM = i / 60 and SS = i % 60, both zero-padded. For
    // example, i = 1999 gives 00:33:19Z.
    for (int i = 0; i < 2000; ++i) {
        text += "2026-12-11T00:" + std::string(i / 60 < 10 ? "0" : "") + std::to_string(i / 60) +
                ":" + (i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + "Z,";
        if (i % 7 != 3) text += std::to_string(i * 0.25 - 100);
        text += ',';
        text += std::to_string(i * 3 + 2);
        text += i % 5 == 0 ? ",1\n" : ",0\n";
    }
    const Tables whole = read(text);
    ASSERT_EQ(whole.at("level").times.size(), 2000u - 286u);
    // Thread counts paired with block sizes. A 7-byte block is shorter than any line, so nearly
    // every line spans several blocks.
    for (const auto& [threads, block] : {std::pair{1, 64}, {2, 100}, {3, 1000}, {4, 7}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, blocks of " + std::to_string(block));
        CsvOptions o;
        o.threads = threads;
        o.blockBytes = static_cast<std::size_t>(block);
        EXPECT_EQ(read(text, o), whole);
    }
}

// The given kinds override the values' own shape: "count" holds 5 but is read as f32, and "raw" as
// u16, where 65535 still fits. The archive lookup reports "state" as an existing i32 whose last
// record is T0 - 1, so the record at T0 follows it. Returning false marks every other tag as new.
TEST_F(CsvTableTest, GivenKindsAndArchiveKindsWinOverWhatTheValuesSay) {
    CsvOptions o;
    o.kinds = {{"count", ARCHIVE_KIND_F32}, {"raw", ARCHIVE_KIND_U16}};
    o.existing = [](const std::string& tag, std::int32_t& kind, std::int64_t& last) {
        if (tag != "state") return false;
        kind = ARCHIVE_KIND_I32;
        last = T0 - 1;
        return true;
    };
    const Tables t = read("time,count,raw,state\n2026-12-11T00:00:00Z,5,65535,1\n", o);
    EXPECT_EQ(t.at("count").kind, ARCHIVE_KIND_F32);
    EXPECT_EQ(t.at("raw"), (Records{ARCHIVE_KIND_U16, {T0}, {65535}}));
    EXPECT_EQ(t.at("state").kind, ARCHIVE_KIND_I32);
}

TEST_F(CsvTableTest, BadInputIsRefusedNamingTheLineAndColumn) {
    CsvOptions small;
    // At 40 bytes the header and first data line fill about one block, so a later line is parsed
    // apart from the values it conflicts with.
    small.blockBytes = 40;  // the bad line lands in a later block than the first values
    CsvOptions inArchive;
    // Every tag exists as f64 with a last record at T0 + 5000, which is 00:00:05Z. The one record
    // in that case repeats the archived time.
    inArchive.existing = [](const std::string&, std::int32_t& kind, std::int64_t& last) {
        kind = ARCHIVE_KIND_F64;
        last = T0 + 5000;
        return true;
    };
    const struct {
        const char* name;
        std::string text;
        CsvOptions options;
        std::vector<std::string> says;
    } cases[] = {
        {"time going back",
         "time,a\n2026-12-11T00:00:01Z,1\n2026-12-11T00:00:00Z,2\n",
         {},
         {":3: ", "'a'", "goes back before line 2"}},
        {"a repeated time",
         "time,a\n2026-12-11T00:00:01Z,1\n2026-12-11T00:00:01Z,2\n",
         {},
         {":3: ", "repeats the time of line 2"}},
        {"time going back across blocks",
         "time,a\n2026-12-11T00:00:05Z,10\n2026-12-11T00:00:06Z,11\n2026-12-11T00:00:02Z,12\n",
         small,
         {":4: ", "goes back before line 3"}},
        {"records before the archive's last",
         "time,a\n2026-12-11T00:00:05Z,1\n",
         inArchive,
         {":2: ", "repeats the time of its last record in the archive"}},
        {"flags mixed with numbers",
         "time,a\n2026-12-11T00:00:00Z,ON\n2026-12-11T00:00:01Z,2.5\n",
         {},
         {":2: ", "column 2 ('a') mixes flags and numbers", "'2.5' on line 3"}},
        {"a decimal in a column of whole numbers",
         "time,a\n2026-12-11T00:00:00Z,17\n2026-12-11T00:00:01Z,18\n2026-12-11T00:00:02Z,18.5\n",
         small,
         {":4: ", "'18.5' is not a whole number", "holds i32", "--type 'a=f64'"}},
        {"a word in a number column",
         "time,a,b\n2026-12-11T00:00:00Z,1,2\n2026-12-11T00:00:01Z,1,n/a\n",
         {},
         {":3: ", "column 3", "'n/a'", "not a number"}},
        {"a time that is none",
         "time,a\n2026-12-11T00:00:00Z,1\n2026-13-11T00:00:00Z,1\n",
         {},
         {":3: ", "column 1", "not a time", "'2026-13-11T00:00:00Z'"}},
        {"a short line", "time,a,b\n2026-12-11T00:00:00Z,1\n", {}, {":2: ", "has 2 field(s)"}},
        {"a long line", "time,a\n2026-12-11T00:00:00Z,1,7\n", {}, {":2: ", "has 3 fields"}},
        {"two columns of one name", "time,a,a\n", {}, {":1: ", "two columns are named 'a'"}},
        {"no time column", "x,y\nred,2\n", {}, {"no time column found", "--time-column"}},
        {"an unknown time column",
         "time,a\n",
         [] {
             // Names a time column the header lacks. The message is expected to list the columns
             // that do exist.
             CsvOptions o;
             o.timeColumn = "stamp";
             return o;
         }(),
         {"no column named 'stamp'", "time, a"}},
        {"a kind for a column that is none",
         "time,a\n2026-12-11T00:00:00Z,1\n",
         [] {
             // Gives a kind for a tag with no column.
             CsvOptions o;
             o.kinds = {{"b", ARCHIVE_KIND_F64}};
             return o;
         }(),
         {"--type names 'b'"}},
        {"nothing but gaps", "time,a\n2026-12-11T00:00:00Z,\n", {}, {"no records"}},
        {"an empty file", "", {}, {"empty"}},
    };
    // Every listed piece must appear somewhere in the message, in any order. The whole message is
    // printed when one is missing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = failure(c.text, c.options);
        for (const std::string& s : c.says)
            EXPECT_NE(message.find(s), std::string::npos) << message;
    }
}

// The time cases show that a zone offset is applied and that an absent zone reads as UTC: 08:00
// gives T0 + 28800000. A decimal comma takes a fraction (",5" is 500 ms), and bare epoch seconds
// may carry decimals. Times before 1970, hour 25, a trailing word zone and a bare time of day give
// no value.
TEST(CsvTimes, TimesAndDurationsParseAsWritten) {
    const struct {
        const char* text;
        std::optional<std::int64_t> millis;
    } times[] = {
        {"2026-12-11T00:00:00Z", T0},
        {"2026-12-11 00:00:00.250", T0 + 250},
        {"2026-12-11T01:30:00+01:30", T0},
        {"2026-12-10T23:00:00-01:00", T0},
        {"2026-12-11T00:00:00,5Z", T0 + 500},
        {"2026-12-11", T0},
        {"1796947200", T0},
        {"1796947200.25", T0 + 250},
        {"2026-12-11T08:00", T0 + 28800000},
        {"1969-12-31T23:59:59Z", std::nullopt},
        {"2026-12-11T25:00:00Z", std::nullopt},
        {"2026-12-11T00:00:00 UTC", std::nullopt},
        {"12:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : times) EXPECT_EQ(parseTimeMillis(c.text), c.millis) << c.text;
    // Durations need a positive count and one of ms, s, min, h, d or w. 2w is 14 × 86400000 =
    // 1209600000 ms. Zero, negative, unitless, countless and unknown units give no value.
    const struct {
        const char* text;
        std::optional<std::int64_t> millis;
    } durations[] = {{"500ms", 500},       {"10s", 10000},        {"15min", 900000},
                     {"1h", 3600000},      {"1d", 86400000},      {"2w", 1209600000},
                     {"0h", std::nullopt}, {"-1h", std::nullopt}, {"h", std::nullopt},
                     {"5", std::nullopt},  {"1y", std::nullopt}};
    for (const auto& c : durations) EXPECT_EQ(parseDuration(c.text), c.millis) << c.text;
}

}  // namespace

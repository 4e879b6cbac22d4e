// The answers of `reduct view` without a socket: what a request may ask,
// what comes back for few and for many records, and the small pieces the
// answers are made of (times, escaping, rounding for the wire).
#include "view_api.h"

#include <gtest/gtest.h>
#include <reduct/archive.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using reduct::tool::view::Answer;
using reduct::tool::view::Catalogue;
using reduct::tool::view::Query;
namespace view = reduct::tool::view;

// An archive of two tags: "flow" with 100 records a second apart from
// t = 1000 (values 0, 0.5, 1, ...), and "level" with 200000 records of a
// saw tooth, 10 ms apart.
class ViewApi : public ::testing::Test {
protected:
    // Builds one archive file for every test in the suite, removed in TearDownTestSuite; the
    // random seed in its name gives runs with different seeds different files.
    static void SetUpTestSuite() {
        path_ = (std::filesystem::temp_directory_path() /
                 ("reduct-view-api-" +
                  std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".rdx"))
                    .string();
        ArchiveWriterOptions options;
        ArchiveWriterOptionsInit(&options);
        options.chunkRecords = 4096;
        ArchiveWriter* writer = nullptr;
        ASSERT_EQ(ArchiveCreate(path_.c_str(), &options, &writer), CODEC_OK);
        std::uint32_t flow = 0, level = 0;
        // The flow description holds a quote and a tab, which the tags answer must escape.
        const ArchiveTagSpec flowSpec{"flow", ARCHIVE_KIND_F64, "m3/h", "Feed \"A\"\tflow"};
        const ArchiveTagSpec levelSpec{"level", ARCHIVE_KIND_F32, "%", ""};
        ASSERT_EQ(ArchiveAddTag(writer, &flowSpec, &flow), CODEC_OK);
        ASSERT_EQ(ArchiveAddTag(writer, &levelSpec, &level), CODEC_OK);
        std::vector<std::int64_t> times;
        std::vector<double> flows;
        for (int i = 0; i < 100; ++i) {
            // Flow record i lies at 1000 + 1000 i ms with value 0.5 i, so t = 10000 is record 9,
            // holding 4.5.
            times.push_back(1000 + 1000 * i);
            flows.push_back(i * 0.5);
        }
        ASSERT_EQ(ArchiveAppend(writer, flow, times.data(), flows.data(), times.size()), CODEC_OK);
        times.clear();
        std::vector<float> levels;
        for (int i = 0; i < 200000; ++i) {
            // Each level tooth of 1000 records climbs from 0 to 99.9 over 10 s, and the 200000
            // records span times 0 to 1999990 ms.
            times.push_back(10 * static_cast<std::int64_t>(i));
            levels.push_back(static_cast<float>(i % 1000) / 10.0f);
        }
        ASSERT_EQ(ArchiveAppend(writer, level, times.data(), levels.data(), times.size()),
                  CODEC_OK);
        ASSERT_EQ(ArchiveWriterClose(writer), CODEC_OK);
    }
    static void TearDownTestSuite() { std::filesystem::remove(path_); }

    // Any endpoint other than series or stats goes to csv.
    static Answer ask(Catalogue& c, const char* what, const Query& q) {
        const std::string w = what;
        if (w == "series") return c.series(q);
        if (w == "stats") return c.stats(q);
        return c.csv(q);
    }

    static std::string path_;
};
std::string ViewApi::path_;

TEST_F(ViewApi, RequestsOutsideTheBoundsAreRefusedWithAReason) {
    Catalogue catalogue({path_});
    struct Case {
        const char* name;
        const char* endpoint;
        Query query;
        int status;
    };
    Query manyTags;
    // The loop runs to MAX_TAGS inclusive, giving one tag more than allowed.
    for (int i = 0; i <= static_cast<int>(view::MAX_TAGS); ++i)
        manyTags.emplace("tag", std::to_string(i));
    // 9223372036854775808 is one past the largest int64. Archives are named only by index, and
    // with one archive only 0 exists, so 1, -1 and the file's path all give 404.
    const std::vector<Case> cases = {
        {"no tag", "series", {}, 400},
        {"pixels 0", "series", {{"tag", "flow"}, {"pixels", "0"}}, 400},
        {"pixels past the bound", "series", {{"tag", "flow"}, {"pixels", "10001"}}, 400},
        {"pixels not a number", "series", {{"tag", "flow"}, {"pixels", "12px"}}, 400},
        {"too many tags", "series", manyTags, 400},
        {"from after to", "series", {{"tag", "flow"}, {"from", "5"}, {"to", "4"}}, 400},
        {"an empty window", "series", {{"tag", "flow"}, {"from", "5"}, {"to", "5"}}, 400},
        {"a time past 64 bits", "series", {{"tag", "flow"}, {"to", "9223372036854775808"}}, 400},
        {"a time with a fraction", "csv", {{"tag", "flow"}, {"from", "1.5"}}, 400},
        {"an archive by path", "series", {{"archive", path_}, {"tag", "flow"}}, 404},
        {"an archive out of range", "series", {{"archive", "1"}, {"tag", "flow"}}, 404},
        {"a negative archive", "series", {{"archive", "-1"}, {"tag", "flow"}}, 404},
        {"two archives for tag=",
         "series",
         {{"archive", "0"}, {"archive", "x"}, {"tag", "flow"}},
         400},
        {"s without a colon", "series", {{"s", "flow"}}, 400},
        {"a tag that is a path", "series", {{"tag", "../../etc/passwd"}}, 404},
        {"a tag not there", "stats", {{"tag", "FLOW"}}, 404},
        {"stats of two tags", "stats", {{"tag", "flow"}, {"tag", "level"}}, 400},
        {"stats buckets below 1 ms", "stats", {{"tag", "flow"}, {"every", "0"}}, 400},
        {"stats of too many buckets", "stats", {{"tag", "level"}, {"every", "1"}}, 400},
    };
    for (const Case& c : cases) {
        const Answer a = ask(catalogue, c.endpoint, c.query);
        EXPECT_EQ(a.status, c.status) << c.name << ": " << a.body.substr(0, 200);
        // rfind from position 0 is a starts-with test: every refusal body is a JSON error object.
        EXPECT_EQ(a.body.rfind("{\"error\":\"", 0), 0u) << c.name;
    }
}

TEST_F(ViewApi, FewRecordsComeBackThemselvesAndManyAsAnEnvelope) {
    Catalogue catalogue({path_});
    // 10 records of flow in [10000, 20000): as they are, times from `from`.
    Answer a = catalogue.series({{"s", "0:flow"}, {"from", "10000"}, {"to", "20000"}});
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_NE(a.body.find("\"mode\":\"raw\",\"t\":[0,1000,2000,3000,4000,5000,6000,7000,8000,"
                          "9000],\"v\":[4.5,5,5.5,6,6.5,7,7.5,8,8.5,9]"),
              std::string::npos)
        << a.body;

    // 200000 saw-tooth records in 4 pixels: every pixel spans whole teeth,
    // from statistics or decoded alike.
    a = catalogue.series({{"tag", "level"}, {"pixels", "4"}, {"from", "0"}, {"to", "2000000"}});
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_NE(a.body.find("\"mode\":\"envelope\""), std::string::npos);
    EXPECT_NE(a.body.find("\"min\":[0,0,0,0]"), std::string::npos) << a.body;
    // 99.9 as a float is 99.90000152...: rounded up, the maximum still holds it.
    EXPECT_NE(a.body.find("\"max\":[99.9001,99.9001,99.9001,99.9001]"), std::string::npos)
        << a.body;

    // Outside every record: empty buckets are null, not zero.
    a = catalogue.series({{"tag", "flow"}, {"pixels", "2"}, {"from", "-5000"}, {"to", "-1000"}});
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_NE(a.body.find("\"records\":0"), std::string::npos) << a.body;
}

TEST_F(ViewApi, TagsAndCsvCarryTextsSafely) {
    Catalogue catalogue({path_});
    const Answer tags = catalogue.tags();
    EXPECT_NE(tags.body.find("\"description\":\"Feed \\\"A\\\"\\u0009flow\""), std::string::npos)
        << tags.body;
    EXPECT_NE(tags.body.find("\"records\":200000"), std::string::npos);

    // [1000, 3000) holds flow records 0 and 1, at 1 s and 2 s. Rows end in CRLF, and @ stands for
    // the archive's file name, spliced in below.
    const Answer csv = catalogue.csv({{"tag", "flow"}, {"from", "1000"}, {"to", "3000"}});
    ASSERT_EQ(csv.status, 200) << csv.body;
    const std::string name = std::filesystem::path(path_).filename().string();
    std::string expected = "time,archive,tag,value\r\n";
    for (const char* row :
         {"1970-01-01T00:00:01.000Z,@,flow,0\r\n", "1970-01-01T00:00:02.000Z,@,flow,0.5\r\n"}) {
        const std::string line = row;
        const auto at = line.find('@');
        expected.append(line, 0, at).append(name).append(line, at + 1);
    }
    EXPECT_EQ(csv.body, expected);

    // Past the records a CSV holds (counted over all its tags), the buckets
    // of the view instead, one row each.
    const Answer many =
        catalogue.csv({{"tag", "level"}, {"tag", "level"}, {"tag", "level"}, {"pixels", "10"}});
    ASSERT_EQ(many.status, 200) << many.body.substr(0, 200);
    EXPECT_EQ(many.body.rfind("from,to,archive,tag,count,min,max,first,last\r\n", 0), 0u);
    EXPECT_EQ(std::count(many.body.begin(), many.body.end(), '\n'), 1 + 3 * 10);
}

TEST(ViewPieces, TimesAreWrittenInUtcForAnyInstant) {
    // -1 shows that instants before the epoch are floored to the previous millisecond rather than
    // truncated toward zero; the lowest int64 is written as its number.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "1970-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {951782400000, "2000-02-29T00:00:00.000Z"},
        {1767225599999, "2025-12-31T23:59:59.999Z"},
        {253402300799999, "9999-12-31T23:59:59.999Z"},
        // Past the years ISO writes: the number itself.
        {253402300800000, "253402300800000"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(view::isoTime(ms), text) << ms;
}

TEST(ViewPieces, RoundingForTheWireNeverNarrowsAnEnvelope) {
    struct Case {
        double value, quantum;
        int round;
        const char* text;
    };
    // A round of -1 rounds down, 1 rounds up and 0 rounds to the nearest step of the quantum, so
    // -1.23456 rounded down is -1.235. Rounding -0.00001 up prints 0, not -0; a quantum of 0
    // leaves the value as it is; and NaN becomes null. Rounding minima down and maxima up keeps
    // every value inside the drawn envelope.
    const std::vector<Case> cases = {
        {1.23456, 0.001, -1, "1.234"},
        {1.23456, 0.001, 1, "1.235"},
        {1.23456, 0.001, 0, "1.235"},
        {-1.23456, 0.001, -1, "-1.235"},
        {-1.23456, 0.001, 1, "-1.234"},
        {1500, 100, 1, "1500"},
        {50, 0.0001, -1, "50"},
        {-0.00001, 0.001, 1, "0"},
        {1.2, 0.0001, 0, "1.2"},
        {1501, 100, 1, "1600"},
        {0.5, 0, 1, "0.5"},
        {NAN, 0.1, 1, "null"},
    };
    for (const Case& c : cases) {
        std::string out;
        view::appendQuantized(out, c.value, c.quantum, c.round);
        EXPECT_EQ(out, c.text) << c.value << " by " << c.quantum << " rounding " << c.round;
    }
}

TEST(ViewPieces, EvenBucketsCoverTheWholeWindowWithoutOverflow) {
    const std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    const std::int64_t hi = std::numeric_limits<std::int64_t>::max();
    // The windows include the whole int64 range, whose width overflows int64, and one ending at
    // the largest value.
    for (const auto& [from, to] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {0, 1000}, {-7, 3}, {lo, hi}, {hi - 10, hi}}) {
        for (const std::uint32_t pixels : {1u, 3u, 1500u, 10000u}) {
            // Boundary 0 is from, boundary pixels is to, and boundaries never decrease, so the
            // buckets tile the window with no gap or overlap.
            EXPECT_EQ(view::bucketStart(from, to, pixels, 0), from);
            EXPECT_EQ(view::bucketStart(from, to, pixels, pixels), to);
            for (std::uint32_t i = 1; i <= pixels; ++i)
                ASSERT_LE(view::bucketStart(from, to, pixels, i - 1),
                          view::bucketStart(from, to, pixels, i))
                    << from << ".." << to << " in " << pixels;
        }
    }
}

TEST(ViewPieces, OnlyWholeDecimalNumbersAreTimes) {
    std::int64_t v = 0;
    // Rejected: empty text, surrounding spaces, a plus sign, exponents, hex, fractions and one
    // past the largest int64. The lowest int64 is accepted, though its magnitude has no positive
    // int64.
    for (const char* bad : {"", " 1", "1 ", "+1", "1e3", "0x10", "1.0", "9223372036854775808"})
        EXPECT_FALSE(view::parseInt64(bad, v)) << bad;
    EXPECT_TRUE(view::parseInt64("-9223372036854775808", v));
    EXPECT_EQ(v, std::numeric_limits<std::int64_t>::min());
}

}  // namespace

// Statistics per bucket agree with a brute-force computation over the
// records, whatever the buckets' width and alignment against chunks; the
// envelope is exact where it decodes and never narrower than the truth
// where it answers from summaries.
#include "archive_support.h"

namespace {

using namespace archive_test;

// One row of the table below. The offsets place the query against the series' own first and last
// times, and every is the bucket width in milliseconds. A positive span overrides toOffset.
// Otherwise to is max(from, last + toOffset), so a negative toOffset can shrink the range to
// nothing but never reverse it.
struct StatsCase {
    const char* name;
    std::int32_t kind;
    Shape shape;
    std::int64_t fromOffset;  // from the series' first time
    std::int64_t toOffset;    // from its last time
    std::int64_t every;
    std::int64_t span = 0;  // when not 0: to is from + span
};

// Worked row, "one bucket wider than all": irregular steps are 1 to 120000 ms, so 70000 records
// cover at most about 97 days. Adding a day at each end still leaves the range far under 400 days,
// so exactly one bucket is expected. In "hours over everything", toOffset 1 puts to just past the
// last record, so the half-open range includes it.
const StatsCase STATS[] = {
    {"hours over everything", ARCHIVE_KIND_F64, Shape::Regular, 0, 1, HOUR},
    {"odd width, odd start", ARCHIVE_KIND_F64, Shape::Irregular, -12345, 777, 7 * 60 * SECOND + 13},
    {"one bucket wider than all", ARCHIVE_KIND_I32, Shape::Irregular, -DAY, DAY, 400 * DAY},
    {"buckets of one ms", ARCHIVE_KIND_I32, Shape::Duplicates, 1000, 0, 1, 20 * SECOND},
    {"buckets narrower than records", ARCHIVE_KIND_U16, Shape::Irregular, 5 * HOUR, -5 * HOUR,
     17 * SECOND},
    {"gaps with empty buckets", ARCHIVE_KIND_I32, Shape::LongGaps, 0, 1, DAY},
    {"flags by the day", ARCHIVE_KIND_FLAG, Shape::Regular, -HOUR, HOUR, DAY},
    {"floats with NaN", ARCHIVE_KIND_F32, Shape::Irregular, 3 * SECOND, -3 * SECOND, 2 * HOUR},
    {"before 1970", ARCHIVE_KIND_F64, Shape::Negative, -HOUR, 1, 5 * HOUR},
    {"a range inside one chunk", ARCHIVE_KIND_F64, Shape::Regular, 100 * SECOND, -60000 * SECOND,
     10 * SECOND},
};

TEST(ArchiveStats, BucketsAgreeWithBruteForce) {
    for (const StatsCase& c : STATS) {
        SCOPED_TRACE(c.name);
        ScratchFile file("stats");
        // The fixed seed gives the same 70000 records on every run.
        const Series s = makeSeries(c.kind, c.shape, 70000, 21);
        ArchiveWriterOptions o = reduct::archive::writerOptions();
        // Chunks of 3000 records, written in appends of 5000, so neither chunk nor append edges
        // line up with bucket edges and buckets must straddle them.
        o.chunkRecords = 3000;
        ASSERT_EQ(writeArchive(file.path(), {s}, &o, 5000), CODEC_OK);
        Reader r = Reader::open(file.path());
        ASSERT_EQ(r.status(), CODEC_OK);
        const std::int64_t from = s.times.front() + c.fromOffset;
        // The max keeps to at or after from when toOffset is negative, as in "buckets narrower
        // than records" with its -5 h.
        const std::int64_t to =
            c.span > 0 ? from + c.span : std::max(from, s.times.back() + c.toOffset);
        const auto got = r.stats(0, from, to, c.every);
        ASSERT_EQ(got.status, CODEC_OK);
        // Ceiling division gives the bucket count, the last bucket cut short. For example, a range
        // of 10 with every 3 gives (10 + 2) / 3 = 4 buckets, the fourth one unit wide.
        const std::uint64_t want = static_cast<std::uint64_t>((to - from + c.every - 1) / c.every);
        ASSERT_EQ(got.buckets.size(), want);
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < got.buckets.size(); ++i) {
            // Bucket i starts at from + i * every. Only the last bucket's end is clipped to to,
            // matching the library's truncated final bucket.
            const std::int64_t a = from + static_cast<std::int64_t>(i) * c.every;
            const ArchiveBucket truth = bruteBucket(s, a, std::min(a + c.every, to));
            expectBucket(truth, got.buckets[i], "bucket " + std::to_string(i));
            total += got.buckets[i].count;
        }
        // The counts add up to the records in [from, to), so no record is dropped or counted in
        // two buckets.
        EXPECT_EQ(total, s.range(from, to).size());
    }
}

TEST(ArchiveStats, OpenEndsStandForTheTagsOwnSpan) {
    ScratchFile file("openends");
    // The start lies 5 h 17 ms past YEAR_START, so the first record is not on a day boundary and
    // the library must round down to find the first bucket's start.
    const Series s =
        makeSeries(ARCHIVE_KIND_F64, Shape::Irregular, 5000, 4, YEAR_START + 5 * HOUR + 17);
    ASSERT_EQ(writeArchive(file.path(), {s}), CODEC_OK);
    Reader r = Reader::open(file.path());
    // The open ends resolve to the tag's own time span, not to the extremes themselves. Otherwise
    // day-wide buckets over the whole time axis could not be returned.
    const auto got = r.stats(0, ARCHIVE_TIME_MIN, ARCHIVE_TIME_MAX, DAY);
    ASSERT_EQ(got.status, CODEC_OK);
    ASSERT_FALSE(got.buckets.empty());
    // The first bucket starts on a whole multiple of the width; the last ends
    // just after the last record.
    EXPECT_EQ(got.buckets.front().from, YEAR_START);
    EXPECT_EQ(got.buckets.back().to, s.times.back() + 1);
    std::uint64_t total = 0;
    for (const ArchiveBucket& b : got.buckets) total += b.count;
    // Every record of the tag falls in some bucket.
    EXPECT_EQ(total, s.size());
}

TEST(ArchiveStats, CapacityAndBadRanges) {
    ScratchFile file("capacity");
    // One record per second for 10000 s, so [from, to) is 10000000 ms wide. At quarter-hour
    // buckets (900000 ms) that needs ceil(10000000 / 900000) = 12 buckets.
    const Series s = makeSeries(ARCHIVE_KIND_F64, Shape::Regular, 10000, 4);
    ASSERT_EQ(writeArchive(file.path(), {s}), CODEC_OK);
    Reader r = Reader::open(file.path());
    const std::int64_t from = s.times.front(), to = s.times.back() + 1;
    ArchiveBucket buckets[3];
    std::uint64_t count = 0;
    // Room for only 3 of the 12 buckets. The call reports overflow, still fills the 3 slots, and
    // stores in count how many buckets the whole range needs.
    EXPECT_EQ(ArchiveStats(r.get(), 0, from, to, HOUR / 4, buckets, 3, &count),
              CODEC_OUTPUT_OVERFLOW);
    EXPECT_EQ(count, 12u);
    // The partial result is correct, not just present: the first three quarter-hours match brute
    // force.
    for (int i = 0; i < 3; ++i)
        expectBucket(bruteBucket(s, from + i * HOUR / 4, from + (i + 1) * HOUR / 4), buckets[i],
                     "filled bucket");

    // Each row is an invalid request and the status it must produce: a reversed range, a zero
    // width, a negative width, and a tag index the one-tag archive lacks.
    struct Bad {
        std::int64_t from, to, every;
        std::uint32_t tag;
        std::int32_t status;
    };
    const Bad bad[] = {
        {to, from, HOUR, 0, ARCHIVE_BAD_RANGE},
        {from, to, 0, 0, ARCHIVE_BAD_RANGE},
        {from, to, -5, 0, ARCHIVE_BAD_RANGE},
        {from, to, HOUR, 1, ARCHIVE_NO_SUCH_TAG},
    };
    for (const Bad& b : bad)
        EXPECT_EQ(ArchiveStats(r.get(), b.tag, b.from, b.to, b.every, buckets, 3, &count),
                  b.status);
    // A null output array with nonzero capacity is refused before any range work.
    EXPECT_EQ(ArchiveStats(r.get(), 0, from, to, HOUR, nullptr, 3, &count), CODEC_NULL_POINTER);
}

// For every envelope bucket: what the records in it say, to compare.
std::vector<ArchiveBucket> bruteEnvelope(const Series& s, const std::vector<ArchiveBucket>& got) {
    std::vector<ArchiveBucket> out;
    // Brute force uses the bounds the library chose for each pixel, so this checks each pixel's
    // contents and not how the range was divided.
    for (const ArchiveBucket& b : got) out.push_back(bruteBucket(s, b.from, b.to));
    return out;
}

TEST(ArchiveEnvelope, FewRecordsAreExact) {
    ScratchFile file("envelope");
    // Spiky records come one per second, with an occasional +5000 outlier that the envelope must
    // carry.
    const Series s = makeSeries(ARCHIVE_KIND_F64, Shape::Spiky, 100000, 9);
    ArchiveWriterOptions o = reduct::archive::writerOptions();
    o.chunkRecords = 4096;
    ASSERT_EQ(writeArchive(file.path(), {s}, &o, 10000), CODEC_OK);
    Reader r = Reader::open(file.path());
    // The +1 excludes record 1234 and the -7 excludes record 80000. That leaves records 1235 to
    // 79999 spread over 997 pixels, about 79 records each.
    const std::int64_t from = s.times[1234] + 1, to = s.times[80000] - 7;
    const auto got = r.envelope(0, from, to, 997);
    ASSERT_EQ(got.status, CODEC_OK);
    EXPECT_TRUE(got.exact);
    // Exactly the pixel count requested, even though the range width is not a multiple of 997.
    ASSERT_EQ(got.buckets.size(), 997u);
    EXPECT_EQ(got.buckets.front().from, from);
    EXPECT_EQ(got.buckets.back().to, to);
    const auto truth = bruteEnvelope(s, got.buckets);
    for (std::size_t i = 0; i < truth.size(); ++i) {
        // Widths may differ by rounding, so the test checks that pixels are contiguous (each
        // starts where the previous one ended) rather than checking a fixed width.
        EXPECT_EQ(got.buckets[i].from, i == 0 ? from : got.buckets[i - 1].to);
        expectBucket(truth[i], got.buckets[i], "pixel " + std::to_string(i));
    }
}

TEST(ArchiveEnvelope, ManyRecordsComeFromSummariesAndLoseNoSpike) {
    ScratchFile file("envelope_big");
    // 1.2 million records appended 100000 at a time with default writer options.
    const Series s = makeSeries(ARCHIVE_KIND_F64, Shape::Spiky, 1200000, 10);
    ASSERT_EQ(writeArchive(file.path(), {s}, nullptr, 100000), CODEC_OK);
    Reader r = Reader::open(file.path());
    // Pixel widths around and below the summary blocks' span.
    for (const std::uint32_t pixels : {7u, 300u, 1500u, 5000u}) {
        SCOPED_TRACE(pixels);
        // The range begins 3 ms before record 5000 and ends 99 ms before the last record, which is
        // therefore excluded.
        const std::int64_t from = s.times[5000] - 3, to = s.times.back() - 99;
        const auto got = r.envelope(0, from, to, pixels);
        ASSERT_EQ(got.status, CODEC_OK);
        // With this many records the answer comes from stored summaries, not from decoding.
        EXPECT_FALSE(got.exact);
        const auto truth = bruteEnvelope(s, got.buckets);
        std::uint64_t counted = 0;
        for (std::size_t i = 0; i < truth.size(); ++i) {
            const ArchiveBucket& t = truth[i];
            const ArchiveBucket& g = got.buckets[i];
            counted += g.count;
            // A summary only contributes records it holds, so a pixel may report fewer records
            // than are truly in it, but never more.
            EXPECT_LE(g.count, t.count);
            // No chunk was decoded for any pixel.
            EXPECT_EQ(g.decodedChunks, 0u);
            // Min and max are compared only when the pixel holds a non-NaN record. Otherwise brute
            // force has NaN bounds. Holding at or beyond the true extremes is what keeps every
            // spike visible.
            if (t.count > t.nanCount) {
                EXPECT_LE(g.min, t.min) << "pixel " << i;
                EXPECT_GE(g.max, t.max) << "pixel " << i;
            }
        }
        // Where pixels are wider than a few summary blocks, most records sit
        // in summaries that fall inside one pixel.
        if (s.range(from, to).size() / pixels > 4096) {
            EXPECT_GT(counted, s.range(from, to).size() / 2);
        }
    }
}

TEST(ArchiveEnvelope, RefusesWhatCannotBeDrawn) {
    ScratchFile file("envelope_bad");
    const Series s = makeSeries(ARCHIVE_KIND_F64, Shape::Regular, 100, 9);
    ASSERT_EQ(writeArchive(file.path(), {s}), CODEC_OK);
    Reader r = Reader::open(file.path());
    ArchiveBucket b[4];
    std::int32_t exact = 0;
    // from 10 is after to 5.
    EXPECT_EQ(ArchiveEnvelope(r.get(), 0, 10, 5, 4, b, &exact), ARCHIVE_BAD_RANGE);
    // Zero pixels is refused with a frame option status, not a range status.
    EXPECT_EQ(ArchiveEnvelope(r.get(), 0, 5, 10, 0, b, &exact), FRAME_BAD_OPTION);
    // Tag 3 does not exist in a one-tag archive.
    EXPECT_EQ(ArchiveEnvelope(r.get(), 3, 5, 10, 4, b, &exact), ARCHIVE_NO_SUCH_TAG);
    // A range of no width: every pixel empty.
    EXPECT_EQ(ArchiveEnvelope(r.get(), 0, s.times[10], s.times[10], 4, b, &exact), CODEC_OK);
    // All four slots report zero records.
    for (const ArchiveBucket& x : b) EXPECT_EQ(x.count, 0u);
}

}  // namespace

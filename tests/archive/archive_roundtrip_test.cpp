// Archives give back every record they took: every kind and shape, written
// in pieces of any size, read whole and by time ranges whose edges fall on,
// before, inside and after chunks.
#include "archive_support.h"

namespace {

using namespace archive_test;

// Describes one write-and-read-back case: the series to write and the settings used to write it.
struct RoundTripCase {
    const char* name;
    std::int32_t kind;
    Shape shape;
    std::size_t records;
    std::uint64_t chunkRecords;  // 0: the default
    // The number of records passed to each append call when writing.
    std::size_t piece;
    std::int32_t codec;
};

// Cases vary chunk size against piece size, including pieces of one record, one piece of the whole
// series, a single record, and a chunk the size of a whole block.
const RoundTripCase ROUND_TRIPS[] = {
    {"f64 regular, default chunks", ARCHIVE_KIND_F64, Shape::Regular, 50000, 0, 4096,
     FRAME_CODEC_AUTO},
    {"f64 irregular, small chunks", ARCHIVE_KIND_F64, Shape::Irregular, 20000, 333, 1000,
     FRAME_CODEC_AUTO},
    {"f32 duplicate times", ARCHIVE_KIND_F32, Shape::Duplicates, 20000, 1000, 7, FRAME_CODEC_AUTO},
    {"i32 gaps of weeks", ARCHIVE_KIND_I32, Shape::LongGaps, 15000, 2048, 999, FRAME_CODEC_AUTO},
    {"u16 before 1970", ARCHIVE_KIND_U16, Shape::Negative, 12000, 1024, 5000, FRAME_CODEC_AUTO},
    {"flags", ARCHIVE_KIND_FLAG, Shape::Irregular, 30000, 4096, 30000, FRAME_CODEC_AUTO},
    {"one record", ARCHIVE_KIND_F64, Shape::Regular, 1, 0, 1, FRAME_CODEC_AUTO},
    {"one record per piece", ARCHIVE_KIND_I32, Shape::Irregular, 700, 64, 1, FRAME_CODEC_AUTO},
    {"stored", ARCHIVE_KIND_F64, Shape::Irregular, 5000, 500, 100, FRAME_CODEC_STORED},
    {"chunk of a whole block", ARCHIVE_KIND_F32, Shape::Regular, 4096, 1024, 4096,
     FRAME_CODEC_AUTO},
};

TEST(ArchiveRoundTrip, EveryKindAndShapeComesBackWholeAndByRange) {
    for (const RoundTripCase& c : ROUND_TRIPS) {
        SCOPED_TRACE(c.name);
        ScratchFile file("roundtrip");
        const Series s = makeSeries(c.kind, c.shape, c.records, 7);
        // A second tag interleaved with the first, so chunks of tags mix.
        const Series other = makeSeries(ARCHIVE_KIND_F64, Shape::Irregular, 3000, 8);
        ArchiveWriterOptions o = reduct::archive::writerOptions();
        o.chunkRecords = c.chunkRecords;
        o.codec = c.codec;
        ASSERT_EQ(writeArchive(file.path(), {s, other}, &o, c.piece), CODEC_OK);

        Reader r = Reader::open(file.path());
        ASSERT_EQ(r.status(), CODEC_OK);
        ASSERT_EQ(r.tagCount(), 2u);
        const auto info = r.tag(0);
        ASSERT_TRUE(info.has_value());
        EXPECT_STREQ(info->name, "tag0");
        EXPECT_STREQ(info->unit, "bar");
        EXPECT_STREQ(info->description, "a tag");
        EXPECT_EQ(info->kind, c.kind);
        EXPECT_EQ(info->records, s.size());
        EXPECT_EQ(info->firstTime, s.times.front());
        EXPECT_EQ(info->lastTime, s.times.back());
        // Each record counts 8 time bytes plus its value size. For example, 50000 f64 records give
        // 50000 × 16 = 800000 raw bytes.
        EXPECT_EQ(info->rawBytes, s.size() * (8 + s.valueSize()));
        EXPECT_GT(info->codedBytes, 0u);
        EXPECT_EQ(r.find("tag1"), std::optional<std::uint32_t>(1));
        EXPECT_FALSE(r.find("tag2").has_value());

        expectSeries(s, r.read(0), "whole");
        expectSeries(other, r.read(1), "other tag");

        // Range edges on records, between records, outside the series.
        const std::int64_t first = s.times.front(), last = s.times.back();
        const std::size_t n = s.size();
        const std::int64_t mid = s.times[n / 2];
        const std::int64_t ranges[][2] = {
            {first, last + 1},
            {first, last},
            {first + 1, last},
            {mid, mid},
            {mid, mid + 1},
            {first - DAY, first},
            {last + 1, last + DAY},
            {mid - HOUR, mid + HOUR},
            {s.times[n / 3], s.times[2 * n / 3]},
            {ARCHIVE_TIME_MIN, mid},
            {mid, ARCHIVE_TIME_MAX},
        };
        // Ranges whose start is after their end are skipped. With one record, first equals last,
        // so {first + 1, last} is dropped.
        for (const auto& range : ranges)
            if (range[0] <= range[1])
                expectSeries(s.range(range[0], range[1]), r.read(0, range[0], range[1]),
                             std::to_string(range[0]) + ".." + std::to_string(range[1]));
    }
}

TEST(ArchiveRoundTrip, ChunksEndAtDaysAndAtTheirSize) {
    ScratchFile file("days");
    // Three days at 1 Hz, starting in the middle of a day.
    const Series s =
        makeSeries(ARCHIVE_KIND_F64, Shape::Regular, 3 * 86400, 3, YEAR_START + 12 * HOUR);
    ArchiveWriterOptions o = reduct::archive::writerOptions();
    o.chunkRecords = 50000;
    ASSERT_EQ(writeArchive(file.path(), {s}, &o, 100000), CODEC_OK);
    Reader r = Reader::open(file.path());
    ASSERT_EQ(r.status(), CODEC_OK);
    // Once a quarter full (12500 s), a chunk ends with the hour: 4 hours a
    // chunk, and the day's end: 12-16-20-24, 0-4-...-24 twice, 0-4-8-12.
    EXPECT_EQ(r.tag(0)->chunks, 3u + 6u + 6u + 3u);
    // Whole days are answered without decoding anything.
    const auto days = r.stats(0, YEAR_START + DAY, YEAR_START + 3 * DAY, DAY);
    ASSERT_EQ(days.status, CODEC_OK);
    ASSERT_EQ(days.buckets.size(), 2u);
    for (const ArchiveBucket& b : days.buckets) {
        EXPECT_EQ(b.count, 86400u);
        EXPECT_EQ(b.decodedChunks, 0u);
    }
    // Chunks start on whole hours: buckets as long as the chunks and on
    // their edges decode nothing either.
    const auto fours = r.stats(0, YEAR_START + DAY, YEAR_START + DAY + 12 * HOUR, 4 * HOUR);
    ASSERT_EQ(fours.buckets.size(), 3u);
    for (const ArchiveBucket& b : fours.buckets) {
        EXPECT_EQ(b.count, 4u * 3600u);
        EXPECT_EQ(b.decodedChunks, 0u);
    }
    // A chunk full before its hour ends where it is full.
    ScratchFile full("full");
    o.chunkRecords = 1000;
    // Two hours at 1 Hz with 1000-record chunks give 3 full chunks plus one of 600 records per
    // hour, which is 8 chunks.
    ASSERT_EQ(writeArchive(full.path(), {s.slice(0, 7200)}, &o, 7200), CODEC_OK);
    EXPECT_EQ(Reader::open(full.path()).tag(0)->chunks, 8u);
}

TEST(ArchiveRoundTrip, BytesDoNotDependOnPieceSizes) {
    const Series s = makeSeries(ARCHIVE_KIND_F32, Shape::Irregular, 9000, 11);
    ScratchFile a("pieces"), b("pieces");
    // Appending one record at a time and appending all 9000 at once must produce byte-identical
    // files.
    ASSERT_EQ(writeArchive(a.path(), {s}, nullptr, 1), CODEC_OK);
    ASSERT_EQ(writeArchive(b.path(), {s}, nullptr, 9000), CODEC_OK);
    EXPECT_TRUE(readFile(a.path()) == readFile(b.path()));
}

TEST(ArchiveRoundTrip, ThreadsChangeNeitherBytesNorRecords) {
    const Series a = makeSeries(ARCHIVE_KIND_F64, Shape::Irregular, 40000, 12);
    const Series b = makeSeries(ARCHIVE_KIND_U16, Shape::Duplicates, 30000, 13);
    ScratchFile one("threads"), three("threads");
    ArchiveWriterOptions o = reduct::archive::writerOptions();
    o.chunkRecords = 700;
    ASSERT_EQ(writeArchive(one.path(), {a, b}, &o, 333), CODEC_OK);
    o.threads = 3;
    ASSERT_EQ(writeArchive(three.path(), {a, b}, &o, 333), CODEC_OK);
    // Writing with three threads must produce the same bytes as writing with one.
    EXPECT_TRUE(readFile(one.path()) == readFile(three.path()));
    // Budgets from less than one chunk to many chunks in flight.
    for (const std::uint64_t budget : {std::uint64_t{1}, std::uint64_t{40000}, std::uint64_t{0}}) {
        ArchiveReadOptions ro = reduct::archive::readOptions(3);
        ro.memoryBudget = budget;
        Reader r = Reader::open(three.path(), &ro);
        ASSERT_EQ(r.status(), CODEC_OK);
        expectSeries(a, r.read(0), "threaded read");
        expectSeries(b, r.read(1), "threaded read");
        const std::int64_t mid = a.times[a.size() / 2];
        expectSeries(a.range(mid - HOUR, mid + DAY), r.read(0, mid - HOUR, mid + DAY), "range");
    }
}

TEST(ArchiveRoundTrip, ReadStopsWhenTheCallbackSaysSo) {
    ScratchFile file("stop");
    const Series s = makeSeries(ARCHIVE_KIND_F64, Shape::Regular, 20000, 5);
    ArchiveWriterOptions o = reduct::archive::writerOptions();
    o.chunkRecords = 1000;
    ASSERT_EQ(writeArchive(file.path(), {s}, &o), CODEC_OK);
    for (const int threads : {1, 2}) {
        const ArchiveReadOptions ro = reduct::archive::readOptions(threads);
        Reader r = Reader::open(file.path(), &ro);
        int pieces = 0;
        const std::int32_t status =
            r.read(0, ARCHIVE_TIME_MIN, ARCHIVE_TIME_MAX,
                   [&](std::span<const std::int64_t>, const void*) { return ++pieces < 3; });
        EXPECT_EQ(status, FRAME_IO_ERROR);
        EXPECT_EQ(pieces, 3);
    }
}

TEST(ArchiveRoundTrip, ATagWithoutRecordsReadsEmpty) {
    ScratchFile file("empty");
    {
        Writer w = Writer::create(file.path());
        ASSERT_EQ(w.addTag("idle", ARCHIVE_KIND_I32).status, CODEC_OK);
        ASSERT_EQ(w.close(), CODEC_OK);
    }
    Reader r = Reader::open(file.path());
    ASSERT_EQ(r.status(), CODEC_OK);
    EXPECT_EQ(r.tag(0)->records, 0u);
    // A tag without records reports 0 as its first time, reads empty with CODEC_OK, and has no
    // stats buckets.
    EXPECT_EQ(r.tag(0)->firstTime, 0);
    const Records all = r.read(0);
    EXPECT_EQ(all.status, CODEC_OK);
    EXPECT_TRUE(all.times.empty());
    const auto stats = r.stats(0, ARCHIVE_TIME_MIN, ARCHIVE_TIME_MAX, HOUR);
    EXPECT_EQ(stats.status, CODEC_OK);
    EXPECT_TRUE(stats.buckets.empty());
}

TEST(ArchiveRoundTrip, NothingIsInPlaceUntilClose) {
    ScratchFile file("aside");
    Writer w = Writer::create(file.path());
    const auto tag = w.addTag("t", ARCHIVE_KIND_F64);
    const Series s = makeSeries(ARCHIVE_KIND_F64, Shape::Regular, 20000, 1);
    ASSERT_EQ(w.append<double>(tag.tag, s.times,
                               {reinterpret_cast<const double*>(s.values.data()), s.size()}),
              CODEC_OK);
    // Appended records do not create the target file. After abort() neither the target nor a path
    // ending in ".partial" exists.
    EXPECT_FALSE(std::filesystem::exists(file.path()));
    w.abort();
    EXPECT_FALSE(std::filesystem::exists(file.path()));
    EXPECT_FALSE(std::filesystem::exists(file.path() + ".partial"));
}

}  // namespace

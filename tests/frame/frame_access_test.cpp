// Reading parts of a frame: any record range, only the bytes it needs, and
// record ranges found by time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "frame_support.h"

namespace reduct::frame::test {
namespace {

// Nine ranges are read on one and on three threads: empty ones at the start and at the end, ranges
// on and across the 1000-record chunk boundaries, and the whole series. Each must match the source
// both through Reader::read and through FrameReadRecords into a caller's buffer.
TEST(FrameAccess, AnyRecordRangeIsTheSeriesPart) {
    const Bytes src = series(SampleKind::Int32, 10000);
    const Coded frame = encode(src, options(SampleKind::Int32, FRAME_CODEC_AUTO, 1000));
    ASSERT_EQ(frame.status, CODEC_OK);
    struct Range {
        std::uint64_t first, count;
    } ranges[] = {{0, 0},     {0, 1},    {999, 2},   {1000, 1000}, {1500, 7000},
                  {0, 10000}, {9999, 1}, {10000, 0}, {4321, 1234}};
    for (int threads : {1, 3}) {
        const FrameDecodeOptions o{threads, 0, nullptr, nullptr, 0};
        Reader reader = Reader::memory(frame.bytes, &o);
        ASSERT_EQ(reader.status(), CODEC_OK);
        for (const Range& r : ranges) {
            SCOPED_TRACE(std::to_string(r.first) + "+" + std::to_string(r.count));
            const Coded part = reader.read(r.first, r.count);
            ASSERT_EQ(part.status, CODEC_OK);
            // Int32 records are 4 bytes, so the range 4321+1234 must equal source bytes 17284 up
            // to 22220.
            EXPECT_TRUE(part.bytes ==
                        Bytes(src.begin() + static_cast<long>(r.first * 4),
                              src.begin() + static_cast<long>((r.first + r.count) * 4)));
            // The buffer is exactly count*4 bytes, so it is empty for the zero-count ranges, and
            // the call must still succeed.
            Bytes buffer(static_cast<std::size_t>(r.count * 4));
            EXPECT_EQ(
                FrameReadRecords(reader.get(), r.first, r.count, buffer.data(), buffer.size()),
                CODEC_OK);
            EXPECT_TRUE(buffer == part.bytes);
        }
    }
}

// A Word16 frame of 3000 records, so a range may end at record 3000 at the latest.
TEST(FrameAccess, RangesPastTheEndAndSmallBuffersAreRefused) {
    const Bytes src = series(SampleKind::Word16, 3000);
    const Coded frame = encode(src, options(SampleKind::Word16, FRAME_CODEC_AUTO, 1000));
    Reader reader = Reader::memory(frame.bytes);
    ASSERT_EQ(reader.status(), CODEC_OK);
    // 2999+2 ends at 3001, one record past the end.
    EXPECT_EQ(reader.read(2999, 2).status, FRAME_OUT_OF_RANGE);
    // An empty range past the end is refused, unlike 10000+0 on the 10000-record frame in the
    // first test.
    EXPECT_EQ(reader.read(3001, 0).status, FRAME_OUT_OF_RANGE);
    // 1+UINT64_MAX wraps around to 0 in 64 bits, and the range must still be refused.
    EXPECT_EQ(reader.read(1, UINT64_MAX).status, FRAME_OUT_OF_RANGE);
    // 100 two-byte records need 200 bytes, so one byte short must give CODEC_OUTPUT_OVERFLOW.
    Bytes buffer(199);
    EXPECT_EQ(FrameReadRecords(reader.get(), 10, 100, buffer.data(), buffer.size()),
              CODEC_OUTPUT_OVERFLOW);
}

TEST(FrameAccess, OneChunkReadTouchesOnlyThatChunkHeaderAndIndex) {
    const Bytes src = series(SampleKind::Float32, 20000);
    const Coded frame = encode(src, options(SampleKind::Float32, FRAME_CODEC_AUTO, 2000));
    ASSERT_EQ(frame.status, CODEC_OK);
    // CountingSource logs each (offset, length) the reader asks for, so the test can check which
    // frame bytes each step fetches.
    CountingSource source{&frame.bytes, 0, {}};
    FrameReader* raw = nullptr;
    ASSERT_EQ(FrameReaderOpen(CountingSource::readAt, &source, frame.bytes.size(), nullptr, &raw),
              CODEC_OK);
    std::unique_ptr<FrameReader, void (*)(FrameReader*)> reader(raw, FrameReaderClose);
    // Opening reads the header, the index's last bytes, its head, and the index.
    const std::uint64_t index = 44 + 10 * 32;
    EXPECT_EQ(FrameReaderBytesRead(raw), 24 + 20 + 24 + index);

    // Chunk offsets and sizes are fetched before the log is cleared, so only the decode's own
    // reads are counted below.
    FrameChunkInfo c5{}, c6{};
    ASSERT_EQ(FrameReaderChunk(raw, 5, &c5), CODEC_OK);
    ASSERT_EQ(FrameReaderChunk(raw, 6, &c6), CODEC_OK);
    source.ranges.clear();
    Bytes out;
    // Records 10100 to 10599 lie inside chunk 5 (records 10000 to 11999), so one read of exactly
    // that chunk is expected.
    ASSERT_EQ(FrameDecodeRange(raw, 10100, 500, detail::appendToVector, &out), CODEC_OK);
    ASSERT_EQ(source.ranges.size(), 1u);
    EXPECT_EQ(source.ranges[0].first, c5.offset);
    EXPECT_EQ(source.ranges[0].second, c5.bytes);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), src.begin() + 10100 * 4));

    // A range over a chunk boundary reads both chunks, nothing else.
    source.ranges.clear();
    out.clear();
    // Records 11900 to 12099 run from the end of chunk 5 into the start of chunk 6.
    ASSERT_EQ(FrameDecodeRange(raw, 11900, 200, detail::appendToVector, &out), CODEC_OK);
    ASSERT_EQ(source.ranges.size(), 2u);
    EXPECT_EQ(source.ranges[1].first, c6.offset);
    EXPECT_EQ(source.ranges[0].second + source.ranges[1].second, c5.bytes + c6.bytes);
    // Chunk 5 is counted twice because the second decode fetches it again.
    EXPECT_EQ(FrameReaderBytesRead(raw), 24 + 20 + 24 + index + 2 * c5.bytes + c6.bytes);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), src.begin() + 11900 * 4));
}

// Time records: seconds, then milliseconds.
Bytes timeSeries(const std::vector<std::uint64_t>& ms) {
    // Each record is 6 bytes, little-endian: seconds in 4 bytes, milliseconds in 2. For example,
    // 6500 ms gives seconds 6 and milliseconds 500.
    Bytes out;
    for (std::uint64_t t : ms) {
        const auto s = static_cast<std::uint32_t>(t / 1000);
        const auto m = static_cast<std::uint16_t>(t % 1000);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(s >> (8 * i)));
        out.push_back(static_cast<std::uint8_t>(m));
        out.push_back(static_cast<std::uint8_t>(m >> 8));
    }
    return out;
}

TEST(FrameTime, FindsTheRecordsOfATimeRange) {
    // Irregular steps with repeated times, some of them at chunk boundaries.
    std::vector<std::uint64_t> ms;
    std::uint64_t t = 1'796'947'200'000ULL;
    // When i is a multiple of 7 the time repeats. Otherwise it steps 250, 500 or 750 ms by i%3, so
    // the times never decrease.
    for (int i = 0; i < 5000; ++i) {
        ms.push_back(t);
        t += (i % 7 == 0) ? 0 : 250 * static_cast<std::uint64_t>(1 + i % 3);
    }
    // 5000 records in chunks of 500 make ten chunks, and the probes ms[499] and ms[500] sit on the
    // first boundary.
    const Coded frame = encode(timeSeries(ms), options(SampleKind::Time, FRAME_CODEC_AUTO, 500));
    ASSERT_EQ(frame.status, CODEC_OK);
    // The expected answer is the half-open range [from, to) by lower_bound. When to is not above
    // from, max() keeps the count at 0.
    const auto oracle = [&](std::uint64_t from, std::uint64_t to) {
        const auto a = std::lower_bound(ms.begin(), ms.end(), from) - ms.begin();
        const auto b = std::max(a, std::lower_bound(ms.begin(), ms.end(), to) - ms.begin());
        return std::pair<std::uint64_t, std::uint64_t>(a, b - a);
    };
    // Every pair of probes is tried, reversed ones included: values below, on, just past and above
    // the recorded times, and UINT64_MAX.
    const std::uint64_t probes[] = {0,           ms[0],    ms[0] + 1, ms[499],      ms[500],
                                    ms[500] + 1, ms[2718], ms[4999],  ms[4999] + 1, UINT64_MAX};
    Reader reader = Reader::memory(frame.bytes);
    ASSERT_EQ(reader.status(), CODEC_OK);
    EXPECT_EQ(reader.info().firstTime, ms[0]);
    EXPECT_NE(reader.info().flags & FRAME_FLAG_TIME_SORTED, 0u);
    for (std::uint64_t from : probes)
        for (std::uint64_t to : probes) {
            SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
            const std::uint64_t before = reader.bytesRead();
            const auto found = reader.findTimes(from, to);
            ASSERT_EQ(found.status, CODEC_OK);
            EXPECT_EQ(std::make_pair(found.first, found.count), oracle(from, to));
            // At most the two chunks where the range begins and ends.
            EXPECT_LE(reader.bytesRead() - before, 2 * chunkInfo(frame.bytes, 1).bytes);
        }
}

TEST(FrameTime, NeedsATimeFrameWhoseTimesNeverGoBack) {
    // Chunks of 2 give {5000,6000}, {7000,6500} and {8000}. The second goes back inside itself, so
    // the sorted flag stays clear and the search is refused.
    const Coded backwards = encode(timeSeries({5000, 6000, 7000, 6500, 8000}),
                                   options(SampleKind::Time, FRAME_CODEC_AUTO, 2));
    Reader r1 = Reader::memory(backwards.bytes);
    EXPECT_EQ(r1.info().flags & FRAME_FLAG_TIME_SORTED, 0u);
    EXPECT_EQ(r1.findTimes(0, 10000).status, CODEC_TIME_ORDER);
    // Chunks sorted in themselves, but the second starts before the first ends.
    const Coded across = encode(timeSeries({5000, 6000, 5500, 7000}),
                                options(SampleKind::Time, FRAME_CODEC_AUTO, 2));
    EXPECT_EQ(Reader::memory(across.bytes).findTimes(0, 10000).status, CODEC_TIME_ORDER);
    const Coded words =
        encode(series(SampleKind::Word16, 10), options(SampleKind::Word16, FRAME_CODEC_AUTO, 4));
    // A frame of a kind other than Time is refused with CODEC_BAD_METHOD.
    EXPECT_EQ(Reader::memory(words.bytes).findTimes(0, 10).status, CODEC_BAD_METHOD);
}

}  // namespace
}  // namespace reduct::frame::test

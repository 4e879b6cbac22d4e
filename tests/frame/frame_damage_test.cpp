// Damaged and truncated frames: every damage is found or harmless, readers
// stay inside their buffers, and salvage gives back exactly the intact
// chunks and names what it lost.
#include <gtest/gtest.h>

#include <string>

#include "format.h"
#include "frame_support.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace reduct::frame::test {
namespace {

// A three-chunk frame whose chunks use three codecs: steps, a ramp, noise.
Bytes smallSeries() {
    std::vector<std::uint16_t> v;
    for (int i = 0; i < 100; ++i) v.push_back(static_cast<std::uint16_t>(i / 25));
    for (int i = 0; i < 100; ++i) v.push_back(static_cast<std::uint16_t>(1000 + 3 * i));
    for (int i = 0; i < 100; ++i)
        v.push_back(static_cast<std::uint16_t>(static_cast<unsigned>(i) * 40503u));
    Bytes out(v.size() * 2);
    std::memcpy(out.data(), v.data(), out.size());
    return out;
}

Bytes smallFrame(const Bytes& src) {
    const Coded f = encode(src, options(SampleKind::Word16, FRAME_CODEC_AUTO, 100));
    EXPECT_EQ(f.status, CODEC_OK);
    return f.bytes;
}

struct Decoded {
    std::int32_t status;
    Bytes bytes;
    DamageLog log;
};

Decoded streamDecode(const Bytes& frame, bool salvage, int threads = 1) {
    Decoded d{};
    const FrameDecodeOptions o = d.log.options(salvage, threads);
    Coded c = decode(frame, &o);
    d.status = c.status;
    d.bytes = std::move(c.bytes);
    return d;
}

bool isPrefix(const Bytes& part, const Bytes& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Salvage gives back the series less exactly the record ranges it reports.
void expectSeriesLessReported(const Bytes& src, std::size_t unit, const Decoded& d) {
    Bytes expected;
    std::uint64_t at = 0;
    const std::uint64_t records = src.size() / unit;
    for (const FrameDamage& r : d.log.reports) {
        if (r.records == 0) continue;
        ASSERT_GE(r.firstRecord, at) << "reports out of order";
        const std::uint64_t end =
            r.records == UINT64_MAX ? records : std::min(records, r.firstRecord + r.records);
        expected.insert(expected.end(), src.begin() + static_cast<long>(at * unit),
                        src.begin() + static_cast<long>(std::min(r.firstRecord, records) * unit));
        at = std::max(at, end);
    }
    if (at < records)
        expected.insert(expected.end(), src.begin() + static_cast<long>(at * unit), src.end());
    EXPECT_TRUE(d.bytes == expected)
        << d.bytes.size() << " bytes written, " << expected.size() << " expected";
    EXPECT_EQ(d.status == CODEC_OK, d.log.reports.empty());
}

TEST(FrameDamage, EveryChangedByteIsFoundOrHarmless) {
    const Bytes src = smallSeries();
    const Bytes frame = smallFrame(src);
    ASSERT_EQ(decode(frame).status, CODEC_OK);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        SCOPED_TRACE("byte " + std::to_string(i));
        Bytes bad = frame;
        bad[i] ^= 0x5A;
        // Chunks decoded ahead of a damaged one on other threads are not
        // written either: what comes out is a prefix.
        const Decoded strict = streamDecode(bad, false, 3);
        if (strict.status == CODEC_OK)
            EXPECT_TRUE(strict.bytes == src);
        else
            EXPECT_TRUE(isPrefix(strict.bytes, src));
        // Damage is reported, but bytes that are no frame at all are not.
        EXPECT_EQ(strict.status == CODEC_OK || strict.status == FRAME_NOT_A_FRAME,
                  strict.log.reports.empty());

        expectSeriesLessReported(src, 2, streamDecode(bad, true, 2));

        Reader reader = Reader::memory(bad);
        if (!reader) continue;
        const Coded all = reader.read(0, 300);
        if (all.status == CODEC_OK)
            EXPECT_TRUE(all.bytes == src);
        else
            EXPECT_TRUE(isPrefix(all.bytes, src));
    }
}

TEST(FrameDamage, EveryTruncationIsFound) {
    const Bytes src = smallSeries();
    const Bytes frame = smallFrame(src);
    for (std::size_t len = 0; len < frame.size(); ++len) {
        SCOPED_TRACE(std::to_string(len) + " bytes");
        const Bytes cut(frame.begin(), frame.begin() + static_cast<long>(len));
        const Decoded strict = streamDecode(cut, false);
        EXPECT_EQ(strict.status, len == 0 ? FRAME_NOT_A_FRAME : FRAME_TRUNCATED);
        EXPECT_TRUE(isPrefix(strict.bytes, src));
        const Decoded salvaged = streamDecode(cut, true);
        EXPECT_TRUE(salvaged.bytes == strict.bytes);
        if (len >= 24) {
            ASSERT_EQ(salvaged.log.reports.size(), 1u);
            EXPECT_EQ(salvaged.log.reports[0].status, FRAME_TRUNCATED);
            EXPECT_EQ(salvaged.log.reports[0].firstRecord * 2, salvaged.bytes.size());
        }
        FrameReader* r = nullptr;
        EXPECT_NE(FrameReaderOpenMemory(cut.data(), cut.size(), nullptr, &r), CODEC_OK);
        EXPECT_EQ(r, nullptr);
    }
}

constexpr std::int32_t HEADER_ONLY = -1;

TEST(FrameDamage, SalvageNamesWhatItLost) {
    const Bytes src = smallSeries();
    const Bytes frame = smallFrame(src);
    const FrameChunkInfo c1 = chunkInfo(frame, 1);
    const std::size_t indexAt = frame.size() - (44 + 3 * 32);
    struct Case {
        const char* what;
        std::size_t at;                       // byte changed (or, past the end, bytes appended)
        std::int32_t strict;                  // stream decoder without salvage
        std::uint64_t chunk, first, records;  // the one report
        std::int32_t open;                    // random-access reader (HEADER_ONLY: it
                                              // opens, tells of the header, loses nothing)
    } cases[] = {
        {"chunk 1 payload", static_cast<std::size_t>(c1.offset + 48 + (c1.bytes - 48) / 2),
         FRAME_DAMAGED, 1, 100, 100, CODEC_OK},
        {"chunk 1 header", static_cast<std::size_t>(c1.offset) + 20, FRAME_DAMAGED, UINT64_MAX, 100,
         100, CODEC_OK},
        {"frame header", 9, FRAME_DAMAGED, UINT64_MAX, 0, 0, HEADER_ONLY},
        {"frame magic", 0, FRAME_NOT_A_FRAME, UINT64_MAX, 0, 0, HEADER_ONLY},
        {"index entry", indexAt + 24 + 40, FRAME_DAMAGED, UINT64_MAX, 300, 0, FRAME_DAMAGED},
        {"index magic", indexAt, FRAME_DAMAGED, UINT64_MAX, 300, 0, FRAME_DAMAGED},
        {"end magic", frame.size() - 1, FRAME_DAMAGED, UINT64_MAX, 300, 0, FRAME_DAMAGED},
        {"bytes after the end", frame.size(), FRAME_DAMAGED, UINT64_MAX, 300, 0, FRAME_DAMAGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = frame;
        if (c.at < bad.size())
            bad[c.at] ^= 0x01;
        else
            bad.insert(bad.end(), {0, 0, 0});
        const Decoded strict = streamDecode(bad, false);
        EXPECT_EQ(strict.status, c.strict);
        const Decoded salvaged = streamDecode(bad, true);
        expectSeriesLessReported(src, 2, salvaged);
        ASSERT_EQ(salvaged.log.reports.size(), 1u);
        const FrameDamage& d = salvaged.log.reports[0];
        EXPECT_EQ(d.chunk, c.chunk);
        EXPECT_EQ(d.firstRecord, c.first);
        EXPECT_EQ(d.records, c.records);

        if (c.open == HEADER_ONLY) {
            // The index and the first chunk's header stand in for the header.
            DamageLog log;
            const FrameDecodeOptions o = log.options(false, 2);
            Reader reader = Reader::memory(bad, &o);
            ASSERT_EQ(reader.status(), CODEC_OK);
            ASSERT_EQ(log.reports.size(), 1u);
            EXPECT_EQ(log.reports[0].records, 0u);
            EXPECT_EQ(log.reports[0].offset, 0u);
            const FrameInfo info = reader.info();
            EXPECT_EQ(info.kind, FRAME_KIND_WORD16);
            EXPECT_EQ(info.chunkRecords, 100u);
            EXPECT_EQ(info.flags, 0u);
            const Coded all = reader.read(0, 300);
            EXPECT_EQ(all.status, CODEC_OK);
            EXPECT_TRUE(all.bytes == src);
            continue;
        }
        Reader reader = Reader::memory(bad);
        EXPECT_EQ(reader.status(), c.open);
        if (!reader) continue;
        // Without salvage the read stops at chunk 1 and names it; with it
        // the other chunks come back.
        DamageLog log;
        const FrameDecodeOptions o = log.options(false);
        Reader strictReader = Reader::memory(bad, &o);
        Bytes all(600);
        EXPECT_EQ(FrameReadRecords(strictReader.get(), 0, 300, all.data(), all.size()),
                  FRAME_DAMAGED);
        ASSERT_EQ(log.reports.size(), 1u);
        EXPECT_EQ(log.reports[0].chunk, 1u);
        EXPECT_EQ(log.reports[0].offset, c1.offset);
        DamageLog kept;
        const FrameDecodeOptions s = kept.options(true, 2);
        Reader salvageReader = Reader::memory(bad, &s);
        const Coded part = salvageReader.read(50, 250);
        EXPECT_EQ(part.status, FRAME_DAMAGED);
        Bytes expected(src.begin() + 100, src.begin() + 200);
        expected.insert(expected.end(), src.begin() + 400, src.end());
        EXPECT_TRUE(part.bytes == expected);
    }
}

// Re-signs a chunk header after a field was changed, so only the checks
// against its place can catch it.
void rehashChunkHeader(Bytes& frame, std::size_t at) {
    frame::put64(frame.data() + at + 40, XXH3_64bits(frame.data() + at, 40));
}

std::uint64_t recordsReported(const DamageLog& log) {
    std::uint64_t n = 0;
    for (const FrameDamage& d : log.reports) n += d.records == UINT64_MAX ? 0 : d.records;
    return n;
}

// Chunk headers that pass their own checks but lie about their place: an
// intact index is believed over them, and a stream finds the next chunk
// again instead of following a wrong length; the loss reported is the loss.
TEST(FrameDamage, ChunkHeadersAreCheckedAgainstTheirPlace) {
    const Bytes src = smallSeries();
    const Bytes frame = smallFrame(src);
    const auto c1 = static_cast<std::size_t>(chunkInfo(frame, 1).offset);
    const auto c2 = static_cast<std::size_t>(chunkInfo(frame, 2).offset);
    const std::size_t indexAt = frame.size() - (44 + 3 * 32);
    struct Case {
        const char* what;
        void (*forge)(Bytes&, std::size_t c1, std::size_t c2, std::size_t indexAt);
        std::uint64_t streamLost;  // records the stream decoder loses (and says it loses)
        bool readerOpens;          // the index is still where it says
        // A header that moves its chunk to a later place looks to a stream
        // like a chunk taken out before it; only the index tells them apart.
        bool streamCanTell = true;
    } cases[] = {
        {"last chunk cut out, the index kept",
         [](Bytes& f, std::size_t, std::size_t second, std::size_t at) {
             f.erase(f.begin() + static_cast<long>(second), f.begin() + static_cast<long>(at));
         },
         100, false},
        {"coded length one byte too long",
         [](Bytes& f, std::size_t first, std::size_t, std::size_t) {
             put64(f.data() + first + 24, get64(f.data() + first + 24) + 1);
             rehashChunkHeader(f, first);
         },
         100, true},
        {"coded length one byte too short",
         [](Bytes& f, std::size_t first, std::size_t, std::size_t) {
             put64(f.data() + first + 24, get64(f.data() + first + 24) - 1);
             rehashChunkHeader(f, first);
         },
         100, true},
        {"first record 2^64 - 1",
         [](Bytes& f, std::size_t first, std::size_t, std::size_t) {
             put64(f.data() + first + 8, UINT64_MAX);
             rehashChunkHeader(f, first);
         },
         100, true},
        {"first record a chunk later",
         [](Bytes& f, std::size_t first, std::size_t, std::size_t) {
             put64(f.data() + first + 8, 200);
             rehashChunkHeader(f, first);
         },
         200, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = frame;
        c.forge(bad, c1, c2, indexAt);
        const Decoded salvaged = streamDecode(bad, true, 2);
        if (c.streamCanTell) expectSeriesLessReported(src, 2, salvaged);
        EXPECT_EQ(salvaged.status, FRAME_DAMAGED);
        EXPECT_LE(recordsReported(salvaged.log), c.streamLost);
        EXPECT_GE(salvaged.bytes.size(), src.size() - 2 * c.streamLost);
        EXPECT_EQ(streamDecode(bad, false).status, FRAME_DAMAGED);

        DamageLog log;
        const FrameDecodeOptions o = log.options(true, 2);
        Reader reader = Reader::memory(bad, &o);
        ASSERT_EQ(static_cast<bool>(reader), c.readerOpens);
        if (!reader) continue;
        const Coded all = reader.read(0, 300);
        EXPECT_EQ(all.status, FRAME_DAMAGED);
        ASSERT_EQ(log.reports.size(), 1u);
        EXPECT_EQ(log.reports[0].chunk, 1u);
        EXPECT_EQ(log.reports[0].firstRecord, 100u);
        EXPECT_EQ(log.reports[0].records, 100u);
        Bytes expected(src.begin(), src.begin() + 200);
        expected.insert(expected.end(), src.begin() + 400, src.end());
        EXPECT_TRUE(all.bytes == expected);
    }
}

// Stored samples may hold anything, a chunk header with a right checksum
// too: with an intact index only the chunks it lists are read.
TEST(FrameDamage, ForgedHeadersInsideStoredSamplesAreNotTakenWithAnIntactIndex) {
    Bytes src = smallSeries();
    // Samples 110.. of chunk 1 spell a chunk header for records 100..103.
    const std::size_t forgedAt = 220;
    const Bytes forgedRecords{1, 2, 3, 4, 5, 6, 7, 8};
    std::uint8_t* h = src.data() + forgedAt;
    std::memcpy(h, "RDCK", 4);
    h[4] = FRAME_CODEC_STORED;
    h[5] = FRAME_KIND_WORD16;
    h[6] = h[7] = 0;
    put64(h + 8, 100);
    put64(h + 16, 8);
    put64(h + 24, 8);
    put64(h + 32, XXH3_64bits(forgedRecords.data(), 8));
    put64(h + 40, XXH3_64bits(h, 40));
    std::copy(forgedRecords.begin(), forgedRecords.end(), src.begin() + forgedAt + 48);
    const Coded f = encode(src, options(SampleKind::Word16, FRAME_CODEC_STORED, 100));
    ASSERT_EQ(f.status, CODEC_OK);
    Bytes bad = f.bytes;
    const auto c1 = static_cast<std::size_t>(chunkInfo(bad, 1).offset);
    bad[c1 + 12] ^= 0x40;  // the real header of chunk 1, its checksum now wrong

    DamageLog log;
    const FrameDecodeOptions o = log.options(true, 2);
    Reader reader = Reader::memory(bad, &o);
    ASSERT_TRUE(reader);
    const Coded all = reader.read(0, 300);
    EXPECT_EQ(all.status, FRAME_DAMAGED);
    Bytes expected(src.begin(), src.begin() + 200);
    expected.insert(expected.end(), src.begin() + 400, src.end());
    EXPECT_TRUE(all.bytes == expected);
    ASSERT_EQ(log.reports.size(), 1u);
    EXPECT_EQ(log.reports[0].records, 100u);
}

// A one-chunk frame of u16 records around a payload made by hand, every
// checksum right.
Bytes oneChunkFrame(std::uint8_t codec, const Bytes& payload, const Bytes& records) {
    Bytes f(24 + 48);
    std::memcpy(f.data(), "RDCF\x01\x01\x00\x00", 8);
    put64(f.data() + 8, records.size() / 2);
    put64(f.data() + 16, XXH3_64bits(f.data(), 16));
    std::uint8_t* h = f.data() + 24;
    std::memcpy(h, "RDCK", 4);
    h[4] = codec;
    h[5] = FRAME_KIND_WORD16;
    put64(h + 16, records.size());
    put64(h + 24, payload.size());
    put64(h + 32, XXH3_64bits(records.data(), records.size()));
    put64(h + 40, XXH3_64bits(h, 40));
    f.insert(f.end(), payload.begin(), payload.end());
    const std::size_t at = f.size();
    f.resize(at + 44 + 32);
    std::uint8_t* x = f.data() + at;
    std::memcpy(x, "RDCI", 4);
    put64(x + 8, records.size() / 2);
    put64(x + 16, 1);
    put64(x + 24, 24);
    x[48] = codec;
    put64(x + 56, at);
    put64(x + 64, XXH3_64bits(x, 64));
    std::memcpy(x + 72, "RDCE", 4);
    return f;
}

// zstd frames whose headers ask for a huge window or declare another content
// size than the chunk's: refused as damage (or, for a window the records fit
// in, decoded into the chunk's own buffer), never taken as a size to allocate.
TEST(FrameDamage, HostileZstdFrameHeadersAreDamageNotAllocations) {
    if (!FrameCodecAvailable(FRAME_CODEC_ZSTD)) GTEST_SKIP() << "a build without zstd";
    Bytes records(128);
    for (std::size_t i = 0; i < records.size(); ++i) records[i] = static_cast<std::uint8_t>(i * 7);
    // Magic, frame header descriptor and its fields, then one raw last block.
    const auto zstdFrame = [&](const Bytes& header, std::size_t blockBytes) {
        Bytes z;
        z.reserve(4 + header.size() + 3 + blockBytes);
        for (const unsigned b : {0x28u, 0xB5u, 0x2Fu, 0xFDu})
            z.push_back(static_cast<std::uint8_t>(b));
        for (const std::uint8_t b : header) z.push_back(b);
        const auto block = static_cast<std::uint32_t>(1 | blockBytes << 3);
        for (int i = 0; i < 3; ++i) z.push_back(static_cast<std::uint8_t>(block >> (8 * i)));
        for (std::size_t i = 0; i < blockBytes; ++i) z.push_back(records[i]);
        return z;
    };
    const auto le64 = [](std::uint64_t v) {
        Bytes b(8);
        put64(b.data(), v);
        return b;
    };
    Bytes contentHuge{0xC0, 0x00};  // 8-byte content size, 1 KiB window
    const Bytes huge = le64(std::uint64_t{1} << 60);
    contentHuge.insert(contentHuge.end(), huge.begin(), huge.end());
    Bytes contentShort{0xC0, 0x00};
    const Bytes shortSize = le64(64);
    contentShort.insert(contentShort.end(), shortSize.begin(), shortSize.end());
    Bytes wideWindow{0xC0, 20 << 3};  // a 1 GiB window, the content size right
    const Bytes right = le64(128);
    wideWindow.insert(wideWindow.end(), right.begin(), right.end());
    struct Case {
        const char* what;
        Bytes payload;
        std::int32_t status;
    } cases[] = {
        {"declared content of 2^60 bytes", zstdFrame(contentHuge, 128), FRAME_DAMAGED},
        {"declared content shorter than the block", zstdFrame(contentShort, 128), FRAME_DAMAGED},
        {"a window of 2^41 bytes", zstdFrame({0x00, 31 << 3}, 128), FRAME_DAMAGED},
        {"a 1 GiB window over 128 bytes", zstdFrame(wideWindow, 128), CODEC_OK},
        {"a block shorter than the records", zstdFrame({0x00, 0x00}, 100), FRAME_DAMAGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes frame = oneChunkFrame(FRAME_CODEC_ZSTD, c.payload, records);
        const Decoded d = streamDecode(frame, true, 2);
        EXPECT_EQ(d.status, c.status);
        EXPECT_TRUE(d.bytes == (c.status == CODEC_OK ? records : Bytes{}));
        Reader reader = Reader::memory(frame);
        ASSERT_TRUE(reader);
        const Coded all = reader.read(0, 64);
        EXPECT_EQ(all.status, c.status);
    }
}

// Timestamps one second apart but for the second, 10 ms late: the regular
// time method gives back 1.01 s steps, so its first chunk ends later than
// the second begins although the records never went back.
Bytes lateSecondRecord(std::size_t records) {
    Bytes out(records * 6);
    for (std::size_t i = 0; i < records; ++i) {
        const std::uint64_t t = 1'700'000'000'000u + 1000u * i + (i == 1 ? 10u : 0u);
        put32(out.data() + 6 * i, static_cast<std::uint32_t>(t / 1000));
        out[6 * i + 4] = static_cast<std::uint8_t>(t % 1000);
        out[6 * i + 5] = static_cast<std::uint8_t>(t % 1000 >> 8);
    }
    return out;
}

TEST(FrameDamage, WhatTheIndexStatesHoldsForTheDecodedRecords) {
    const Bytes src = lateSecondRecord(2000);
    ASSERT_TRUE(timeSpan(src).sorted);
    const Coded frame = encode(src, options(SampleKind::Time, CM_REGULAR_TIME, 1000));
    ASSERT_EQ(frame.status, CODEC_OK);
    // The frame just written decodes whole, with no damage met.
    const Decoded d = streamDecode(frame.bytes, false, 2);
    EXPECT_EQ(d.status, CODEC_OK);
    EXPECT_TRUE(d.log.reports.empty());
    ASSERT_EQ(d.bytes.size(), src.size());
    EXPECT_FALSE(timeSpan(d.bytes).sorted);
    // So the index does not claim the times never go back, and its chunk
    // times are those decoding gives.
    Reader reader = Reader::memory(frame.bytes);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader.info().flags & FRAME_FLAG_TIME_SORTED, 0u);
    EXPECT_EQ(reader.findTimes(0, UINT64_MAX).status, CODEC_TIME_ORDER);
    EXPECT_EQ(chunkInfo(frame.bytes, 1).firstTime, timeOf(d.bytes.data() + 6000));

    // Every codec that takes time records, lossy or not, on the same series.
    for (const int codec : {int{FRAME_CODEC_AUTO}, int{FRAME_CODEC_STORED}, int{CM_REGULAR_TIME}}) {
        SCOPED_TRACE(FrameCodecName(codec) != nullptr ? FrameCodecName(codec) : "auto");
        const Coded f = encode(src, options(SampleKind::Time, codec, 700));
        ASSERT_EQ(f.status, CODEC_OK);
        const Decoded back = streamDecode(f.bytes, false);
        EXPECT_EQ(back.status, CODEC_OK);
        EXPECT_TRUE(back.log.reports.empty());
    }
}

// Forged parts with valid checksums: the structure checks behind the
// checksums catch them.
void rehashIndex(Bytes& frame, std::size_t chunks) {
    const std::size_t at = frame.size() - (44 + 32 * chunks);
    const std::uint64_t h = XXH3_64bits(frame.data() + at, frame.size() - 12 - at);
    frame::put64(frame.data() + frame.size() - 12, h);
}

TEST(FrameDamage, ForgedButConsistentlyHashedPartsAreRefused) {
    const Bytes src = smallSeries();
    const Bytes frame = smallFrame(src);
    const std::size_t indexAt = frame.size() - (44 + 3 * 32);
    const std::size_t entry1 = indexAt + 24 + 32;
    struct Case {
        const char* what;
        void (*forge)(Bytes&, std::size_t entry1);
    } cases[] = {
        {"chunk 1 said to start a record later",
         [](Bytes& f, std::size_t e) { frame::put64(f.data() + e + 8, 101); }},
        {"chunk 1 given chunk 2's offset",
         [](Bytes& f, std::size_t e) {
             frame::put64(f.data() + e, frame::get64(f.data() + e + 32));
         }},
        {"chunk 1 said to use another codec", [](Bytes& f, std::size_t e) { f[e + 24] ^= 1; }},
        {"more records than chunks hold",
         [](Bytes& f, std::size_t e) { frame::put64(f.data() + e - 32 - 16, 301); }},
        {"a time in a word frame", [](Bytes& f, std::size_t e) { f[e + 16] = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = frame;
        c.forge(bad, entry1);
        rehashIndex(bad, 3);
        Reader reader = Reader::memory(bad);
        if (reader) {
            // Caught where the chunk is read instead.
            EXPECT_EQ(reader.read(0, 300).status, FRAME_DAMAGED);
        }
        const Decoded d = streamDecode(bad, false);
        EXPECT_EQ(d.status, FRAME_DAMAGED);
        EXPECT_TRUE(d.bytes == src) << "the chunks themselves are intact";
    }
    // A later version, properly hashed, is not read as this one.
    Bytes later = frame;
    later[4] = 2;
    frame::put64(later.data() + 16, XXH3_64bits(later.data(), 16));
    EXPECT_EQ(Reader::memory(later).status(), FRAME_UNSUPPORTED);
    EXPECT_EQ(streamDecode(later, false).status, FRAME_UNSUPPORTED);
}

// A frame with a zstd chunk between two stored ones (64 u16 records a chunk:
// noise, a repeating pattern, noise), made by a build with zstd.
const char* const ZSTD_FRAME =
    "52 44 43 46 01 01 00 00 40 00 00 00 00 00 00 00 95 D0 9B 19 45 BE 4C 9A 52 44 43 4B 0E 01 00 "
    "00 "
    "00 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 B2 72 87 AD 11 57 DF "
    "29 "
    "88 B1 71 B0 11 08 66 72 19 1E 65 CA B1 F4 18 FB EE D6 C3 6E DE 82 5B 2E C7 44 8E 73 E9 5C 10 "
    "E2 "
    "D4 79 27 44 6F 79 5D 78 ED A7 E2 DD D9 14 B0 5C 09 72 AD 02 E8 D7 47 22 C3 ED D8 30 B9 32 9C "
    "5A "
    "29 B5 03 9C FB ED E0 EC 39 13 5F 0F 81 5A 74 E0 B4 72 51 4D 8B 49 D8 A9 8B 54 E2 AA 37 B7 99 "
    "6D "
    "02 6D 58 5D E2 3F 1D 93 7B 7B 4D B3 6B 2B FD 6F 62 86 EE F9 9D 59 6E 6A 3A AD E0 74 09 2A 1D "
    "48 "
    "CD A9 DE E5 95 A3 92 E9 52 44 43 4B 0F 01 00 00 40 00 00 00 00 00 00 00 80 00 00 00 00 00 00 "
    "00 "
    "41 00 00 00 00 00 00 00 33 71 28 9B 12 C8 7C D4 DA E1 57 AA 1F 63 BA 58 28 B5 2F FD 20 80 C5 "
    "01 "
    "00 04 03 00 00 EF 03 DE 07 B8 0B A7 0F 96 13 70 17 5F 1B 0E 00 E8 03 D7 07 C6 0B A0 0F 8F 13 "
    "7E "
    "17 58 1B 07 00 F6 03 D0 07 BF 0B AE 0F 88 13 77 17 66 1B 01 00 D0 13 55 50 52 44 43 4B 0E 01 "
    "00 "
    "00 80 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 49 09 A0 EA 7D 0E "
    "32 "
    "67 E9 64 9A AF 1A 5E E4 63 C1 0E 9C DA 29 AC 31 91 53 CA 07 97 E9 61 6A ED 30 7C C8 C4 41 6B "
    "D7 "
    "FD EC 61 2F 76 03 29 91 3B A6 1D 1D C8 CD 40 0C B3 6A 6B 3C F5 D6 B7 39 E1 BB A0 3A F3 5C FE "
    "A0 "
    "7A 55 C4 9D D6 70 62 B4 1C 8D EF 12 77 7C D9 CE 41 CD 58 3C 71 DE 24 17 FF 29 4D F3 11 10 17 "
    "3E "
    "73 58 16 74 7C 8C 41 0F 46 43 D1 21 86 6D 19 1F C2 5B 78 6B 9E 97 71 B4 EC 6D 6E F1 35 DA 97 "
    "75 "
    "4E A9 8B FE BE 03 48 53 AC 52 44 43 49 00 00 00 00 C0 00 00 00 00 00 00 00 03 00 00 00 00 00 "
    "00 "
    "00 18 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0E 00 00 00 00 00 "
    "00 "
    "00 C8 00 00 00 00 00 00 00 40 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0F 00 00 00 00 00 "
    "00 "
    "00 39 01 00 00 00 00 00 00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0E 00 00 00 00 00 "
    "00 "
    "00 E9 01 00 00 00 00 00 00 79 AD ED EE 1C C9 70 24 52 44 43 45";

Bytes zstdFrameRecords() {
    std::vector<std::uint16_t> v;
    std::uint64_t x = 12345;
    const auto noise = [&] {
        for (int i = 0; i < 64; ++i) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            v.push_back(static_cast<std::uint16_t>(x));
        }
    };
    noise();
    for (int i = 0; i < 64; ++i)
        v.push_back(static_cast<std::uint16_t>((i % 8) * 1000 + (i % 3) * 7));
    noise();
    Bytes out(v.size() * 2);
    std::memcpy(out.data(), v.data(), out.size());
    return out;
}

TEST(FrameDamage, ZstdChunksNeedABuildWithZstd) {
    Bytes frame;
    for (const char* p = ZSTD_FRAME; *p != 0; p += p[2] == ' ' ? 3 : 2)
        frame.push_back(static_cast<std::uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
    const Bytes src = zstdFrameRecords();
    ASSERT_EQ(chunkInfo(frame, 1).codec, FRAME_CODEC_ZSTD);
    const Decoded strict = streamDecode(frame, false);
    const Decoded salvaged = streamDecode(frame, true);
    if (FrameCodecAvailable(FRAME_CODEC_ZSTD)) {
        EXPECT_EQ(strict.status, CODEC_OK);
        EXPECT_TRUE(strict.bytes == src);
        return;
    }
    EXPECT_EQ(strict.status, FRAME_UNSUPPORTED);
    EXPECT_EQ(salvaged.status, FRAME_UNSUPPORTED);
    expectSeriesLessReported(src, 2, salvaged);
    ASSERT_EQ(salvaged.log.reports.size(), 1u);
    EXPECT_EQ(salvaged.log.reports[0].chunk, 1u);
    EXPECT_EQ(salvaged.log.reports[0].status, FRAME_UNSUPPORTED);
    FrameEncoderOptions o = options(SampleKind::Word16, FRAME_CODEC_ZSTD, 64);
    FrameEncoder* e = nullptr;
    EXPECT_EQ(FrameEncoderCreate(&o, detail::appendToVector, &frame, &e), FRAME_UNSUPPORTED);
}

}  // namespace
}  // namespace reduct::frame::test

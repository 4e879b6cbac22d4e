// Frames made and read back: every kind with every codec that takes it, the
// same bytes whatever the threads and pieces, frames whose chunks use
// different codecs, the fixed layout, and what the encoder refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "conformance.h"
#include "frame_support.h"

namespace reduct::frame::test {
namespace {

using reduct::test::hex;

// The frame of FrameLayout.StoredFrameBytesAreFixed, every byte.
const char* const PINNED_STORED_FRAME =
    "52 44 43 46 01 01 00 00 02 00 00 00 00 00 00 00 8D 29 4F 4A C1 DC 6C F5 52 44 43 4B 0E 01 00 "
    "00 00 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00 B3 BE 3B BA 87 93 "
    "6D 70 25 41 1C C2 B0 D0 0F 03 01 00 02 00 52 44 43 4B 0E 01 00 00 02 00 00 00 00 00 00 00 02 "
    "00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 56 8F C0 2C 7B ED 62 74 D8 5B 58 67 E6 ED E8 66 "
    "03 00 52 44 43 49 00 00 00 00 03 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 18 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0E 00 00 00 00 00 00 00 4C 00 00 00 "
    "00 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0E 00 00 00 00 00 00 00 7E 00 00 "
    "00 00 00 00 00 B6 C5 6C 52 DB 13 85 7B 52 44 43 45";

// Lists AUTO and STORED for every kind, ZSTD only where the build has it, then each METHODS entry
// that methodTakes accepts for the kind.
std::vector<int> codecsFor(SampleKind kind) {
    std::vector<int> out{FRAME_CODEC_AUTO, FRAME_CODEC_STORED};
    if (FrameCodecAvailable(FRAME_CODEC_ZSTD)) out.push_back(FRAME_CODEC_ZSTD);
    for (const MethodInfo& m : METHODS)
        if (methodTakes(m, kind)) out.push_back(m.number);
    return out;
}

// Each kind's 2500-record series is encoded in chunks of 1000 with a piece size of 777, giving
// three chunks whatever the codec; the frame is then read by the stream decoder and by random
// access.
TEST(FrameRoundTrip, EveryKindWithEveryCodecThatTakesIt) {
    for (SampleKind kind : ALL_KINDS) {
        const Bytes src = series(kind, 2500);
        for (int codec : codecsFor(kind)) {
            SCOPED_TRACE(std::string(sampleKindInfo(kind).name) + " with " + FrameCodecName(codec));
            FrameInfo made{};
            const Coded frame = encodeInPieces(src, options(kind, codec, 1000), 777, &made);
            ASSERT_EQ(frame.status, CODEC_OK);
            EXPECT_EQ(made.records, 2500u);
            EXPECT_EQ(made.chunks, 3u);
            EXPECT_EQ(made.frameBytes, frame.bytes.size());
            std::uint64_t counted = 0;
            // Each chunk is counted under exactly one codec, so the counts sum to the chunk count.
            for (std::uint64_t n : made.codecChunks) counted += n;
            EXPECT_EQ(counted, 3u);

            FrameInfo read{};
            const Coded back = decode(frame.bytes, nullptr, &read);
            ASSERT_EQ(back.status, CODEC_OK);
            ASSERT_EQ(back.bytes.size(), src.size());
            EXPECT_EQ(0,
                      std::memcmp(&read.codecChunks, &made.codecChunks, sizeof made.codecChunks));
            EXPECT_EQ(read.flags, made.flags);
            const bool lossless = codec < 0 || codec > MAX_METHOD ||
                                  METHODS[static_cast<std::size_t>(codec)].lossless;
            // The lossy flag must be set exactly when the codec is lossy, and only lossless codecs
            // are held to byte equality with the source.
            EXPECT_EQ((made.flags & FRAME_FLAG_LOSSY) != 0, !lossless);
            if (lossless) {
                EXPECT_TRUE(back.bytes == src);
            }

            // Random access gives what the stream decoder gives.
            Reader reader = Reader::memory(frame.bytes);
            ASSERT_EQ(reader.status(), CODEC_OK);
            const Coded all = reader.read(0, 2500);
            ASSERT_EQ(all.status, CODEC_OK);
            // Random access over all 2500 records must give the stream decoder's bytes, which for
            // lossy codecs differ from the source.
            EXPECT_TRUE(all.bytes == back.bytes);
        }
    }
}

// Values cycle over 20 to 44 in quarter steps. With a stated range of 0 to 100 a value may be off
// by 100e-9; without one the chunk's own range allows 25e-9, plus 1e-7 of the value in both cases.
TEST(FrameRoundTrip, LossyMethodsComeBackAsTheirDecoderGivesThem) {
    // Method 6 with a stated range: within one step of the range.
    std::vector<float> values;
    for (int i = 0; i < 3000; ++i) values.push_back(20.0f + static_cast<float>(i % 97) * 0.25f);
    const Bytes src = reduct::test::words(values);
    for (bool given : {true, false}) {
        FrameEncoderOptions o = options(SampleKind::Float32, CM_FLOAT_LZW, 1024);
        o.rangeGiven = given ? 1 : 0;
        o.rangeLow = 0;
        o.rangeHigh = 100;
        const Coded frame = encode(src, o);
        ASSERT_EQ(frame.status, CODEC_OK);
        const Coded back = decode(frame.bytes);
        ASSERT_EQ(back.status, CODEC_OK);
        ASSERT_EQ(back.bytes.size(), src.size());
        // Each chunk's own range (20..45) makes the step finer than 0..100.
        const double step = given ? 100e-9 : 25e-9;
        for (std::size_t i = 0; i < values.size(); ++i) {
            float v;
            std::memcpy(&v, back.bytes.data() + 4 * i, 4);
            EXPECT_NEAR(v, values[i], step + std::fabs(values[i]) * 1e-7) << "record " << i;
        }
    }
}

// The reference is encoded with the whole source as one piece; every mix of 1, 2 or 4 threads and
// pieces of 1, 3 or 4096 bytes must give the same frame, so pieces that split u16 records
// mid-record are covered.
TEST(FrameRoundTrip, BytesDoNotDependOnThreadsOrPieces) {
    const Bytes src = series(SampleKind::Word16, 20000);
    const Coded reference =
        encodeInPieces(src, options(SampleKind::Word16, FRAME_CODEC_AUTO, 1500), src.size());
    ASSERT_EQ(reference.status, CODEC_OK);
    for (int threads : {1, 2, 4})
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, pieces of " + std::to_string(piece));
            const Coded frame = encodeInPieces(
                src, options(SampleKind::Word16, FRAME_CODEC_AUTO, 1500, threads), piece);
            ASSERT_EQ(frame.status, CODEC_OK);
            EXPECT_TRUE(frame.bytes == reference.bytes);
            // The same thread count is used for stream decoding and for the reader.
            const FrameDecodeOptions d{threads, 0, nullptr, nullptr, 0};
            const Coded back = decode(frame.bytes, &d);
            ASSERT_EQ(back.status, CODEC_OK);
            EXPECT_TRUE(back.bytes == src);
            Reader reader = Reader::memory(frame.bytes, &d);
            const Coded part = reader.read(1234, 9000);
            ASSERT_EQ(part.status, CODEC_OK);
            // Record 1234 of u16 data starts at byte 2468, and the 9000 records read end inside
            // the 20000-record source.
            EXPECT_TRUE(std::equal(part.bytes.begin(), part.bytes.end(), src.begin() + 2468));
        }
}

TEST(FrameRoundTrip, SeriesOfNoneOneAndWholeChunks) {
    // Covers no records, one, two, and counts just under, at and over one chunk of 1000.
    for (std::size_t records : {0u, 1u, 2u, 999u, 1000u, 1001u, 3000u}) {
        SCOPED_TRACE(std::to_string(records) + " records");
        const Bytes src = series(SampleKind::Word16, records);
        FrameInfo info{};
        const Coded frame =
            encodeInPieces(src, options(SampleKind::Word16, CM_DELTA16_LZW, 1000), 4096, &info);
        ASSERT_EQ(frame.status, CODEC_OK);
        // Records rounded up to whole chunks: 1001 records give 2 chunks, 0 give none.
        EXPECT_EQ(info.chunks, (records + 999) / 1000);
        // Method 3 needs two records: a lone record is stored.
        EXPECT_GE(info.codecChunks[FRAME_CODEC_STORED], records % 1000 == 1 ? 1u : 0u);
        // A frame with no records is only the 24-byte header and the 44-byte index with no
        // entries; any record adds at least one chunk.
        EXPECT_EQ(frame.bytes.size() == 24u + 44u, records == 0);
        const Coded back = decode(frame.bytes);
        ASSERT_EQ(back.status, CODEC_OK);
        EXPECT_TRUE(back.bytes == src);
    }
}

// Sections that favour different codecs give a frame of mixed chunks.
Bytes mixedSeries() {
    // Builds 3000 u16 records: 1000 of a seven-value cycle, 1000 of a ramp rising by 3, then 1000
    // from a xor-shift generator; with chunks of 1000 each section fills one chunk.
    std::vector<std::uint16_t> v;
    // A short cycle of unrelated values: a dictionary coder's, not a packer's.
    constexpr std::uint16_t CYCLE[] = {7, 60001, 313, 42424, 9, 31000, 1234};
    for (int i = 0; i < 1000; ++i) v.push_back(CYCLE[i % 7]);
    for (int i = 0; i < 1000; ++i) v.push_back(static_cast<std::uint16_t>(i * 3));  // a ramp
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 1000; ++i) {  // noise nothing shrinks
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        v.push_back(static_cast<std::uint16_t>(x));
    }
    return reduct::test::words(v);
}

// Chunks of 1000 fed in pieces of 500 bytes; with zstd three codecs appear and only the noise is
// stored, without it the cycle and noise are both stored while the ramp takes a different codec.
TEST(FrameRoundTrip, ChunksOfOneFrameUseDifferentCodecs) {
    const Bytes src = mixedSeries();
    FrameInfo info{};
    const Coded frame =
        encodeInPieces(src, options(SampleKind::Word16, FRAME_CODEC_AUTO, 1000), 500, &info);
    ASSERT_EQ(frame.status, CODEC_OK);
    int used = 0;
    for (std::uint64_t n : info.codecChunks) used += n > 0 ? 1 : 0;
    // The cycle is zstd's where the build has it; without, nothing else
    // shrinks it and it is stored like the noise.
    const bool zstd = FrameCodecAvailable(FRAME_CODEC_ZSTD) != 0;
    EXPECT_EQ(used, zstd ? 3 : 2);
    EXPECT_EQ(info.codecChunks[FRAME_CODEC_STORED], zstd ? 1u : 2u);
    EXPECT_EQ(chunkInfo(frame.bytes, 2).codec, FRAME_CODEC_STORED);
    EXPECT_NE(chunkInfo(frame.bytes, 0).codec, chunkInfo(frame.bytes, 1).codec);
    Reader reader = Reader::memory(frame.bytes);
    // Records 900 to 2099 cross both chunk boundaries, so the reader decodes three chunks of
    // different codecs; record 900 starts at byte 1800.
    const Coded across = reader.read(900, 1200);
    ASSERT_EQ(across.status, CODEC_OK);
    EXPECT_TRUE(std::equal(across.bytes.begin(), across.bytes.end(), src.begin() + 1800));
    EXPECT_TRUE(decode(frame.bytes).bytes == src);
}

// The layout, pinned: three u16 records in chunks of two, stored.
TEST(FrameLayout, StoredFrameBytesAreFixed) {
    // Three u16 records with two per chunk give payloads of 4 and 2 bytes; the size is 24 for the
    // header, 52 and 50 for the chunks with their 48-byte headers, and 108 from offset 126 for the
    // index, 44 plus 32 per chunk.
    const Bytes src = reduct::test::words<std::uint16_t>({1, 2, 3});
    const Coded frame = encode(src, options(SampleKind::Word16, FRAME_CODEC_STORED, 2));
    ASSERT_EQ(frame.status, CODEC_OK);
    const Bytes& f = frame.bytes;
    ASSERT_EQ(f.size(), 24u + (48 + 4) + (48 + 2) + 44 + 2 * 32);
    // Header: magic, version 1, kind 1 (u16), no flags, 2 records a chunk.
    EXPECT_EQ(hex(Bytes(f.begin(), f.begin() + 16)),
              "52 44 43 46 01 01 00 00 02 00 00 00 00 00 00 00");
    // Chunk 0: magic, codec 14 (stored), kind 1, first record 0, 4 raw and
    // 4 coded bytes, then the records as they are.
    EXPECT_EQ(hex(Bytes(f.begin() + 24, f.begin() + 56)),
              "52 44 43 4B 0E 01 00 00 00 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00 "
              "04 00 00 00 00 00 00 00");
    // Chunk 0's payload starts at 72, after its 48-byte header at 24, and holds records 1 and 2 as
    // little-endian u16.
    EXPECT_EQ(hex(Bytes(f.begin() + 72, f.begin() + 76)), "01 00 02 00");
    // Chunk 1 at offset 76, first record 2.
    EXPECT_EQ(hex(Bytes(f.begin() + 76, f.begin() + 100)),
              "52 44 43 4B 0E 01 00 00 02 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00");
    // Index at 126: magic, no flags, 3 records, 2 chunks, the entries.
    const std::size_t at = 126;
    EXPECT_EQ(hex(Bytes(f.begin() + at, f.begin() + at + 24)),
              "52 44 43 49 00 00 00 00 03 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00");
    EXPECT_EQ(hex(Bytes(f.begin() + at + 56, f.begin() + at + 81)),
              "4C 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0E");
    EXPECT_EQ(hex(Bytes(f.end() - 20, f.end() - 12)), "7E 00 00 00 00 00 00 00");
    EXPECT_EQ(hex(Bytes(f.end() - 4, f.end())), "52 44 43 45");
    // And every byte, checksums included, as this version writes them.
    EXPECT_EQ(hex(f), PINNED_STORED_FRAME);
}

// Each case changes one field of otherwise valid Float64 options and must be refused with its
// status; e starts non-null so the test also sees the create call set it to null on failure.
TEST(FrameEncoder, RefusesBadOptions) {
    struct Case {
        const char* what;
        void (*change)(FrameEncoderOptions&);
        std::int32_t want;
    } cases[] = {
        {"kind 6", [](FrameEncoderOptions& o) { o.kind = 6; }, FRAME_BAD_OPTION},
        {"kind -1", [](FrameEncoderOptions& o) { o.kind = -1; }, FRAME_BAD_OPTION},
        {"method 3 for f64", [](FrameEncoderOptions& o) { o.codec = CM_DELTA16_LZW; },
         CODEC_BAD_METHOD},
        {"codec past the last", [](FrameEncoderOptions& o) { o.codec = FRAME_CODECS; },
         CODEC_BAD_METHOD},
        {"integer codec for f64", [](FrameEncoderOptions& o) { o.codec = FRAME_CODEC_INTEGER; },
         CODEC_BAD_METHOD},
        {"tolerance codec without a tolerance",
         [](FrameEncoderOptions& o) { o.codec = FRAME_CODEC_TOLERANCE; }, FRAME_BAD_OPTION},
        {"negative tolerance", [](FrameEncoderOptions& o) { o.tolerance = -0.5; },
         FRAME_BAD_OPTION},
        {"NaN tolerance", [](FrameEncoderOptions& o) { o.tolerance = std::nan(""); },
         FRAME_BAD_OPTION},
        {"tolerance whose step overflows", [](FrameEncoderOptions& o) { o.tolerance = 1e308; },
         FRAME_BAD_OPTION},
        {"chunk over 256 MiB", [](FrameEncoderOptions& o) { o.chunkRecords = (32u << 20) + 1; },
         FRAME_BAD_OPTION},
        {"threads -1", [](FrameEncoderOptions& o) { o.threads = -1; }, FRAME_BAD_OPTION},
        {"zstd level 23", [](FrameEncoderOptions& o) { o.zstdLevel = 23; }, FRAME_BAD_OPTION},
    };
    for (const Case& c : cases) {
        FrameEncoderOptions o = encoderOptions(SampleKind::Float64);
        c.change(o);
        FrameEncoder* e = reinterpret_cast<FrameEncoder*>(1);
        EXPECT_EQ(FrameEncoderCreate(&o, detail::appendToVector, nullptr, &e), c.want) << c.what;
        EXPECT_EQ(e, nullptr) << c.what;
    }
    FrameEncoderOptions o = encoderOptions(SampleKind::Float64);
    o.chunkRecords = 32u << 20;  // the largest chunk: 256 MiB of doubles
    Bytes out;
    FrameEncoder* e = nullptr;
    // The exact limit of 32 << 20 records is accepted; the case one record over it is refused
    // above.
    ASSERT_EQ(FrameEncoderCreate(&o, detail::appendToVector, &out, &e), CODEC_OK);
    FrameEncoderDestroy(e);
}

// Int32 records are 4 bytes, so 6 bytes leave 2 over and finish reports a bad length; after that,
// and after a successful finish, further writes and finishes give FRAME_BAD_STATE.
TEST(FrameEncoder, PartialRecordsFailuresAndUseAfterFinish) {
    Bytes out;
    const FrameEncoderOptions o = encoderOptions(SampleKind::Int32);
    FrameEncoder* e = nullptr;
    ASSERT_EQ(FrameEncoderCreate(&o, detail::appendToVector, &out, &e), CODEC_OK);
    const std::uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(FrameEncoderWrite(e, bytes, 6), CODEC_OK);
    EXPECT_EQ(FrameEncoderFinish(e, nullptr), CODEC_BAD_LENGTH);
    EXPECT_EQ(FrameEncoderWrite(e, bytes, 2), FRAME_BAD_STATE);
    FrameEncoderDestroy(e);

    ASSERT_EQ(FrameEncoderCreate(&o, detail::appendToVector, &out, &e), CODEC_OK);
    EXPECT_EQ(FrameEncoderWrite(e, bytes, 4), CODEC_OK);
    EXPECT_EQ(FrameEncoderFinish(e, nullptr), CODEC_OK);
    EXPECT_EQ(FrameEncoderFinish(e, nullptr), FRAME_BAD_STATE);
    EXPECT_EQ(FrameEncoderWrite(e, bytes, 4), FRAME_BAD_STATE);
    FrameEncoderDestroy(e);

    // A sink that stops after the header fails the chunk's write.
    int calls = 0;
    // The sink returns true only on its first call; with chunks of 2 records the first chunk write
    // fails, and the failure is reported by write and again by finish.
    Encoder failing(options(SampleKind::Int32, FRAME_CODEC_STORED, 2, 2),
                    [&](std::span<const std::uint8_t>) { return ++calls == 1; });
    ASSERT_EQ(failing.status(), CODEC_OK);
    const Bytes src = series(SampleKind::Int32, 100);
    EXPECT_EQ(failing.write(src), FRAME_IO_ERROR);
    EXPECT_EQ(failing.finish(), FRAME_IO_ERROR);
}

// The first 1000 records are steps from 0 to 9 and the last 2000 scattered values; with chunks of
// 1000 the named codec must code exactly one chunk, the other two are stored, and the frame
// decodes to the source.
TEST(FrameEncoder, NamedCodecThatRefusesOrGrowsAChunkStoresIt) {
    // Steps, then noise: method 11 refuses its differences of 4096 or more,
    // method 2 grows it.
    std::vector<std::uint16_t> v(3000);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<std::uint16_t>(i < 1000 ? i / 100 : (i * 40503u) & 0xFFFF);
    const Bytes src = reduct::test::words(v);
    for (int codec : {CM_SIGNED12_LZW, CM_WORD16_RUN}) {
        FrameInfo info{};
        const Coded frame =
            encodeInPieces(src, options(SampleKind::Word16, codec, 1000), src.size(), &info);
        ASSERT_EQ(frame.status, CODEC_OK);
        EXPECT_EQ(info.codecChunks[codec], 1u) << codec;
        EXPECT_EQ(info.codecChunks[FRAME_CODEC_STORED], 2u) << codec;
        EXPECT_TRUE(decode(frame.bytes).bytes == src);
    }
}

// The frame goes through a temporary file; the file reader must see 5000 records and return
// records 4000 to 4999, which start at byte 32000 of the source.
TEST(FrameReaderFile, ReadsAFrameFromAFile) {
    const Bytes src = series(SampleKind::Float64, 5000);
    const Coded frame = encode(src, options(SampleKind::Float64, FRAME_CODEC_AUTO, 1024));
    ASSERT_EQ(frame.status, CODEC_OK);
    const std::string path = testing::TempDir() + "frame_reader_file.rdf";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(frame.bytes.data(), 1, frame.bytes.size(), f), frame.bytes.size());
    std::fclose(f);
    {
        Reader reader = Reader::file(path.c_str());
        ASSERT_EQ(reader.status(), CODEC_OK);
        EXPECT_EQ(reader.info().records, 5000u);
        const Coded part = reader.read(4000, 1000);
        ASSERT_EQ(part.status, CODEC_OK);
        EXPECT_TRUE(std::equal(part.bytes.begin(), part.bytes.end(), src.begin() + 32000));
    }
    std::remove(path.c_str());
    // Once the file is removed, opening it must fail with FRAME_IO_ERROR.
    EXPECT_EQ(Reader::file(path.c_str()).status(), FRAME_IO_ERROR);
}

}  // namespace
}  // namespace reduct::frame::test

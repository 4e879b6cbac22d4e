// The automatic choice: the smallest lossless codec for each chunk, stored
// when nothing shrinks it, lossy methods only where they give every bit
// back, and never a frame larger than any single codec's.
#include <gtest/gtest.h>

#include <string>

#include "frame_support.h"

namespace reduct::frame::test {
namespace {

// The codecs a full trial must try for a kind: each lossless method once
// (aliases left out), the kind's numeric codec and zstd where built.
std::vector<std::int32_t> losslessFor(SampleKind kind) {
    std::vector<std::int32_t> out;
    for (const MethodInfo& m : METHODS)
        if (m.lossless && m.coder == m.number && methodTakes(m, kind)) out.push_back(m.number);
    switch (kind) {
        case SampleKind::Time:
            out.push_back(FRAME_CODEC_TIME);
            break;
        case SampleKind::Float32:
        case SampleKind::Float64:
            out.push_back(FRAME_CODEC_DECIMAL);
            break;
        default:
            out.push_back(FRAME_CODEC_INTEGER);
    }
    if (FrameCodecAvailable(FRAME_CODEC_ZSTD)) out.push_back(FRAME_CODEC_ZSTD);
    return out;
}

TEST(FrameChooser, TriesEveryLosslessCodecAndTakesTheSmallest) {
    for (SampleKind kind : ALL_KINDS) {
        SCOPED_TRACE(std::string(sampleKindInfo(kind).name));
        const Bytes src = series(kind, 5000);
        const Choice c = choose(kind, src);
        ASSERT_EQ(c.status, CODEC_OK);
        std::vector<std::int32_t> tried;
        std::int32_t smallest = FRAME_CODEC_STORED;
        std::uint64_t best = src.size();
        for (const FrameCandidate& row : c.candidates) {
            tried.push_back(row.codec);
            if (row.codec <= MAX_METHOD) {
                // The size is what the method itself makes of the records.
                const Coded alone = reduct::encode(src, row.codec);
                EXPECT_EQ(row.status, alone.status) << row.codec;
                if (alone) {
                    EXPECT_EQ(row.codedBytes, alone.bytes.size()) << row.codec;
                }
            }
            if (row.status == CODEC_OK && row.codedBytes < best) {
                best = row.codedBytes;
                smallest = row.codec;
            }
        }
        EXPECT_EQ(tried, losslessFor(kind));
        EXPECT_EQ(c.codec, smallest);
    }
}

TEST(FrameChooser, StoresWhatNothingShrinks) {
    Bytes noise(8000);
    std::uint64_t x = 0x2545F4914F6CDD1DULL;
    for (std::uint8_t& b : noise) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    for (SampleKind kind : ALL_KINDS) {
        const std::size_t unit = sampleKindInfo(kind).recordSize;
        const Bytes src(noise.begin(),
                        noise.begin() + static_cast<long>(noise.size() / unit * unit));
        EXPECT_EQ(choose(kind, src).codec, FRAME_CODEC_STORED) << sampleKindInfo(kind).name;
        FrameInfo info{};
        const Coded frame =
            encodeInPieces(src, options(kind, FRAME_CODEC_AUTO, 100), src.size(), &info);
        ASSERT_EQ(frame.status, CODEC_OK);
        EXPECT_EQ(info.codecChunks[FRAME_CODEC_STORED], info.chunks);
        // Never more than the records and the frame's own bytes.
        EXPECT_EQ(frame.bytes.size(), src.size() + 24 + info.chunks * (48 + 32) + 44);
    }
}

TEST(FrameChooser, LossyMethodsOnlyWhereTheyGiveEveryBitBack) {
    // A regular one-second series: method 0 holds it in 12 bytes a chunk.
    Bytes regular;
    for (std::uint32_t i = 0; i < 3000; ++i) {
        const std::uint32_t s = 1'796'947'200u + i;
        for (int b = 0; b < 4; ++b) regular.push_back(static_cast<std::uint8_t>(s >> (8 * b)));
        regular.insert(regular.end(), {0, 0});
    }
    Bytes irregular = regular;
    irregular[6 * 1500 + 4] = 1;  // one record a millisecond late
    // Random flags of 0 and 1 come back from method 5 (which packs them
    // smaller than zstd can); with other values among them they do not.
    Bytes bits(8000);
    std::uint64_t x = 0x2545F4914F6CDD1DULL;
    for (std::uint8_t& b : bits) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        b = static_cast<std::uint8_t>(x >> 63);
    }
    Bytes flags = bits;
    for (std::size_t i = 0; i < flags.size(); i += 500) flags[i] = 200;
    struct Case {
        const char* what;
        SampleKind kind;
        const Bytes* src;
        std::int32_t lossy;
        std::uint64_t lossyChunks;  // of 3 chunks, with exactLossy
    } cases[] = {
        {"regular times", SampleKind::Time, &regular, CM_REGULAR_TIME, 3},
        {"one late time", SampleKind::Time, &irregular, CM_REGULAR_TIME, 2},
        {"zero and one flags", SampleKind::Flag, &bits, CM_BIT_PACK, 3},
        {"flag bytes", SampleKind::Flag, &flags, CM_BIT_PACK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t chunk = c.src->size() / sampleKindInfo(c.kind).recordSize / 3;
        FrameInfo plain{}, exact{};
        const Coded a =
            encodeInPieces(*c.src, options(c.kind, FRAME_CODEC_AUTO, chunk), 4096, &plain);
        FrameEncoderOptions o = options(c.kind, FRAME_CODEC_AUTO, chunk);
        o.exactLossy = 1;
        const Coded b = encodeInPieces(*c.src, o, 4096, &exact);
        ASSERT_EQ(a.status, CODEC_OK);
        ASSERT_EQ(b.status, CODEC_OK);
        EXPECT_EQ(plain.codecChunks[c.lossy], 0u);
        EXPECT_EQ(exact.codecChunks[c.lossy], c.lossyChunks);
        EXPECT_EQ(exact.flags & FRAME_FLAG_LOSSY, 0u);
        EXPECT_TRUE(decode(b.bytes).bytes == *c.src);
        EXPECT_LE(b.bytes.size(), a.bytes.size());
    }
}

TEST(FrameChooser, FullTrialFrameIsNoLargerThanAnySingleCodecs) {
    for (SampleKind kind : ALL_KINDS) {
        SCOPED_TRACE(std::string(sampleKindInfo(kind).name));
        const Bytes src = series(kind, 12000);
        const FrameEncoderOptions o = options(kind, FRAME_CODEC_TRY_ALL, 4000, 2);
        Encoder automatic(o, [](std::span<const std::uint8_t>) { return true; });
        automatic.write(src);
        FrameInfo info{};
        ASSERT_EQ(automatic.finish(&info), CODEC_OK);
        const FrameSurvey survey = automatic.survey();
        EXPECT_EQ(survey.rawBytes, src.size());
        const std::uint64_t overhead = 24 + 3 * (48 + 32) + 44;
        EXPECT_EQ(info.frameBytes, survey.codedBytes + overhead);
        for (std::int32_t codec : losslessFor(kind)) {
            ASSERT_NE(survey.candidates & (1u << codec), 0u) << codec;
            // The survey's total for a codec is the payload of a frame made
            // with that codec alone (refused or grown chunks stored).
            FrameInfo single{};
            const Coded alone =
                encodeInPieces(src, options(kind, codec, 4000), src.size(), &single);
            ASSERT_EQ(alone.status, CODEC_OK);
            EXPECT_EQ(alone.bytes.size(), survey.candidateBytes[codec] + overhead) << codec;
            EXPECT_LE(info.frameBytes, alone.bytes.size()) << codec;
        }
        EXPECT_LE(info.frameBytes, src.size() + overhead);
    }
}

}  // namespace
}  // namespace reduct::frame::test

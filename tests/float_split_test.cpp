// Method 12: floats split into sign-and-exponent symbols, coded with 9-bit
// LZW behind a region of raw 23-bit mantissas, compared with a model built
// on the plain reference encoder. Byte examples, refusals and the bundled
// samples' round trips are in the conformance tables and sweep.
#include <gtest/gtest.h>
#include <reduct/codec.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "conformance.h"
#include "lzw_reference.h"
#include "samples.h"

namespace reduct::test {
namespace {

constexpr int M = CM_FLOAT_SPLIT_LZW;

std::vector<unsigned> symbolsOf(const std::vector<std::uint32_t>& patterns) {
    std::vector<unsigned> out;
    for (std::uint32_t w : patterns) out.push_back(w >> 23);
    return out;
}

// The stream the encoder must make for `patterns`: the length and the
// mantissa width, the mantissas, each as a 12-bit and an 11-bit field (the
// packer takes fields of up to 16 bits), then the symbols' code stream.
Bytes modelStream(const std::vector<std::uint32_t>& patterns) {
    std::vector<Code> fields;
    for (std::uint32_t w : patterns) {
        fields.push_back({w & 0xFFFu, 12});
        fields.push_back({(w & 0x7FFFFF) >> 12, 11});
    }
    const std::vector<Code> codes = referenceCodes(symbolsOf(patterns), REF_WIDE).codes;
    fields.insert(fields.end(), codes.begin(), codes.end());
    const auto length = static_cast<std::uint32_t>(4 * patterns.size());
    return referencePack(fields, words<std::uint32_t>({length, 23}));
}

std::vector<std::uint32_t> firstSamples(const std::vector<std::uint32_t>& pool, std::size_t n) {
    return {pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(n)};
}

// The fewest leading samples whose code pass satisfies `holds`, which must
// stay true for every longer prefix once it holds (and hold for the whole
// pool).
template <typename Holds>
std::size_t shortestPrefix(const std::vector<std::uint32_t>& pool, Holds holds) {
    std::size_t lo = 1, hi = pool.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (holds(referenceCodes(symbolsOf(firstSamples(pool, mid)), REF_WIDE))) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

std::vector<std::uint32_t> randomPatterns(std::size_t n, std::uint32_t seed,
                                          std::uint32_t symbolRange) {
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> out(n);
    for (auto& w : out)
        w = static_cast<std::uint32_t>(((rng() % symbolRange) << 23) | (rng() & 0x7FFFFF));
    return out;
}

TEST(FloatSplit, SpecialValuesComeBackBitForBit) {
    const std::vector<std::uint32_t> special = {
        0x80000000,  // -0.0
        0x00000000,  // +0.0
        0x7FC00000,  // quiet NaN
        0x7FC00001,  // quiet NaN with payload
        0x7F800001,  // signalling NaN
        0x7FBFFFFF,  // signalling NaN, full payload
        0xFFFFFFFF,  // negative NaN, all ones
        0xFF812345,  // negative signalling NaN
        0x7F800000,  // +infinity
        0xFF800000,  // -infinity
        0x00000001,  // smallest denormal
        0x807FFFFF,  // largest negative denormal
        0x00400000,  // denormal
        0x00800000,  // smallest normal
        0x7F7FFFFF,  // largest finite
        0xFF7FFFFF,  // most negative finite
    };
    std::vector<std::uint32_t> twice = special;
    twice.insert(twice.end(), special.begin(), special.end());
    for (const auto& patterns : {special, twice}) {
        const Bytes src = words(patterns);
        expectExample(M, src, modelStream(patterns), src);
    }
}

// n = 1..24 puts the code stream's start on every bit of a byte; for n a
// multiple of 8 the clear code opens a fresh byte.
TEST(FloatSplit, CodeStreamFollowsTheLastMantissaBitForEveryCount) {
    const std::vector<std::uint32_t> pool = randomPatterns(24, 11, 512);
    for (std::size_t n = 1; n <= pool.size(); ++n) {
        SCOPED_TRACE(std::to_string(n) + " samples");
        const std::vector<std::uint32_t> p = firstSamples(pool, n);
        const Bytes src = words(p);
        const Bytes coded = modelStream(p);
        expectExample(M, src, coded, src);
        if (n % 8 == 0) {
            const std::size_t start = 8 + 23 * n / 8;
            EXPECT_EQ(coded[start], 0x00);             // low 8 bits of the clear code 512
            EXPECT_EQ(coded[start + 1] & 0x03, 0x02);  // its top 2 bits
            EXPECT_EQ(coded[start - 1] >> 1, static_cast<int>(p.back() & 0x7FFFFF) >> 16);
        }
    }
}

TEST(FloatSplit, StreamsMatchTheModelForEveryShape) {
    struct Row {
        std::string name;
        std::vector<std::uint32_t> patterns;
    };
    std::vector<Row> rows;
    rows.push_back({"one exponent, mantissas differ", randomPatterns(5000, 12, 1)});
    for (auto& w : rows.back().patterns) w |= 0x3F800000;
    rows.push_back({"equal samples", std::vector<std::uint32_t>(3000, 0x42C80000)});
    rows.push_back({"every symbol, fills the dictionary often", randomPatterns(20000, 13, 512)});
    rows.push_back({"few symbols", randomPatterns(20000, 14, 6)});
    {
        std::vector<std::uint32_t> ramp;
        for (std::uint32_t i = 0; i < 40000; ++i) ramp.push_back(i * 0x1A2B3u);
        rows.push_back({"stride through all patterns", ramp});
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes src = words(r.patterns);
        expectExample(M, src, modelStream(r.patterns), src);
    }
    // Repeated symbols cost little beyond the mantissas.
    const std::size_t n = rows[0].patterns.size();
    EXPECT_LT(modelStream(rows[0].patterns).size(), 8 + (23 * n + 7) / 8 + 200);
}

// The end code written while the encoder's next code is 1024 is one bit
// narrower than the decoder reads it; the stream's length still covers the
// bit the decoder borrows, also when the end code ends on a byte's last bit.
TEST(FloatSplit, EndCodeOneBitNarrowerThanTheDecoderWidth) {
    bool lastBitOfAByte = false;
    for (unsigned seed = 1; seed < 200 && !lastBitOfAByte; ++seed) {
        const std::vector<std::uint32_t> pool = randomPatterns(8000, seed, 4u << (seed % 8));
        std::size_t n = shortestPrefix(
            pool, [](const ReferencePass& r) { return r.clears > 0 || r.endNextCode >= 1024; });
        // Every length that ends the pass at 1024 (hits keep it there).
        for (;; ++n) {
            const std::vector<std::uint32_t> p = firstSamples(pool, n);
            const ReferencePass pass = referenceCodes(symbolsOf(p), REF_WIDE);
            if (pass.endNextCode != 1024) break;
            ASSERT_EQ(pass.codes.back().width, 10u);
            std::size_t endBit = 64 + 23 * n;
            for (const Code& c : pass.codes) endBit += c.width;
            if (endBit % 8 == 7) lastBitOfAByte = true;
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(n) + " samples");
            const Bytes src = words(p);
            expectExample(M, src, modelStream(p), src);
        }
    }
    EXPECT_TRUE(lastBitOfAByte);
}

TEST(FloatSplit, DictionaryFillingOnTheLastSampleCarriesNoClear) {
    const std::vector<std::uint32_t> pool = randomPatterns(3000, 15, 512);
    const std::size_t n =
        shortestPrefix(pool, [](const ReferencePass& r) { return r.clears > 0 || r.fullOnLast; });
    const std::vector<std::uint32_t> p = firstSamples(pool, n);
    const ReferencePass pass = referenceCodes(symbolsOf(p), REF_WIDE);
    ASSERT_TRUE(pass.fullOnLast);
    EXPECT_EQ(pass.clears, 0);
    EXPECT_EQ(pass.codes.back().width, 11u);
    const Bytes src = words(p);
    expectExample(M, src, modelStream(p), src);
}

TEST(FloatSplit, BundledSampleMatchesTheModel) {
    const samples::Sample s = samples::generate("f32", 0.02);
    std::vector<std::uint32_t> p(s.bytes.size() / 4);
    std::memcpy(p.data(), s.bytes.data(), s.bytes.size());
    Outcome e = encodeInto(s.bytes, M, static_cast<std::int32_t>(s.bytes.size() * 2 + 64));
    EXPECT_TRUE(e.bytes == modelStream(p));
}

}  // namespace
}  // namespace reduct::test

// Doubles through LZW by their differences (method 7): the first sample
// whole, then the eight bytes of each double-precision difference; decoding
// is a running double-precision sum. Here: the first sample's bits, where
// the sum is exact, and long streams against the plain reference encoder.
// Byte examples, refusals and the bundled samples' round trips are in the
// conformance tables and sweep.
#include <gtest/gtest.h>
#include <reduct/codec.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "conformance.h"
#include "lzw_reference.h"
#include "samples.h"

namespace {

using reduct::test::Bytes;
using reduct::test::words;

constexpr int METHOD = CM_DOUBLE_LZW;

std::vector<double> doublesOf(const Bytes& b) {
    std::vector<double> v(b.size() / 8);
    if (!v.empty()) std::memcpy(v.data(), b.data(), v.size() * 8);
    return v;
}

TEST(DoubleLzw, FirstSampleIsCopiedBitForBit) {
    // A signalling NaN and a NaN with a payload must not pass through the
    // floating-point unit on their way into the header or out of it.
    for (std::uint64_t bits :
         {0x7FF0000000000001ull, 0xFFF4000000000123ull, 0x0000000000000001ull}) {
        SCOPED_TRACE(bits);
        Bytes src = words<std::uint64_t>({bits});
        const Bytes rest = words<double>({1.0, 2.0});
        src.insert(src.end(), rest.begin(), rest.end());
        auto e = reduct::test::encodeInto(src, METHOD, 128);
        ASSERT_EQ(e.result.status, CODEC_OK);
        EXPECT_TRUE(std::equal(src.begin(), src.begin() + 8, e.bytes.begin()));
        auto d = reduct::test::decodeInto(e.bytes, METHOD, 24);
        ASSERT_EQ(d.result.status, CODEC_OK);
        ASSERT_EQ(d.bytes.size(), 24u);
        EXPECT_TRUE(std::equal(src.begin(), src.begin() + 8, d.bytes.begin()));
        if (bits == 1) {
            // A subnormal start: every step is exact.
            EXPECT_EQ(d.bytes, src);
        } else {
            EXPECT_TRUE(std::isnan(doublesOf(d.bytes)[1]));
            EXPECT_TRUE(std::isnan(doublesOf(d.bytes)[2]));
        }
    }
}

TEST(DoubleLzw, ExactWhereNoDifferenceOrSumRounds) {
    // Integers below 2^50 have exact differences and exact sums. Random ones
    // give random difference bytes, so the dictionary fills and clears many
    // times while the running sum goes on unbroken.
    std::mt19937_64 rng(7);
    std::vector<double> values(30000);
    for (double& v : values) v = static_cast<double>(rng() >> 14) - 0x1p49;
    reduct::test::expectRoundTrip(METHOD, words(values));
    reduct::test::expectRoundTrip(METHOD, words(std::vector<double>(100000, -273.15)));
}

TEST(DoubleLzw, BundledPressuresComeBackExactly) {
    // Values on a 0.001 grid are not binary fractions, yet the series comes
    // back bit for bit: successive samples lie within a factor of two of each
    // other, so each difference is exact, and adding an exact difference to
    // the exact previous sample gives the sample itself. The whole bundled
    // series, as the benchmark codes it.
    const auto sample = reduct::samples::generate("f64", 1.0);
    const Bytes& src = sample.bytes;
    const auto cap = static_cast<std::int32_t>(src.size() * 2 + 64);
    auto e = reduct::test::encodeInto(src, METHOD, cap, 0xFF);
    ASSERT_EQ(e.result.status, CODEC_OK);
    auto d = reduct::test::decodeInto(e.bytes, METHOD, static_cast<std::int32_t>(src.size()));
    ASSERT_EQ(d.result.status, CODEC_OK);
    const std::vector<double> in = doublesOf(src), out = doublesOf(d.bytes);
    ASSERT_EQ(out.size(), in.size());
    std::size_t differing = 0, first = in.size();
    double worst = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (std::bit_cast<std::uint64_t>(in[i]) != std::bit_cast<std::uint64_t>(out[i])) {
            if (differing++ == 0) first = i;
            worst = std::max(worst, std::abs(out[i] - in[i]));
        }
    }
    EXPECT_EQ(differing, 0u) << "first at sample " << first << ", largest error " << worst << " of "
                             << in.size() << " samples";
}

TEST(DoubleLzw, LongSeriesCodeExactlyAsThePlainReference) {
    // Thousands of samples: many blocks of differences and several
    // dictionary clears, compared byte for byte with a plain LZW coder fed
    // the difference bytes worked out here.
    const auto sample = reduct::samples::generate("f64", 0.02);
    const std::vector<double> x = doublesOf(sample.bytes);
    std::vector<unsigned> symbols;
    for (std::size_t i = 1; i < x.size(); ++i) {
        const auto bits = std::bit_cast<std::uint64_t>(x[i] - x[i - 1]);
        for (unsigned b = 0; b < 8; ++b)
            symbols.push_back(static_cast<unsigned>(bits >> (8 * b)) & 0xFFu);
    }
    const auto pass = reduct::test::referenceCodes(symbols, reduct::test::REF_BYTES);
    ASSERT_GE(pass.clears, 2);
    const Bytes expected = reduct::test::referencePack(
        pass.codes, Bytes(sample.bytes.begin(), sample.bytes.begin() + 8));
    auto e = reduct::test::encodeInto(sample.bytes, METHOD,
                                      static_cast<std::int32_t>(expected.size()), 0xFF);
    ASSERT_EQ(e.result.status, CODEC_OK);
    EXPECT_TRUE(e.bytes == expected);
}

}  // namespace

// Quantised floats through LZW (method 6): floats mapped to fixed-point
// fractions of a stated range, differences of those as bytes. Here: the
// mapping of one sample, how close samples come back, and long streams
// against the plain reference encoder. Byte examples, refusals and the
// bundled samples are in the conformance tables and sweep.
#include <gtest/gtest.h>
#include <reduct/codec.h>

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
using reduct::test::floatSource;
using reduct::test::words;

constexpr int METHOD = CM_FLOAT_LZW;

std::vector<float> samplesOf(const Bytes& decoded) {
    std::vector<float> v((decoded.size() - 8) / 4);
    if (!v.empty()) std::memcpy(v.data(), decoded.data() + 8, v.size() * 4);
    return v;
}

TEST(FloatLzw, SampleZeroIsTheLow32BitsOfItsTruncatedScaledValue) {
    // q0 sits whole at offset 12 of the stream, so it shows the mapping of
    // one sample directly.
    constexpr std::int32_t MIN32 = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t MAX32 = std::numeric_limits<std::int32_t>::max();
    const struct {
        const char* what;
        std::int32_t low, high;
        float x;
        std::uint32_t q0;
    } cases[] = {
        {"half a step below truncates toward zero", 0, 100, -5e-8f, 0},
        {"two steps below wraps", 0, 100, -2e-7f, 0xFFFFFFFEu},
        {"negative zero", 0, 100, -0.0f, 0},
        {"the upper bound", 0, 100, 100.0f, 1000000000u},
        {"beyond 2^32 steps wraps", 0, 100, 429.49673f, 0x32},
        {"just inside the lower bound", -50, 150, -49.999989f, 57},
        {"bounds in reverse order", 7, 3, 5.0f, 500000000u},
        {"full signed range wraps the span to -1", MIN32, MAX32, 0.0f, 0},
        {"reversed full range wraps the span to 1", MAX32, MIN32, 0.0f, 1000000000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = reduct::test::encodeInto(floatSource(c.low, c.high, {c.x, c.x}), METHOD, 64, 0xFF);
        ASSERT_EQ(e.result.status, CODEC_OK);
        std::uint32_t q0;
        std::memcpy(&q0, e.bytes.data() + 12, 4);
        EXPECT_EQ(q0, c.q0);
    }
}

// Every sample whose scaled value lies in 0..2^32 - 1 comes back to within
// one step of the range, plus the rounding to single precision.
void expectWithinOneStep(const Bytes& src, std::int32_t low, std::int32_t high) {
    const auto cap = static_cast<std::int32_t>(src.size() * 2 + 64);
    auto e = reduct::test::encodeInto(src, METHOD, cap, 0xFF);
    ASSERT_EQ(e.result.status, CODEC_OK);
    auto d = reduct::test::decodeInto(e.bytes, METHOD, static_cast<std::int32_t>(src.size()));
    ASSERT_EQ(d.result.status, CODEC_OK);
    ASSERT_EQ(d.bytes.size(), src.size());
    EXPECT_TRUE(std::equal(src.begin(), src.begin() + 8, d.bytes.begin()))
        << "bounds come back exactly";
    const std::vector<float> in = samplesOf(src), out = samplesOf(d.bytes);
    const double step = (static_cast<double>(high) - low) / 1e9;
    std::size_t exact = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const double x = in[i], y = out[i];
        const double slack = step + std::abs(x) * std::ldexp(1.0, -23);
        ASSERT_LE(std::abs(y - x), slack) << "sample " << i << ": " << x << " came back as " << y;
        exact += x == y;
    }
    // Floats well inside the range are far coarser than a step; nearly all
    // come back bit for bit.
    EXPECT_GT(exact, in.size() * 9 / 10);
}

TEST(FloatLzw, BundledTemperaturesComeBackWithinOneStep) {
    const auto sample = reduct::samples::generate("f32", 0.05);
    const Bytes src = reduct::samples::methodSource(sample, METHOD);
    ASSERT_EQ(src.size(), sample.bytes.size() + 8);
    expectWithinOneStep(src, reduct::samples::FLOAT_RANGE_LOW, reduct::samples::FLOAT_RANGE_HIGH);
}

TEST(FloatLzw, RandomSamplesFillTheDictionaryManyTimes) {
    // Uniform samples over a wide range give random difference bytes, so the
    // dictionary fills and clears over and over while the difference chain
    // runs on unbroken.
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> dist(-1000.0f, 3000.0f);
    std::vector<float> values(40000);
    for (float& v : values) v = dist(rng);
    Bytes src = words<std::int32_t>({-1000, 3000});
    const Bytes body = words(values);
    src.insert(src.end(), body.begin(), body.end());
    expectWithinOneStep(src, -1000, 3000);

    // A constant series is four zero symbols per sample.
    Bytes flat = words<std::int32_t>({0, 10});
    const Bytes same = words(std::vector<float>(100000, 2.5f));
    flat.insert(flat.end(), same.begin(), same.end());
    reduct::test::expectRoundTrip(METHOD, flat);
}

TEST(FloatLzw, LongSeriesCodeExactlyAsThePlainReference) {
    // Thousands of in-range samples: many blocks of differences and several
    // dictionary clears, compared byte for byte with a plain LZW coder fed
    // the fixed-point difference bytes worked out here.
    const auto sample = reduct::samples::generate("f32", 0.02);
    const Bytes src = reduct::samples::methodSource(sample, METHOD);
    const std::int32_t low = reduct::samples::FLOAT_RANGE_LOW,
                       high = reduct::samples::FLOAT_RANGE_HIGH;
    std::vector<std::uint32_t> q;
    for (float x : samplesOf(src))
        q.push_back(static_cast<std::uint32_t>(
            static_cast<std::int64_t>((static_cast<double>(x) - low) / (high - low) * 1e9)));
    const auto pass =
        reduct::test::referenceCodes(reduct::test::deltaSymbols(q), reduct::test::REF_BYTES);
    ASSERT_GE(pass.clears, 2);
    Bytes header = words<std::uint32_t>({static_cast<std::uint32_t>(src.size())});
    header.insert(header.end(), src.begin(), src.begin() + 8);
    const Bytes q0 = words<std::uint32_t>({q[0]});
    header.insert(header.end(), q0.begin(), q0.end());
    const Bytes expected = reduct::test::referencePack(pass.codes, header);
    auto e =
        reduct::test::encodeInto(src, METHOD, static_cast<std::int32_t>(expected.size()), 0xFF);
    ASSERT_EQ(e.result.status, CODEC_OK);
    EXPECT_TRUE(e.bytes == expected);
}

}  // namespace

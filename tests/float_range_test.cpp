// Method 6's range taken from data: whole numbers around the finite samples,
// a span that cannot wrap, and the header every caller puts ahead of the
// samples.
#include <gtest/gtest.h>
#include <reduct/codec.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <reduct/codec.hpp>
#include <reduct/float_range.hpp>
#include <vector>

namespace {

using reduct::FloatRange;

// These non-finite values are used as samples that floatRangeOf must leave out.
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr float INF_F = std::numeric_limits<float>::infinity();

// Copies the floats' bytes in the host's order, skipping memcpy when the vector is empty.
std::vector<std::uint8_t> bytesOf(const std::vector<float>& v) {
    std::vector<std::uint8_t> out(v.size() * 4);
    if (!v.empty()) std::memcpy(out.data(), v.data(), out.size());
    return out;
}

TEST(FloatRange, TakenFromTheFiniteSamples) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        FloatRange range;
    };
    // The range runs from the floor of the least finite sample to the ceiling of the greatest,
    // clamped to 32-bit integers. Where high - low would pass INT32_MAX, low is raised and high is
    // kept. Worked example: {-3e9, 3e9} clamps to {INT32_MIN, INT32_MAX}, and then low becomes
    // INT32_MAX - INT32_MAX = 0. With no finite samples, the range is {0, 1}.
    const Case cases[] = {
        {"whole numbers around the values", {21.3f, 21.9f, 21.5f}, {21, 22}},
        {"negative values round outwards", {-0.5f, 0.5f}, {-1, 1}},
        {"one whole value keeps low == high", {5.0f, 5.0f, 5.0f}, {5, 5}},
        {"NaN and infinities are left out", {NAN_F, 3.5f, INF_F, -INF_F}, {3, 4}},
        {"nothing finite", {NAN_F, INF_F, -INF_F}, {0, 1}},
        {"no samples", {}, {0, 1}},
        {"a spread wider than 2^31 - 1 keeps the top",
         {-2.1e9f, 0.0f, 2.1e9f},
         {2100000000 - INT32_MAX, 2100000000}},
        {"values beyond the 32-bit integers are clamped", {-3e9f, 3e9f}, {0, INT32_MAX}},
        {"all below the 32-bit integers", {-3e9f, -2.5e9f}, {INT32_MIN, INT32_MIN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FloatRange r = reduct::floatRangeOf(bytesOf(c.samples));
        EXPECT_EQ(r.low, c.range.low);
        EXPECT_EQ(r.high, c.range.high);
        // Every case must give a span that fits a signed 32-bit integer.
        EXPECT_LE(static_cast<std::int64_t>(r.high) - r.low, INT32_MAX);
    }
    // A trailing part of a record is not a sample.
    auto cut = bytesOf({1.5f, 2.5f});
    // Three bytes are less than one 4-byte sample, so they are ignored and 1.5 and 2.5 alone give
    // {1, 3}.
    cut.insert(cut.end(), {0x00, 0x00, 0x80});
    EXPECT_EQ(reduct::floatRangeOf(cut), (FloatRange{1, 3}));
}

// The doubles are widened outwards: 21.5 and 22.3 become {21, 23}. Bounds of ±1e12 clamp to the
// 32-bit limits and then keep the top, giving {0, INT32_MAX}.
TEST(FloatRange, BoundsThatAreNotWholeNumbersWiden) {
    EXPECT_EQ(reduct::floatRangeAround(21.0, 22.0), (FloatRange{21, 22}));
    EXPECT_EQ(reduct::floatRangeAround(21.5, 22.3), (FloatRange{21, 23}));
    EXPECT_EQ(reduct::floatRangeAround(-1e12, 1e12), (FloatRange{0, INT32_MAX}));
}

TEST(FloatRange, HeaderIsLowThenHighLittleEndian) {
    // -2 is written as FE FF FF FF and 258 as 02 01 00 00.
    const auto h = reduct::floatRangeHeader({-2, 258});
    const std::array<std::uint8_t, 8> want{0xFE, 0xFF, 0xFF, 0xFF, 0x02, 0x01, 0x00, 0x00};
    EXPECT_EQ(h, want);
}

// Codes the samples behind `range` with method 6 and decodes them.
std::vector<float> throughMethod6(FloatRange range, const std::vector<float>& samples) {
    const auto header = reduct::floatRangeHeader(range);
    std::vector<std::uint8_t> src(header.begin(), header.end());
    const auto body = bytesOf(samples);
    src.insert(src.end(), body.begin(), body.end());
    const reduct::Coded coded = reduct::encode(src, CM_FLOAT_LZW);
    EXPECT_TRUE(coded);
    const reduct::Coded back = reduct::decode(coded.bytes, CM_FLOAT_LZW);
    EXPECT_TRUE(back);
    std::vector<float> out(samples.size());
    // If the decoded length differs from the source length, out stays all zeros, so the caller's
    // comparisons fail.
    if (back.bytes.size() == src.size())
        std::memcpy(out.data(), back.bytes.data() + 8, src.size() - 8);
    return out;
}

TEST(FloatRange, WideDataKeepsItsTopInsteadOfWrapping) {
    const std::vector<float> samples{-2.1e9f, 1.0e9f, 2.0e9f, 2.1e9f};
    // Bounds taken naively (floor of the least, ceil of the most) make a
    // span the method's 32-bit subtraction wraps: nothing comes back near.
    const std::vector<float> naive = throughMethod6({-2100000000, 2100000000}, samples);
    EXPECT_GT(std::fabs(naive[3] - 2.1e9f), 1e8f);

    const std::vector<float> back = throughMethod6(reduct::floatRangeOf(bytesOf(samples)), samples);
    // The loop starts at 1 because samples[0] = -2.1e9 lies below the raised low of 2100000000 -
    // INT32_MAX = -47483647.
    for (std::size_t i = 1; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(back[i], samples[i], 1e3);
    }
}

TEST(FloatRange, OneWholeValueComesBackExactly) {
    // Five equal samples of -7.0 give low == high == -7, a span of zero.
    const std::vector<float> samples(5, -7.0f);
    const std::vector<float> back = throughMethod6(reduct::floatRangeOf(bytesOf(samples)), samples);
    EXPECT_EQ(back, samples);
}

}  // namespace

// The bundled samples: the same bytes on every platform and build (the
// benchmark compares figures across them), and series shaped as a historian
// records them.
#include "samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using reduct::samples::generate;

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001B3ULL;
    }
    return h;
}

template <typename T>
std::vector<T> values(const std::vector<std::uint8_t>& bytes) {
    std::vector<T> v(bytes.size() / sizeof(T));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

TEST(Samples, EveryShapeGivesTheSameBytesOnEveryPlatform) {
    const struct {
        const char* shape;
        std::size_t bytes;
        std::uint64_t hash;
    } pinned[] = {
        {"time", 36000, 0xC5BB7C6AFD84C8C5ULL},
        {"u16", 40000, 0x5127AF91839A6353ULL},
        {"adc12", 40000, 0xF17E2CFB59398CA2ULL},
        {"i32", 40000, 0xC35DDD0AADAE37EEULL},
        {"f32", 40000, 0x1B379519551CA69CULL},
        {"f64", 40000, 0x3ECC23815B10139FULL},
        {"flag", 40000, 0x22C93E7A3CE97626ULL},
        {"f64-noisy", 80000, 0xE60507BEF7FCC225ULL},
        {"f32-noisy", 40000, 0x98EE140A4045BBB2ULL},
        {"u16-short-runs", 20000, 0xEC8EE254E57AD72DULL},
        {"u16-walk", 20000, 0xB1E9A04DA6894A79ULL},
        {"i32-irregular", 40000, 0x448382292A0839E3ULL},
    };
    ASSERT_EQ(std::size(pinned), reduct::samples::SHAPES.size());
    for (const auto& p : pinned) {
        SCOPED_TRACE(p.shape);
        const auto s = generate(p.shape, 0.01);
        EXPECT_EQ(s.bytes.size(), p.bytes);
        EXPECT_EQ(fnv1a(s.bytes), p.hash);
    }
}

TEST(Samples, NoisyAnalogValuesAreRecordedToThreeDecimalsWithNoise) {
    const auto f64 = values<double>(generate("f64-noisy", 0.1).bytes);
    const auto f32 = generate("f32-noisy", 0.1);
    EXPECT_EQ(f32.rangeLow, 0);
    EXPECT_EQ(f32.rangeHigh, 100);
    for (double x : f64) ASSERT_EQ(x, std::round(x * 1000) / 1000) << x;
    for (float x : values<float>(f32.bytes)) {
        ASSERT_EQ(x, static_cast<float>(std::round(double(x) * 1000)) / 1000.0f) << x;
        ASSERT_TRUE(x >= 0.0f && x <= 100.0f) << x;
    }
    // Neighbours differ by the noise: few repeat, and the spread of the
    // differences is about sqrt(2) times the noise (0.25).
    std::size_t repeats = 0;
    double sum = 0;
    for (std::size_t i = 1; i < f64.size(); ++i) {
        repeats += f64[i] == f64[i - 1];
        sum += (f64[i] - f64[i - 1]) * (f64[i] - f64[i - 1]);
    }
    const double spread = std::sqrt(sum / static_cast<double>(f64.size() - 1));
    EXPECT_LT(repeats, f64.size() / 100);
    EXPECT_NEAR(spread, 0.25 * std::sqrt(2.0), 0.02);
}

TEST(Samples, ShortRunWordsAreHeldMostlyOneToThreeSamples) {
    const auto w = values<std::uint16_t>(generate("u16-short-runs", 0.1).bytes);
    std::map<std::size_t, std::size_t> runs;
    std::size_t above = 0;
    for (std::size_t i = 0, j = 0; i < w.size(); i = j) {
        for (j = i + 1; j < w.size() && w[j] == w[i];) ++j;
        ++runs[std::min<std::size_t>(j - i, 4)];
        above += w[i] >= 0x8001;
    }
    std::size_t total = 0;
    for (const auto& [len, n] : runs) total += n;
    EXPECT_GT(runs[1] * 2, total);                             // most runs are single samples
    EXPECT_GT((runs[1] + runs[2] + runs[3]) * 10, total * 9);  // nearly all 1 to 3
    EXPECT_GT(runs[4], 0u);
    // Both sides of the run marker range occur.
    EXPECT_GT(above * 4, total);
    EXPECT_LT(above * 4, total * 3);
}

TEST(Samples, WalksAndCountersChangeEverySampleBySmallIrregularSteps) {
    const auto walk = values<std::uint16_t>(generate("u16-walk", 0.1).bytes);
    std::map<int, std::size_t> steps;
    for (std::size_t i = 1; i < walk.size(); ++i) ++steps[walk[i] - walk[i - 1]];
    EXPECT_EQ(steps.size(), 7u);  // -3..3
    EXPECT_EQ(steps.begin()->first, -3);

    const auto counter = values<std::uint32_t>(generate("i32-irregular", 0.1).bytes);
    std::size_t sameStep = 0, stalls = 0;
    for (std::size_t i = 2; i < counter.size(); ++i) {
        const std::uint32_t d = counter[i] - counter[i - 1];
        sameStep += d == counter[i - 1] - counter[i - 2];
        stalls += d == 0;
        ASSERT_LT(d, 110u);
    }
    EXPECT_LT(sameStep, counter.size() / 5);
    EXPECT_GT(stalls, 0u);
}

}  // namespace

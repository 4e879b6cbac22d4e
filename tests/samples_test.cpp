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

// The 64-bit FNV-1a hash: each byte is XORed into the state, which is then multiplied by the FNV
// prime, so a change to any byte, or to their order, changes the result and fails the pinned
// hashes below.
std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001B3ULL;
    }
    return h;
}

// Reads raw sample bytes as values of T in the machine's byte order. A trailing part shorter than
// sizeof(T) is dropped, and memcpy avoids reading through a misaligned or differently typed
// pointer.
template <typename T>
std::vector<T> values(const std::vector<std::uint8_t>& bytes) {
    std::vector<T> v(bytes.size() / sizeof(T));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

// Pins the size and hash of every shape at scale 0.01, so any change to a generator's output on
// any platform or build fails here, with the shape named in the trace.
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
        {"rec-analog", 40000, 0xC30C6BEBB70D4F4FULL},
        {"rec-small", 40000, 0x808CDFAB39CA6E48ULL},
        {"rec-temp", 40000, 0x436AD699F7AEBF4EULL},
        {"rec-setpoint", 40000, 0x25229FE0CAF13ADDULL},
        {"rec-double", 40000, 0x9FEED4DDF5666954ULL},
        {"rec-f32", 40000, 0x89554A493C5B815BULL},
        {"rec-time", 36000, 0x191B4BC4E1F763F3ULL},
        {"rec-counter", 40000, 0xEE0BDB5ABFD314EEULL},
        {"rec-onoff", 40000, 0xD2A7A1CBE8C79C9CULL},
    };
    // A shape added to SHAPES without a pinned row fails here; the loop alone would pass it.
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
    // A value equals itself rounded to three decimals only if it is already the double nearest a
    // three-decimal number: 12.345 passes and 12.3451 fails.
    for (double x : f64) ASSERT_EQ(x, std::round(x * 1000) / 1000) << x;
    for (float x : values<float>(f32.bytes)) {
        // m stays below 2^24, so float(m) is exact and one float division gives the float nearest
        // m / 1000, as parsing the printed text would.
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
    // 0.25 * sqrt(2) is about 0.354, so the spread must lie between about 0.334 and 0.374.
    EXPECT_NEAR(spread, 0.25 * std::sqrt(2.0), 0.02);
}

TEST(Samples, ShortRunWordsAreHeldMostlyOneToThreeSamples) {
    const auto w = values<std::uint16_t>(generate("u16-short-runs", 0.1).bytes);
    std::map<std::size_t, std::size_t> runs;
    std::size_t above = 0;
    // Steps run by run: j stops at the first sample differing from w[i], and i jumps there. Runs
    // of four or more share bucket 4, and `above` counts runs, not samples, at or over 0x8001; for
    // example, 5, 5, 9 gives one run of 2 and one of 1.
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
    // Both words are promoted to int before subtracting, so a fall keeps its sign instead of
    // wrapping.
    for (std::size_t i = 1; i < walk.size(); ++i) ++steps[walk[i] - walk[i - 1]];
    EXPECT_EQ(steps.size(), 7u);  // -3..3
    EXPECT_EQ(steps.begin()->first, -3);

    const auto counter = values<std::uint32_t>(generate("i32-irregular", 0.1).bytes);
    std::size_t sameStep = 0, stalls = 0;
    for (std::size_t i = 2; i < counter.size(); ++i) {
        // The difference is unsigned, so a fall would wrap to a huge value and fail the bound of
        // 110; the assertion therefore also shows the counter never goes back.
        const std::uint32_t d = counter[i] - counter[i - 1];
        sameStep += d == counter[i - 1] - counter[i - 2];
        stalls += d == 0;
        ASSERT_LT(d, 110u);
    }
    EXPECT_LT(sameStep, counter.size() / 5);
    EXPECT_GT(stalls, 0u);
}

// The recorded-export shapes hold what an importer makes of printed text:
// each value is the nearest double (float) to a decimal with the shape's
// places, and with no fewer, so a decimal-finding codec meets both the
// places it must find and values that need all of them.
TEST(Samples, RecordedDecimalsAreTheNearestFloatsToTheirPrintedText) {
    // SIZE_MAX leaves the number of different values unbounded; only the temperature and setpoint
    // shapes are held to few values.
    const struct {
        const char* shape;
        int places;
        double low, high;
        std::size_t mostDistinct;  // at most this many different values
    } cases[] = {
        {"rec-analog", 4, 0, 250, SIZE_MAX}, {"rec-small", 6, 0, 0.1, SIZE_MAX},
        {"rec-temp", 1, 15, 35, 201},        {"rec-setpoint", 2, 45, 100, 6},
        {"rec-f32", 2, 20, 90, SIZE_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        const auto s = generate(c.shape, 0.1);
        std::vector<double> v;
        if (s.kind == reduct::SampleKind::Float32)
            for (float x : values<float>(s.bytes)) v.push_back(x);
        else
            v = values<double>(s.bytes);
        ASSERT_GT(v.size(), 1000u);
        const double unit = std::pow(10.0, c.places);
        std::size_t needAll = 0;
        std::map<double, int> distinct;
        for (double x : v) {
            // m counts units of the last place: with 4 places, 12.3456 gives m = 123456, and
            // parsed, 123456 / 10000, must be that very double.
            const double m = std::round(x * unit);
            // The nearest to m / 10^places: what parsing the printed text gives.
            const double parsed =
                s.kind == reduct::SampleKind::Float32
                    ? static_cast<double>(static_cast<float>(m) / static_cast<float>(unit))
                    : m / unit;
            ASSERT_EQ(x, parsed) << x;
            ASSERT_TRUE(x >= c.low && x <= c.high) << x;
            // A value needs its last place when m is not a multiple of 10; 123450 could be printed
            // with one place fewer. Over 5% must need it, so a codec cannot settle on too few
            // places.
            needAll += std::fmod(m, 10.0) != 0;
            ++distinct[x];
        }
        EXPECT_GT(needAll, v.size() / 20) << "values that need the last place";
        EXPECT_LE(distinct.size(), c.mostDistinct);
    }
    // A computed series has no such places: almost no value is a decimal
    // with 6 places or fewer.
    std::size_t decimal = 0;
    const auto d = values<double>(generate("rec-double", 0.1).bytes);
    // Counts values unchanged by rounding to six places; fewer than 1% may be.
    for (double x : d) decimal += std::round(x * 1e6) / 1e6 == x;
    EXPECT_LT(decimal, d.size() / 100);
}

TEST(Samples, RecordedStampsCountersAndStatesKeepTheirIrregularities) {
    const auto t = generate("rec-time", 0.1).bytes;
    ASSERT_EQ(t.size() % 6, 0u);
    std::size_t repeats = 0, gaps = 0, longGaps = 0, withMs = 0;
    std::uint64_t before = 0;
    // Each stamp is 6 bytes: a 32-bit second count, then a 16-bit millisecond part.
    for (std::size_t i = 0; i < t.size(); i += 6) {
        std::uint32_t sec;
        std::uint16_t ms;
        std::memcpy(&sec, t.data() + i, 4);
        std::memcpy(&ms, t.data() + i + 4, 2);
        // The seconds are widened to 64 bits before multiplying, since seconds times 1000 exceeds
        // 32 bits once seconds pass about 4.29 million.
        const std::uint64_t at = sec * 1000ULL + ms;
        if (i > 0) {
            ASSERT_GE(at, before) << "stamps never go back";
            const std::uint64_t step = at - before;
            repeats += step == 0;
            gaps += step > 1000;
            longGaps += step >= 60000;
        }
        withMs += ms != 0;
        before = at;
    }
    EXPECT_GT(repeats, 0u);
    // Every long gap is also a gap, so gaps > longGaps shows that gaps between 1 s and 60 s occur
    // besides the long ones.
    EXPECT_GT(gaps, longGaps);
    EXPECT_GT(longGaps, 0u);
    EXPECT_GT(withMs, 0u);

    // At full scale 1, a drop counts as a reset and must restart at 2 or below; any other step
    // rises by at most 4.
    const auto c = values<std::int32_t>(generate("rec-counter", 1).bytes);
    std::size_t resets = 0, stalls = 0;
    for (std::size_t i = 1; i < c.size(); ++i) {
        if (c[i] < c[i - 1]) {
            ++resets;
            EXPECT_LE(c[i], 2) << "a reset starts again from zero";
        } else {
            EXPECT_LE(c[i] - c[i - 1], 4);
        }
        stalls += c[i] == c[i - 1];
    }
    EXPECT_GT(resets, 0u);
    EXPECT_GT(stalls, 0u);

    const auto w = values<std::uint16_t>(generate("rec-onoff", 0.1).bytes);
    std::size_t switches = 0, shortRuns = 0;
    for (std::size_t i = 0, j = 0; i < w.size(); i = j) {
        ASSERT_LE(w[i], 1) << "on or off only";
        for (j = i + 1; j < w.size() && w[j] == w[i];) ++j;
        ++switches;
        // Counts only runs under six samples that end before the series does, since the last run
        // may be cut by the end rather than by a switch.
        shortRuns += j - i < 6 && j < w.size();
    }
    EXPECT_GT(switches, 20u);
    EXPECT_GT(shortRuns, 0u) << "a chattering contact";
}

}  // namespace

#include "samples.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <reduct/float_range.hpp>
#include <stdexcept>

namespace reduct::samples {
namespace {

// SplitMix64: tiny, fast and the same everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n).
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>((next() >> 32) % n); }
    // Uniform in [-k, k].
    std::int32_t around(std::int32_t k) {
        return static_cast<std::int32_t>(below(static_cast<std::uint32_t>(2 * k + 1))) - k;
    }

private:
    std::uint64_t state_;
};

template <typename T>
void append(std::vector<std::uint8_t>& out, T v) {
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.insert(out.end(), b, b + sizeof(T));
}

std::size_t scaled(std::size_t n, double scale) {
    const auto s = static_cast<std::size_t>(static_cast<double>(n) * scale);
    return std::max<std::size_t>(s, 2);
}

// A slowly wandering level with sensor noise, flat plateaus where the
// process holds still, and occasional steps, kept inside [lo, hi].
std::vector<std::int32_t> adcSeries(Random& rng, std::size_t n, std::int32_t lo, std::int32_t hi,
                                    std::int32_t noise, std::int32_t step) {
    std::vector<std::int32_t> v(n);
    std::int32_t level = lo + (hi - lo) / 5;
    std::int32_t trend = 0;
    std::size_t plateau = 0;
    std::int32_t held = level;
    for (std::size_t i = 0; i < n; ++i) {
        if (plateau > 0) {
            --plateau;
            v[i] = held;
            continue;
        }
        if (rng.below(2000) == 0) {
            plateau = 50 + rng.below(400);
            held = level;
        }
        if (rng.below(5000) == 0) level += rng.around(step);
        if (rng.below(64) == 0) trend = rng.around(2);
        level = std::clamp(level + trend, lo + noise, hi - noise);
        v[i] = std::clamp(level + rng.around(noise), lo, hi);
    }
    return v;
}

void timeSeries(Random&, double scale, std::vector<std::uint8_t>& out) {
    // One record a second, starting 2026-12-11 00:00:00 UTC.
    const std::size_t n = scaled(600'000, scale);
    out.reserve(n * 6);
    for (std::size_t i = 0; i < n; ++i) {
        append<std::uint32_t>(out, static_cast<std::uint32_t>(1'796'947'200u + i));
        append<std::uint16_t>(out, 0);
    }
}

void wordSeries(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    const std::size_t n = scaled(2'000'000, scale);
    for (std::int32_t v : adcSeries(rng, n, 0, 65535, 6, 8000))
        append<std::uint16_t>(out, static_cast<std::uint16_t>(v));
}

void adc12Series(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    const std::size_t n = scaled(2'000'000, scale);
    for (std::int32_t v : adcSeries(rng, n, 0, 4095, 3, 600))
        append<std::uint16_t>(out, static_cast<std::uint16_t>(v));
}

void counterSeries(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    // Energy and event counters: steady increments, stalls, bursts, and a
    // wrap through 2^32.
    const std::size_t n = scaled(1'000'000, scale);
    std::uint32_t c = 0xFF00'0000u;
    std::uint32_t rate = 3;
    for (std::size_t i = 0; i < n; ++i) {
        if (rng.below(3000) == 0) rate = rng.below(8);
        std::uint32_t inc = rate;
        if (rng.below(10) == 0) inc += rng.below(3);
        c += inc;
        append<std::uint32_t>(out, c);
    }
}

void floatSeries(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    // Temperatures in hundredths of a degree, drifting inside the range.
    const std::size_t n = scaled(1'000'000, scale);
    const std::int32_t lo = FLOAT_RANGE_LOW * 100, hi = FLOAT_RANGE_HIGH * 100;
    for (std::int32_t v : adcSeries(rng, n, lo, hi, 2, 500))
        append<float>(out, static_cast<float>(v) / 100.0f);
}

void doubleSeries(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    // Pressures in bar on a 0.001 grid.
    const std::size_t n = scaled(500'000, scale);
    for (std::int32_t v : adcSeries(rng, n, 0, 250'000, 3, 5000))
        append<double>(out, static_cast<double>(v) / 1000.0);
}

void flagSeries(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    const std::size_t n = scaled(4'000'000, scale);
    out.assign(n, 0);
    std::size_t i = 0;
    while (i < n) {
        i += 200 + rng.below(4000);
        const std::size_t burst = 1 + rng.below(300);
        for (std::size_t j = i; j < std::min(n, i + burst); ++j)
            out[j] = rng.below(4) == 0 ? 0 : static_cast<std::uint8_t>(1 + rng.below(255));
        i += burst;
    }
}

// An analog process value as a transmitter reports it, in thousandths of
// the unit (3 decimals), inside [lo, hi]: a slow drift that turns now and
// then, plus measurement noise with a standard deviation of about `noise`
// thousandths. The noise is the sum of four uniform draws, which is close to
// Gaussian; the sum is rounded to the nearest thousandth as the instrument
// records it. All in integers, kept in millionths until the rounding.
std::vector<std::int32_t> analogSeries(Random& rng, std::size_t n, std::int32_t lo, std::int32_t hi,
                                       std::int32_t noise) {
    constexpr std::int64_t MICRO = 1000;  // millionths per thousandth
    // A uniform draw in [-k, k] has a variance of about k^2 / 3, four of
    // them 4k^2 / 3: k = 0.866 * noise gives the wanted deviation.
    const std::int32_t k = noise * 866;
    const std::int64_t low = (lo + 4 * noise) * MICRO, high = (hi - 4 * noise) * MICRO;
    std::int64_t level = low + (high - low) / 3;
    std::int64_t drift = 0;  // millionths per sample
    std::vector<std::int32_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (rng.below(3000) == 0) drift = rng.around(150);
        level += drift;
        if (level < low || level > high) {
            drift = -drift;
            level = std::clamp(level, low, high);
        }
        std::int64_t x = level;
        for (int j = 0; j < 4; ++j) x += rng.around(k);
        // x is positive (lo >= 0), so adding a half and dividing rounds to
        // the nearest thousandth.
        const std::int64_t thousandths = (x + MICRO / 2) / MICRO;
        v[i] = static_cast<std::int32_t>(std::clamp<std::int64_t>(thousandths, lo, hi));
    }
    return v;
}

void noisyDoubleSeries(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    // A flow of 0..250 m3/h with a noise of 0.25 (0.1 % of the span). The
    // integer thousandths m become m / 1000.0, the double nearest to
    // m / 1000: the value a recorder stores after rounding to 3 decimals,
    // round(x * 1000) / 1000.
    const std::size_t n = scaled(1'000'000, scale);
    out.reserve(n * 8);
    for (std::int32_t m : analogSeries(rng, n, 0, 250'000, 250))
        append<double>(out, static_cast<double>(m) / 1000.0);
}

void noisyFloatSeries(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    // A level in percent inside the shape's range 0..100, with a noise of
    // 0.03; m / 1000.0f is the float nearest to m / 1000 (m < 2^24 is exact).
    const std::size_t n = scaled(1'000'000, scale);
    out.reserve(n * 4);
    const Shape& shape = *shapeByName("f32-noisy");
    for (std::int32_t m : analogSeries(rng, n, shape.rangeLow * 1000, shape.rangeHigh * 1000, 30))
        append<float>(out, static_cast<float>(m) / 1000.0f);
}

void shortRunSeries(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    // A 16-bit transmitter word sampled about twice as fast as it changes:
    // each value is held for 1 sample 60 % of the time, 2 or 3 samples most
    // of the rest, and now and then longer. The level wanders over the
    // middle of the range, so values on both sides of 0x8000 occur.
    const std::size_t n = scaled(1'000'000, scale);
    out.reserve(n * 2);
    std::int32_t level = 0x8000, trend = 0, prev = -1;
    std::size_t i = 0;
    while (i < n) {
        const std::uint32_t pick = rng.below(100);
        const std::size_t run = pick < 60 ? 1 : pick < 85 ? 2 : pick < 95 ? 3 : 4 + rng.below(12);
        // The trend turns now and then, leaning back towards the middle.
        if (rng.below(200) == 0) trend = rng.around(3) + (level < 0x8000 ? 1 : -1);
        level += trend;
        if (level < 0x8000 - 8000 || level > 0x8000 + 8000) {
            trend = -trend;
            level = std::clamp(level, 0x8000 - 8000, 0x8000 + 8000);
        }
        std::int32_t v = level + rng.around(4);
        if (v == prev) ++v;  // a new value starts a new run
        prev = v;
        for (std::size_t j = 0; j < run && i < n; ++j, ++i)
            append<std::uint16_t>(out, static_cast<std::uint16_t>(v));
    }
}

void walkSeries(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    // Steps of -3..3 every sample, turned back at the ends of the range.
    const std::size_t n = scaled(1'000'000, scale);
    out.reserve(n * 2);
    std::int32_t v = 30000;
    for (std::size_t i = 0; i < n; ++i) {
        v += rng.around(3);
        if (v < 0) v = -v;
        if (v > 65535) v = 2 * 65535 - v;
        append<std::uint16_t>(out, static_cast<std::uint16_t>(v));
    }
}

void irregularCounterSeries(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    // Pulse counters read every second: increments of 0..9 around a mean of
    // 4 that seldom repeat twice in a row, now and then a stalled reading or
    // a burst.
    const std::size_t n = scaled(1'000'000, scale);
    out.reserve(n * 4);
    std::uint32_t c = 123'456'789u;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t inc = rng.below(4) + rng.below(4) + rng.below(4);
        const std::uint32_t event = rng.below(1000);
        if (event < 5)
            inc = 0;
        else if (event < 8)
            inc += 10 + rng.below(90);
        c += inc;
        append<std::uint32_t>(out, c);
    }
}

// ---- recorded exports ------------------------------------------------------------------------
// Each value is the double (or float) nearest to its printed decimal text:
// an integer count of the last place divided by a power of ten, which IEEE
// division rounds exactly as a text parser does.

void recAnalogSeries(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    // A flow of 0..250 with 4 places and a noise of 0.08.
    const std::size_t n = scaled(500'000, scale);
    out.reserve(n * 8);
    for (std::int32_t m : analogSeries(rng, n, 0, 2'500'000, 800))
        append<double>(out, static_cast<double>(m) / 10000.0);
}

void recSmallSeries(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    // A concentration of 0..0.1 with 6 places; it wanders near 0.03.
    const std::size_t n = scaled(500'000, scale);
    out.reserve(n * 8);
    for (std::int32_t m : analogSeries(rng, n, 0, 100'000, 60))
        append<double>(out, static_cast<double>(m) / 1000000.0);
}

void recTempSeries(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    // A room or tank temperature in tenths of a degree: it moves a tenth now
    // and then, so most readings repeat the one before.
    const std::size_t n = scaled(500'000, scale);
    out.reserve(n * 8);
    std::int32_t t = 215;
    std::int32_t trend = 1;
    for (std::size_t i = 0; i < n; ++i) {
        if (rng.below(5000) == 0) trend = -trend;
        const std::uint32_t e = rng.below(100);
        if (e < 4)
            t += trend;
        else if (e < 6)
            t -= trend;
        t = std::clamp(t, 150, 350);
        append<double>(out, static_cast<double>(t) / 10.0);
    }
}

void recSetpointSeries(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    // An operator's setpoint: one of a few values, changed every few minutes
    // to hours of one-second samples.
    static constexpr std::int32_t SETPOINTS[] = {4550, 5025, 6275, 7000, 8512, 9999};
    const std::size_t n = scaled(500'000, scale);
    out.reserve(n * 8);
    std::size_t i = 0;
    while (i < n) {
        const std::int32_t v = SETPOINTS[rng.below(std::size(SETPOINTS))];
        const std::size_t hold = 60 + rng.below(7200);
        for (std::size_t j = 0; j < hold && i < n; ++j, ++i)
            append<double>(out, static_cast<double>(v) / 100.0);
    }
}

void recDoubleSeries(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    // A filtered or computed value kept at full precision: a wandering
    // level in 2^-20 steps divided by 3, so every mantissa bit is in use and
    // no power of ten makes the values whole.
    const std::size_t n = scaled(500'000, scale);
    out.reserve(n * 8);
    std::int64_t level = 40LL << 20, drift = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (rng.below(500) == 0) drift = rng.around(2000);
        level += drift + rng.around(30000);
        level = std::clamp<std::int64_t>(level, 0, 200LL << 20);
        append<double>(out, static_cast<double>(level) / 1048576.0 / 3.0);
    }
}

void recF32Series(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    // A temperature of 20..90 with 2 places and a noise of 0.05, stored as
    // the float nearest to each printed value.
    const std::size_t n = scaled(1'000'000, scale);
    out.reserve(n * 4);
    for (std::int32_t m : analogSeries(rng, n, 2000, 9000, 5))
        append<float>(out, static_cast<float>(m) / 100.0f);
}

void recTimeSeries(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    // A recorder writing once a second from 2026-03-01 00:00:00 UTC: now and
    // then it misses a few seconds, seldom minutes or hours (a restart); a
    // record is sometimes written late in its second (the milliseconds set)
    // and sometimes twice with the same stamp. Stamps never go back.
    const std::size_t n = scaled(600'000, scale);
    out.reserve(n * 6);
    std::uint32_t t = 1'772'323'200u;
    std::uint16_t ms = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t e = rng.below(10000);
        if (e < 20)
            t += 2 + rng.below(9), ms = 0;
        else if (e < 22)
            t += 60 + rng.below(3600), ms = 0;
        else if (e < 40)
            t += 1, ms = static_cast<std::uint16_t>(1 + rng.below(999));
        else if (e >= 70 || i == 0)
            t += 1, ms = 0;
        // else the stamp before, again
        append<std::uint32_t>(out, t);
        append<std::uint16_t>(out, ms);
    }
}

void recCounterSeries(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    // An energy totaliser in whole kWh read every second: it rises by 0, 1
    // or 2 with the load, stalls when the plant stops, and is reset to zero
    // at a meter change.
    const std::size_t n = scaled(1'000'000, scale);
    out.reserve(n * 4);
    std::int32_t c = 48'213'907;
    std::uint32_t load = 2;
    for (std::size_t i = 0; i < n; ++i) {
        if (rng.below(20000) == 0) load = rng.below(4);
        if (rng.below(400000) == 0) c = 0;
        c += static_cast<std::int32_t>(rng.below(load + 1));
        append<std::int32_t>(out, c);
    }
}

void recOnOffSeries(Random& rng, double scale, std::vector<std::uint8_t>& out) {
    // A pump's running state: on or off for minutes to hours, and around a
    // switch now and then a contact that chatters for a few samples.
    const std::size_t n = scaled(2'000'000, scale);
    out.reserve(n * 2);
    std::uint16_t state = 0;
    std::size_t i = 0;
    while (i < n) {
        const std::size_t hold = 30 + rng.below(5000);
        for (std::size_t j = 0; j < hold && i < n; ++j, ++i) append<std::uint16_t>(out, state);
        state = static_cast<std::uint16_t>(1 - state);
        if (rng.below(4) == 0)
            for (std::uint32_t k = rng.below(6); k > 0 && i < n; --k, ++i)
                append<std::uint16_t>(out, static_cast<std::uint16_t>(rng.below(2)));
    }
}

// The series of each shape, in the order of SHAPES. A shape's place in that
// order also seeds its series, so the order is part of the bundled data.
using Generator = void (*)(Random&, double, std::vector<std::uint8_t>&);
constexpr Generator GENERATORS[] = {timeSeries,        wordSeries,        adc12Series,
                                    counterSeries,     floatSeries,       doubleSeries,
                                    flagSeries,        noisyDoubleSeries, noisyFloatSeries,
                                    shortRunSeries,    walkSeries,        irregularCounterSeries,
                                    recAnalogSeries,   recSmallSeries,    recTempSeries,
                                    recSetpointSeries, recDoubleSeries,   recF32Series,
                                    recTimeSeries,     recCounterSeries,  recOnOffSeries};
static_assert(std::size(GENERATORS) == SHAPES.size());

}  // namespace

Sample generate(std::string_view shape, double scale, std::uint64_t seed) {
    const Shape* s = shapeByName(shape);
    if (s == nullptr) throw std::invalid_argument("no sample shape named " + std::string(shape));
    const auto place = static_cast<std::uint64_t>(s - SHAPES.data());
    Random rng(seed ^ (place * 0x100000001B3ULL));
    Sample sample{std::string(s->name), std::string(s->name), s->kind, {},
                  s->rangeLow,          s->rangeHigh};
    GENERATORS[place](rng, scale, sample.bytes);
    return sample;
}

std::vector<Sample> generateAll(double scale) {
    std::vector<Sample> all;
    for (const Shape& s : SHAPES) all.push_back(generate(s.name, scale));
    return all;
}

std::vector<std::uint8_t> methodSource(const Sample& sample, int method) {
    if (method != CM_FLOAT_LZW || sample.kind != SampleKind::Float32) return sample.bytes;
    const auto header = floatRangeHeader({sample.rangeLow, sample.rangeHigh});
    std::vector<std::uint8_t> src(header.begin(), header.end());
    src.insert(src.end(), sample.bytes.begin(), sample.bytes.end());
    return src;
}

}  // namespace reduct::samples

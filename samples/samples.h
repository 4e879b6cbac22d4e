// Deterministic historian-like sample series, one per shape. The same seed
// gives the same bytes on every platform: only integer arithmetic and
// exactly rounded float operations are used, no library math functions.
#ifndef REDUCT_SAMPLES_H
#define REDUCT_SAMPLES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <reduct/methods.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace reduct::samples {

inline constexpr std::int32_t FLOAT_RANGE_LOW = -50;
inline constexpr std::int32_t FLOAT_RANGE_HIGH = 150;

// A kind of series the generator makes: its name (as command lines and
// tables spell it), the kind of sample it holds, and for float series the
// range a quantising method (6) states ahead of them.
struct Shape {
    std::string_view name;
    SampleKind kind;
    std::int32_t rangeLow = FLOAT_RANGE_LOW;
    std::int32_t rangeHigh = FLOAT_RANGE_HIGH;
};

// The bundled shapes: one tidy series for every sample kind, under the
// kind's own name, and 12-bit ADC readings in 16-bit words; then noisy
// series as a historian records them from field instruments every day,
// where runs are short and dictionaries find few long strings.
inline constexpr std::array<Shape, 21> SHAPES{{
    {"time", SampleKind::Time},     // regular 1 s timestamps
    {"u16", SampleKind::Word16},    // 16-bit ADC words: random walk with noise, plateaus, steps
    {"adc12", SampleKind::Word16},  // 12-bit ADC readings (0..4095)
    {"i32", SampleKind::Int32},     // 32-bit counters
    {"f32", SampleKind::Float32},   // temperatures drifting inside the float range below
    {"f64", SampleKind::Float64},   // process values on a fine grid
    {"flag", SampleKind::Flag},     // flag bytes: mostly zero with bursts
    // An analog value with measurement noise, recorded to 3 decimals.
    {"f64-noisy", SampleKind::Float64},
    {"f32-noisy", SampleKind::Float32, 0, 100},  // the same kind of series, inside 0..100
    {"u16-short-runs", SampleKind::Word16},      // 16-bit words held mostly 1 to 3 samples
    {"u16-walk", SampleKind::Word16},            // 16-bit random walk, a new value every sample
    {"i32-irregular", SampleKind::Int32},        // 32-bit counters with irregular small increments
    // Series as a recorder exports them to CSV and an importer reads them
    // back: decimals printed with a fixed number of places, stamps with gaps.
    {"rec-analog", SampleKind::Float64},    // a flow with noise, 4 places (79.3366)
    {"rec-small", SampleKind::Float64},     // a concentration near 0.03, 6 places (0.026587)
    {"rec-temp", SampleKind::Float64},      // a slow temperature, 1 place, held for stretches
    {"rec-setpoint", SampleKind::Float64},  // a handful of setpoints with 2 places
    {"rec-double", SampleKind::Float64},    // a computed value: true doubles, no decimals
    {"rec-f32", SampleKind::Float32},       // a temperature with 2 places stored as f32
    {"rec-time", SampleKind::Time},         // 1 s stamps with gaps and repeated seconds
    {"rec-counter", SampleKind::Int32},     // a totaliser with stalls and resets to zero
    {"rec-onoff", SampleKind::Word16},      // a pump's on/off state, 0 or 1, with chatter
}};

constexpr const Shape* shapeByName(std::string_view name) noexcept {
    for (const Shape& s : SHAPES)
        if (s.name == name) return &s;
    return nullptr;
}

struct Sample {
    std::string name;   // the shape, or the file the samples came from
    std::string shape;  // the shape's name, or the name of the samples' kind
    SampleKind kind;
    std::vector<std::uint8_t> bytes;
    // The range a quantising method (6) states ahead of float samples (the
    // shape's range for bundled series).
    std::int32_t rangeLow = FLOAT_RANGE_LOW;
    std::int32_t rangeHigh = FLOAT_RANGE_HIGH;
};

// A series of the shape named `shape` (one of SHAPES; any other name throws
// std::invalid_argument). `scale` multiplies the default size (about 4 MB
// per tidy series, about a million samples per noisy one); tests use small
// scales.
Sample generate(std::string_view shape, double scale = 1.0,
                std::uint64_t seed = 0x5EED'2026'1211ULL);
std::vector<Sample> generateAll(double scale = 1.0);

// The source a method takes for a sample: a method with a header (6) wants
// the sample's float range (two signed 32-bit bounds) ahead of the samples;
// every other method takes the samples as they are.
std::vector<std::uint8_t> methodSource(const Sample& sample, int method);

}  // namespace reduct::samples

#endif  // REDUCT_SAMPLES_H

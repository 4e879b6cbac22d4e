// Method 6 (CM_FLOAT_LZW) takes its range ahead of the floats:
//
//   | offset | size | field                                   |
//   |--------|------|-----------------------------------------|
//   | 0      | 4    | low, signed 32-bit little-endian        |
//   | 4      | 4    | high, signed 32-bit little-endian       |
//   | 8      | 4n   | the samples, IEEE single little-endian  |
//
// The method quantises by the span high - low, a 32-bit subtraction: a span
// above 2^31 - 1 wraps and the samples come back scrambled. So a range taken
// from data (or from bounds that are not whole numbers) keeps the span within
// that, giving up the bottom of the range and keeping the top; and a
// range of one whole number (low == high) is kept as it is, since the method
// gives that value back for every sample. Every caller (frame chunks, the
// tool, Python) takes its range and header from here.
#ifndef REDUCT_FLOAT_RANGE_HPP
#define REDUCT_FLOAT_RANGE_HPP

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

namespace reduct {

struct FloatRange {
    std::int32_t low = 0;
    std::int32_t high = 1;

    friend constexpr bool operator==(const FloatRange&, const FloatRange&) = default;
};

inline constexpr std::size_t FLOAT_RANGE_HEADER_BYTES = 8;

// The whole numbers around [lo, hi] (lo <= hi, both finite), clamped to the
// 32-bit integers, with a span that cannot wrap.
inline FloatRange floatRangeAround(double lo, double hi) noexcept {
    constexpr double MIN = std::numeric_limits<std::int32_t>::min();
    constexpr double MAX = std::numeric_limits<std::int32_t>::max();
    const auto high = static_cast<std::int64_t>(std::clamp(std::ceil(hi), MIN, MAX));
    auto low = static_cast<std::int64_t>(std::clamp(std::floor(lo), MIN, MAX));
    low = std::clamp(low, high - static_cast<std::int64_t>(MAX), high);
    return {static_cast<std::int32_t>(low), static_cast<std::int32_t>(high)};
}

// The range around the finite samples of `records` (IEEE single,
// little-endian; a trailing part of a record is not read); 0..1 when none is
// finite.
inline FloatRange floatRangeOf(std::span<const std::uint8_t> records) noexcept {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t i = 0; i + 4 <= records.size(); i += 4) {
        const std::uint32_t bits = static_cast<std::uint32_t>(records[i]) |
                                   static_cast<std::uint32_t>(records[i + 1]) << 8 |
                                   static_cast<std::uint32_t>(records[i + 2]) << 16 |
                                   static_cast<std::uint32_t>(records[i + 3]) << 24;
        float v;
        std::memcpy(&v, &bits, 4);
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, static_cast<double>(v));
        hi = std::max(hi, static_cast<double>(v));
    }
    if (lo > hi) return {};
    return floatRangeAround(lo, hi);
}

// The 8 bytes method 6 takes ahead of its samples.
constexpr std::array<std::uint8_t, FLOAT_RANGE_HEADER_BYTES> floatRangeHeader(
    FloatRange range) noexcept {
    const auto low = static_cast<std::uint32_t>(range.low);
    const auto high = static_cast<std::uint32_t>(range.high);
    return {static_cast<std::uint8_t>(low),        static_cast<std::uint8_t>(low >> 8),
            static_cast<std::uint8_t>(low >> 16),  static_cast<std::uint8_t>(low >> 24),
            static_cast<std::uint8_t>(high),       static_cast<std::uint8_t>(high >> 8),
            static_cast<std::uint8_t>(high >> 16), static_cast<std::uint8_t>(high >> 24)};
}

}  // namespace reduct

#endif  // REDUCT_FLOAT_RANGE_HPP

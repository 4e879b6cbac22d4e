// Tolerance codec (lossy, asked for by name or by a tolerance): floats (f32,
// f64) rounded to a grid of step 2T, so that every value comes back within T
// of its source. The encoder decodes each value as the decoder will and
// checks the distance exactly; a value the grid cannot hold within T (NaN,
// infinities, magnitudes past 2^51 steps, a distance lost to rounding) is
// kept as it is.
//
// Payload (n values of b bytes, 4 or 8):
//   | offset | size | field                                                 |
//   |--------|------|-------------------------------------------------------|
//   | 0      | 8    | T, an IEEE double, finite and above 0                 |
//   | 8      | var  | patches: count k (varint), then k times: position as  |
//   |        |      | a varint gap from the one before, the value's b bytes |
//   | +      | ...  | integer pipeline of the n grid numbers q; a patched   |
//   |        |      | value's q repeats the one before it (0 at the start)  |
// A value decodes as (double)q * (T + T), rounded to float for f32.
#include <reduct/frame.h>

#include <bit>
#include <cmath>
#include <type_traits>
#include <utility>

#include "integer_blocks.h"

namespace reduct::frame::numeric {
namespace {

constexpr double ROUNDER = 6755399441055744.0;  // 1.5 * 2^52: rounds below 2^51
constexpr double LIMIT = 2251799813685248.0;    // 2^51

template <typename F>
using BitsOf = std::conditional_t<sizeof(F) == 8, std::uint64_t, std::uint32_t>;

template <typename F>
F gridValue(std::int64_t q, double step) noexcept {
    return static_cast<F>(static_cast<double>(q) * step);
}

// Whether |a - b| <= t, exactly: the rounded difference is below t, or
// equal to it with nothing lost in the rounding.
bool within(double a, double b, double t) noexcept {
    if (a < b) std::swap(a, b);
    const double s = a - b;
    if (s < t) return true;
    if (s > t) return false;
    // Two-sum: s plus err is a - b exactly.
    const double bv = s - a, av = s - bv;
    const double err = (a - av) + (-b - bv);
    return err <= 0;
}

bool validTolerance(double t) noexcept { return std::isfinite(t) && t > 0 && std::isfinite(t + t); }

template <typename F>
std::int32_t encodeAs(std::span<const std::uint8_t> records, double tolerance, Bytes& out) {
    const std::size_t n = records.size() / sizeof(F);
    const double step = tolerance + tolerance;
    putBits(out, std::bit_cast<std::uint64_t>(tolerance), 8);
    std::vector<std::uint64_t> grid(n);
    Patches patches;
    std::int64_t previous = 0;
    for (std::size_t i = 0; i < n; ++i) {
        F v;
        std::memcpy(&v, records.data() + i * sizeof(F), sizeof(F));
        const double x = static_cast<double>(v);
        const double scaled = x / step;
        std::int64_t q = previous;
        bool kept = false;
        if (std::fabs(scaled) < LIMIT) {
            q = static_cast<std::int64_t>((scaled + ROUNDER) - ROUNDER);
            kept = within(static_cast<double>(gridValue<F>(q, step)), x, tolerance);
        }
        if (!kept) {
            patches.positions.push_back(static_cast<std::uint32_t>(i));
            patches.bits.push_back(std::bit_cast<BitsOf<F>>(v));
            q = previous;
        }
        grid[i] = static_cast<std::uint64_t>(q);
        previous = q;
    }
    writePatches(patches, sizeof(F), out);
    encodeIntegers(grid, out);
    return CODEC_OK;
}

template <typename F>
std::int32_t decodeAs(std::span<const std::uint8_t> payload, std::span<std::uint8_t> records) {
    const std::size_t n = records.size() / sizeof(F);
    std::size_t pos = 0;
    std::uint64_t raw;
    if (records.size() % sizeof(F) != 0 || !getBits(payload, pos, 8, raw)) return FRAME_DAMAGED;
    const double tolerance = std::bit_cast<double>(raw);
    if (!validTolerance(tolerance)) return FRAME_DAMAGED;
    const double step = tolerance + tolerance;
    Patches patches;
    if (!readPatches(payload, pos, sizeof(F), n, patches)) return FRAME_DAMAGED;
    // Values written straight into the records a block at a time.
    F block[BLOCK_VALUES];
    const auto sink = [&](const std::uint64_t* grid, std::size_t at, std::size_t c) {
        for (std::size_t i = 0; i < c; ++i)
            block[i] = gridValue<F>(static_cast<std::int64_t>(grid[i]), step);
        std::memcpy(records.data() + at * sizeof(F), block, c * sizeof(F));
        return true;
    };
    if (!decodeIntegerBlocks(payload, pos, n, sink) || pos != payload.size()) return FRAME_DAMAGED;
    for (std::size_t k = 0; k < patches.positions.size(); ++k) {
        const F v = std::bit_cast<F>(static_cast<BitsOf<F>>(patches.bits[k]));
        std::memcpy(records.data() + std::size_t{patches.positions[k]} * sizeof(F), &v, sizeof(F));
    }
    return CODEC_OK;
}

}  // namespace

std::int32_t encodeTolerance(std::int32_t kind, std::span<const std::uint8_t> records,
                             double tolerance, Bytes& out) {
    if (!validTolerance(tolerance)) return CODEC_BAD_VALUE;
    if (kind == FRAME_KIND_FLOAT64) return encodeAs<double>(records, tolerance, out);
    if (kind == FRAME_KIND_FLOAT32) return encodeAs<float>(records, tolerance, out);
    return CODEC_BAD_METHOD;
}

std::int32_t decodeTolerance(std::int32_t kind, std::span<const std::uint8_t> payload,
                             std::span<std::uint8_t> records) {
    if (kind == FRAME_KIND_FLOAT64) return decodeAs<double>(payload, records);
    if (kind == FRAME_KIND_FLOAT32) return decodeAs<float>(payload, records);
    return FRAME_DAMAGED;
}

bool toleranceOf(std::span<const std::uint8_t> payload, double& tolerance) noexcept {
    std::size_t pos = 0;
    std::uint64_t raw;
    if (!getBits(payload, pos, 8, raw)) return false;
    tolerance = std::bit_cast<double>(raw);
    return validTolerance(tolerance);
}

}  // namespace reduct::frame::numeric

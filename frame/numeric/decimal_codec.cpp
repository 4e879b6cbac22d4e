// Decimal codec: floats (f32, f64) that were printed with a few decimal
// places are integers over a power of ten. Each block of 1024 values takes
// the exponent e under which most of it comes back exactly as
// (double)n / 10^e (rounded to float for f32): one correctly rounded IEEE
// division, the same in every build, and the one that reading the printed
// text gives. The integers go through the integer pipeline; every value that
// does not come back bit for bit (NaN with any payload, infinities, -0.0,
// subnormals, values with more digits) is patched in whole.
//
// Series where most values are no decimal are split instead: the top bits of
// each value (sign, exponent, leading mantissa bits) take few distinct
// values, kept in a dictionary of up to 8 and coded as indices; the low bits
// are stored as they are.
//
// Payload (n values of b bytes, 4 or 8; B = ceil(n / 1024) blocks):
//   | offset | size | field                                                 |
//   |--------|------|-------------------------------------------------------|
//   | 0      | 1    | mode: 0 decimal, 1 split, 2 narrowed (f64 only: every |
//   |        |      | value is a float widened; a float payload of the n    |
//   |        |      | values follows, decoded and widened back)             |
// Decimal mode:
//   | 1      | B    | each block's exponent e, 0..18                        |
//   | 1 + B  | var  | patches: count k (varint), then k times: position as  |
//   |        |      | a varint gap from the one before, the value's b bytes |
//   | +      | ...  | integer pipeline of the n integers; a patched value's |
//   |        |      | integer repeats the one before it (0 at the start)    |
// Split mode (l left bits, r = 8 b - l right bits):
//   | 1      | 1    | l, 1..16                                              |
//   | 2      | 1    | D, dictionary entries, 1..8                           |
//   | 3      | 2 D  | dictionary: left parts, u16 each                      |
//   | 3 + 2D | var  | patches: as above, each with a 2-byte left part       |
//   | +      | ...  | n indices of i bits (i = 0, 1, 2, 3 for D = 1, 2, 3-4,|
//   |        |      | 5-8), packed; a patched value's index is 0            |
//   | +      | ...  | n right parts of r bits, packed                       |
// Packed fields run least significant bit first and end on a byte.
#include <reduct/frame.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>

#include "integer_blocks.h"

namespace reduct::frame::numeric {
namespace {

constexpr int MAX_EXPONENT = 18;
constexpr std::array<double, MAX_EXPONENT + 1> POW10 = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                                        1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                                        1e14, 1e15, 1e16, 1e17, 1e18};
// Adding and taking away 1.5 * 2^52 rounds a double below 2^51 in
// magnitude to the nearest integer (ties to even) in plain IEEE arithmetic.
constexpr double ROUNDER = 6755399441055744.0;
constexpr double LIMIT = 2251799813685248.0;  // 2^51

constexpr std::uint8_t MODE_DECIMAL = 0;
constexpr std::uint8_t MODE_SPLIT = 1;
constexpr std::uint8_t MODE_NARROWED = 2;  // doubles: a float payload follows
// More patched values than this share of a chunk: try the split as well.
constexpr std::size_t SPLIT_TRIAL_SHARE = 8;

template <typename F>
struct Traits;
template <>
struct Traits<double> {
    using Bits = std::uint64_t;
    static constexpr std::size_t BYTES = 8;
};
template <>
struct Traits<float> {
    using Bits = std::uint32_t;
    static constexpr std::size_t BYTES = 4;
};

template <typename F>
typename Traits<F>::Bits bitsOf(F v) noexcept {
    return std::bit_cast<typename Traits<F>::Bits>(v);
}

template <typename F>
F valueOf(std::int64_t n, int e) noexcept {
    return static_cast<F>(static_cast<double>(n) / POW10[static_cast<std::size_t>(e)]);
}

// The integer n with valueOf(n, e) bit for bit v, if there is one.
template <typename F>
bool decimalOf(F v, int e, std::int64_t& n) noexcept {
    const double scaled = static_cast<double>(v) * POW10[static_cast<std::size_t>(e)];
    if (!(std::fabs(scaled) < LIMIT)) return false;  // NaN and infinities too
    n = static_cast<std::int64_t>((scaled + ROUNDER) - ROUNDER);
    return bitsOf(valueOf<F>(n, e)) == bitsOf(v);
}

// The records as values, copied since records have any alignment; every
// element is written, so none is cleared first.
template <typename F>
std::unique_ptr<F[]> load(std::span<const std::uint8_t> records) {
    auto values = std::make_unique_for_overwrite<F[]>(records.size() / sizeof(F));
    std::memcpy(values.get(), records.data(), records.size() / sizeof(F) * sizeof(F));
    return values;
}

// The smallest exponent under which a sample of the block is exact, or the
// one under which most of the sample is.
template <typename F>
int chooseExponent(const F* v, std::size_t c) {
    constexpr std::size_t SAMPLE = 32;
    const std::size_t n = std::min(c, SAMPLE);
    int best = 0;
    std::size_t bestHits = 0;
    for (int e = 0; e <= MAX_EXPONENT; ++e) {
        std::size_t hits = 0;
        std::int64_t unused;
        for (std::size_t i = 0; i < n; ++i) hits += decimalOf(v[i * c / n], e, unused);
        if (hits > bestHits) {
            bestHits = hits;
            best = e;
            if (hits == n) break;
        }
    }
    return best;
}

template <typename F>
void encodeDecimalMode(std::span<const F> values, Bytes& out, std::size_t& patchCount) {
    using Bits = typename Traits<F>::Bits;
    const std::size_t blocks = (values.size() + BLOCK_VALUES - 1) / BLOCK_VALUES;
    out.push_back(MODE_DECIMAL);
    const std::size_t exponentsAt = out.size();
    out.resize(out.size() + blocks);
    // Every element is written below: no need to clear them first.
    const auto integers = std::make_unique_for_overwrite<std::uint64_t[]>(values.size());
    Patches patches;
    std::int64_t previous = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t at = b * BLOCK_VALUES;
        const std::size_t c = std::min(BLOCK_VALUES, values.size() - at);
        const int e = chooseExponent(values.data() + at, c);
        out[exponentsAt + b] = static_cast<std::uint8_t>(e);
        for (std::size_t i = at; i < at + c; ++i) {
            std::int64_t n;
            if (!decimalOf(values[i], e, n)) {
                patches.positions.push_back(static_cast<std::uint32_t>(i));
                patches.bits.push_back(static_cast<Bits>(bitsOf(values[i])));
                n = previous;
            }
            integers[i] = static_cast<std::uint64_t>(n);
            previous = n;
        }
    }
    writePatches(patches, Traits<F>::BYTES, out);
    encodeIntegers({integers.get(), values.size()}, out);
    patchCount = patches.positions.size();
}

unsigned indexBits(std::size_t entries) noexcept {
    return entries <= 1 ? 0 : static_cast<unsigned>(std::bit_width(entries - 1));
}

struct SplitPlan {
    unsigned leftBits = 0;
    std::vector<std::uint16_t> dictionary;
};

// Chooses the left width and dictionary from a sample of the chunk.
template <typename F>
SplitPlan planSplit(std::span<const F> values) {
    constexpr unsigned TOTAL = 8 * Traits<F>::BYTES;
    constexpr std::size_t SAMPLE = 2048;
    const std::size_t n = std::min(values.size(), SAMPLE);
    SplitPlan best;
    double bestCost = 1e300;
    std::vector<std::uint16_t> lefts(n);
    std::vector<std::pair<std::uint32_t, std::uint16_t>> counts;
    for (unsigned l = 1; l <= 16; ++l) {
        for (std::size_t i = 0; i < n; ++i)
            lefts[i] = static_cast<std::uint16_t>(
                static_cast<std::uint64_t>(bitsOf(values[i * values.size() / n])) >> (TOTAL - l));
        std::sort(lefts.begin(), lefts.end());
        counts.clear();
        for (std::size_t i = 0; i < n;) {
            std::size_t j = i;
            while (j < n && lefts[j] == lefts[i]) ++j;
            counts.emplace_back(static_cast<std::uint32_t>(j - i), lefts[i]);
            i = j;
        }
        std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        std::size_t covered = 0;
        for (std::size_t d = 1; d <= std::min<std::size_t>(8, counts.size()); ++d) {
            covered += counts[d - 1].first;
            const double missed = static_cast<double>(n - covered) / static_cast<double>(n);
            const double cost = indexBits(d) + (TOTAL - l) + missed * 40.0;
            if (cost < bestCost) {
                bestCost = cost;
                best.leftBits = l;
                best.dictionary.clear();
                for (std::size_t k = 0; k < d; ++k) best.dictionary.push_back(counts[k].second);
            }
        }
    }
    return best;
}

template <typename F>
void encodeSplitMode(std::span<const F> values, Bytes& out) {
    constexpr unsigned TOTAL = 8 * Traits<F>::BYTES;
    const SplitPlan plan = planSplit<F>(values);
    const unsigned right = TOTAL - plan.leftBits;
    out.push_back(MODE_SPLIT);
    out.push_back(static_cast<std::uint8_t>(plan.leftBits));
    out.push_back(static_cast<std::uint8_t>(plan.dictionary.size()));
    for (const std::uint16_t d : plan.dictionary) putBits(out, d, 2);
    std::array<std::uint8_t, 1u << 16> slot;
    slot.fill(0xff);
    for (std::size_t k = 0; k < plan.dictionary.size(); ++k)
        slot[plan.dictionary[k]] = static_cast<std::uint8_t>(k);
    // Every element of both is written below: none is cleared first.
    const auto indices = std::make_unique_for_overwrite<std::uint64_t[]>(values.size());
    const auto rights = std::make_unique_for_overwrite<std::uint64_t[]>(values.size());
    Patches patches;
    const std::uint64_t rightMask = (std::uint64_t{1} << right) - 1;  // right < 64
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto bits = static_cast<std::uint64_t>(bitsOf(values[i]));
        const auto left = static_cast<std::uint16_t>(bits >> right);
        rights[i] = bits & rightMask;
        if (slot[left] == 0xff) {
            patches.positions.push_back(static_cast<std::uint32_t>(i));
            patches.bits.push_back(left);
            indices[i] = 0;
        } else {
            indices[i] = slot[left];
        }
    }
    writePatches(patches, 2, out);
    packBits(indices.get(), values.size(), indexBits(plan.dictionary.size()), out);
    packBits(rights.get(), values.size(), right, out);
}

template <typename F>
void encodeValues(std::span<const F> values, Bytes& out) {
    const std::size_t start = out.size();
    std::size_t patched = 0;
    encodeDecimalMode<F>(values, out, patched);
    if (patched > values.size() / SPLIT_TRIAL_SHARE) {
        Bytes split;
        encodeSplitMode<F>(values, split);
        if (split.size() < out.size() - start) {
            out.resize(start);
            out.insert(out.end(), split.begin(), split.end());
        }
    }
}

// Doubles that were all floats (computed in single precision and widened
// on export) are coded as those floats when that is smaller.
std::vector<float> narrowed(std::span<const double> values) {
    std::vector<float> floats(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        floats[i] = static_cast<float>(values[i]);
        if (bitsOf(static_cast<double>(floats[i])) != bitsOf(values[i])) return {};
    }
    return floats;
}

template <typename F>
std::int32_t encodeAs(std::span<const std::uint8_t> records, Bytes& out) {
    const std::unique_ptr<F[]> loaded = load<F>(records);
    const std::span<const F> values(loaded.get(), records.size() / sizeof(F));
    const std::size_t start = out.size();
    encodeValues<F>(values, out);
    if constexpr (sizeof(F) == 8) {
        const std::vector<float> floats = narrowed(values);
        if (!floats.empty()) {
            Bytes narrow{MODE_NARROWED};
            encodeValues<float>(floats, narrow);
            if (narrow.size() < out.size() - start) {
                out.resize(start);
                out.insert(out.end(), narrow.begin(), narrow.end());
            }
        }
    }
    return CODEC_OK;
}

// Writes the n values straight into `out` (records, any alignment), a block
// at a time from the integers while they are in cache.
template <typename F>
bool decodeDecimalMode(std::span<const std::uint8_t> in, std::size_t pos, std::uint8_t* out,
                       std::size_t n) {
    using Bits = typename Traits<F>::Bits;
    const std::size_t blocks = (n + BLOCK_VALUES - 1) / BLOCK_VALUES;
    if (in.size() - pos < blocks) return false;
    const std::size_t exponentsAt = pos;
    pos += blocks;
    for (std::size_t b = 0; b < blocks; ++b)
        if (in[exponentsAt + b] > MAX_EXPONENT) return false;
    Patches patches;
    if (!readPatches(in, pos, Traits<F>::BYTES, n, patches)) return false;
    F block[BLOCK_VALUES];
    const auto sink = [&](const std::uint64_t* integers, std::size_t at, std::size_t c) {
        const double scale = POW10[in[exponentsAt + at / BLOCK_VALUES]];
        for (std::size_t i = 0; i < c; ++i)
            block[i] =
                static_cast<F>(static_cast<double>(static_cast<std::int64_t>(integers[i])) / scale);
        std::memcpy(out + at * sizeof(F), block, c * sizeof(F));
        return true;
    };
    if (!decodeIntegerBlocks(in, pos, n, sink) || pos != in.size()) return false;
    for (std::size_t k = 0; k < patches.positions.size(); ++k) {
        const F v = std::bit_cast<F>(static_cast<Bits>(patches.bits[k]));
        std::memcpy(out + std::size_t{patches.positions[k]} * sizeof(F), &v, sizeof(F));
    }
    return true;
}

template <typename F>
bool decodeSplitMode(std::span<const std::uint8_t> in, std::size_t pos, F* v, std::size_t n) {
    using Bits = typename Traits<F>::Bits;
    constexpr unsigned TOTAL = 8 * Traits<F>::BYTES;
    if (in.size() - pos < 2) return false;
    const unsigned left = in[pos], entries = in[pos + 1];
    pos += 2;
    if (left < 1 || left > 16 || entries < 1 || entries > 8 || in.size() - pos < 2 * entries)
        return false;
    std::array<std::uint64_t, 8> dictionary{};
    for (unsigned k = 0; k < entries; ++k) {
        dictionary[k] = static_cast<std::uint64_t>(in[pos] | in[pos + 1] << 8);
        pos += 2;
    }
    Patches patches;
    if (!readPatches(in, pos, 2, n, patches)) return false;
    // unpackBits writes every element: none is cleared first.
    const auto indexArray = std::make_unique_for_overwrite<std::uint64_t[]>(n);
    const auto rightArray = std::make_unique_for_overwrite<std::uint64_t[]>(n);
    const std::span<std::uint64_t> indices(indexArray.get(), n), rights(rightArray.get(), n);
    const unsigned right = TOTAL - left;
    if (!unpackBits(in, pos, indexBits(entries), indices) || !unpackBits(in, pos, right, rights) ||
        pos != in.size())
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (indices[i] >= entries) return false;
        v[i] = std::bit_cast<F>(static_cast<Bits>(
            dictionary[static_cast<std::size_t>(indices[i])] << right | rights[i]));
    }
    for (std::size_t k = 0; k < patches.positions.size(); ++k) {
        const std::size_t i = patches.positions[k];
        v[i] = std::bit_cast<F>(static_cast<Bits>(patches.bits[k] << right | rights[i]));
    }
    return true;
}

template <typename F>
std::int32_t decodeAs(std::span<const std::uint8_t> payload, std::span<std::uint8_t> records) {
    if (payload.empty() || records.size() % sizeof(F) != 0) return FRAME_DAMAGED;
    const std::size_t n = records.size() / sizeof(F);
    if (payload[0] == MODE_DECIMAL) {
        if (!decodeDecimalMode<F>(payload, 1, records.data(), n)) return FRAME_DAMAGED;
        return CODEC_OK;
    }
    const auto values = std::make_unique_for_overwrite<F[]>(n);
    bool ok = false;
    if (payload[0] == MODE_SPLIT) ok = decodeSplitMode(payload, 1, values.get(), n);
    if constexpr (sizeof(F) == 8) {
        if (payload[0] == MODE_NARROWED) {
            std::vector<std::uint8_t> floats(n * 4);
            ok = decodeAs<float>(payload.subspan(1), floats) == CODEC_OK;
            for (std::size_t i = 0; ok && i < n; ++i) {
                float f;
                std::memcpy(&f, floats.data() + 4 * i, 4);
                values[i] = static_cast<double>(f);
            }
        }
    }
    if (!ok) return FRAME_DAMAGED;
    std::memcpy(records.data(), values.get(), records.size());
    return CODEC_OK;
}

}  // namespace

std::int32_t encodeDecimal(std::int32_t kind, std::span<const std::uint8_t> records, Bytes& out) {
    if (kind == FRAME_KIND_FLOAT64) return encodeAs<double>(records, out);
    if (kind == FRAME_KIND_FLOAT32) return encodeAs<float>(records, out);
    return CODEC_BAD_METHOD;
}

std::int32_t decodeDecimal(std::int32_t kind, std::span<const std::uint8_t> payload,
                           std::span<std::uint8_t> records) {
    if (kind == FRAME_KIND_FLOAT64) return decodeAs<double>(payload, records);
    if (kind == FRAME_KIND_FLOAT32) return decodeAs<float>(payload, records);
    return FRAME_DAMAGED;
}

}  // namespace reduct::frame::numeric

// The integer pipeline: differences of order 0, 1 or 2 (one order for the
// whole run, the one that packs smallest), then blocks of 1024 values each
// packed to a fixed width around a reference, the few values wider than that
// width patched in whole. All arithmetic is modulo 2^64, so any integers
// round-trip, including differences that overflow.
//
// Stream (n values; n is known to the reader):
//   | offset | size | field                                                 |
//   |--------|------|-------------------------------------------------------|
//   | 0      | 1    | difference order d, 0..2                              |
//   | 1      | ...  | ceil(n / 1024) blocks of the order-d differences (the |
//   |        |      | first d values are differences with 0 before them)    |
//
// Block of c values (1024, the last one fewer):
//   | 0      | 1    | bits 0..6: width w, 0..64; bit 7: reference mode      |
//   | 1      | var  | reference r, zigzag varint (LEB128 of zigzag(r))      |
//   | +      | var  | step s minus 1, varint                                |
//   | +      | var  | k, the number of patched values (at most c)           |
//   | +      | 2 k  | patched positions, u16 each, ascending, below c       |
//   | +      | var  | k values: the residue of each patched position, varint|
//   | +      | ceil(c w / 8) | residues, w bits each, least significant bit |
//   |        |      | first; patched positions hold 0                       |
// A residue x gives the value r + x s (mode 0) or r + unzigzag(x) s (mode 1,
// where r is a typical value of the block rather than its smallest): the
// step lets values that move in whole units (1000 ms, a day, a multiple of
// ten) take the bits of the unit count only.
#include "integer_blocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <numeric>
#include <utility>

namespace reduct::frame::numeric {
namespace {

constexpr std::uint8_t ZIGZAG_MODE = 0x80;

unsigned bitWidth(std::uint64_t x) noexcept { return static_cast<unsigned>(std::bit_width(x)); }

unsigned varintBytes(std::uint64_t x) noexcept { return x < 128 ? 1 : (bitWidth(x) + 6) / 7; }

struct BlockPlan {
    bool zigzagMode = false;
    std::uint64_t reference = 0;
    std::uint64_t step = 1;  // every value is the reference plus a multiple of it
    unsigned width = 0;
    std::uint64_t costBits = 0;
};

std::uint64_t residueOf(const BlockPlan& p, std::uint64_t v) noexcept {
    if (p.step == 1) return p.zigzagMode ? zigzag(v - p.reference) : v - p.reference;
    if (!p.zigzagMode) return (v - p.reference) / p.step;
    // Exact: the difference is a multiple of the step, and below 2^62.
    return zigzag(static_cast<std::uint64_t>(static_cast<std::int64_t>(v - p.reference) /
                                             static_cast<std::int64_t>(p.step)));
}

// The largest step all values of a block are apart by (1 when there is none
// or the values span 2^62 or more, where signed division could overflow).
std::uint64_t commonStep(const std::uint64_t* v, std::size_t c, std::uint64_t smallest) noexcept {
    std::uint64_t step = 0;
    for (std::size_t i = 0; i < c && step != 1; ++i) {
        const std::uint64_t d = v[i] - smallest;
        if (d >> 62) return 1;
        step = std::gcd(step, d);
    }
    return step == 0 ? 1 : step;
}

// The cheapest width for a histogram of residue widths: values wider than
// the width cost a position and a varint each.
void chooseWidth(const std::array<std::uint32_t, 65>& hist, std::size_t count, BlockPlan& plan) {
    std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t patchBits = 0;  // of the values wider than w
    for (unsigned w = 64;; --w) {
        const std::uint64_t cost = count * w + patchBits;
        if (cost <= best) {
            best = cost;
            plan.width = w;
        }
        if (w == 0) break;
        patchBits += static_cast<std::uint64_t>(hist[w]) * (16 + 8 * ((w + 6) / 7));
    }
    plan.costBits =
        best + 8 * (1 + varintBytes(zigzag(plan.reference)) + varintBytes(plan.step - 1) + 1);
}

BlockPlan planBlock(const std::uint64_t* v, std::size_t c) {
    // Mode 0 around the smallest value: plain frame of reference.
    BlockPlan low;
    low.reference = v[0];
    for (std::size_t i = 1; i < c; ++i)
        if (static_cast<std::int64_t>(v[i]) < static_cast<std::int64_t>(low.reference))
            low.reference = v[i];
    low.step = commonStep(v, c, low.reference);
    std::array<std::uint32_t, 65> hist{};
    if (low.step == 1) {
        for (std::size_t i = 0; i < c; ++i) ++hist[bitWidth(v[i] - low.reference)];
    } else {
        for (std::size_t i = 0; i < c; ++i) ++hist[bitWidth(residueOf(low, v[i]))];
    }
    chooseWidth(hist, c, low);
    std::size_t patched = 0;
    for (unsigned b = low.width + 1; b <= 64; ++b) patched += hist[b];
    if (patched == 0) return low;

    // Mode 1 around the median of a sample, for blocks whose outliers lie
    // on both sides (a gap in a run of differences).
    std::array<std::int64_t, 33> sample{};
    const std::size_t n = std::min<std::size_t>(c, sample.size());
    for (std::size_t i = 0; i < n; ++i) sample[i] = static_cast<std::int64_t>(v[i * c / n]);
    std::nth_element(sample.begin(), sample.begin() + static_cast<long>(n / 2),
                     sample.begin() + static_cast<long>(n));
    BlockPlan mid;
    mid.zigzagMode = true;
    mid.reference = static_cast<std::uint64_t>(sample[n / 2]);
    mid.step = low.step;
    hist.fill(0);
    for (std::size_t i = 0; i < c; ++i) ++hist[bitWidth(residueOf(mid, v[i]))];
    chooseWidth(hist, c, mid);
    return mid.costBits < low.costBits ? mid : low;
}

}  // namespace

void packBits(const std::uint64_t* x, std::size_t c, unsigned w, Bytes& out) {
    const std::size_t bytes = (c * w + 7) / 8;
    const std::size_t start = out.size();
    out.resize(start + bytes + 8);
    std::uint8_t* p = out.data() + start;
    std::uint64_t acc = 0;
    unsigned held = 0;
    auto put = [&](std::uint64_t value, unsigned bits) {
        acc |= value << held;
        held += bits;
        if (held >= 32) {
            for (int b = 0; b < 4; ++b) *p++ = static_cast<std::uint8_t>(acc >> (8 * b));
            acc >>= 32;
            held -= 32;
        }
    };
    if (w > 32) {
        for (std::size_t i = 0; i < c; ++i) {
            put(x[i] & 0xffffffffu, 32);
            put(x[i] >> 32, w - 32);
        }
    } else if (w > 0) {
        for (std::size_t i = 0; i < c; ++i) put(x[i], w);
    }
    while (held > 0) {
        *p++ = static_cast<std::uint8_t>(acc);
        acc >>= 8;
        held = held > 8 ? held - 8 : 0;
    }
    out.resize(start + bytes);
}

namespace {

void encodeBlock(const std::uint64_t* v, std::size_t c, const BlockPlan& plan, Bytes& out,
                 std::array<std::uint64_t, BLOCK_VALUES>& residues) {
    out.push_back(static_cast<std::uint8_t>(plan.width | (plan.zigzagMode ? ZIGZAG_MODE : 0)));
    putVarint(out, zigzag(plan.reference));
    putVarint(out, plan.step - 1);
    const std::uint64_t limit = plan.width >= 64 ? ~0ull : (1ull << plan.width) - 1;
    std::size_t patched = 0;
    for (std::size_t i = 0; i < c; ++i) {
        residues[i] = residueOf(plan, v[i]);
        patched += residues[i] > limit;
    }
    putVarint(out, patched);
    if (patched > 0) {
        for (std::size_t i = 0; i < c; ++i)
            if (residues[i] > limit) putBits(out, i, 2);
        for (std::size_t i = 0; i < c; ++i)
            if (residues[i] > limit) {
                putVarint(out, residues[i]);
                residues[i] = 0;
            }
    }
    packBits(residues.data(), c, plan.width, out);
}

// The order-d difference at position i of the run, as differencing the
// whole run d times would leave it (the first d values have 0 before them).
std::uint64_t differenceAt(const std::uint64_t* v, std::size_t i, unsigned order) noexcept {
    if (order == 0) return v[i];
    if (order == 1) return i == 0 ? v[0] : v[i] - v[i - 1];
    if (i >= 2) return v[i] - 2 * v[i - 1] + v[i - 2];
    return i == 0 ? v[0] : v[1] - 2 * v[0];
}

// Fills out[0..c) with the order-d differences from position `at` on.
void differencesOf(const std::uint64_t* v, std::size_t at, std::size_t c, unsigned order,
                   std::uint64_t* out) noexcept {
    const std::uint64_t* p = v + at;
    if (order == 0) {
        std::memcpy(out, p, c * sizeof *p);
        return;
    }
    std::size_t i = 0;
    for (; i < c && at + i < order; ++i) out[i] = differenceAt(v, at + i, order);
    // Indexed from v, as at + i >= order here: p[i - 1] with i == 0 would
    // step the pointer below p through an unsigned offset that wraps.
    if (order == 1) {
        for (; i < c; ++i) out[i] = v[at + i] - v[at + i - 1];
    } else {
        for (; i < c; ++i) out[i] = v[at + i] - 2 * v[at + i - 1] + v[at + i - 2];
    }
}

// The cost in bits of coding `values` with differences of order d, judged
// on the first 256 values of at most 8 blocks spread over the run (the order
// is a property of the whole series, so a sample tells). Only the sampled
// differences are formed.
std::uint64_t estimateBits(std::span<const std::uint64_t> values, unsigned order) {
    constexpr std::size_t SAMPLE_VALUES = 256;
    const std::size_t blocks = (values.size() + BLOCK_VALUES - 1) / BLOCK_VALUES;
    const std::size_t step = std::max<std::size_t>(1, blocks / 8);
    std::array<std::uint64_t, SAMPLE_VALUES> sample;
    std::uint64_t bits = 0;
    for (std::size_t b = 0; b < blocks; b += step) {
        const std::size_t at = b * BLOCK_VALUES;
        const std::size_t c = std::min(SAMPLE_VALUES, values.size() - at);
        differencesOf(values.data(), at, c, order, sample.data());
        bits += planBlock(sample.data(), c).costBits;
    }
    return bits;
}

template <unsigned W>
void unpack(const std::uint8_t* src, std::uint64_t* x, std::size_t c) noexcept {
    if constexpr (W == 0) {
        std::fill(x, x + c, 0);
    } else if constexpr (W <= 56) {
        constexpr std::uint64_t mask = (1ull << W) - 1;
        for (std::size_t i = 0; i < c; ++i) {
            const std::size_t bit = i * W;
            x[i] = load64(src + bit / 8) >> (bit % 8) & mask;
        }
    } else {
        constexpr std::uint64_t mask = W == 64 ? ~0ull : (1ull << (W - 32)) - 1;
        for (std::size_t i = 0; i < c; ++i) {
            const std::size_t bit = i * W, high = bit + 32;
            x[i] = (load64(src + bit / 8) >> (bit % 8) & 0xffffffffu) |
                   (load64(src + high / 8) >> (high % 8) & mask) << 32;
        }
    }
}

using Unpacker = void (*)(const std::uint8_t*, std::uint64_t*, std::size_t) noexcept;

template <std::size_t... W>
constexpr std::array<Unpacker, sizeof...(W)> makeUnpackers(std::index_sequence<W...>) {
    return {&unpack<static_cast<unsigned>(W)>...};
}

constexpr auto UNPACKERS = makeUnpackers(std::make_index_sequence<65>{});

// Unpacks c <= 1024 residues of w bits from `bytes` bytes at src.
void unpackGroup(const std::uint8_t* src, std::size_t bytes, unsigned w, std::uint64_t* v,
                 std::size_t c, std::size_t available) {
    // Reads run up to 8 bytes past the last residue: from the source when
    // it goes on that far, otherwise from a padded copy.
    if (available >= bytes + 8) {
        UNPACKERS[w](src, v, c);
    } else {
        std::array<std::uint8_t, BLOCK_VALUES * 8 + 16> padded{};
        std::memcpy(padded.data(), src, bytes);
        UNPACKERS[w](padded.data(), v, c);
    }
}

}  // namespace

bool decodeBlock(std::span<const std::uint8_t> in, std::size_t& pos, std::uint64_t* v,
                 std::size_t c) {
    if (pos >= in.size()) return false;
    const std::uint8_t mode = in[pos++];
    const unsigned w = mode & 0x7f;
    std::uint64_t reference, step, count;
    if (w > 64 || !getVarint(in, pos, reference) || !getVarint(in, pos, step) ||
        !getVarint(in, pos, count) || count > c)
        return false;
    const auto patched = static_cast<std::size_t>(count);
    ++step;
    reference = unzigzag(reference);
    const std::size_t positionsAt = pos;
    if (in.size() - pos < 2 * patched) return false;
    pos += static_cast<std::size_t>(2 * patched);  // patched <= c: fits a 32-bit size_t
    std::array<std::uint64_t, BLOCK_VALUES> patchValues;
    for (std::size_t k = 0; k < patched; ++k)
        if (!getVarint(in, pos, patchValues[k])) return false;
    const std::size_t bytes = (c * w + 7) / 8;
    if (in.size() - pos < bytes) return false;
    unpackGroup(in.data() + pos, bytes, w, v, c, in.size() - pos);
    pos += bytes;
    std::size_t previous = 0;
    for (std::size_t k = 0; k < patched; ++k) {
        const std::size_t at = static_cast<std::size_t>(in[positionsAt + 2 * k]) |
                               static_cast<std::size_t>(in[positionsAt + 2 * k + 1]) << 8;
        if (at >= c || (k > 0 && at <= previous)) return false;
        v[at] = patchValues[k];
        previous = at;
    }
    if (step != 1) {
        if (mode & ZIGZAG_MODE) {
            for (std::size_t i = 0; i < c; ++i) v[i] = reference + unzigzag(v[i]) * step;
        } else {
            for (std::size_t i = 0; i < c; ++i) v[i] = reference + v[i] * step;
        }
    } else if (mode & ZIGZAG_MODE) {
        for (std::size_t i = 0; i < c; ++i) v[i] = reference + unzigzag(v[i]);
    } else {
        for (std::size_t i = 0; i < c; ++i) v[i] += reference;
    }
    return true;
}

void encodeIntegers(std::span<const std::uint64_t> values, Bytes& out) {
    std::uint8_t order = 0;
    std::uint64_t bestBits = estimateBits(values, 0);
    for (std::uint8_t d = 1; d <= 2; ++d) {
        const std::uint64_t bits = estimateBits(values, d);
        if (bits < bestBits) {
            bestBits = bits;
            order = d;
        }
    }
    out.push_back(order);
    std::array<std::uint64_t, BLOCK_VALUES> block, residues;
    for (std::size_t at = 0; at < values.size(); at += BLOCK_VALUES) {
        const std::size_t c = std::min(BLOCK_VALUES, values.size() - at);
        differencesOf(values.data(), at, c, order, block.data());
        encodeBlock(block.data(), c, planBlock(block.data(), c), out, residues);
    }
}

bool decodeIntegers(std::span<const std::uint8_t> in, std::size_t& pos,
                    std::span<std::uint64_t> values) {
    return decodeIntegerBlocks(in, pos, values.size(),
                               [&](const std::uint64_t* v, std::size_t at, std::size_t c) {
                                   std::memcpy(values.data() + at, v, c * sizeof *v);
                                   return true;
                               });
}

bool unpackBits(std::span<const std::uint8_t> in, std::size_t& pos, unsigned w,
                std::span<std::uint64_t> values) {
    if (w > 64 || pos > in.size()) return false;
    const std::size_t count = values.size();
    // At most 2^31 bits: a chunk holds at most 2^25 doubles or 2^26 floats.
    const std::size_t bytes = (count * w + 7) / 8;
    if (in.size() - pos < bytes) return false;
    for (std::size_t at = 0; at < count; at += BLOCK_VALUES) {
        const std::size_t c = std::min(BLOCK_VALUES, count - at);
        const std::size_t offset = at / 8 * w;  // whole groups end on a byte
        unpackGroup(in.data() + pos + offset, (c * w + 7) / 8, w, values.data() + at, c,
                    in.size() - pos - offset);
    }
    pos += bytes;
    return true;
}

void writePatches(const Patches& p, std::size_t bytes, Bytes& out) {
    // Written through a pointer into room for the longest form (a count of
    // at most 10 bytes, gaps below 2^32 of at most 5), then cut to length.
    const std::size_t start = out.size();
    out.resize(start + 10 + p.positions.size() * (5 + bytes));
    std::uint8_t* w = out.data() + start;
    const auto varint = [&w](std::uint64_t v) {
        while (v >= 0x80) {
            *w++ = static_cast<std::uint8_t>(v | 0x80);
            v >>= 7;
        }
        *w++ = static_cast<std::uint8_t>(v);
    };
    varint(p.positions.size());
    std::uint32_t previous = 0;
    for (std::size_t k = 0; k < p.positions.size(); ++k) {
        varint(p.positions[k] - previous);
        previous = p.positions[k];
        for (std::size_t i = 0; i < bytes; ++i)
            *w++ = static_cast<std::uint8_t>(p.bits[k] >> (8 * i));
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
}

bool readPatches(std::span<const std::uint8_t> in, std::size_t& pos, std::size_t bytes,
                 std::size_t limit, Patches& p) {
    p.clear();
    std::uint64_t count;
    if (!getVarint(in, pos, count) || count > limit || count > in.size() - pos) return false;
    p.positions.resize(static_cast<std::size_t>(count));
    p.bits.resize(static_cast<std::size_t>(count));
    std::uint64_t at = 0;
    for (std::size_t k = 0; k < count; ++k) {
        std::uint64_t gap;
        if (!getVarint(in, pos, gap) || !getBits(in, pos, bytes, p.bits[k])) return false;
        at += gap;
        if (gap >= limit || at >= limit || (k > 0 && gap == 0)) return false;
        p.positions[k] = static_cast<std::uint32_t>(at);
    }
    return true;
}

}  // namespace reduct::frame::numeric

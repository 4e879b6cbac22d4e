// The integer pipeline every numeric codec ends in (layout in
// integer_blocks.cpp), and the small byte helpers the codecs share.
#ifndef REDUCT_FRAME_NUMERIC_INTEGER_BLOCKS_H
#define REDUCT_FRAME_NUMERIC_INTEGER_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "numeric.h"

namespace reduct::frame::numeric {

inline constexpr std::size_t BLOCK_VALUES = 1024;

// Codes `values` (taken modulo 2^64, so any signed or unsigned integers) and
// appends the stream to `out`. The count is not stored: the decoder is told.
void encodeIntegers(std::span<const std::uint64_t> values, Bytes& out);

// Decodes values.size() values from in[pos..] and moves pos past them. False
// when the stream is damaged or ends early; values are then unspecified.
bool decodeIntegers(std::span<const std::uint8_t> in, std::size_t& pos,
                    std::span<std::uint64_t> values);

// One block of the pipeline: c <= BLOCK_VALUES differences into v (false
// when damaged or short).
bool decodeBlock(std::span<const std::uint8_t> in, std::size_t& pos, std::uint64_t* v,
                 std::size_t c);

// Decodes n values from in[pos..] a block at a time, calling
// sink(values, at, c) with the c values from position `at` on; a sink that
// answers false stops the decoding (false). No array of n values is needed,
// so callers write their records straight from a block held in cache.
template <typename Sink>
bool decodeIntegerBlocks(std::span<const std::uint8_t> in, std::size_t& pos, std::size_t n,
                         Sink&& sink) {
    if (pos >= in.size()) return false;
    const std::uint8_t order = in[pos++];
    if (order > 2) return false;
    std::uint64_t block[BLOCK_VALUES];
    // The running sums carried from block to block undo the differences
    // exactly as whole-run prefix sums would.
    std::uint64_t first = 0, second = 0;
    for (std::size_t at = 0; at < n; at += BLOCK_VALUES) {
        const std::size_t c = n - at < BLOCK_VALUES ? n - at : BLOCK_VALUES;
        if (!decodeBlock(in, pos, block, c)) return false;
        if (order == 1) {
            for (std::size_t i = 0; i < c; ++i) block[i] = first += block[i];
        } else if (order == 2) {
            for (std::size_t i = 0; i < c; ++i) {
                first += block[i];
                block[i] = second += first;
            }
        }
        if (!sink(static_cast<const std::uint64_t*>(block), at, c)) return false;
    }
    return true;
}

// Appends c values of w bits each (0..64), least significant bit first.
void packBits(const std::uint64_t* x, std::size_t c, unsigned w, Bytes& out);
// Reads values.size() values of w bits from in[pos..] and moves pos past
// them; false when the input is too short.
bool unpackBits(std::span<const std::uint8_t> in, std::size_t& pos, unsigned w,
                std::span<std::uint64_t> values);

inline std::uint64_t zigzag(std::uint64_t v) noexcept { return (v << 1) ^ (0 - (v >> 63)); }
inline std::uint64_t unzigzag(std::uint64_t z) noexcept { return (z >> 1) ^ (0 - (z & 1)); }

inline void putVarint(Bytes& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

inline bool getVarint(std::span<const std::uint8_t> in, std::size_t& pos, std::uint64_t& v) {
    v = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
        if (pos >= in.size()) return false;
        const std::uint8_t b = in[pos++];
        v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
        if ((b & 0x80) == 0) return shift < 63 || b <= 1;
    }
    return false;
}

inline void putBits(Bytes& out, std::uint64_t v, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline bool getBits(std::span<const std::uint8_t> in, std::size_t& pos, std::size_t bytes,
                    std::uint64_t& v) {
    if (pos > in.size() || in.size() - pos < bytes) return false;
    v = 0;
    for (std::size_t i = bytes; i-- > 0;) v = v << 8 | in[pos + i];
    pos += bytes;
    return true;
}

inline std::uint64_t load64(const std::uint8_t* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// Values patched in whole: ascending positions (stored as gaps from the one
// before) and raw bit patterns of `bytes` bytes each. Shared by the float
// codecs.
struct Patches {
    std::vector<std::uint32_t> positions;
    std::vector<std::uint64_t> bits;
    void clear() noexcept {
        positions.clear();
        bits.clear();
    }
};

void writePatches(const Patches& p, std::size_t bytes, Bytes& out);
// Reads a patch list whose positions must be below `limit`.
bool readPatches(std::span<const std::uint8_t> in, std::size_t& pos, std::size_t bytes,
                 std::size_t limit, Patches& p);

}  // namespace reduct::frame::numeric

#endif  // REDUCT_FRAME_NUMERIC_INTEGER_BLOCKS_H

// Bit streams: fields packed least significant bit first, bit k of the
// stream being bit k mod 8 of byte k div 8, each field starting at the bit
// after the previous one. Both LZW engines, their raw fields and the
// float-split method's mantissas are written and read through these two
// types, and neither can step outside its buffer.
#ifndef REDUCT_LZW_BIT_STREAM_H
#define REDUCT_LZW_BIT_STREAM_H

#include <cstdint>

#include "entry/byte_io.h"

namespace reduct::lzw {

// Bit output. Bits gather in a 64-bit accumulator and leave it four bytes at
// a time; bytes at or past the capacity are counted, not stored. Every byte
// up to the finished length is stored whole, so the output never depends on
// what the destination held.
class BitWriter {
public:
    BitWriter(std::uint8_t* dst, std::int32_t cap) noexcept : dst_(dst), cap_(cap < 0 ? 0 : cap) {}
    // Starts at bit `startBit` (below 8) of byte `startByte`; the bits below
    // it in that byte are stored as zero.
    BitWriter(std::uint8_t* dst, std::int32_t cap, std::int64_t startByte,
              unsigned startBit) noexcept
        : dst_(dst), cap_(cap < 0 ? 0 : cap), pos_(startByte), bits_(startBit) {}

    // Raw bytes, each packed as an 8-bit field (plain bytes when the
    // writer stands on a byte boundary, as it does for headers).
    void putBytes(const std::uint8_t* p, std::int64_t n) noexcept {
        for (std::int64_t i = 0; i < n; ++i) put(p[i], 8);
    }

    // A `width`-bit field (width up to 32); `value` must be below 2^width.
    void put(std::uint32_t value, unsigned width) noexcept {
        acc_ |= static_cast<std::uint64_t>(value) << bits_;
        bits_ += width;
        if (bits_ >= 32) {
            if (pos_ + 4 <= cap_) {
                store32(dst_ + pos_, static_cast<std::uint32_t>(acc_));
            } else {
                storeTail(4);
            }
            pos_ += 4;
            acc_ >>= 32;
            bits_ -= 32;
        }
    }

    // Stores the partly filled last byte and one byte more when the last
    // code ended on a byte boundary, and returns the full length.
    std::int64_t finish() noexcept {
        const unsigned n = bits_ / 8 + 1;
        storeTail(n);
        pos_ += n;
        acc_ = 0;
        bits_ = 0;
        return pos_;
    }

private:
    void storeTail(unsigned n) noexcept {
        for (unsigned i = 0; i < n; ++i) {
            const std::int64_t at = pos_ + i;
            if (at < cap_) dst_[at] = static_cast<std::uint8_t>(acc_ >> (8 * i));
        }
    }

    std::uint8_t* dst_;
    std::int64_t cap_;
    std::int64_t pos_ = 0;  // bytes already stored (or counted)
    std::uint64_t acc_ = 0;
    unsigned bits_ = 0;  // pending bits in acc_, below 32 between calls
};

// Bit input over src[0..len). A read that would need a bit at or past the end
// fails instead; eight bytes are loaded at once wherever they lie inside the
// source. A start bit outside the source (say, computed from a damaged
// header) leaves the reader exhausted.
class BitReader {
public:
    BitReader(const std::uint8_t* src, std::int32_t len, std::int64_t startBit = 0) noexcept
        : src_(src), len_(len < 0 ? 0 : len), bit_(startBit) {
        if (bit_ < 0 || bit_ > len_ * 8) bit_ = len_ * 8;
    }

    // Reads a `width`-bit field (width up to 32).
    bool read(unsigned width, std::uint32_t& out) noexcept {
        // bit_ is never negative (see the constructor).
        const std::uint64_t byte = static_cast<std::uint64_t>(bit_) >> 3;
        const std::uint64_t len = static_cast<std::uint64_t>(len_);
        const unsigned shift = static_cast<unsigned>(bit_ & 7);
        std::uint64_t window;
        if (byte + 8 <= len) {
            window = load64(src_ + byte) >> shift;
        } else {
            if (bit_ + width > len_ * 8) return false;
            window = 0;
            for (std::uint64_t i = byte; i < len && i < byte + 8; ++i)
                window |= static_cast<std::uint64_t>(src_[i]) << (8 * (i - byte));
            window >>= shift;
        }
        out = static_cast<std::uint32_t>(window & ((std::uint64_t{1} << width) - 1u));
        bit_ += width;
        return true;
    }

    bool readBytes(std::uint8_t* out, std::int64_t n) noexcept {
        for (std::int64_t i = 0; i < n; ++i) {
            std::uint32_t b;
            if (!read(8, b)) return false;
            out[i] = static_cast<std::uint8_t>(b);
        }
        return true;
    }

    void rewind(unsigned bits) noexcept { bit_ -= bits; }

    // After the last end code: the source holds the whole byte of the next
    // bit (the encoder's length always covers it), and the bits after the end
    // code in that byte are zero, as the encoder leaves them.
    bool endCovered() const noexcept {
        const std::int64_t byte = bit_ >> 3;
        if (byte >= len_) return false;
        const unsigned used = static_cast<unsigned>(bit_ & 7);
        return (src_[byte] >> used) == 0;
    }

private:
    const std::uint8_t* src_;
    std::int64_t len_;
    std::int64_t bit_;
};

}  // namespace reduct::lzw

#endif  // REDUCT_LZW_BIT_STREAM_H

// Bit streams: fields packed least significant bit first, bit k of the
// stream being bit k mod 8 of byte k div 8, each field starting at the bit
// after the previous one. Both LZW engines, their raw fields and the
// float-split method's mantissas are written and read through these two
// types, and neither can step outside its buffer.
#ifndef REDUCT_LZW_BIT_STREAM_H
#define REDUCT_LZW_BIT_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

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

    // The bits put but not yet stored (fewer than 32). takePending hands
    // them out to be packed elsewhere; the writer then stands on a byte
    // boundary, takes whole bytes with putWhole, and gets its pending bits
    // back with givePending.
    struct Pending {
        std::uint64_t acc;
        unsigned bits;
    };
    Pending takePending() noexcept {
        const Pending p{acc_, bits_};
        acc_ = 0;
        bits_ = 0;
        return p;
    }
    void givePending(Pending p) noexcept {
        acc_ = p.acc;
        bits_ = p.bits;
    }

    // n whole bytes, stored up to the capacity and counted beyond it. Only
    // between takePending and givePending.
    void putWhole(const std::uint8_t* p, std::int64_t n) noexcept {
        const std::int64_t room = cap_ - pos_;
        const std::int64_t stored = n < room ? n : room;
        if (stored > 0) std::memcpy(dst_ + pos_, p, static_cast<std::size_t>(stored));
        pos_ += n;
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

// Bit input over src[0..len). A read never fails: past the end the reader
// supplies zero bits, and overreadBits() counts them. A decoder checks that
// count once, where its pass ends (or wherever else it stops), instead of
// every code.
//
// A decoder that goes on past the end sees codes of zero bits. It must be
// bounded by something other than the source: its end code, its code table
// or the length its sink may take; each LZW decoder is.
//
// The position is kept relative to the end of the source, so a read's only
// test, whether eight bytes can be loaded at once, compares it with a
// constant, and the reader needs two registers in a decoder's loop. The last
// few bytes are loaded one by one.
class BitReader {
public:
    // A start outside the source (say, computed from a damaged header)
    // starts at its end, so the first read is counted as past it.
    BitReader(const std::uint8_t* src, std::int32_t len, std::int64_t startBit = 0) noexcept
        : end_(src + (len < 0 ? 0 : len)) {
        const std::int64_t bits = 8 * static_cast<std::int64_t>(len < 0 ? 0 : len);
        if (startBit < 0 || startBit > bits) startBit = bits;
        pos_ = startBit - bits;
    }

    // The next `width`-bit field (width up to 32).
    std::uint32_t read(unsigned width) noexcept {
        // pos_ >> 3 is the byte of the next bit, counted from the end; below
        // -56 it and the seven bytes after it lie inside the source. pos_ & 7
        // is the bit within that byte (8 len is a multiple of 8).
        std::uint64_t window;
        if (pos_ < -56) [[likely]] {
            window = load64(end_ + (pos_ >> 3));
        } else {
            window = loadTail(end_, pos_ >> 3);
        }
        window >>= static_cast<unsigned>(pos_ & 7);
        pos_ += width;
        return static_cast<std::uint32_t>(window & ((std::uint64_t{1} << width) - 1u));
    }

    // A stretch of fields read with no test of the source's end, for a
    // decoder's inner loop: the caller asks fieldsInside() how many fields
    // of its width lie far enough inside the source, reads at most that
    // many from span(), and hands the span back with resume(). Its state is
    // a pointer and a 32-bit bit count, two registers even on i686.
    class Span {
    public:
        // The next field, not yet taken; `mask` is 2^width - 1 for a width
        // up to 25.
        std::uint32_t peek(std::uint32_t mask) const noexcept {
            // Four bytes from the byte of the next bit: bit & 7 plus the
            // width stays within them.
            const std::uint32_t window = load32(at_ + (bit_ >> 3)) >> (bit_ & 7);
            return window & mask;
        }
        // Takes the field peek() showed.
        void skip(unsigned width) noexcept { bit_ += width; }

    private:
        friend class BitReader;
        Span(const std::uint8_t* at, std::uint32_t bit) noexcept : at_(at), bit_(bit) {}
        const std::uint8_t* at_;  // the byte of the first bit of the span
        std::uint32_t bit_;       // bits read from at_
    };

    // How many `width`-bit fields (width up to 25) a Span may read from here:
    // each one's four-byte load lies inside the source. Capped so that the
    // span's bit count stays far below 2^32.
    std::uint32_t fieldsInside(unsigned width) const noexcept {
        // The last field read starts at bit pos_ + (k - 1) width, whose
        // byte plus three more must lie before the end: that bit is at
        // most -25 counted from the end.
        const std::int64_t room = -25 - pos_;
        if (room < 0) return 0;
        // (No division where the cap holds anyway: most calls.)
        if (room >= std::int64_t{32} * SPAN_FIELDS) return SPAN_FIELDS;
        const std::int64_t fields = room / width + 1;
        return fields < SPAN_FIELDS ? static_cast<std::uint32_t>(fields) : SPAN_FIELDS;
    }
    Span span() const noexcept {
        return Span(end_ + (pos_ >> 3), static_cast<std::uint32_t>(pos_ & 7));
    }
    void resume(const Span& s) noexcept {
        pos_ = 8 * (s.at_ - end_) + static_cast<std::int64_t>(s.bit_);
    }

    void readBytes(std::uint8_t* out, std::int64_t n) noexcept {
        for (std::int64_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(read(8));
    }

    void rewind(unsigned bits) noexcept { pos_ -= bits; }

    // Zero bits supplied from past the end of the source so far.
    std::int64_t overreadBits() const noexcept { return pos_ > 0 ? pos_ : 0; }

    // The source holds the byte of the next bit to be read.
    bool holdsNextBit() const noexcept { return pos_ < 0; }

    // After the last end code: the source holds the whole byte of the next
    // bit (the encoder's length always covers it), and the bits after the end
    // code in that byte are zero, as the encoder leaves them.
    bool endCovered() const noexcept {
        return holdsNextBit() && (end_[pos_ >> 3] >> (pos_ & 7)) == 0;
    }

private:
    // The eight bytes from end[byte] (byte counted back from the end, so
    // negative inside the source), the ones at or past the end as zeros. Out
    // of line, so that the decoders' loops keep their registers for the
    // common case.
    [[gnu::noinline, gnu::cold]] static std::uint64_t loadTail(const std::uint8_t* end,
                                                               std::int64_t byte) noexcept {
        std::uint64_t window = 0;
        for (std::int64_t i = byte; i < 0 && i < byte + 8; ++i)
            window |= static_cast<std::uint64_t>(end[i]) << (8 * (i - byte));
        return window;
    }

    static constexpr std::uint32_t SPAN_FIELDS = 1u << 24;

    const std::uint8_t* end_;  // src + len
    std::int64_t pos_;         // bit position minus 8 len: negative inside the source
};

}  // namespace reduct::lzw

#endif  // REDUCT_LZW_BIT_STREAM_H

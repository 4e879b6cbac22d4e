// Integer codec: 16-bit words, 32-bit integers and flag bytes through the
// integer pipeline.
//
// Payload (n records):
//   | offset | size | field                                                 |
//   |--------|------|-------------------------------------------------------|
//   | 0      | ...  | integer pipeline of the n records as integers (words  |
//   |        |      | and flags taken as unsigned, 32-bit integers signed)  |
#include <reduct/frame.h>

#include "integer_blocks.h"

namespace reduct::frame::numeric {
namespace {

// Gives a record's width in bytes for each kind this codec takes, and 0 for any other kind; encode
// answers 0 with CODEC_BAD_METHOD and decode with FRAME_DAMAGED.
std::size_t widthOf(std::int32_t kind) noexcept {
    switch (kind) {
        case FRAME_KIND_WORD16:
            return 2;
        case FRAME_KIND_INT32:
            return 4;
        case FRAME_KIND_FLAG:
            return 1;
        default:
            return 0;
    }
}

// Each value's low bytes, little-endian, as a record of T.
template <typename T>
void store(const std::uint64_t* values, std::size_t n, std::uint8_t* out) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        T v = static_cast<T>(values[i]);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        if constexpr (sizeof(T) == 2) v = __builtin_bswap16(v);
        if constexpr (sizeof(T) == 4) v = __builtin_bswap32(v);
#endif
        std::memcpy(out + i * sizeof(T), &v, sizeof(T));
    }
}

}  // namespace

std::int32_t encodeInteger(std::int32_t kind, std::span<const std::uint8_t> records, Bytes& out) {
    const std::size_t width = widthOf(kind);
    if (width == 0) return CODEC_BAD_METHOD;
    // The value count is records.size() / width, so each value is one whole record.
    std::vector<std::uint64_t> values(records.size() / width);
    const std::uint8_t* p = records.data();
    if (kind == FRAME_KIND_INT32) {
        for (std::uint64_t& v : values) {
            std::int32_t x;
            std::memcpy(&x, p, 4);
            // Sign extension makes -1 all ones, one below 0 modulo 2^64, so the pipeline's
            // differences between neighbouring negatives and positives stay small.
            v = static_cast<std::uint64_t>(static_cast<std::int64_t>(x));
            p += 4;
        }
    } else {
        for (std::uint64_t& v : values) {
            // Words are read little-endian (bytes 0x34, 0x12 give 0x1234) and flags as one byte,
            // both unsigned.
            v = width == 2 ? static_cast<std::uint64_t>(p[0] | p[1] << 8) : p[0];
            p += width;
        }
    }
    encodeIntegers(values, out);
    return CODEC_OK;
}

std::int32_t decodeInteger(std::int32_t kind, std::span<const std::uint8_t> payload,
                           std::span<std::uint8_t> records) {
    const std::size_t width = widthOf(kind);
    // The record buffer must hold whole records, or no count of values could fill it exactly.
    if (width == 0 || records.size() % width != 0) return FRAME_DAMAGED;
    const std::size_t n = records.size() / width;
    std::size_t pos = 0;
    std::uint8_t* out = records.data();
    // Each block goes straight to byte offset at * width; int32 values go through the uint32
    // store, whose truncation to the low 32 bits undoes the encoder's sign extension.
    const auto sink = [&](const std::uint64_t* v, std::size_t at, std::size_t c) {
        if (width == 1) {
            store<std::uint8_t>(v, c, out + at);
        } else if (width == 2) {
            store<std::uint16_t>(v, c, out + 2 * at);
        } else {
            store<std::uint32_t>(v, c, out + 4 * at);
        }
        return true;
    };
    // Bytes left after the pipeline also count as damage, so the payload must end exactly where
    // the n values do.
    if (!decodeIntegerBlocks(payload, pos, n, sink) || pos != payload.size()) return FRAME_DAMAGED;
    return CODEC_OK;
}

}  // namespace reduct::frame::numeric

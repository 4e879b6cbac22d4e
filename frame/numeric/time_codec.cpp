// Time codec: time records (u32 seconds, u16 milliseconds) as milliseconds
// through the integer pipeline, whose differences of order 2 make a regular
// series all zeros and keep every gap and step back exactly. Records whose
// millisecond field is 1000 or more have no single millisecond count: the
// codec refuses them.
//
// Payload (n records):
//   | offset | size | field                                                 |
//   |--------|------|-------------------------------------------------------|
//   | 0      | ...  | integer pipeline of the n times, seconds * 1000 + ms  |
#include <reduct/frame.h>

#include <memory>

#include "integer_blocks.h"

namespace reduct::frame::numeric {

std::int32_t encodeTime(std::int32_t kind, std::span<const std::uint8_t> records, Bytes& out) {
    if (kind != FRAME_KIND_TIME) return CODEC_BAD_METHOD;
    std::vector<std::uint64_t> values(records.size() / 6);
    const std::uint8_t* p = records.data();
    for (std::uint64_t& v : values) {
        const std::uint64_t seconds = static_cast<std::uint64_t>(p[0]) | std::uint64_t{p[1]} << 8 |
                                      std::uint64_t{p[2]} << 16 | std::uint64_t{p[3]} << 24;
        const unsigned ms = static_cast<unsigned>(p[4] | p[5] << 8);
        if (ms >= 1000) return CODEC_BAD_VALUE;
        v = seconds * 1000 + ms;
        p += 6;
    }
    encodeIntegers(values, out);
    return CODEC_OK;
}

std::int32_t decodeTime(std::int32_t kind, std::span<const std::uint8_t> payload,
                        std::span<std::uint8_t> records) {
    if (kind != FRAME_KIND_TIME || records.size() % 6 != 0) return FRAME_DAMAGED;
    const std::size_t n = records.size() / 6;
    std::size_t pos = 0;
    // A pointer of the block's own: byte stores through one captured by
    // reference could alias it and would reload it at every store.
    const auto sink = [&records](const std::uint64_t* v, std::size_t at, std::size_t c) {
        std::uint8_t* p = records.data() + 6 * at;
        for (std::size_t i = 0; i < c; ++i) {
            const std::uint64_t seconds = v[i] / 1000;
            if (seconds > 0xffffffffu) return false;
            const auto ms = static_cast<unsigned>(v[i] % 1000);
            for (int b = 0; b < 4; ++b) p[b] = static_cast<std::uint8_t>(seconds >> (8 * b));
            p[4] = static_cast<std::uint8_t>(ms);
            p[5] = static_cast<std::uint8_t>(ms >> 8);
            p += 6;
        }
        return true;
    };
    if (!decodeIntegerBlocks(payload, pos, n, sink) || pos != payload.size()) return FRAME_DAMAGED;
    return CODEC_OK;
}

}  // namespace reduct::frame::numeric

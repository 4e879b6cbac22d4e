// The numeric chunk decoders on hostile payloads, and their encoders on any
// series. The first byte picks the record count's scale and the kind (of the
// kinds the codec takes); the rest is both the payload handed to the decoder
// and the records handed to the encoder, whose payload must then decode to
// them exactly (within the tolerance for the lossy codec).
#ifndef REDUCT_FUZZ_FRAME_NUMERIC_H
#define REDUCT_FUZZ_FRAME_NUMERIC_H

#include <reduct/frame.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "numeric/numeric.h"

namespace reduct::fuzz {

using Encoder = std::int32_t (*)(std::int32_t, std::span<const std::uint8_t>,
                                 std::vector<std::uint8_t>&);
using Decoder = std::int32_t (*)(std::int32_t, std::span<const std::uint8_t>,
                                 std::span<std::uint8_t>);

inline std::size_t recordBytes(std::int32_t kind) {
    constexpr std::size_t SIZES[] = {6, 2, 4, 4, 8, 1};
    return SIZES[kind];
}

inline void check(bool ok) {
    if (!ok) std::abort();
}

inline int fuzzNumeric(const std::uint8_t* data, std::size_t size, const std::int32_t* kinds,
                       std::size_t kindCount, Encoder encode, Decoder decode) {
    if (size < 1) return 0;
    const std::int32_t kind = kinds[data[0] % kindCount];
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    const std::size_t unit = recordBytes(kind);
    // Hostile payloads, for record counts small and large.
    const std::size_t records = (std::size_t{data[0]} >> 4) * 97 + 1;
    std::vector<std::uint8_t> out(records * unit);
    const std::int32_t s = decode(kind, rest, out);
    check(s == CODEC_OK || s == FRAME_DAMAGED);
    // The same bytes as a series: coded, then decoded back exactly.
    const std::span<const std::uint8_t> series = rest.first(rest.size() / unit * unit);
    if (series.empty()) return 0;
    std::vector<std::uint8_t> payload;
    if (encode(kind, series, payload) != CODEC_OK) return 0;
    std::vector<std::uint8_t> back(series.size());
    check(decode(kind, payload, back) == CODEC_OK);
    check(std::memcmp(back.data(), series.data(), series.size()) == 0);
    return 0;
}

}  // namespace reduct::fuzz

#endif  // REDUCT_FUZZ_FRAME_NUMERIC_H

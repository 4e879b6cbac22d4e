// The frame layer's numeric chunk codecs: integers, decimal floats, times and
// floats within a tolerance, all built on one integer pipeline. Each codec's
// file opens with its payload layout; the pipeline's is in integer_blocks.cpp.
//
// Encoders append to `out` and answer CODEC_OK or why they refuse the records
// (CODEC_BAD_METHOD: not a kind they take, CODEC_BAD_VALUE: a record they
// cannot hold). Decoders fill exactly records.size() bytes and answer
// CODEC_OK or FRAME_DAMAGED; they never read past the payload or write past
// the records, whatever the payload holds.
#ifndef REDUCT_FRAME_NUMERIC_NUMERIC_H
#define REDUCT_FRAME_NUMERIC_NUMERIC_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace reduct::frame::numeric {

using Bytes = std::vector<std::uint8_t>;

std::int32_t encodeInteger(std::int32_t kind, std::span<const std::uint8_t> records, Bytes& out);
std::int32_t decodeInteger(std::int32_t kind, std::span<const std::uint8_t> payload,
                           std::span<std::uint8_t> records);

std::int32_t encodeDecimal(std::int32_t kind, std::span<const std::uint8_t> records, Bytes& out);
std::int32_t decodeDecimal(std::int32_t kind, std::span<const std::uint8_t> payload,
                           std::span<std::uint8_t> records);

std::int32_t encodeTime(std::int32_t kind, std::span<const std::uint8_t> records, Bytes& out);
std::int32_t decodeTime(std::int32_t kind, std::span<const std::uint8_t> payload,
                        std::span<std::uint8_t> records);

// `tolerance` is the largest distance a decoded value may have from its
// source: finite and positive.
std::int32_t encodeTolerance(std::int32_t kind, std::span<const std::uint8_t> records,
                             double tolerance, Bytes& out);
std::int32_t decodeTolerance(std::int32_t kind, std::span<const std::uint8_t> payload,
                             std::span<std::uint8_t> records);
// The tolerance a payload of the tolerance codec was coded with (false: the
// payload is too short to hold one).
bool toleranceOf(std::span<const std::uint8_t> payload, double& tolerance) noexcept;

}  // namespace reduct::frame::numeric

#endif  // REDUCT_FRAME_NUMERIC_NUMERIC_H

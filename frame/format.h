// The frame layout: a header, chunks, an index, all fields little-endian.
//
// Frame header (24 bytes, at offset 0):
//   | offset | size | field                                                      |
//   |--------|------|------------------------------------------------------------|
//   | 0      | 4    | magic "RDCF"                                               |
//   | 4      | 1    | version, 1                                                 |
//   | 5      | 1    | sample kind: 0 time, 1 u16, 2 i32, 3 f32, 4 f64, 5 flag     |
//   | 6      | 1    | flags: bit 0 = a lossy method was named; other bits 0      |
//   | 7      | 1    | 0                                                          |
//   | 8      | 8    | chunk records: records in every chunk but the last         |
//   | 16     | 8    | XXH3-64 of bytes 0..15                                     |
//
// Chunk (48-byte header, then the payload), one after another from offset 24:
//   | 0      | 4    | magic "RDCK"                                               |
//   | 4      | 1    | codec: method 0..13, 14 stored, 15 zstd, 16 decimal,       |
//   |        |      | 17 integer, 18 time, 19 tolerance (numeric/*.cpp)          |
//   | 5      | 1    | sample kind, as in the frame header                        |
//   | 6      | 2    | 0                                                          |
//   | 8      | 8    | number of the chunk's first record                         |
//   | 16     | 8    | raw length: bytes of the decoded records                   |
//   | 24     | 8    | coded length: bytes of the payload                         |
//   | 32     | 8    | XXH3-64 of the decoded records                             |
//   | 40     | 8    | XXH3-64 of bytes 0..39                                     |
//   | 48     | ...  | payload: the method's stream (method 6: of the 8-byte range |
//   |        |      | and the records; decoding drops the range again), the      |
//   |        |      | records as they are (stored), one zstd frame, or a numeric |
//   |        |      | codec's payload (always smaller than the records)          |
//
// Index (after the last chunk; 44 + 32 n bytes, the frame's last bytes):
//   | 0      | 4    | magic "RDCI"                                               |
//   | 4      | 4    | flags: bit 0 = timestamps never go back (time frames)      |
//   | 8      | 8    | records in the frame                                       |
//   | 16     | 8    | n, the number of chunks                                    |
//   | 24+32i | 8    | chunk i: offset of its header from the start of the frame  |
//   | +8     | 8    | chunk i: number of its first record                        |
//   | +16    | 8    | chunk i: time frames, first record's seconds * 1000 + ms;  |
//   |        |      | otherwise 0                                                |
//   | +24    | 1    | chunk i: codec                                             |
//   | +25    | 7    | 0                                                          |
//   | 24+32n | 8    | offset of the index from the start of the frame            |
//   | 32+32n | 8    | XXH3-64 of the index from its magic to here                |
//   | 40+32n | 4    | magic "RDCE"                                               |
//
// A reader with random access reads the last 20 bytes to find the index; a
// reader of a stream meets "RDCK" or "RDCI" after each chunk. The chunk
// headers repeat the kind and the first record number so that a stream whose
// frame header or index is lost can still be read from its chunks.
#ifndef REDUCT_FRAME_FORMAT_H
#define REDUCT_FRAME_FORMAT_H

#include <reduct/frame.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <reduct/methods.hpp>
#include <span>
#include <vector>

namespace reduct::frame {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t VERSION = 1;
inline constexpr std::size_t HEADER_BYTES = 24;
inline constexpr std::size_t CHUNK_HEADER_BYTES = 48;
inline constexpr std::size_t INDEX_HEAD_BYTES = 24;
inline constexpr std::size_t INDEX_ENTRY_BYTES = 32;
inline constexpr std::size_t INDEX_TAIL_BYTES = 20;  // index offset, checksum, "RDCE"
inline constexpr std::size_t KIND_COUNT = 6;

inline constexpr char FRAME_MAGIC[4] = {'R', 'D', 'C', 'F'};
inline constexpr char CHUNK_MAGIC[4] = {'R', 'D', 'C', 'K'};
inline constexpr char INDEX_MAGIC[4] = {'R', 'D', 'C', 'I'};
inline constexpr char END_MAGIC[4] = {'R', 'D', 'C', 'E'};

inline constexpr std::uint8_t HEADER_FLAG_LOSSY = 1;
inline constexpr std::uint32_t INDEX_FLAG_TIME_SORTED = 1;

// Bytes the index takes for n chunks.
constexpr std::uint64_t indexBytes(std::uint64_t chunks) noexcept {
    return INDEX_HEAD_BYTES + INDEX_ENTRY_BYTES * chunks + INDEX_TAIL_BYTES;
}

std::uint64_t checksum(const void* bytes, std::size_t len) noexcept;

// CODEC_OK when `ok`, otherwise `failure`.
constexpr std::int32_t okOr(bool ok, std::int32_t failure) noexcept {
    return ok ? CODEC_OK : failure;
}

inline void put64(std::uint8_t* p, std::uint64_t v) noexcept {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put32(std::uint8_t* p, std::uint32_t v) noexcept {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint64_t get64(const std::uint8_t* p) noexcept {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
inline std::uint32_t get32(const std::uint8_t* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline bool hasMagic(const std::uint8_t* p, const char (&magic)[4]) noexcept {
    return std::memcmp(p, magic, 4) == 0;
}

inline bool validKind(std::int32_t kind) noexcept {
    return kind >= 0 && kind < static_cast<std::int32_t>(KIND_COUNT);
}
inline std::size_t recordSize(std::int32_t kind) noexcept {
    return SAMPLE_KINDS[static_cast<std::size_t>(kind)].recordSize;
}

// A record of a time series as one ordered number: seconds * 1000 + ms.
inline std::uint64_t timeOf(const std::uint8_t* record) noexcept {
    return static_cast<std::uint64_t>(get32(record)) * 1000u +
           (static_cast<std::uint64_t>(record[4]) | static_cast<std::uint64_t>(record[5]) << 8);
}

// The first and last time of a run of time records, and whether no time in
// it is earlier than the one before.
struct TimeSpan {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    bool sorted = true;
};

inline TimeSpan timeSpan(std::span<const std::uint8_t> records) noexcept {
    TimeSpan span;
    if (records.size() < 6) return span;
    span.first = span.last = timeOf(records.data());
    for (std::size_t i = 6; i + 6 <= records.size(); i += 6) {
        const std::uint64_t t = timeOf(records.data() + i);
        span.sorted = span.sorted && t >= span.last;
        span.last = t;
    }
    return span;
}

struct FrameHeader {
    std::int32_t kind = 0;
    std::uint8_t flags = 0;
    std::uint64_t chunkRecords = 0;
};

struct ChunkHeader {
    std::uint8_t codec = 0;
    std::int32_t kind = 0;
    std::uint64_t firstRecord = 0;
    std::uint64_t rawBytes = 0;
    std::uint64_t codedBytes = 0;
    std::uint64_t checksum = 0;
};

struct IndexEntry {
    std::uint64_t offset = 0;
    std::uint64_t firstRecord = 0;
    std::uint64_t firstTime = 0;
    std::uint8_t codec = 0;
};

struct Index {
    std::uint32_t flags = 0;
    std::uint64_t records = 0;
    std::vector<IndexEntry> entries;
};

void writeFrameHeader(const FrameHeader& h, std::uint8_t* out) noexcept;
// CODEC_OK, FRAME_NOT_A_FRAME (no magic), FRAME_UNSUPPORTED (a later version)
// or FRAME_DAMAGED.
std::int32_t readFrameHeader(const std::uint8_t* in, FrameHeader& h) noexcept;

void writeChunkHeader(const ChunkHeader& h, std::uint8_t* out) noexcept;
// Checks the magic, the header checksum and the fields that need no context
// (codec, kind, zero bytes). CODEC_OK or FRAME_DAMAGED.
std::int32_t readChunkHeader(const std::uint8_t* in, ChunkHeader& h) noexcept;

// The whole index, from its magic through the end magic, for a frame whose
// index starts at `indexOffset`.
Bytes writeIndex(const Index& index, std::uint64_t indexOffset);
// The index offset the last 20 bytes of a frame name (nullopt: no end magic).
std::optional<std::uint64_t> readIndexTail(const std::uint8_t* tail) noexcept;
// Parses and checks an index read whole from `indexOffset`. CODEC_OK or
// FRAME_DAMAGED.
std::int32_t readIndex(std::span<const std::uint8_t> bytes, std::uint64_t indexOffset,
                       Index& index);

// The most bytes `codec` can make of rawBytes decoded bytes: a bound that
// keeps a damaged length from asking for memory no writer needed.
std::uint64_t codedBound(std::int32_t codec, std::int32_t kind, std::uint64_t rawBytes) noexcept;

}  // namespace reduct::frame

#endif  // REDUCT_FRAME_FORMAT_H

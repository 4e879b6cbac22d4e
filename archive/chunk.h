// One chunk of a tag: its records coded into the chunk layout (times as
// steps or plain, values as they are, each stream by the frame library's
// chunk codecs), its statistics and block summaries; and the way back.
#ifndef REDUCT_ARCHIVE_CHUNK_H
#define REDUCT_ARCHIVE_CHUNK_H

#include <cstdint>
#include <span>
#include <vector>

#include "chunk_codec.h"
#include "layout.h"

namespace reduct::archive {

struct ChunkCoding {
    std::int32_t valueCodec = FRAME_CODEC_AUTO;
    std::int32_t timeCodec = FRAME_CODEC_AUTO;
    std::int32_t zstdLevel = FRAME_DEFAULT_ZSTD_LEVEL;
};

// Buffers of one chunk's coding, kept from chunk to chunk.
struct ChunkBuffers {
    frame::EncodedChunk timeCoded, valueCoded;
    Bytes timeRecords;
};

// Working memory of one thread that codes chunks itself.
struct ChunkScratch {
    frame::Scratch codec;
    ChunkBuffers buffers;
};

// Codes times[0..n) and n values of `kind` (1 <= n <= MAX_CHUNK_RECORDS,
// times not going back) into `out`: the whole chunk as it is written.
// `entry` gets everything but the offset.
void encodeChunk(std::uint32_t tag, std::int32_t kind, std::span<const std::int64_t> times,
                 std::span<const std::uint8_t> values, const ChunkCoding& coding,
                 frame::Scratch& codec, ChunkBuffers& buffers, Bytes& out, Entry& entry);

// The statistics of records [0, n).
Summary summarize(std::int32_t kind, std::span<const std::int64_t> times,
                  const std::uint8_t* values, std::size_t first, std::size_t count) noexcept;

// Decodes a chunk read from its header through its value payload, checking
// it against what the index says of it. CODEC_OK, FRAME_DAMAGED or
// FRAME_UNSUPPORTED.
std::int32_t decodeChunk(std::span<const std::uint8_t> bytes, std::uint32_t tag, std::int32_t kind,
                         const Entry& entry, std::vector<std::int64_t>& times, Bytes& values,
                         frame::Scratch& codec, Bytes& timeRecords);

// Checks the block summaries read from a chunk against its header's
// checksum and the index entry. CODEC_OK or FRAME_DAMAGED.
std::int32_t readBlockSummaries(std::span<const std::uint8_t> bytes, const Entry& entry,
                                std::vector<Summary>& out);

}  // namespace reduct::archive

#endif  // REDUCT_ARCHIVE_CHUNK_H

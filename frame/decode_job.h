// Decoding one chunk on a worker, shared by the random-access reader and the
// stream decoder: the owner reads the chunk's bytes, the job checks and
// decodes them.
#ifndef REDUCT_FRAME_DECODE_JOB_H
#define REDUCT_FRAME_DECODE_JOB_H

#include <cstdint>
#include <limits>

#include "chunk_codec.h"
#include "format.h"
#include "workers.h"

namespace reduct::frame {

inline constexpr std::uint64_t UNKNOWN = std::numeric_limits<std::uint64_t>::max();

// What a chunk must say of itself to belong where it was found.
struct ChunkPlace {
    std::uint64_t chunk = UNKNOWN;  // its number, when known
    std::uint64_t offset = 0;       // of its header in the frame
    std::int32_t kind = 0;
    std::uint64_t firstRecord = 0;
    std::uint64_t records = UNKNOWN;  // when the index says how many
    std::int32_t codec = -1;          // when the index says which
};

// Checks a parsed chunk header against its place (its own checksum and
// fields were checked when it was parsed).
inline bool headerFits(const ChunkHeader& h, const ChunkPlace& place,
                       std::uint64_t payloadBytes) noexcept {
    return h.kind == place.kind && h.firstRecord == place.firstRecord &&
           h.codedBytes == payloadBytes &&
           (place.records == UNKNOWN || h.rawBytes == place.records * recordSize(place.kind)) &&
           (place.codec < 0 || h.codec == place.codec);
}

struct DecodeJob final : Job {
    ChunkPlace place;
    Bytes chunk;  // the chunk's header and payload
    std::size_t chunkBytes = 0;
    ChunkHeader header;  // parsed by run()
    Bytes records;       // decoded records
    std::size_t recordBytes = 0;
    TimeSpan times;  // time frames

    std::span<const std::uint8_t> decoded() const noexcept { return {records.data(), recordBytes}; }

    void run(Scratch& scratch) override {
        recordBytes = 0;
        if (chunkBytes < CHUNK_HEADER_BYTES) {
            status = FRAME_DAMAGED;
            return;
        }
        status = readChunkHeader(chunk.data(), header);
        if (status != CODEC_OK) return;
        const std::uint64_t payloadBytes = chunkBytes - CHUNK_HEADER_BYTES;
        if (!headerFits(header, place, payloadBytes)) {
            status = FRAME_DAMAGED;
            return;
        }
        records.resize(static_cast<std::size_t>(header.rawBytes));
        status =
            decodeChunk(header.codec, header.kind,
                        {chunk.data() + CHUNK_HEADER_BYTES, static_cast<std::size_t>(payloadBytes)},
                        records, header.checksum, scratch);
        if (status != CODEC_OK) return;
        recordBytes = records.size();
        if (place.kind == FRAME_KIND_TIME) times = timeSpan(records);
    }
};

}  // namespace reduct::frame

#endif  // REDUCT_FRAME_DECODE_JOB_H

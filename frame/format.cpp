/*
 * Serializes and parses the fixed parts of a frame: its header, the chunk headers and the index.
 * Each writer fills its fields and then appends an XXH3 checksum of the bytes before it. Each
 * reader checks the magic, then that checksum, then the fields, and reports bad input as
 * FRAME_DAMAGED. codedBound caps a chunk's coded length, so a damaged length is refused before
 * anything is allocated for it.
 */
#include "format.h"

#include <reduct/codec.h>

// XXH3 compiled into this library from its header, so the library needs no
// xxhash library at run time (and the Windows builds none at all).
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace reduct::frame {
namespace {

// Structure checks can be told to trust the checksums' verdict of "damaged"
// less than the fuzzer needs: with the checksums taken as right, it reaches
// the checks behind them.
#if defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
constexpr bool CHECKSUMS_DECIDE = false;
#else
// When false, checksumMatches passes every checksum, so fuzzed input reaches the field checks
// behind it.
constexpr bool CHECKSUMS_DECIDE = true;
#endif

bool checksumMatches(const std::uint8_t* bytes, std::size_t len, std::uint64_t stored) noexcept {
    return checksum(bytes, len) == stored || !CHECKSUMS_DECIDE;
}

// Reserved bytes must be zero; readIndex checks the 7 padding bytes of each entry with this.
bool zeros(const std::uint8_t* p, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

}  // namespace

std::uint64_t checksum(const void* bytes, std::size_t len) noexcept {
    return XXH3_64bits(bytes, len);
}

void writeFrameHeader(const FrameHeader& h, std::uint8_t* out) noexcept {
    std::memcpy(out, FRAME_MAGIC, 4);
    out[4] = VERSION;
    out[5] = static_cast<std::uint8_t>(h.kind);
    out[6] = h.flags;
    out[7] = 0;
    put64(out + 8, h.chunkRecords);
    // The checksum must be computed last, because it covers every field written above.
    put64(out + 16, checksum(out, 16));
}

std::int32_t readFrameHeader(const std::uint8_t* in, FrameHeader& h) noexcept {
    if (!hasMagic(in, FRAME_MAGIC)) return FRAME_NOT_A_FRAME;
    // The checksum is tested before the version, so a damaged header is not mistaken for one of an
    // unsupported version.
    if (!checksumMatches(in, 16, get64(in + 16))) return FRAME_DAMAGED;
    if (in[4] != VERSION) return FRAME_UNSUPPORTED;
    h.kind = in[5];
    h.flags = in[6];
    h.chunkRecords = get64(in + 8);
    // The chunkRecords limit matches the encoder's option check, so any frame this library writes
    // passes it.
    if (!validKind(h.kind) || (h.flags & ~HEADER_FLAG_LOSSY) != 0 || in[7] != 0 ||
        h.chunkRecords == 0 || h.chunkRecords > FRAME_MAX_CHUNK_BYTES / recordSize(h.kind))
        return FRAME_DAMAGED;
    return CODEC_OK;
}

void writeChunkHeader(const ChunkHeader& h, std::uint8_t* out) noexcept {
    std::memcpy(out, CHUNK_MAGIC, 4);
    out[4] = h.codec;
    out[5] = static_cast<std::uint8_t>(h.kind);
    out[6] = out[7] = 0;
    put64(out + 8, h.firstRecord);
    put64(out + 16, h.rawBytes);
    put64(out + 24, h.codedBytes);
    put64(out + 32, h.checksum);
    put64(out + 40, checksum(out, 40));
}

std::int32_t readChunkHeader(const std::uint8_t* in, ChunkHeader& h) noexcept {
    if (!hasMagic(in, CHUNK_MAGIC) || !checksumMatches(in, 40, get64(in + 40)))
        return FRAME_DAMAGED;
    h.codec = in[4];
    h.kind = in[5];
    h.firstRecord = get64(in + 8);
    h.rawBytes = get64(in + 16);
    h.codedBytes = get64(in + 24);
    h.checksum = get64(in + 32);
    // validKind is tested before recordSize and codedBound use the kind as an index, and the ||
    // chain stops at the first failure.
    if (h.codec >= FRAME_CODECS || !validKind(h.kind) || in[6] != 0 || in[7] != 0 ||
        h.rawBytes == 0 || h.rawBytes > FRAME_MAX_CHUNK_BYTES ||
        h.rawBytes % recordSize(h.kind) != 0 ||
        h.codedBytes > codedBound(h.codec, h.kind, h.rawBytes))
        return FRAME_DAMAGED;
    return CODEC_OK;
}

Bytes writeIndex(const Index& index, std::uint64_t indexOffset) {
    // Zero-filled, so each entry's 7 padding bytes are already zero.
    Bytes out(static_cast<std::size_t>(indexBytes(index.entries.size())), 0);
    std::uint8_t* p = out.data();
    std::memcpy(p, INDEX_MAGIC, 4);
    put32(p + 4, index.flags);
    put64(p + 8, index.records);
    put64(p + 16, index.entries.size());
    p += INDEX_HEAD_BYTES;
    for (const IndexEntry& e : index.entries) {
        put64(p, e.offset);
        put64(p + 8, e.firstRecord);
        put64(p + 16, e.firstTime);
        p[24] = e.codec;
        p += INDEX_ENTRY_BYTES;
    }
    put64(p, indexOffset);
    // The hash covers the magic through the index offset. Example: with n = 2 that is 24 + 64 + 8
    // = 96 bytes of a 108-byte index.
    put64(p + 8, checksum(out.data(), static_cast<std::size_t>(p + 8 - out.data())));
    std::memcpy(p + 16, END_MAGIC, 4);
    return out;
}

std::optional<std::uint64_t> readIndexTail(const std::uint8_t* tail) noexcept {
    // Only the end magic is checked here. The offset is verified later by readIndex, against the
    // index's own copy.
    if (!hasMagic(tail + 16, END_MAGIC)) return std::nullopt;
    return get64(tail);
}

std::int32_t readIndex(std::span<const std::uint8_t> bytes, std::uint64_t indexOffset,
                       Index& index) {
    if (bytes.size() < indexBytes(0) || !hasMagic(bytes.data(), INDEX_MAGIC)) return FRAME_DAMAGED;
    const std::uint8_t* p = bytes.data();
    const std::uint64_t chunks = get64(p + 16);
    // The entry count is bounded by the byte count before indexBytes(chunks) is computed, so a
    // huge n cannot overflow that multiplication.
    if (chunks > (bytes.size() - indexBytes(0)) / INDEX_ENTRY_BYTES ||
        indexBytes(chunks) != bytes.size())
        return FRAME_DAMAGED;
    const std::uint8_t* tail = p + bytes.size() - INDEX_TAIL_BYTES;
    if (get64(tail) != indexOffset || !hasMagic(tail + 16, END_MAGIC) ||
        !checksumMatches(p, bytes.size() - 12, get64(tail + 8)))
        return FRAME_DAMAGED;
    index.flags = get32(p + 4);
    index.records = get64(p + 8);
    if ((index.flags & ~INDEX_FLAG_TIME_SORTED) != 0) return FRAME_DAMAGED;
    // Safe to allocate here, because the count is already bounded by bytes.size().
    index.entries.resize(static_cast<std::size_t>(chunks));
    const std::uint8_t* e = p + INDEX_HEAD_BYTES;
    for (IndexEntry& entry : index.entries) {
        entry.offset = get64(e);
        entry.firstRecord = get64(e + 8);
        entry.firstTime = get64(e + 16);
        entry.codec = e[24];
        if (entry.codec >= FRAME_CODECS || !zeros(e + 25, 7)) return FRAME_DAMAGED;
        e += INDEX_ENTRY_BYTES;
    }
    return CODEC_OK;
}

std::uint64_t codedBound(std::int32_t codec, std::int32_t kind, std::uint64_t rawBytes) noexcept {
    // The numeric codecs' payloads are smaller than the records, or the
    // records are stored instead.
    if (codec == FRAME_CODEC_STORED || codec >= FRAME_CODEC_DECIMAL) return rawBytes;
    if (codec == FRAME_CODEC_ZSTD) {
        // zstd's own bound (ZSTD_COMPRESSBOUND) for sources of 128 KiB and more,
        // with room to spare for smaller ones.
        return rawBytes + (rawBytes >> 8) + 512;
    }
    // The 8 extra bytes make room for the range that this codec codes ahead of the records.
    const std::uint64_t source = rawBytes + (codec == CM_FLOAT_LZW ? 8 : 0);
    if (codec < 0 || codec > MAX_METHOD || source > static_cast<std::uint64_t>(INT32_MAX) ||
        !methodTakes(METHODS[static_cast<std::size_t>(codec)], static_cast<SampleKind>(kind)))
        return 0;
    return static_cast<std::uint64_t>(EncodeBound(codec, static_cast<std::int32_t>(source)));
}

}  // namespace reduct::frame

// Coding one chunk: the codecs a chunk can be stored with, the automatic
// choice among them, and decoding with its checks.
#ifndef REDUCT_FRAME_CHUNK_CODEC_H
#define REDUCT_FRAME_CHUNK_CODEC_H

#include <reduct/frame.h>

#include <array>
#include <cstdint>
#include <span>

#include "format.h"

namespace reduct::frame {

// A reusable output buffer that remembers how much of it the last coder
// wrote, so it can hand the next coder a zero-filled destination (the
// encoders that OR bits need one) without clearing all of it each time.
class CodeBuffer {
public:
    // Makes bytes [0, cap) zero and returns them.
    std::uint8_t* prepare(std::size_t cap);
    void setLength(std::size_t len) noexcept { length_ = len; }
    // Holds a copy of bytes[0, len) (no clearing: nothing is ORed into it).
    void assign(const std::uint8_t* bytes, std::size_t len);
    std::span<const std::uint8_t> bytes() const noexcept { return {bytes_.data(), length_}; }
    void swap(CodeBuffer& other) noexcept {
        bytes_.swap(other.bytes_);
        std::swap(length_, other.length_);
        std::swap(dirty_, other.dirty_);
    }

private:
    Bytes bytes_;
    std::size_t length_ = 0;
    std::size_t dirty_ = 0;  // bytes from the start that may not be zero
};

// What the encoder asks of every chunk.
struct CodecSettings {
    std::int32_t kind = 0;
    std::int32_t codec = FRAME_CODEC_AUTO;
    std::int32_t zstdLevel = FRAME_DEFAULT_ZSTD_LEVEL;
    bool exactLossy = false;
    bool rangeGiven = false;
    std::int32_t rangeLow = 0;
    std::int32_t rangeHigh = 0;
    double tolerance = 0;  // above 0: floats may come back anywhere within it
};

// Working memory of one thread, kept from chunk to chunk.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    CodeBuffer trial;    // the candidate being tried
    Bytes source;        // method 6: the range ahead of the records
    Bytes decoded;       // lossy methods: what decoding gives back
    Bytes numeric;       // the numeric codecs' output before it is copied
    CodeBuffer sample;   // the automatic choice's zstd trial on a sample
    void* zstdCompress;  // zstd contexts, made on first use
    void* zstdDecompress;
};

struct CandidateRow {
    std::int32_t codec = 0;
    std::int32_t status = CODEC_OK;
    std::uint64_t codedBytes = 0;
};

struct EncodedChunk {
    std::uint8_t codec = FRAME_CODEC_STORED;
    CodeBuffer payload;          // empty when stored: the records are the payload
    std::uint64_t checksum = 0;  // of the records decoding gives back
    std::array<CandidateRow, FRAME_CODECS> rows{};
    std::size_t rowCount = 0;
};

// The codecs a full trial (FRAME_CODEC_TRY_ALL, or the automatic choice
// with exactLossy) tries for `kind`, in the order it tries them (a later
// codec must be strictly smaller to be taken).
std::span<const std::int32_t> candidatesFor(std::int32_t kind, bool exactLossy) noexcept;

bool codecAvailable(std::int32_t codec) noexcept;
bool codecLossless(std::int32_t codec) noexcept;
// Whether `codec` may be named for `kind`.
bool codecTakes(std::int32_t codec, std::int32_t kind) noexcept;

// Codes one chunk's records (at least one record, at most
// FRAME_MAX_CHUNK_BYTES) as `settings` asks. A named codec that refuses the
// records or does not make them smaller leaves them stored. The automatic
// choice codes with the numeric codec of the kind and tries zstd only where
// a sample says it may be smaller.
void encodeChunk(const CodecSettings& settings, std::span<const std::uint8_t> records,
                 Scratch& scratch, EncodedChunk& out);

// Decodes a payload into exactly records.size() bytes and checks them
// against `expected`. CODEC_OK, FRAME_DAMAGED or FRAME_UNSUPPORTED.
std::int32_t decodeChunk(std::int32_t codec, std::int32_t kind,
                         std::span<const std::uint8_t> payload, std::span<std::uint8_t> records,
                         std::uint64_t expected, Scratch& scratch);

}  // namespace reduct::frame

#endif  // REDUCT_FRAME_CHUNK_CODEC_H

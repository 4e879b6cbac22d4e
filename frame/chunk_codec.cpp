#include "chunk_codec.h"

#include <reduct/codec.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <reduct/float_range.hpp>

#if defined(REDUCT_FRAME_HAVE_ZSTD)
#include <zstd.h>
#endif

namespace reduct::frame {
namespace {

#if defined(REDUCT_FRAME_HAVE_ZSTD)
constexpr bool HAVE_ZSTD = true;
#else
constexpr bool HAVE_ZSTD = false;
#endif

struct CandidateList {
    std::array<std::int32_t, FRAME_CODECS> codecs{};
    std::size_t count = 0;
};

// Aliases (8, 9) are left out: they make the same bytes as 3 and 4. Method 6
// is never tried: it needs a range, and its quantising is meant to lose bits.
constexpr CandidateList makeCandidates(std::int32_t kind, bool exactLossy) {
    CandidateList list;
    for (const MethodInfo& m : METHODS) {
        if (m.coder != m.number || !methodTakes(m, static_cast<SampleKind>(kind))) continue;
        if (m.lossless || (exactLossy && m.number != CM_FLOAT_LZW))
            list.codecs[list.count++] = m.number;
    }
    if (HAVE_ZSTD) list.codecs[list.count++] = FRAME_CODEC_ZSTD;
    return list;
}

constexpr auto CANDIDATES = [] {
    std::array<std::array<CandidateList, 2>, KIND_COUNT> all{};
    for (std::size_t k = 0; k < KIND_COUNT; ++k)
        for (int lossy = 0; lossy < 2; ++lossy)
            all[k][static_cast<std::size_t>(lossy)] =
                makeCandidates(static_cast<std::int32_t>(k), lossy != 0);
    return all;
}();

// The source a method takes: the records, or for method 6 the range first
// (the one given for every chunk, or each chunk's own).
std::span<const std::uint8_t> methodSource(const CodecSettings& s, std::int32_t method,
                                           std::span<const std::uint8_t> records,
                                           Scratch& scratch) {
    if (method != CM_FLOAT_LZW) return records;
    const FloatRange range =
        s.rangeGiven ? FloatRange{s.rangeLow, s.rangeHigh} : floatRangeOf(records);
    const auto header = floatRangeHeader(range);
    scratch.source.resize(records.size() + header.size());
    std::memcpy(scratch.source.data(), header.data(), header.size());
    std::memcpy(scratch.source.data() + header.size(), records.data(), records.size());
    return scratch.source;
}

// Codes `records` with one codec into `out`; answers the status.
std::int32_t codeWith(const CodecSettings& s, std::int32_t codec,
                      std::span<const std::uint8_t> records, Scratch& scratch, CodeBuffer& out) {
    if (codec == FRAME_CODEC_ZSTD) {
#if defined(REDUCT_FRAME_HAVE_ZSTD)
        if (scratch.zstdCompress == nullptr) scratch.zstdCompress = ZSTD_createCCtx();
        if (scratch.zstdCompress == nullptr) return FRAME_NO_MEMORY;
        const std::size_t cap = ZSTD_compressBound(records.size());
        const std::size_t n =
            ZSTD_compressCCtx(static_cast<ZSTD_CCtx*>(scratch.zstdCompress), out.prepare(cap), cap,
                              records.data(), records.size(), s.zstdLevel);
        if (ZSTD_isError(n)) {
            out.setLength(cap);
            return FRAME_NO_MEMORY;
        }
        out.setLength(n);
        return CODEC_OK;
#else
        (void)s, (void)records, (void)scratch, (void)out;
        return FRAME_UNSUPPORTED;
#endif
    }
    const std::span<const std::uint8_t> src = methodSource(s, codec, records, scratch);
    // At most EncodeBound of a chunk of 256 MiB, which fits any size_t.
    const auto bound = static_cast<std::size_t>(codedBound(codec, s.kind, records.size()));
    if (bound == 0) return CODEC_BAD_LENGTH;
    const CodecResult r = Encode(src.data(), static_cast<std::int32_t>(src.size()), codec, 0,
                                 out.prepare(bound), static_cast<std::int32_t>(bound));
    out.setLength(r.status == CODEC_OK ? static_cast<std::size_t>(r.length) : bound);
    return r.status;
}

std::int32_t decodeInto(std::int32_t codec, std::span<const std::uint8_t> payload,
                        std::span<std::uint8_t> records, Scratch& scratch) {
    if (codec == FRAME_CODEC_STORED) {
        if (payload.size() != records.size()) return FRAME_DAMAGED;
        std::memcpy(records.data(), payload.data(), records.size());
        return CODEC_OK;
    }
    if (codec == FRAME_CODEC_ZSTD) {
#if defined(REDUCT_FRAME_HAVE_ZSTD)
        if (scratch.zstdDecompress == nullptr) scratch.zstdDecompress = ZSTD_createDCtx();
        if (scratch.zstdDecompress == nullptr) return FRAME_NO_MEMORY;
        const std::size_t n =
            ZSTD_decompressDCtx(static_cast<ZSTD_DCtx*>(scratch.zstdDecompress), records.data(),
                                records.size(), payload.data(), payload.size());
        return okOr(!ZSTD_isError(n) && n == records.size(), FRAME_DAMAGED);
#else
        (void)payload, (void)records, (void)scratch;
        return FRAME_UNSUPPORTED;
#endif
    }
    if (codec < 0 || codec > MAX_METHOD || payload.empty() ||
        payload.size() > static_cast<std::size_t>(INT32_MAX))
        return FRAME_DAMAGED;
    const auto len = static_cast<std::int32_t>(payload.size());
    if (codec != CM_FLOAT_LZW) {
        const CodecResult r = Decode(payload.data(), len, codec, records.data(),
                                     static_cast<std::int32_t>(records.size()));
        return okOr(r.status == CODEC_OK && static_cast<std::size_t>(r.length) == records.size(),
                    FRAME_DAMAGED);
    }
    // Method 6 gives its range back ahead of the records.
    scratch.source.resize(records.size() + FLOAT_RANGE_HEADER_BYTES);
    const CodecResult r = Decode(payload.data(), len, codec, scratch.source.data(),
                                 static_cast<std::int32_t>(scratch.source.size()));
    if (r.status != CODEC_OK || static_cast<std::size_t>(r.length) != scratch.source.size())
        return FRAME_DAMAGED;
    std::memcpy(records.data(), scratch.source.data() + FLOAT_RANGE_HEADER_BYTES, records.size());
    return CODEC_OK;
}

}  // namespace

std::uint8_t* CodeBuffer::prepare(std::size_t cap) {
    if (bytes_.size() < cap) bytes_.resize(cap);
    std::memset(bytes_.data(), 0, std::min(dirty_, bytes_.size()));
    dirty_ = cap;
    length_ = 0;
    return bytes_.data();
}

Scratch::Scratch() : zstdCompress(nullptr), zstdDecompress(nullptr) {}

Scratch::~Scratch() {
#if defined(REDUCT_FRAME_HAVE_ZSTD)
    ZSTD_freeCCtx(static_cast<ZSTD_CCtx*>(zstdCompress));
    ZSTD_freeDCtx(static_cast<ZSTD_DCtx*>(zstdDecompress));
#endif
}

std::span<const std::int32_t> candidatesFor(std::int32_t kind, bool exactLossy) noexcept {
    const CandidateList& list = CANDIDATES[static_cast<std::size_t>(kind)][exactLossy ? 1 : 0];
    return {list.codecs.data(), list.count};
}

bool codecAvailable(std::int32_t codec) noexcept {
    return (codec >= 0 && codec <= FRAME_CODEC_STORED) || (codec == FRAME_CODEC_ZSTD && HAVE_ZSTD);
}

bool codecLossless(std::int32_t codec) noexcept {
    return codec == FRAME_CODEC_STORED || codec == FRAME_CODEC_ZSTD ||
           (codec >= 0 && codec <= MAX_METHOD && METHODS[static_cast<std::size_t>(codec)].lossless);
}

bool codecTakes(std::int32_t codec, std::int32_t kind) noexcept {
    if (codec == FRAME_CODEC_STORED || codec == FRAME_CODEC_ZSTD) return true;
    return codec >= 0 && codec <= MAX_METHOD &&
           methodTakes(METHODS[static_cast<std::size_t>(codec)], static_cast<SampleKind>(kind));
}

void encodeChunk(const CodecSettings& s, std::span<const std::uint8_t> records, Scratch& scratch,
                 EncodedChunk& out) {
    out.rowCount = 0;
    out.codec = FRAME_CODEC_STORED;
    const std::int32_t named[1] = {s.codec};
    const std::span<const std::int32_t> tried = s.codec == FRAME_CODEC_AUTO
                                                    ? candidatesFor(s.kind, s.exactLossy)
                                                    : std::span<const std::int32_t>(named);
    // A codec that keeps every bit is checked against the records as they
    // are; a lossy one tried by the automatic choice must give them back bit
    // for bit; a lossy one named by the caller is checked against what it
    // gives back.
    bool decodedDiffers = false;
    std::size_t best = records.size();
    for (const std::int32_t codec : tried) {
        if (codec == FRAME_CODEC_STORED) break;
        CandidateRow& row = out.rows[out.rowCount++];
        row = {codec, codeWith(s, codec, records, scratch, scratch.trial), 0};
        if (row.status != CODEC_OK) continue;
        row.codedBytes = scratch.trial.bytes().size();
        if (row.codedBytes >= best) continue;
        bool differs = false;
        if (!codecLossless(codec)) {
            scratch.decoded.resize(records.size());
            if (decodeInto(codec, scratch.trial.bytes(), scratch.decoded, scratch) != CODEC_OK) {
                row.status = FRAME_DAMAGED;
                continue;
            }
            differs = std::memcmp(scratch.decoded.data(), records.data(), records.size()) != 0;
            if (differs && s.codec == FRAME_CODEC_AUTO) continue;
        }
        best = static_cast<std::size_t>(row.codedBytes);
        out.codec = static_cast<std::uint8_t>(codec);
        out.payload.swap(scratch.trial);
        decodedDiffers = differs;
    }
    out.decodedDiffers = decodedDiffers;
    out.checksum = decodedDiffers ? checksum(scratch.decoded.data(), scratch.decoded.size())
                                  : checksum(records.data(), records.size());
}

std::int32_t decodeChunk(std::int32_t codec, std::span<const std::uint8_t> payload,
                         std::span<std::uint8_t> records, std::uint64_t expected,
                         Scratch& scratch) {
    if (!codecAvailable(codec)) return FRAME_UNSUPPORTED;
    const std::int32_t status = decodeInto(codec, payload, records, scratch);
    if (status != CODEC_OK) return status;
    return okOr(checksum(records.data(), records.size()) == expected, FRAME_DAMAGED);
}

}  // namespace reduct::frame

extern "C" int32_t FrameCandidates(int32_t kind, int32_t exactLossy, int32_t* codecs,
                                   int32_t capacity) {
    if (!reduct::frame::validKind(kind)) return 0;
    const auto list = reduct::frame::candidatesFor(kind, exactLossy != 0);
    const auto count = static_cast<std::int32_t>(list.size());
    if (codecs != nullptr)
        for (std::int32_t i = 0; i < std::min(count, capacity); ++i)
            codecs[i] = list[static_cast<std::size_t>(i)];
    return count;
}

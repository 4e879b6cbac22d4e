#include "chunk_codec.h"

#include <reduct/codec.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "numeric/numeric.h"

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

constexpr bool isNumeric(std::int32_t codec) noexcept {
    return codec >= FRAME_CODEC_DECIMAL && codec <= FRAME_CODEC_TOLERANCE;
}

constexpr bool numericTakes(std::int32_t codec, std::int32_t kind) noexcept {
    switch (codec) {
        case FRAME_CODEC_DECIMAL:
        case FRAME_CODEC_TOLERANCE:
            return kind == FRAME_KIND_FLOAT32 || kind == FRAME_KIND_FLOAT64;
        case FRAME_CODEC_INTEGER:
            return kind == FRAME_KIND_WORD16 || kind == FRAME_KIND_INT32 || kind == FRAME_KIND_FLAG;
        case FRAME_CODEC_TIME:
            return kind == FRAME_KIND_TIME;
        default:
            return false;
    }
}

// The numeric codec the automatic choice codes a chunk of `kind` with.
std::int32_t numericFor(const CodecSettings& s) noexcept {
    if (s.tolerance > 0 && numericTakes(FRAME_CODEC_TOLERANCE, s.kind))
        return FRAME_CODEC_TOLERANCE;
    for (const std::int32_t codec : {FRAME_CODEC_DECIMAL, FRAME_CODEC_INTEGER, FRAME_CODEC_TIME})
        if (numericTakes(codec, s.kind)) return codec;
    return FRAME_CODEC_STORED;
}

std::int32_t codeNumeric(const CodecSettings& s, std::int32_t codec,
                         std::span<const std::uint8_t> records, Scratch& scratch, CodeBuffer& out) {
    Bytes& coded = scratch.numeric;
    coded.clear();
    std::int32_t status = CODEC_BAD_METHOD;
    if (codec == FRAME_CODEC_DECIMAL) status = numeric::encodeDecimal(s.kind, records, coded);
    if (codec == FRAME_CODEC_INTEGER) status = numeric::encodeInteger(s.kind, records, coded);
    if (codec == FRAME_CODEC_TIME) status = numeric::encodeTime(s.kind, records, coded);
    if (codec == FRAME_CODEC_TOLERANCE)
        status = numeric::encodeTolerance(s.kind, records, s.tolerance, coded);
    if (status != CODEC_OK) return status;
    out.assign(coded.data(), coded.size());
    return CODEC_OK;
}

std::int32_t decodeNumeric(std::int32_t codec, std::int32_t kind,
                           std::span<const std::uint8_t> payload, std::span<std::uint8_t> records) {
    // Decoders refuse a payload no smaller than the records: the encoder
    // stores those instead.
    if (payload.size() >= records.size()) return FRAME_DAMAGED;
    switch (codec) {
        case FRAME_CODEC_DECIMAL:
            return numeric::decodeDecimal(kind, payload, records);
        case FRAME_CODEC_INTEGER:
            return numeric::decodeInteger(kind, payload, records);
        case FRAME_CODEC_TIME:
            return numeric::decodeTime(kind, payload, records);
        default:
            return numeric::decodeTolerance(kind, payload, records);
    }
}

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
    for (const std::int32_t codec : {FRAME_CODEC_DECIMAL, FRAME_CODEC_INTEGER, FRAME_CODEC_TIME})
        if (numericTakes(codec, kind)) list.codecs[list.count++] = codec;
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

// Method 6 takes whole-number bounds ahead of its floats. Without a given
// range each chunk takes the whole numbers around its own finite values; a
// spread wider than 2^31 - 1 keeps the top of the range (the method's span is
// a 32-bit subtraction).
std::pair<std::int32_t, std::int32_t> floatRange(const CodecSettings& s,
                                                 std::span<const std::uint8_t> records) {
    if (s.rangeGiven) return {s.rangeLow, s.rangeHigh};
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t i = 0; i + 4 <= records.size(); i += 4) {
        float v;
        std::memcpy(&v, records.data() + i, 4);
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, static_cast<double>(v));
        hi = std::max(hi, static_cast<double>(v));
    }
    if (lo > hi) return {0, 1};
    constexpr double MIN = std::numeric_limits<std::int32_t>::min();
    constexpr double MAX = std::numeric_limits<std::int32_t>::max();
    const auto high = static_cast<std::int64_t>(std::clamp(std::ceil(hi), MIN, MAX));
    auto low = static_cast<std::int64_t>(std::clamp(std::floor(lo), MIN, MAX));
    low = std::max(low, high - static_cast<std::int64_t>(MAX));
    return {static_cast<std::int32_t>(low), static_cast<std::int32_t>(high)};
}

// The source a method takes: the records, or for method 6 the range first.
std::span<const std::uint8_t> methodSource(const CodecSettings& s, std::int32_t method,
                                           std::span<const std::uint8_t> records,
                                           Scratch& scratch) {
    if (method != CM_FLOAT_LZW) return records;
    const auto [low, high] = floatRange(s, records);
    scratch.source.resize(records.size() + 8);
    put32(scratch.source.data(), static_cast<std::uint32_t>(low));
    put32(scratch.source.data() + 4, static_cast<std::uint32_t>(high));
    std::memcpy(scratch.source.data() + 8, records.data(), records.size());
    return scratch.source;
}

// Codes `records` with one codec into `out`; answers the status.
std::int32_t codeWith(const CodecSettings& s, std::int32_t codec,
                      std::span<const std::uint8_t> records, Scratch& scratch, CodeBuffer& out) {
    if (isNumeric(codec)) return codeNumeric(s, codec, records, scratch, out);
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

std::int32_t decodeInto(std::int32_t codec, std::int32_t kind,
                        std::span<const std::uint8_t> payload, std::span<std::uint8_t> records,
                        Scratch& scratch) {
    if (isNumeric(codec)) return decodeNumeric(codec, kind, payload, records);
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
    scratch.source.resize(records.size() + 8);
    const CodecResult r = Decode(payload.data(), len, codec, scratch.source.data(),
                                 static_cast<std::int32_t>(scratch.source.size()));
    if (r.status != CODEC_OK || static_cast<std::size_t>(r.length) != scratch.source.size())
        return FRAME_DAMAGED;
    std::memcpy(records.data(), scratch.source.data() + 8, records.size());
    return CODEC_OK;
}

// Whether a sample of the chunk's records repeats values often (at most
// a quarter of them distinct, or runs of equal neighbours): the shapes the
// numeric codecs leave to a dictionary coder (levels of a few settings,
// cycles, held values of a non-decimal series).
bool repeatsOften(std::span<const std::uint8_t> records, std::size_t unit) {
    constexpr std::size_t SAMPLE = 1024, SLOTS = 4096;
    const std::size_t count = records.size() / unit;
    const std::size_t n = std::min(count, SAMPLE);
    std::array<std::uint64_t, SLOTS> slots{};  // value + 1; 0 marks an empty slot
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t v = 0;
        std::memcpy(&v, records.data() + (i * count / n) * unit, unit);
        const std::uint64_t key = v + 1 == 0 ? 1 : v + 1;  // all-ones shares a slot: fine
        std::size_t at = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 52);
        while (slots[at] != 0 && slots[at] != key) at = (at + 1) % SLOTS;
        if (slots[at] == 0) {
            slots[at] = key;
            ++distinct;
        }
    }
    if (4 * distinct <= n) return true;
    // Runs: a window of neighbours from the middle, a quarter of them equal
    // to the one before.
    const std::size_t from = (count - n) / 2;
    std::size_t equal = 0;
    for (std::size_t i = from + 1; i < from + n; ++i)
        equal += std::memcmp(records.data() + i * unit, records.data() + (i - 1) * unit, unit) == 0;
    return 4 * equal >= n;
}

// Whether zstd may code the chunk smaller than `best` bytes, judged by
// coding a slice from its middle (a chunk no larger than the slice is
// simply worth the trial).
bool zstdMayBeSmaller(const CodecSettings& s, std::span<const std::uint8_t> records,
                      Scratch& scratch, std::size_t best) {
    constexpr std::size_t SAMPLE_BYTES = 64 * 1024;
    if (records.size() <= 2 * SAMPLE_BYTES) return true;
    const std::size_t unit = recordSize(s.kind);
    const std::size_t at = (records.size() - SAMPLE_BYTES) / 2 / unit * unit;
    if (codeWith(s, FRAME_CODEC_ZSTD, records.subspan(at, SAMPLE_BYTES), scratch, scratch.sample) !=
        CODEC_OK)
        return false;
    const double estimate = static_cast<double>(scratch.sample.bytes().size()) *
                            static_cast<double>(records.size()) / SAMPLE_BYTES;
    return estimate < static_cast<double>(best);
}

}  // namespace

std::uint8_t* CodeBuffer::prepare(std::size_t cap) {
    if (bytes_.size() < cap) bytes_.resize(cap);
    std::memset(bytes_.data(), 0, std::min(dirty_, bytes_.size()));
    dirty_ = cap;
    length_ = 0;
    return bytes_.data();
}

void CodeBuffer::assign(const std::uint8_t* bytes, std::size_t len) {
    if (bytes_.size() < len) bytes_.resize(len);
    if (len > 0) std::memcpy(bytes_.data(), bytes, len);
    dirty_ = std::max(dirty_, len);
    length_ = len;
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
    return (codec >= 0 && codec <= FRAME_CODEC_STORED) ||
           (codec == FRAME_CODEC_ZSTD && HAVE_ZSTD) || isNumeric(codec);
}

bool codecLossless(std::int32_t codec) noexcept {
    return codec == FRAME_CODEC_STORED || codec == FRAME_CODEC_ZSTD ||
           (isNumeric(codec) && codec != FRAME_CODEC_TOLERANCE) ||
           (codec >= 0 && codec <= MAX_METHOD && METHODS[static_cast<std::size_t>(codec)].lossless);
}

bool codecTakes(std::int32_t codec, std::int32_t kind) noexcept {
    if (codec == FRAME_CODEC_STORED || codec == FRAME_CODEC_ZSTD) return true;
    if (isNumeric(codec)) return numericTakes(codec, kind);
    return codec >= 0 && codec <= MAX_METHOD &&
           methodTakes(METHODS[static_cast<std::size_t>(codec)], static_cast<SampleKind>(kind));
}

void encodeChunk(const CodecSettings& s, std::span<const std::uint8_t> records, Scratch& scratch,
                 EncodedChunk& out) {
    out.rowCount = 0;
    out.codec = FRAME_CODEC_STORED;
    bool decodedDiffers = false;
    std::size_t best = records.size();
    // A codec that keeps every bit is checked against the records as they
    // are; a lossy one is decoded, and kept where it gives them back bit for
    // bit, or where the caller asked for loss (by naming it, or by a
    // tolerance); the checksum is then of what it gives back.
    auto attempt = [&](std::int32_t codec, bool lossAllowed) {
        CandidateRow& row = out.rows[out.rowCount++];
        row = {codec, codeWith(s, codec, records, scratch, scratch.trial), 0};
        if (row.status != CODEC_OK) return;
        row.codedBytes = scratch.trial.bytes().size();
        if (row.codedBytes >= best) return;
        bool differs = false;
        if (!codecLossless(codec)) {
            scratch.decoded.resize(records.size());
            if (decodeInto(codec, s.kind, scratch.trial.bytes(), scratch.decoded, scratch) !=
                CODEC_OK) {
                row.status = FRAME_DAMAGED;
                return;
            }
            differs = std::memcmp(scratch.decoded.data(), records.data(), records.size()) != 0;
            if (differs && !lossAllowed) return;
        }
        best = static_cast<std::size_t>(row.codedBytes);
        out.codec = static_cast<std::uint8_t>(codec);
        out.payload.swap(scratch.trial);
        decodedDiffers = differs;
    };
    if (s.codec == FRAME_CODEC_AUTO && !s.exactLossy) {
        const std::int32_t primary = numericFor(s);
        if (primary != FRAME_CODEC_STORED) attempt(primary, true);
        const bool refused = out.rowCount > 0 && out.rows[0].status != CODEC_OK;
        if (primary == FRAME_CODEC_STORED || refused) {
            for (const std::int32_t codec : candidatesFor(s.kind, false))
                if (codec != primary) attempt(codec, false);
        } else if (HAVE_ZSTD &&
                   (3 * best > records.size() || repeatsOften(records, recordSize(s.kind))) &&
                   zstdMayBeSmaller(s, records, scratch, best)) {
            // Chunks the numeric codec shrinks less than 3 times, or whose
            // values repeat, are where a dictionary coder may win.
            attempt(FRAME_CODEC_ZSTD, false);
        }
    } else {
        const std::int32_t named[1] = {s.codec};
        const bool trial = s.codec == FRAME_CODEC_AUTO || s.codec == FRAME_CODEC_TRY_ALL;
        for (const std::int32_t codec :
             trial ? candidatesFor(s.kind, s.exactLossy) : std::span<const std::int32_t>(named)) {
            if (codec == FRAME_CODEC_STORED) break;
            attempt(codec, !trial);
        }
    }
    out.checksum = decodedDiffers ? checksum(scratch.decoded.data(), scratch.decoded.size())
                                  : checksum(records.data(), records.size());
}

std::int32_t decodeChunk(std::int32_t codec, std::int32_t kind,
                         std::span<const std::uint8_t> payload, std::span<std::uint8_t> records,
                         std::uint64_t expected, Scratch& scratch) {
    if (!codecAvailable(codec)) return FRAME_UNSUPPORTED;
    const std::int32_t status = decodeInto(codec, kind, payload, records, scratch);
    if (status != CODEC_OK) return status;
    return okOr(checksum(records.data(), records.size()) == expected, FRAME_DAMAGED);
}

}  // namespace reduct::frame

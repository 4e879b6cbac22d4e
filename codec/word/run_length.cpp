// Run-length coding of 16-bit words (method 2) and 32-bit words (method 10).
//
// Stream: a sequence of items, no header, no terminator; the stream ends
// where the coded bytes end. Each item starts with one little-endian word w,
// compared unsigned:
//
//   | first word w (16-bit / 32-bit)            | item    | words | stands for                  |
//   |-------------------------------------------|---------|-------|-----------------------------|
//   | 0x0000..0x8000 / 0x00000000..0x80000000   | literal | 1     | the word w itself           |
//   | 0x8001..0xFFFF / 0x80000001..0xFFFFFFFF   | run     | 2     | n = w & 0x7FFF(FFFF) copies |
//   |                                           |         |       | of the value word after w   |
//
// The encoder writes a lone word v <= 0x8000 as a literal, a lone word
// v >= 0x8001 as the escape 0x8001 (a run of one) followed by v, and n >= 2
// equal words as (0x8000 | n) followed by the value, at most 32767 (or
// 2^31 - 1) words per marker; longer runs become several items. A run of two
// is coded as a run even though it costs as much as two literals.
//
// Sources must be a whole number of words. Decoding refuses a stream that is
// not a whole number of words or that ends in a marker without its value.
#include <reduct/methods.hpp>

#include "entry/byte_io.h"
#include "entry/codec_context.h"
#include "entry/method_record.h"
#include "word/run_items.h"

namespace reduct {
namespace {

using run_items::BLOCK;

// Decoded items of the run-length methods: copies of the item's word.
template <typename Word>
struct WordSink {
    static constexpr std::int64_t W = sizeof(Word);
    // Words an item stores ahead, one or two vectors: noisy series have
    // runs of a few words, and 16-bit words more often than a vector holds
    // (measured on the bundled samples).
    static constexpr std::int64_t FILL = W == 2 ? 16 : 4;
    static constexpr bool LITERALS_ARE_WORDS = true;

    std::uint8_t* item(std::uint8_t* p, Word value, std::int32_t n) const noexcept {
#ifdef REDUCT_RUN_ITEMS_SSE2
        const __m128i v = W == 2 ? _mm_set1_epi16(static_cast<std::int16_t>(value))
                                 : _mm_set1_epi32(static_cast<std::int32_t>(value));
        for (std::int64_t k = 0; k < FILL * W; k += 16) run_items::store128(p + k, v);
#else
        for (std::int64_t k = 0; k < FILL; ++k) storeWord<Word>(p + k * W, value);
#endif
        return p + n * static_cast<std::int32_t>(W);
    }
    std::uint8_t* literals(std::uint8_t* p, const std::uint8_t* q) const noexcept {
        std::memcpy(p, q, static_cast<std::size_t>(BLOCK * W));
        return p + BLOCK * W;
    }
    void exact(ByteWriter& out, Word value, std::int64_t n) const noexcept {
        if (n == 1) {
            out.put<Word>(value);
        } else {
            out.fill<Word>(value, n);
        }
    }
};

template <typename Word>
CodecResult encodeWordRun(const CodecContext& ctx) noexcept {
    constexpr std::int64_t W = sizeof(Word);
    if (ctx.srcLen % W != 0) return codecStatus(CODEC_BAD_LENGTH);
    ByteWriter out(ctx.dst, ctx.dstCap);
    run_items::encodeRuns<Word>(run_items::WordSeries<Word>{ctx.src}, 0, ctx.srcLen / W, out);
    return encodedLength(out.length());
}

template <typename Word>
CodecResult decodeWordRun(const CodecContext& ctx) noexcept {
    if (ctx.srcLen % static_cast<std::int32_t>(sizeof(Word)) != 0)
        return codecStatus(CODEC_BAD_STREAM);
    ByteReader in(ctx.src, ctx.srcLen);
    ByteWriter out(ctx.dst, ctx.dstCap);
    WordSink<Word> sink;
    if (!run_items::decodeRuns<Word>(in, out, sink)) return codecStatus(CODEC_BAD_STREAM);
    return decodedLength(out.length());
}

// An escaped word costs two words.
constexpr std::int64_t boundWordRun(std::int64_t srcLen) noexcept { return 2 * srcLen; }

CodecResult EncodeWord16Run(const CodecContext& ctx) noexcept {
    return encodeWordRun<std::uint16_t>(ctx);
}
CodecResult DecodeWord16Run(const CodecContext& ctx) noexcept {
    return decodeWordRun<std::uint16_t>(ctx);
}
CodecResult EncodeWord32Run(const CodecContext& ctx) noexcept {
    return encodeWordRun<std::uint32_t>(ctx);
}
CodecResult DecodeWord32Run(const CodecContext& ctx) noexcept {
    return decodeWordRun<std::uint32_t>(ctx);
}

}  // namespace

constinit const MethodRecord WORD16_RUN_METHOD{CM_WORD16_RUN, EncodeWord16Run, DecodeWord16Run,
                                               boundWordRun};
constinit const MethodRecord WORD32_RUN_METHOD{CM_WORD32_RUN, EncodeWord32Run, DecodeWord32Run,
                                               boundWordRun};
static_assert(METHODS[CM_WORD16_RUN].recordSize == sizeof(std::uint16_t) &&
              METHODS[CM_WORD32_RUN].recordSize == sizeof(std::uint32_t));

}  // namespace reduct

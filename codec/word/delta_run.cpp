// Delta-run coding of 32-bit integers (method 1).
//
// Stream, little-endian:
//
//   | offset | width     | content                                          |
//   |--------|-----------|--------------------------------------------------|
//   | 0      | 4 bytes   | the first value, unchanged                       |
//   | 4      | to the end| items of one or two 32-bit words                 |
//
// The items carry the differences d(i) = x(i) - x(i-1) modulo 2^32. Each item
// starts with a word w, compared unsigned:
//
//   | first word w            | item    | words | stands for                       |
//   |-------------------------|---------|-------|----------------------------------|
//   | 0x00000000..0x80000000  | literal | 1     | one difference equal to w        |
//   | 0x80000001..0xFFFFFFFF  | run     | 2     | n = w & 0x7FFFFFFF differences,  |
//   |                         |         |       | all equal to the word after w    |
//
// The encoder writes a lone difference d <= 0x80000000 as a literal, a lone
// d >= 0x80000001 as the escape 0x80000001 followed by d, and n >= 2 equal
// differences as (0x80000000 | n) followed by d. A series with a constant
// step therefore codes to 12 bytes once it has three values.
//
// Sources must be a whole number of 32-bit values. Decoding refuses a stream
// shorter than one word, not a whole number of words, ending in a marker
// without its difference, or expanding past 2^31 - 1 bytes.
#include <reduct/methods.hpp>

#include "entry/byte_io.h"
#include "entry/codec_context.h"
#include "entry/method_record.h"
#include "word/run_items.h"

namespace reduct {
namespace {

using run_items::BLOCK;
constexpr auto WORD = static_cast<std::int64_t>(METHODS[CM_INT32_DELTA_RUN].recordSize);

// Decoded items of the delta-run method: each difference added to the value
// before.
struct DeltaSink {
    static constexpr std::int64_t FILL = 8;
    static constexpr bool LITERALS_ARE_WORDS = false;  // they are differences
    std::uint32_t prev;

    std::uint8_t* item(std::uint8_t* p, std::uint32_t d, std::int32_t n) noexcept {
#ifdef REDUCT_RUN_ITEMS_SSE2
        // prev + d .. prev + 4d by two shifted additions, then four d more.
        const __m128i step = _mm_set1_epi32(static_cast<std::int32_t>(d));
        __m128i sums = _mm_add_epi32(step, _mm_slli_si128(step, 4));
        sums = _mm_add_epi32(sums, _mm_slli_si128(sums, 8));
        sums = _mm_add_epi32(sums, _mm_set1_epi32(static_cast<std::int32_t>(prev)));
        run_items::store128(p, sums);
        run_items::store128(p + 16, _mm_add_epi32(sums, _mm_slli_epi32(step, 2)));
#else
        for (std::uint32_t k = 0; k < FILL; ++k) store32(p + 4 * k, prev + (k + 1) * d);
#endif
        prev += static_cast<std::uint32_t>(n) * d;
        return p + n * static_cast<std::int32_t>(WORD);
    }

    // Running sums of a block of literal differences.
    std::uint8_t* literals(std::uint8_t* p, const std::uint8_t* q) noexcept {
#ifdef REDUCT_RUN_ITEMS_SSE2
        __m128i before = _mm_set1_epi32(static_cast<std::int32_t>(prev));
        for (int k = 0; k < BLOCK / 4; ++k) {
            __m128i x = run_items::load128(q + 16 * k);
            x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
            x = _mm_add_epi32(x, _mm_slli_si128(x, 8));
            x = _mm_add_epi32(x, before);
            run_items::store128(p + 16 * k, x);
            before = _mm_shuffle_epi32(x, 0xFF);
        }
        prev = static_cast<std::uint32_t>(_mm_cvtsi128_si32(before));
#else
        for (int k = 0; k < BLOCK; ++k) {
            prev += load32(q + 4 * k);
            store32(p + 4 * k, prev);
        }
#endif
        return p + BLOCK * WORD;
    }

    void exact(ByteWriter& out, std::uint32_t d, std::int64_t n) noexcept {
        // Store what fits, then only count the values past the capacity: a
        // damaged marker may stand for 2^31 - 1 values.
        const std::int64_t room = out.remainingCapacity() / WORD;
        const std::int64_t stored = n < room ? n : room;
        std::uint8_t* p = out.cursor();
        std::uint32_t v = prev;
        for (std::int64_t k = 0; k < stored; ++k) {
            v += d;
            store32(p + k * WORD, v);
        }
        out.advance(stored * WORD);
        if (n > stored) {
            // The value that straddles the capacity keeps its leading bytes.
            out.put<std::uint32_t>(v + d);
            out.advance((n - stored - 1) * WORD);
        }
        prev += static_cast<std::uint32_t>(n) * d;
    }
};

CodecResult EncodeInt32DeltaRun(const CodecContext& ctx) noexcept {
    if (ctx.srcLen % WORD != 0) return codecStatus(CODEC_BAD_LENGTH);
    const std::int64_t count = ctx.srcLen / WORD;
    ByteWriter out(ctx.dst, ctx.dstCap);
    out.put<std::uint32_t>(load32(ctx.src));
    if (count > 1)
        run_items::encodeRuns<std::uint32_t>(run_items::DifferenceSeries{ctx.src}, 1, count, out);
    return encodedLength(out.length());
}

CodecResult DecodeInt32DeltaRun(const CodecContext& ctx) noexcept {
    if (ctx.srcLen < WORD || ctx.srcLen % WORD != 0) return codecStatus(CODEC_BAD_STREAM);
    ByteReader in(ctx.src, ctx.srcLen);
    ByteWriter out(ctx.dst, ctx.dstCap);
    DeltaSink sink{in.get<std::uint32_t>()};
    out.put<std::uint32_t>(sink.prev);
    if (!run_items::decodeRuns<std::uint32_t>(in, out, sink)) return codecStatus(CODEC_BAD_STREAM);
    return decodedLength(out.length());
}

}  // namespace

// The first value, then at worst two words for every further one.
constinit const MethodRecord INT32_DELTA_RUN_METHOD{
    CM_INT32_DELTA_RUN, EncodeInt32DeltaRun, DecodeInt32DeltaRun,
    [](std::int64_t srcLen) noexcept -> std::int64_t { return srcLen < 6 ? 8 : 2 * srcLen - 4; }};

}  // namespace reduct

// The run items shared by the run-length coders (methods 2 and 10) and the
// delta-run coder (method 1): a word below the escape value (RUN_FLAG | 1)
// is a literal; a word at or above it is a marker whose low bits count the
// copies of the word after it.
//
// Noisy series have runs of one to three words, where a loop that branches
// on every word and every item mispredicts half the time. The coders here
// look at a block of words at once instead (64 on x86_64, 32 on i686): the
// encoder finds where the value
// changes (SSE2 compares where the target has them), the decoder finds which
// coded words are markers, and each item is then written without branching
// on its kind. Blocks of plain literals are copied in bulk.
//
// The fast paths store a few words ahead of their position, only inside the
// destination, and always where a later item stores again: a call leaves
// exactly the bytes of its result in the destination, as the plain loops do.
#ifndef REDUCT_WORD_RUN_ITEMS_H
#define REDUCT_WORD_RUN_ITEMS_H

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "entry/byte_io.h"
#include "entry/codec_context.h"

// SSE2 is the floor of both Windows targets; other targets, or a build with
// REDUCT_NO_SSE2 defined (to test them on x86), take portable loops.
#if (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)) && \
    !defined(REDUCT_NO_SSE2)
#include <emmintrin.h>
#define REDUCT_RUN_ITEMS_SSE2 1
#endif

namespace reduct::run_items {

template <typename Word>
struct RunFormat {
    static constexpr Word RUN_FLAG = static_cast<Word>(Word{1} << (sizeof(Word) * 8 - 1));
    static constexpr Word MAX_RUN = static_cast<Word>(RUN_FLAG - 1);
    static constexpr Word ESCAPE = static_cast<Word>(RUN_FLAG | 1);
    static constexpr std::int64_t W = sizeof(Word);
};

// A block's positions, one bit each in a mask as wide as a register (64 on
// x86_64, 32 on i686, where 64-bit masks take two registers).
using Mask = std::size_t;
inline constexpr int BLOCK = 8 * sizeof(Mask);

#ifdef REDUCT_RUN_ITEMS_SSE2
inline __m128i load128(const std::uint8_t* p) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store128(std::uint8_t* p, __m128i v) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// One bit per 16-bit lane of a and b (a's lanes low): set where the lane is
// all ones.
inline Mask laneBits16(__m128i a, __m128i b) noexcept {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
}
// The same for four vectors of 32-bit lanes.
inline Mask laneBits32(const __m128i (&v)[4]) noexcept {
    return laneBits16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
}
// All-ones lanes where the word is at or above the escape value, compared
// unsigned: flipping the top bit maps the unsigned order onto the signed
// one, with ESCAPE landing on 1.
template <typename Word>
__m128i escapeLanes(__m128i v) noexcept {
    if constexpr (sizeof(Word) == 2)
        return _mm_cmpgt_epi16(_mm_xor_si128(v, _mm_set1_epi16(INT16_MIN)), _mm_setzero_si128());
    else
        return _mm_cmpgt_epi32(_mm_xor_si128(v, _mm_set1_epi32(INT32_MIN)), _mm_setzero_si128());
}
template <typename Word>
__m128i equalLanes(__m128i a, __m128i b) noexcept {
    if constexpr (sizeof(Word) == 2)
        return _mm_cmpeq_epi16(a, b);
    else
        return _mm_cmpeq_epi32(a, b);
}
// A block's mask, bit k for position k, from `lanes(k)`: all-ones lanes
// for the 16 bytes of words from position k on.
template <typename Word, typename Lanes>
Mask blockBits(Lanes lanes) noexcept {
    constexpr int PER_VECTOR = 16 / sizeof(Word);
    Mask bits = 0;
    for (int k = 0; k < BLOCK; k += 16) {
        Mask part;
        if constexpr (PER_VECTOR == 8) {
            part = laneBits16(lanes(k), lanes(k + 8));
        } else {
            const __m128i v[4] = {lanes(k), lanes(k + 4), lanes(k + 8), lanes(k + 12)};
            part = laneBits32(v);
        }
        bits |= part << k;
    }
    return bits;
}
#endif

// ---- encoding ---------------------------------------------------------------

// The items for `n` >= 1 equal words `value`: a full marker for every whole
// MAX_RUN words, then one item for the rest (a literal, an escape or a run).
template <typename Word>
void putRun(ByteWriter& out, Word value, std::int64_t n) noexcept {
    using F = RunFormat<Word>;
    for (; n > F::MAX_RUN; n -= F::MAX_RUN) {
        out.put<Word>(static_cast<Word>(F::RUN_FLAG | F::MAX_RUN));
        out.put<Word>(value);
    }
    if (n == 1 && value < F::ESCAPE) {
        out.put<Word>(value);
    } else {
        out.put<Word>(n == 1 ? F::ESCAPE : static_cast<Word>(F::RUN_FLAG | n));
        out.put<Word>(value);
    }
}

// The item for 1 <= n <= MAX_RUN equal words, at p with room for two words.
// Both words are stored whatever the item; after a literal the next item
// overwrites the second.
template <typename Word>
std::uint8_t* storeRun(std::uint8_t* p, Word value, std::int32_t n) noexcept {
    using F = RunFormat<Word>;
    constexpr std::int32_t W = sizeof(Word);
    // Selects, not branches: which item comes next is as good as random in
    // noisy data. The marker of a count of one is the escape, and a lone
    // word below it is its own item; the item is a literal exactly when
    // its first word is below the escape.
    const Word marker = static_cast<Word>(F::RUN_FLAG | static_cast<Word>(n));
    const Word single = value < F::ESCAPE ? value : F::ESCAPE;
    const Word head = n == 1 ? single : marker;
    storeWord<Word>(p, head);
    storeWord<Word>(p + W, value);
    const std::int32_t literal = head < F::ESCAPE;
    return p + (2 - literal) * W;
}

// The values a run-length encoder reads: the source words themselves
// (methods 2 and 10).
template <typename Word>
struct WordSeries {
    static constexpr std::int64_t W = sizeof(Word);
    const std::uint8_t* src;

    Word at(std::int64_t i) const noexcept { return loadWord<Word>(src + i * W); }
    // The series from position i on.
    WordSeries from(std::int64_t i) const noexcept { return {src + i * W}; }
#ifdef REDUCT_RUN_ITEMS_SSE2
    // The 16 bytes of values from position i on.
    __m128i lanes(std::int64_t i) const noexcept { return load128(src + i * W); }
#endif
};

// The values the delta-run encoder reads (method 1): the differences
// d(i) = x(i) - x(i - 1) of 32-bit source values, for i >= 1.
struct DifferenceSeries {
    const std::uint8_t* src;

    std::uint32_t at(std::int64_t i) const noexcept {
        return load32(src + i * 4) - load32(src + (i - 1) * 4);
    }
    DifferenceSeries from(std::int64_t i) const noexcept { return {src + i * 4}; }
#ifdef REDUCT_RUN_ITEMS_SSE2
    __m128i lanes(std::int64_t i) const noexcept {
        return _mm_sub_epi32(load128(src + i * 4), load128(src + (i - 1) * 4));
    }
#endif
};

// The block helpers take a series that starts at the block (see `from`).

// Bit k set when value k differs from the one before.
template <typename Word, typename Series>
Mask changesIn(const Series& block) noexcept {
#ifdef REDUCT_RUN_ITEMS_SSE2
    return ~blockBits<Word>(
        [&](int k) { return equalLanes<Word>(block.lanes(k), block.lanes(k - 1)); });
#else
    Mask bits = 0;
    for (int k = 0; k < BLOCK; ++k) bits |= Mask{block.at(k) != block.at(k - 1)} << k;
    return bits;
#endif
}

// Whether none of the block's values needs an escape.
template <typename Word, typename Series>
bool allLiteral(const Series& block) noexcept {
#ifdef REDUCT_RUN_ITEMS_SSE2
    return blockBits<Word>([&](int k) { return escapeLanes<Word>(block.lanes(k)); }) == 0;
#else
    for (int k = 0; k < BLOCK; ++k)
        if (block.at(k) >= RunFormat<Word>::ESCAPE) return false;
    return true;
#endif
}

// Stores the block's values at p.
template <typename Word, typename Series>
void copyBlock(const Series& block, std::uint8_t* p) noexcept {
    constexpr int W = sizeof(Word);
#ifdef REDUCT_RUN_ITEMS_SSE2
    for (int k = 0; k < BLOCK; k += 16 / W) store128(p + k * W, block.lanes(k));
#else
    for (int k = 0; k < BLOCK; ++k) storeWord<Word>(p + k * W, block.at(k));
#endif
}

// Writes the items for the values first .. end - 1 of `series` (first <
// end); the series must be readable from first - 1 (a WordSeries) or
// first - 2 (a DifferenceSeries) on, which blocks need only from first + 1.
// A run is every stretch of equal values, so the items are those of a scan
// that compares each value with the one before; blocks find the places
// where the value changes a block at a time.
template <typename Word, typename Series>
void encodeRuns(const Series series, std::int64_t first, std::int64_t end,
                ByteWriter& out) noexcept {
    using F = RunFormat<Word>;
    std::int64_t start = first;  // the run being read, and its value
    Word value = series.at(first);
    std::int64_t i = first + 1;  // the next position to look at
    const auto scanTo = [&](std::int64_t stop) {
        for (; i < stop; ++i) {
            const Word v = series.at(i);
            if (v == value) continue;
            putRun<Word>(out, value, i - start);
            start = i;
            value = v;
        }
    };

    while (end - i >= BLOCK) {
        // The fast path needs room for one two-word item per position, and
        // no run in the block may reach MAX_RUN (its item would split).
        if (out.remainingCapacity() < 2 * F::W * BLOCK || i + BLOCK - start > F::MAX_RUN) {
            scanTo(i + BLOCK);
            continue;
        }
        const Series block = series.from(i);
        const Mask changes = changesIn<Word>(block);
        std::uint8_t* const begin = out.cursor();
        std::uint8_t* p = begin;
        if (changes == ~Mask{0}) {
            // Every value differs from its neighbours: the run before the
            // block ends at its start, values 0 to BLOCK - 2 are runs of
            // one, and the last one starts the next run. Without escapes
            // they are copied as they are, and the next run's item will
            // overwrite the last word copied.
            p = storeRun<Word>(p, value, static_cast<std::int32_t>(i - start));
            if (allLiteral<Word>(block)) {
                copyBlock<Word>(block, p);
                p += (BLOCK - 1) * F::W;
            } else {
                for (int k = 0; k < BLOCK - 1; ++k) p = storeRun<Word>(p, block.at(k), 1);
            }
            start = i + BLOCK - 1;
            value = block.at(BLOCK - 1);
        } else {
            // Positions inside the block: the run before it started less
            // than MAX_RUN back, so they fit in 32 bits (i686 keeps 64-bit
            // arithmetic in register pairs).
            std::int32_t from = static_cast<std::int32_t>(start - i);
            for (Mask m = changes; m != 0; m &= m - 1) {
                const int k = std::countr_zero(m);
                p = storeRun<Word>(p, value, k - from);
                from = k;
                value = block.at(k);
            }
            start = i + from;
        }
        out.advance(p - begin);
        i += BLOCK;
    }
    scanTo(end);
    putRun<Word>(out, value, end - start);
}

// ---- decoding ---------------------------------------------------------------

// Bit j set when coded word j of the block at p is at or above the escape
// value.
template <typename Word>
Mask markerBits(const std::uint8_t* p) noexcept {
    constexpr int W = sizeof(Word);
#ifdef REDUCT_RUN_ITEMS_SSE2
    return blockBits<Word>([p](int k) { return escapeLanes<Word>(load128(p + k * W)); });
#else
    Mask bits = 0;
    for (int k = 0; k < BLOCK; ++k)
        bits |= Mask{loadWord<Word>(p + k * W) >= RunFormat<Word>::ESCAPE} << k;
    return bits;
#endif
}

// The item starts among the block's markers, assuming every marker item is
// an escape (two words, the marker first) and the block starts with an
// item: in each stretch of consecutive marker bits the items start at even
// distances from the stretch's start. Adding a stretch's lowest bit clears
// the stretch, which sorts stretches by the parity of their start.
inline Mask escapeStarts(Mask markers) noexcept {
    constexpr Mask EVEN = static_cast<Mask>(0x5555555555555555ULL);
    const Mask starts = markers & ~(markers << 1);
    const Mask evenStretches = markers & ~(markers + (starts & EVEN));
    return (evenStretches & EVEN) | (markers & ~evenStretches & ~EVEN);
}

// Bit j set when coded word j of the block at p is the escape itself.
template <typename Word>
Mask escapeBits(const std::uint8_t* p) noexcept {
    constexpr int W = sizeof(Word);
#ifdef REDUCT_RUN_ITEMS_SSE2
    const __m128i escape = W == 2
                               ? _mm_set1_epi16(static_cast<std::int16_t>(RunFormat<Word>::ESCAPE))
                               : _mm_set1_epi32(static_cast<std::int32_t>(RunFormat<Word>::ESCAPE));
    return blockBits<Word>(
        [p, escape](int k) { return equalLanes<Word>(load128(p + k * W), escape); });
#else
    Mask bits = 0;
    for (int k = 0; k < BLOCK; ++k)
        bits |= Mask{loadWord<Word>(p + k * W) == RunFormat<Word>::ESCAPE} << k;
    return bits;
#endif
}

// Decodes the items in `in` through `sink`, which turns an item (a value and
// a count) into output words:
//   Sink::FILL           the counts `item` takes, 1 .. FILL;
//   Sink::LITERALS_ARE_WORDS  whether a literal's word is its output word;
//   item(p, value, n)    stores FILL words at p, the first n of them the
//                        item's, and returns p + n words;
//   literals(p, q)       a block of literal words at q, stored at p;
//   exact(out, value, n) any count, through the bounded writer.
// Returns false for a stream that ends in a marker without its value or
// expands past 2^31 - 1 bytes.
template <typename Word, typename Sink>
bool decodeRuns(ByteReader& in, ByteWriter& out, Sink& sink) noexcept {
    using F = RunFormat<Word>;
    constexpr std::int64_t FILL = Sink::FILL;
    // A block reads up to BLOCK + 1 words (its last item may be a run) and
    // writes at most FILL words a word it reads. It is only taken while
    // FILL more items follow it, so whatever an item or a stretch of
    // literals stores past its own words (fewer than FILL) is stored again
    // by the items after it.
    constexpr std::int64_t BLOCK_INPUT = (BLOCK + 1 + 2 * FILL) * F::W;
    constexpr std::int64_t BLOCK_ROOM = (BLOCK + 1) * FILL * F::W;
    while (in.remaining() >= BLOCK_INPUT && out.remainingCapacity() >= BLOCK_ROOM) {
        const std::uint8_t* const q = in.cursor();
        const Mask markers = markerBits<Word>(q);
        std::uint8_t* const begin = out.cursor();
        std::uint8_t* p = begin;
        int s = 0;  // coded words of the block taken
        if (markers == 0) {
            p = sink.literals(p, q);
            s = BLOCK;
        }
        std::int32_t longRun = 0;
        Word longValue = 0;
        // One item: literal or run. The marker's bit, not the loaded word,
        // decides where the next item starts, which keeps the loads off
        // that chain; the item's value and count are selected with masks,
        // not branches. Returns false at a run longer than FILL.
        const auto item = [&]() noexcept {
            const auto run = static_cast<std::int32_t>((markers >> s) & 1);
            const Word w = loadWord<Word>(q + s * F::W);
            const Word next = loadWord<Word>(q + (s + 1) * F::W);
            const Word pick = static_cast<Word>(Word{0} - static_cast<Word>(run));
            const Word value = static_cast<Word>((next & pick) | (w & ~pick));
            // A count fits 31 bits at either width.
            const std::int32_t n = (static_cast<std::int32_t>(w & F::MAX_RUN) & -run) | (1 - run);
            s += 1 + run;
            if (n > FILL) {
                longRun = n;
                longValue = value;
                return false;
            }
            p = sink.item(p, value, n);
            return true;
        };
        // Where markers are sparse (one word in four or fewer) and literals
        // are output as they are, each stretch of literals is copied at
        // once: 16 bytes whatever its length, and the position moves past
        // it (at most to the block's end). Where markers are dense, item
        // after item is quicker.
        bool stretches = false, escapesOnly = false;
        Mask escapes = 0;
        if constexpr (Sink::LITERALS_ARE_WORDS) {
            stretches = std::popcount(markers) <= BLOCK / 4;
            escapes = escapeStarts(markers);
            escapesOnly = (escapes & ~escapeBits<Word>(q)) == 0;
        }
        if (escapesOnly && markers != 0) {
            // Every marker is an escape (a run of one): the output is the
            // coded words without the escapes. Each word is stored and the
            // position moves on unless it was an escape, which the next
            // word overwrites. An escape in the last word takes the word
            // after the block as its value.
            for (int k = 0; k < BLOCK; ++k) {
                std::memcpy(p, q + k * F::W, F::W);
                p += F::W - F::W * static_cast<std::int64_t>((escapes >> k) & 1);
            }
            s = BLOCK;
            if ((escapes >> (BLOCK - 1)) != 0) {
                std::memcpy(p, q + BLOCK * F::W, F::W);
                p += F::W;
                s = BLOCK + 1;
            }
        } else if (stretches) {
            while (s < BLOCK) {
                const int stretch = std::min(
                    {std::countr_zero(markers >> s), BLOCK - s, static_cast<int>(16 / F::W)});
                std::memcpy(p, q + s * F::W, 16);
                p += stretch * F::W;
                s += stretch;
                if (s == BLOCK || !item()) break;
            }
        } else {
            while (s < BLOCK && item()) {
            }
        }
        out.advance(p - begin);
        in.advance(s * F::W);
        if (longRun != 0) {
            // Through the bounded writer; the next block starts after it.
            sink.exact(out, longValue, longRun);
            if (out.length() > MAX_CODEC_LENGTH) return false;
        }
    }
    while (!in.atEnd()) {
        const Word w = in.get<Word>();
        if (w < F::ESCAPE) {
            sink.exact(out, w, 1);
            continue;
        }
        if (!in.has(F::W)) return false;
        sink.exact(out, in.get<Word>(), static_cast<std::int64_t>(w & F::MAX_RUN));
        if (out.length() > MAX_CODEC_LENGTH) return false;
    }
    return true;
}

}  // namespace reduct::run_items

#endif  // REDUCT_WORD_RUN_ITEMS_H

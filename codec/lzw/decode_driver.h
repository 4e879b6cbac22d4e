// The decoder of the 9- to 11-bit engine: its code table and the decode
// driver, which turns one pass of codes on a bit reader into symbols.
//
// Decoding: the method reads its header through a BitReader, calls
// DecodeDriver(reader, sink, table) once per pass (a CodeTable<std::uint8_t>
// for the byte alphabets, <std::uint16_t> for WIDE_SYMBOLS), runs its final
// flush, and for the last pass checks reader.endCovered(). The sink supplies
//   static constexpr Alphabet ALPHABET;
//   void putSymbols(const Symbol* s, std::size_t n);  // or void PutSymbol(unsigned s)
//   bool failed() const;                              // optional: stop with CODEC_BAD_STREAM
// Symbols reach the sink in order, in blocks that need not line up with codes
// or values; a sink that must bound what it takes checks in its put and
// reports through failed(). The driver is a template over the sink, so every
// hook is inlined. Two passes simply run the driver twice on the same reader;
// a code stream that starts at a bit offset starts wherever the reader stands
// (construct it at a bit position, or read raw fields first).
#ifndef REDUCT_LZW_DECODE_DRIVER_H
#define REDUCT_LZW_DECODE_DRIVER_H

#include <reduct/codec.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "lzw/bit_stream.h"
#include "lzw/code_stream.h"

namespace reduct::lzw {

// The decoder's code table and symbol history. An entry is its prefix code,
// last symbol, length and where its string last appeared in the history;
// entries past the history window are rebuilt back to front through their
// prefixes, so no string needs recursion. Decoded symbols reach the sink in
// blocks straight from the history. One table serves every alphabet of its
// symbol type (both byte alphabets share one) and any number of passes in
// turn: each pass starts it afresh.
template <typename SymbolType>
class CodeTable {
public:
    using Symbol = SymbolType;
    static constexpr unsigned ROOTS = sizeof(Symbol) == 1 ? 256 : 512;
    static constexpr std::size_t HISTORY = 16384;  // symbols
    static constexpr std::size_t KEEP = 4096;      // kept behind the write point when sliding
    static constexpr std::size_t SLACK = 16;       // room for block copies to run over

    CodeTable() noexcept {
        for (unsigned s = 0; s < ROOTS; ++s) {
            prefix_[s] = 0;
            last_[s] = static_cast<Symbol>(s);
            length_[s] = 1;
            head_[s] = s;
            tail_[s] = 0;
        }
        // Block copies may read a few symbols past what was written.
        std::memset(history_, 0, sizeof history_);
    }

    // Used by DecodeDriver only; a table may serve several passes in turn.
    std::uint16_t prefix_[CODE_LIMIT];
    Symbol last_[CODE_LIMIT];
    std::uint16_t length_[CODE_LIMIT];
    std::uint32_t start_[CODE_LIMIT];  // history position, modulo 2^32
    // The first HEAD symbols of the string (all of a shorter one, zeros
    // after it) and the next HEAD, so that most strings are written with two
    // stores and no branch on their length: up to sixteen bytes, or four
    // 9-bit symbols (kept small, as that table is the larger).
    using Head = std::conditional_t<sizeof(Symbol) == 1, std::uint64_t, std::uint32_t>;
    static constexpr std::size_t HEAD = sizeof(Head) / sizeof(Symbol);
    Head head_[CODE_LIMIT];
    Head tail_[CODE_LIMIT];
    static_assert(SLACK >= 2 * HEAD);
    Symbol history_[HISTORY + SLACK];
};

namespace detail {

template <typename Sink, typename Symbol>
inline void deliver(Sink& sink, const Symbol* s, std::size_t n) noexcept {
    if constexpr (requires { sink.putSymbols(s, n); }) {
        sink.putSymbols(s, n);
    } else {
        for (std::size_t i = 0; i < n; ++i) sink.PutSymbol(s[i]);
    }
}

template <typename Sink>
inline bool sinkFailed(const Sink& sink) noexcept {
    if constexpr (requires { sink.failed(); }) {
        return sink.failed();
    } else {
        return false;
    }
}

// Forward copy in which the destination may overlap the source, with the
// meaning of a symbol-by-symbol copy.
template <typename Symbol>
inline void copyForward(Symbol* dst, const Symbol* src, std::size_t n) noexcept {
    constexpr std::size_t BLOCK = 8 / sizeof(Symbol);
    if (static_cast<std::size_t>(dst - src) >= BLOCK) {
        // Whole blocks may run up to BLOCK - 1 symbols past the end; the
        // history keeps slack for that.
        for (std::size_t i = 0; i < n; i += BLOCK) std::memcpy(dst + i, src + i, 8);
    } else {
        for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
    }
}

// Hands the sink a block of symbols; false when the sink has failed. Out of
// line: it runs once per some twelve thousand symbols, and kept apart the
// sink's code leaves the decode loop's registers to the loop.
template <typename Sink, typename Symbol>
[[gnu::noinline]] bool deliverApart(Sink& sink, const Symbol* s, std::size_t n) noexcept {
    deliver(sink, s, n);
    return !sinkFailed(sink);
}

}  // namespace detail

// One pass: reads codes from `in` up to and including the end code and hands
// the decoded symbols to the sink. A stream that Encode cannot have made
// stops with CODEC_BAD_STREAM: a first code other than the clear code, a code
// above the one being defined, a code that is neither a symbol nor a control
// code of this alphabet, growth past 2048 entries without a clear, or a
// stream that ends before its end code.
//
// The source's end is looked at once, when the end code has been read: the
// pass is refused if any bit it read, the end code's included, lay past it.
// A cut stream goes on until then on the reader's zero bits, which read as
// the symbol 0; each of those codes defines an entry, so within 1790 codes
// the pass meets a full table (or a sink that took too much) and is refused
// there instead.
//
// The end code follows the last data code with no entry defined in between,
// so when the decoder's next code is exactly 512 or 1024 the encoder wrote it
// one bit narrower than the decoder's width. The reader then gives back the
// extra bit, which leaves it exactly where the encoder's end code ended: a
// second pass starts at the right bit, and the length check is exact.
template <typename Sink>
CodecStatus DecodeCodes(BitReader& in, Sink& sink,
                        CodeTable<SymbolOf<Sink::ALPHABET>>& table) noexcept;

template <typename Sink>
CodecStatus DecodeDriver(BitReader& in, Sink& sink,
                         CodeTable<SymbolOf<Sink::ALPHABET>>& table) noexcept {
    // The reader's position is carried from code to code; in a local copy
    // it stays in a register, where the caller's object would have to be
    // reloaded after every symbol stored (byte stores may alias it).
    BitReader reader = in;
    const CodecStatus status = DecodeCodes(reader, sink, table);
    in = reader;
    return status;
}

template <typename Sink>
CodecStatus DecodeCodes(BitReader& in, Sink& sink,
                        CodeTable<SymbolOf<Sink::ALPHABET>>& table) noexcept {
    constexpr Alphabet A = Sink::ALPHABET;
    using T = AlphabetTraits<A>;
    using Symbol = typename T::Symbol;
    using Table = CodeTable<Symbol>;
    static_assert(Table::ROOTS == T::SYMBOLS);
    constexpr unsigned HEAD = Table::HEAD;
    Symbol* const hist = table.history_;

    std::size_t fill = 0;       // symbols in the history
    std::size_t delivered = 0;  // of those, handed to the sink
    std::uint32_t base = 0;     // history position of hist[0], modulo 2^32

    unsigned nextCode = T::FIRST;
    unsigned codeWidth = T::WIDTH;
    unsigned previous = 0;
    std::size_t previousAt = 0;  // index in hist where the previous string starts
    // The previous string's length and head, kept at hand: the next entry
    // is built from them, and reloading them from the table would wait on
    // the stores that just wrote it.
    unsigned previousLength = 1;
    typename Table::Head previousHead = 0;
    typename Table::Head previousTail = 0;

    // Room for the longest string; slides the history when it runs out.
    auto makeRoom = [&]() noexcept {
        if (fill + MAX_STRING <= Table::HISTORY) return true;
        if (!detail::deliverApart(sink, hist + delivered, fill - delivered)) return false;
        const std::size_t drop = fill - Table::KEEP;
        std::memmove(hist, hist + drop, Table::KEEP * sizeof(Symbol));
        base += static_cast<std::uint32_t>(drop);
        fill = Table::KEEP;
        delivered = Table::KEEP;
        previousAt -= drop;
        return true;
    };
    // Entry nextCode: the previous string followed by `first`.
    auto define = [&](Symbol first) noexcept {
        const unsigned n = previousLength;
        const typename Table::Head head = previousHead;
        table.prefix_[nextCode] = static_cast<std::uint16_t>(previous);
        table.last_[nextCode] = first;
        table.length_[nextCode] = static_cast<std::uint16_t>(n + 1);
        table.start_[nextCode] = base + static_cast<std::uint32_t>(previousAt);
        using Head = typename Table::Head;
        constexpr unsigned BITS = 8 * sizeof(Symbol);
        // The new symbol lands in the head, in the tail, or past both.
        const Head inHead =
            n < HEAD ? static_cast<Head>(static_cast<Head>(first) << (BITS * (n % HEAD))) : 0;
        const Head inTail = n - HEAD < HEAD
                                ? static_cast<Head>(static_cast<Head>(first) << (BITS * (n % HEAD)))
                                : 0;
        table.head_[nextCode] = static_cast<Head>(head | inHead);
        table.tail_[nextCode] = static_cast<Head>(previousTail | inTail);
    };

    std::uint32_t code = in.read(codeWidth);
    if (code != T::CLEAR) return CODEC_BAD_STREAM;

    bool narrowEnd = false;  // the end code was written one bit narrower than read
    for (;;) {
        // After a clear code: a fresh table; a run of clears counts as one,
        // and the first code must be a symbol.
        nextCode = T::FIRST;
        codeWidth = T::WIDTH;
        do {
            code = in.read(codeWidth);
        } while (code == T::CLEAR);
        if (code == T::END) break;
        if (code >= T::SYMBOLS) return CODEC_BAD_STREAM;
        previousAt = fill;  // nothing before the clear is referred to any more
        if (!makeRoom()) return CODEC_BAD_STREAM;
        hist[fill] = static_cast<Symbol>(code);
        previous = code;
        previousAt = fill;
        previousLength = 1;
        previousHead = table.head_[code];
        previousTail = 0;
        ++fill;

        bool ended = false;
        for (;;) {
            code = in.read(codeWidth);
            // A symbol or an entry already defined: the common case, with
            // control codes and the entry being defined off to the side.
            // (Bitwise or: which of the two holds is data, not worth a branch.)
            unsigned known = (code < T::SYMBOLS) | (code - T::FIRST < nextCode - T::FIRST);
#if defined(__GNUC__)
            // Keeps the compiler from splitting the or back into two branches.
            __asm__("" : "+r"(known));
#endif
            bool definedHere = false;
            if (known == 0) [[unlikely]] {
                if (code == T::END) {
                    narrowEnd = nextCode == 512 || nextCode == 1024;
                    ended = true;
                    break;
                }
                if (code == T::CLEAR) break;
                if (code != nextCode || nextCode == CODE_LIMIT) return CODEC_BAD_STREAM;
                // The entry being defined: the previous string and its own
                // first symbol. Define it first, then expand it like any other.
                define(static_cast<Symbol>(previousHead));
                definedHere = true;
            } else if (nextCode == CODE_LIMIT) [[unlikely]] {
                return CODEC_BAD_STREAM;
            }
            if (!makeRoom()) return CODEC_BAD_STREAM;
            const std::size_t at = fill;
            const std::size_t n = table.length_[code];
            const typename Table::Head head = table.head_[code];
            const typename Table::Head tail = table.tail_[code];
            std::memcpy(hist + at, &head, sizeof head);
            std::memcpy(hist + at + HEAD, &tail, sizeof tail);
            if (n > 2 * HEAD) [[unlikely]] {
                const std::uint32_t back =
                    base + static_cast<std::uint32_t>(at) - table.start_[code];
                if (back <= at) {
                    detail::copyForward(hist + at, hist + (at - back), n);
                } else {
                    unsigned c = code;
                    for (std::size_t i = n; i-- > 0;) {
                        hist[at + i] = table.last_[c];
                        c = table.prefix_[c];
                    }
                }
            }
            fill = at + n;
            // A string's first symbol is the lowest of its head.
            if (!definedHere) define(static_cast<Symbol>(head));
            ++nextCode;
            if (nextCode == 512 || nextCode == 1024) ++codeWidth;
            previous = code;
            previousAt = at;
            previousLength = static_cast<unsigned>(n);
            previousHead = head;
            previousTail = tail;
        }
        if (ended) break;
    }
    if (in.overreadBits() != 0) return CODEC_BAD_STREAM;
    if (narrowEnd) in.rewind(1);
    detail::deliver(sink, hist + delivered, fill - delivered);
    if (detail::sinkFailed(sink)) return CODEC_BAD_STREAM;
    return CODEC_OK;
}

}  // namespace reduct::lzw

#endif  // REDUCT_LZW_DECODE_DRIVER_H

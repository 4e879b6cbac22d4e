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

#include "lzw/bit_stream.h"
#include "lzw/code_stream.h"

namespace reduct::lzw {

// The decoder's code table and symbol history. Every string is copied from
// an earlier place of its own in `symbols_`: a root from the strip of all
// roots at its start, an entry from where the code it extends was written
// when the entry was made, the symbol after that copy being its last one.
// So an entry is only a place and a length, and a short string costs one
// sixteen-byte copy. An entry whose place has slid out of the history is
// marked STALE and spelled back to front through its prefixes instead. One
// table serves every alphabet of its symbol type (both byte alphabets share
// one) and any number of passes in turn: each pass starts it afresh.
template <typename SymbolType>
class CodeTable {
public:
    using Symbol = SymbolType;
    static constexpr unsigned ROOTS = sizeof(Symbol) == 1 ? 256 : 512;
    static constexpr std::size_t HISTORY = 16384;  // symbols after the roots
    static constexpr std::size_t KEEP = 4096;      // kept behind the write point when sliding
    static constexpr std::size_t BLOCK = 16 / sizeof(Symbol);  // symbols in one block copy
    // Length flags: the string has left the history; the code is a control
    // code (or none of this alphabet) and names no string.
    static constexpr std::uint16_t STALE = 0x8000;
    static constexpr std::uint16_t CONTROL = 0xFFFF;

    struct Entry {
        std::uint32_t start;   // index in symbols_ of the string's first symbol
        std::uint16_t length;  // symbols, with the flags above
        std::uint16_t prefix;  // the code of the string without its last symbol
    };

    CodeTable() noexcept {
        for (unsigned s = 0; s < ROOTS; ++s) {
            entries_[s] = {s, 1, 0};
            last_[s] = static_cast<Symbol>(s);
            symbols_[s] = static_cast<Symbol>(s);
        }
        // Block copies read past the strings they copy, into symbols not
        // yet written.
        std::memset(symbols_ + ROOTS, 0, sizeof symbols_ - ROOTS * sizeof(Symbol));
    }

    // Used by DecodeDriver only; a table may serve several passes in turn.
    // One entry more than codes: after the last data code of a full table
    // the entry past it is made, and never used.
    Entry entries_[CODE_LIMIT + 1];
    Symbol last_[CODE_LIMIT + 1];  // the last symbol of a root or a stale entry
    Symbol symbols_[ROOTS + HISTORY + BLOCK];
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
    constexpr std::size_t BLOCK = 16 / sizeof(Symbol);
    constexpr std::size_t HALF = BLOCK / 2;
    const std::size_t distance = static_cast<std::size_t>(dst - src);
    // Whole blocks may run up to BLOCK - 1 symbols past the end; the history
    // keeps slack for that.
    if (distance >= BLOCK) {
        for (std::size_t i = 0; i < n; i += BLOCK) std::memcpy(dst + i, src + i, 16);
    } else if (distance >= HALF) {
        for (std::size_t i = 0; i < n; i += HALF) std::memcpy(dst + i, src + i, 8);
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

// The fast run of DecodeCodes at one code width: codes of strings of up to
// one block already in the table, each copied with one block copy from
// where it was written before, each making the entry after `next`. Stops
// before a code that needs more (`next` itself, a long, stale or control
// code) or when `next` reaches `stop`; the caller has made sure that every
// code up to `stop` lies inside the source and every copy inside the
// history.
template <unsigned WIDTH, typename Entry, typename Symbol>
[[gnu::always_inline]] inline void fastRun(BitReader::Span& span, Entry* entries, Symbol* symbols,
                                           unsigned& nextRef, std::size_t& fillRef,
                                           unsigned stop) noexcept {
    constexpr std::size_t BLOCK = 16 / sizeof(Symbol);
    unsigned next = nextRef;
    std::size_t fill = fillRef;
    do {
        const std::uint32_t c = span.peek((1u << WIDTH) - 1u);
        if (c >= next) break;
        const Entry e = entries[c];
        if (e.length > BLOCK) break;
        span.skip(WIDTH);
        // Through a local block: the copy may overlap the string's own place
        // past its end.
        std::uint8_t block[16];
        std::memcpy(block, symbols + e.start, 16);
        std::memcpy(symbols + fill, block, 16);
        entries[next + 1] = {static_cast<std::uint32_t>(fill),
                             static_cast<std::uint16_t>(e.length + 1u),
                             static_cast<std::uint16_t>(c)};
        ++next;
        fill += e.length;
    } while (next != stop);
    nextRef = next;
    fillRef = fill;
}

// The width the decoder reads codes in while `next` is the entry it is to
// define: one more bit at 512 and at 1024.
template <Alphabet A>
constexpr unsigned widthFor(unsigned next) noexcept {
    const unsigned width = next < 512 ? 9 : next < 1024 ? 10 : 11;
    return width < AlphabetTraits<A>::WIDTH ? AlphabetTraits<A>::WIDTH : width;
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

// How the entries are made: entry `next` (the one a code equal to `next`
// names) is made as soon as the code before it has been read, as the
// string just written plus the symbol after it. That symbol is the first
// one the next code writes, so the entry's string is complete by the time
// any code but `next` itself can name it, and `next` (the previous string
// and its own first symbol) is a copy that overlaps its source by one.
// Codes and widths are exactly those of a decoder that makes each entry
// one code later.
template <typename Sink>
CodecStatus DecodeCodes(BitReader& in, Sink& sink,
                        CodeTable<SymbolOf<Sink::ALPHABET>>& table) noexcept {
    constexpr Alphabet A = Sink::ALPHABET;
    using T = AlphabetTraits<A>;
    using Symbol = typename T::Symbol;
    using Table = CodeTable<Symbol>;
    using Entry = typename Table::Entry;
    static_assert(Table::ROOTS == T::SYMBOLS);
    constexpr std::size_t ROOTS = Table::ROOTS;
    constexpr std::size_t BLOCK = Table::BLOCK;
    // Up to here a string of any length, with a copy's overrun, is written
    // with no test of the room left; past it the history slides first.
    constexpr std::size_t SLIDE_AT = ROOTS + Table::HISTORY - MAX_STRING;
    static_assert(SLIDE_AT > ROOTS + Table::KEEP + 64 * BLOCK);
    Symbol* const symbols = table.symbols_;
    Entry* const entries = table.entries_;

    for (unsigned c = T::SYMBOLS; c < T::FIRST; ++c) entries[c].length = Table::CONTROL;

    std::size_t fill = ROOTS;       // end of the history
    std::size_t delivered = ROOTS;  // of the history, handed to the sink up to here
    unsigned next = T::FIRST;

    // Room for the longest string behind `fill`: hands the sink what it has
    // not had and slides the last KEEP symbols to the front of the history.
    // Entries [FIRST, made) move with them, or, if their place is lost, keep
    // their last symbol and are marked stale.
    auto makeRoom = [&](unsigned made) noexcept {
        if (fill <= SLIDE_AT) return true;
        if (!detail::deliverApart(sink, symbols + delivered, fill - delivered)) return false;
        const std::size_t drop = fill - ROOTS - Table::KEEP;
        for (unsigned c = T::FIRST; c < made; ++c) {
            Entry& e = entries[c];
            if ((e.length & Table::STALE) != 0) continue;
            if (e.start < ROOTS + drop) {
                // Only entries before `next` can be lost here, and they are
                // complete: their place lies behind the newest string.
                table.last_[c] = symbols[e.start + e.length - 1u];
                e.length = static_cast<std::uint16_t>(e.length | Table::STALE);
            } else {
                e.start -= static_cast<std::uint32_t>(drop);
            }
        }
        std::memmove(symbols + ROOTS, symbols + ROOTS + drop, Table::KEEP * sizeof(Symbol));
        fill -= drop;
        delivered = fill;
        return true;
    };

    std::uint32_t code = in.read(T::WIDTH);
    if (code != T::CLEAR) return CODEC_BAD_STREAM;

    bool narrowEnd = false;  // the end code was written one bit narrower than read
    for (;;) {
        // After a clear code: a fresh table; a run of clears counts as one,
        // and the first code must be a symbol.
        next = T::FIRST;
        do {
            code = in.read(T::WIDTH);
        } while (code == T::CLEAR);
        if (code == T::END) break;
        if (code >= T::SYMBOLS) return CODEC_BAD_STREAM;
        if (!makeRoom(T::FIRST)) return CODEC_BAD_STREAM;
        symbols[fill] = static_cast<Symbol>(code);
        entries[next] = {static_cast<std::uint32_t>(fill), 2, static_cast<std::uint16_t>(code)};
        ++fill;

        bool ended = false;
        for (;;) {
            unsigned width = detail::widthFor<A>(next);

            // The fast run: codes of short strings already in the table, as
            // many as may be read without a test of the source's end, up to
            // the next change of width (or the full table), and while every
            // string starts at or before SLIDE_AT. So each code costs one
            // look-up, one block copy and the entry it makes.
            const unsigned widenAt = next < 512 ? 512 : next < 1024 ? 1024 : CODE_LIMIT;
            std::size_t budget = widenAt - next;
            const std::size_t fields = in.fieldsInside(width);
            if (fields < budget) budget = fields;
            const std::size_t room = fill <= SLIDE_AT ? (SLIDE_AT - fill) / BLOCK + 1 : 0;
            if (room < budget) budget = room;
            if (budget > 0) {
                BitReader::Span span = in.span();
                const unsigned stop = next + static_cast<unsigned>(budget);
                // The width as a constant: on i686 the loop then keeps its
                // state in registers.
                if (width == 9) {
                    if constexpr (T::WIDTH <= 9)
                        detail::fastRun<9>(span, entries, symbols, next, fill, stop);
                } else if (width == 10) {
                    detail::fastRun<10>(span, entries, symbols, next, fill, stop);
                } else {
                    detail::fastRun<11>(span, entries, symbols, next, fill, stop);
                }
                in.resume(span);
                width = detail::widthFor<A>(next);
            }

            // One code of any kind.
            code = in.read(width);
            // (Bitwise or: which of the two holds is data, not worth a branch.)
            const unsigned known = (code < T::SYMBOLS) | (code - T::FIRST < next - T::FIRST);
            if (known == 0) {
                if (code == T::END) {
                    narrowEnd = next == 512 || next == 1024;
                    ended = true;
                    break;
                }
                if (code == T::CLEAR) break;
                // Else only the entry being defined may be named.
                if (code != next) return CODEC_BAD_STREAM;
            }
            if (next == CODE_LIMIT) return CODEC_BAD_STREAM;
            if (!makeRoom(next + 1)) return CODEC_BAD_STREAM;
            const Entry e = entries[code];
            const std::size_t n = e.length & (Table::STALE - 1u);
            if ((e.length & Table::STALE) != 0) {
                // Back to front through the prefixes, all of them stale or
                // roots (an entry's prefix was written before it).
                unsigned c = code;
                for (std::size_t i = n; i-- > 1;) {
                    symbols[fill + i] = table.last_[c];
                    c = entries[c].prefix;
                }
                symbols[fill] = table.last_[c];
            } else {
                detail::copyForward(symbols + fill, symbols + e.start, n);
            }
            entries[next + 1] = {static_cast<std::uint32_t>(fill),
                                 static_cast<std::uint16_t>(n + 1),
                                 static_cast<std::uint16_t>(code)};
            ++next;
            fill += n;
        }
        if (ended) break;
    }
    if (in.overreadBits() != 0) return CODEC_BAD_STREAM;
    if (narrowEnd) in.rewind(1);
    detail::deliver(sink, symbols + delivered, fill - delivered);
    if (detail::sinkFailed(sink)) return CODEC_BAD_STREAM;
    return CODEC_OK;
}

}  // namespace reduct::lzw

#endif  // REDUCT_LZW_DECODE_DRIVER_H

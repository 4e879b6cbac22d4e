// The encode driver of the 9- to 11-bit engine: one pass turns the symbols
// a model hands out into codes on a bit writer.
//
// Encoding: the method writes its raw header through a BitWriter (putBytes or
// put), then calls EncodeDriver(model, writer, dictionary) once per pass (the
// dictionary from WithDictionary), then writer.finish() for the length. The
// model hands out its symbols in blocks of one or more:
//   static constexpr Alphabet ALPHABET;   // BYTE_SYMBOLS, BYTE_SYMBOLS_2 or WIDE_SYMBOLS
//   const Symbol* NextBlock();            // the next block; valid until the next call
//   std::size_t blockSize() const;        // symbols in the block NextBlock returned
//   bool moreInput() const;               // whether another block follows
// The driver is a template over the model, so every hook is inlined. Two
// passes simply run the driver twice on the same writer; a code stream that
// starts at a bit offset starts wherever the writer stands (put raw bit
// fields first).
#ifndef REDUCT_LZW_ENCODE_DRIVER_H
#define REDUCT_LZW_ENCODE_DRIVER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "lzw/bit_stream.h"
#include "lzw/code_dictionary.h"
#include "lzw/code_stream.h"

namespace reduct::lzw {

// One pass: the clear code, the codes of every symbol the model hands out,
// and the end code, appended to `out` wherever it stands. The symbols are
// walked block by block from plain arrays, and the writer is a local copy:
// the loop's state stays in registers, where the model's or the caller's
// objects would be reloaded after every byte stored.
template <typename Model, typename Dictionary>
void EncodeDriver(Model& model, BitWriter& out, Dictionary& dictionary) noexcept {
    using T = AlphabetTraits<Model::ALPHABET>;
    using Symbol = typename T::Symbol;
    dictionary.reset();
    unsigned nextCode = T::FIRST;
    unsigned codeWidth = T::WIDTH;
    BitWriter writer = out;
    writer.put(T::CLEAR, codeWidth);

    const Symbol* at = nullptr;
    const Symbol* end = nullptr;
    // Every pass holds at least one symbol, and a block at least one.
    auto nextSymbol = [&]() noexcept -> unsigned {
        if (at == end) {
            at = model.NextBlock();
            end = at + model.blockSize();
        }
        return *at++;
    };

    unsigned prefix = nextSymbol();
    for (;;) {
        while (at != end) {
            const unsigned symbol = *at++;
            unsigned slot = 0;
            const unsigned code = dictionary.find(prefix, symbol, slot);
            if (code != 0) {
                prefix = code;
                continue;
            }
            writer.put(prefix, codeWidth);
            dictionary.add(slot, prefix, symbol, nextCode);
            ++nextCode;
            if (nextCode == 513 || nextCode == 1025) ++codeWidth;
            prefix = symbol;
            if (nextCode == CODE_LIMIT) [[unlikely]] {
                if (at == end && !model.moreInput()) break;
                // A full dictionary: the symbol stands alone as a code, then
                // the clear; the next string starts with the next symbol.
                writer.put(symbol, codeWidth);
                writer.put(T::CLEAR, codeWidth);
                dictionary.reset();
                nextCode = T::FIRST;
                codeWidth = T::WIDTH;
                prefix = nextSymbol();
            }
        }
        if (!model.moreInput()) break;
        at = model.NextBlock();
        end = at + model.blockSize();
    }
    writer.put(prefix, codeWidth);
    writer.put(T::END, codeWidth);
    out = writer;
}

// A pass on the direct table takes a walk of its own. The walk's only
// dependent step from symbol to symbol is one load, whose address waits on
// nothing else: what the look-up finds is the next prefix, hit or miss. What
// a miss also does (emit the prefix, add the pair, count the code) is done on
// every symbol with the miss as a 0/1 factor, so no branch waits on the
// look-up either; a hit adds its pair to the spare slot. A full dictionary is
// the one branch taken on data, once per 1790 codes. Where most symbols
// miss, a walk that branches on the miss serves better (see below).
//
// Codes are packed into a buffer of the walk's own that takes the most a
// chunk of symbols can emit, so a field costs no bound check and no branch:
// the accumulator is stored whole every time and the cursor steps over the
// bytes it completed. After each chunk the whole bytes go to the writer.
// The branch-free step gathers its codes and packs them at the end of its
// chunk; the branching step packs each code as it emits it where registers
// allow (x86-64), which overlaps the packing with the look-ups.
inline constexpr std::size_t DIRECT_WALK_CHUNK = 4096;  // symbols walked between drains
inline constexpr std::size_t PREFETCH_AHEAD = 8;        // symbols
inline constexpr bool PACK_AS_EMITTED = sizeof(void*) >= 8;

namespace detail {
inline void prefetch(const void* p) noexcept {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}
}  // namespace detail

template <typename Model>
void EncodeDriver(Model& model, BitWriter& out, DirectDictionary& dictionary) noexcept {
    using T = AlphabetTraits<Model::ALPHABET>;
    static_assert(T::SYMBOLS == DirectDictionary::SYMBOLS && T::FIRST > T::SYMBOLS);
    using Symbol = typename T::Symbol;

    std::uint16_t* const table = dictionary.children();
    std::uint32_t* const usedSlots = dictionary.usedSlots();
    constexpr std::size_t SPARE = DirectDictionary::SPARE;
    constexpr unsigned NEVER = ~0u;

    // A chunk emits at most one code per symbol, plus the first clear, the
    // symbol and clear of a full dictionary, or the last prefix and the end
    // code; the writer's pending bits (fewer than 32) come first, and a
    // store may spill up to 8 bytes past the last byte.
    constexpr std::size_t BUFFER = (31 + (DIRECT_WALK_CHUNK + 4) * MAX_CODE_WIDTH) / 8 + 8;
    std::uint8_t buffer[BUFFER];
    std::uint8_t* cursor = buffer;
    // The writer's pending bits go to the buffer first, whole bytes and all,
    // so that fewer than 8 bits are pending before every put: a field of up
    // to 11 bits then fits a 32-bit accumulator, whose one register i686
    // can spare.
    const BitWriter::Pending pending = out.takePending();
    store64(cursor, pending.acc);
    cursor += pending.bits >> 3;
    std::uint32_t acc = static_cast<std::uint32_t>(pending.acc >> (pending.bits & 56u));
    unsigned bits = pending.bits & 7u;  // below 8 between puts
    auto put = [&](std::uint32_t value, unsigned width) noexcept {
        acc |= value << bits;
        bits += width;
        store32(cursor, acc);
        cursor += bits >> 3;
        acc >>= bits & 24u;
        bits &= 7u;
    };
    auto drain = [&]() noexcept {
        out.putWhole(buffer, cursor - buffer);
        cursor = buffer;
    };

    const Symbol* at = nullptr;
    const Symbol* end = nullptr;
    auto nextSymbol = [&]() noexcept -> unsigned {
        if (at == end) {
            at = model.NextBlock();
            end = at + model.blockSize();
        }
        return *at++;
    };

    // The width of the next data code grows when nextCode reaches 513 and
    // 1025; a clear or end code is as wide as the code before it.
    unsigned nextCode = T::FIRST;
    unsigned width = T::WIDTH;
    unsigned widenAt = 513;
    unsigned used = 0;
    put(T::CLEAR, width);
    unsigned prefix = nextSymbol();
    bool last = false;  // a full dictionary on the last symbol: no clear follows

    // Codes gathered by a walk, the first of them emitted when nextCode was
    // gatheredFrom; each is as wide as nextCode made it.
    std::uint16_t gathered[DIRECT_WALK_CHUNK];
    std::size_t emitted = 0;
    unsigned gatheredFrom = nextCode;
    auto packGathered = [&]() noexcept {
        for (std::size_t i = 0; i < emitted; ++i) {
            const unsigned n = gatheredFrom + static_cast<unsigned>(i);
            put(gathered[i], 9u + (n > 512 ? 1u : 0u) + (n > 1024 ? 1u : 0u));
        }
        emitted = 0;
        gatheredFrom = nextCode;
        width = 9u + (nextCode > 512 ? 1u : 0u) + (nextCode > 1024 ? 1u : 0u);
        widenAt = nextCode < 513 ? 513 : nextCode < 1025 ? 1025 : NEVER;
    };

    // Walks symbols up to `stop`, or to a clear. SELECT: the branch-free
    // step; otherwise a step that branches on the miss. PREFETCH: the walk
    // stops PREFETCH_AHEAD symbols short of the block's end at most, and
    // fetches the slot of the pair that many symbols ahead.
    auto walk = [&]<bool SELECT, bool PREFETCH>(const Symbol* stop) noexcept {
        constexpr bool PACK = !SELECT && PACK_AS_EMITTED;
        if constexpr (!PACK) gatheredFrom = nextCode;
        while (at != stop) {
            if constexpr (PREFETCH) {
                // Where many look-ups follow a miss, whose prefix is the
                // symbol before, the pair a few symbols ahead is known
                // already: fetching its slot early keeps the table's latency
                // off the walk.
                detail::prefetch(table + std::size_t{at[PREFETCH_AHEAD]} * CODE_LIMIT +
                                 at[PREFETCH_AHEAD - 1]);
            }
            const unsigned symbol = *at++;
            const std::uint16_t* row = table + std::size_t{symbol} * CODE_LIMIT;
#if defined(__GNUC__)
            // Keeps the row's address whole, so the compiler cannot fold the
            // symbol's part in beside the prefix and lengthen the chain by
            // an add.
            __asm__("" : "+r"(row));
#endif
            const unsigned next = row[prefix];
            const unsigned slot = symbol * CODE_LIMIT + prefix;
            if constexpr (SELECT) {
                const unsigned miss = next < T::SYMBOLS;
                const std::size_t onMiss = std::size_t{0} - miss;  // all ones on a miss
                gathered[emitted] = static_cast<std::uint16_t>(prefix);
                emitted += miss;
                table[SPARE ^ ((slot ^ SPARE) & onMiss)] = static_cast<std::uint16_t>(nextCode);
                usedSlots[used] = slot;
                used += miss;
                nextCode += miss;
                prefix = next;
            } else {
                if (next >= T::SYMBOLS) {
                    prefix = next;
                    continue;
                }
                if constexpr (PACK) {
                    put(prefix, width);
                } else {
                    gathered[emitted++] = static_cast<std::uint16_t>(prefix);
                }
                table[slot] = static_cast<std::uint16_t>(nextCode);
                usedSlots[used++] = slot;
                ++nextCode;
                // The symbol itself, not the load that found it, so that a
                // run of misses does not chain its look-ups.
                prefix = symbol;
                if constexpr (PACK) {
                    // nextCode never falls within a generation, so each
                    // point is met once.
                    if (nextCode == widenAt) [[unlikely]] {
                        ++width;
                        widenAt = widenAt == 513 ? 1025 : NEVER;
                    }
                }
            }
            if (nextCode == CODE_LIMIT) [[unlikely]] {
                if constexpr (!PACK) packGathered();
                if (at == end && !model.moreInput()) {
                    last = true;
                    return;
                }
                // A full dictionary: the symbol stands alone as a code, then
                // the clear; the next string starts with the next symbol,
                // which may open a new block.
                put(symbol, MAX_CODE_WIDTH);
                put(T::CLEAR, MAX_CODE_WIDTH);
                dictionary.clear(used);
                used = 0;
                nextCode = T::FIRST;
                width = T::WIDTH;
                widenAt = 513;
                gatheredFrom = nextCode;
                prefix = nextSymbol();
                return;
            }
        }
        if constexpr (!PACK) packGathered();
    };

    // Branch-free, unless most symbols are misses (data that barely
    // repeats): there the branch is easy to predict, and a miss's next
    // look-up need not wait for the last. Where a quarter or more miss, the
    // slots of the pairs after misses are fetched ahead. Each chunk's share
    // of misses picks the walk for the next.
    enum class Walk { SELECT, SELECT_PREFETCH, BRANCH_PREFETCH } mode = Walk::SELECT;
    while (!last) {
        while (at != end && !last) {
            const std::size_t length =
                std::min(static_cast<std::size_t>(end - at), DIRECT_WALK_CHUNK);
            const Symbol* stop = at + length;
            // The walks that fetch ahead stop short of the block's end, and
            // the walk without finishes the chunk.
            const Symbol* fetchStop = stop - std::min(length, PREFETCH_AHEAD);
            if (end - stop >= static_cast<std::ptrdiff_t>(PREFETCH_AHEAD)) fetchStop = stop;
            const unsigned codesBefore = nextCode;
            if (mode == Walk::SELECT) {
                walk.template operator()<true, false>(stop);
            } else if (mode == Walk::SELECT_PREFETCH) {
                walk.template operator()<true, true>(fetchStop);
                if (at == fetchStop) walk.template operator()<true, false>(stop);
            } else {
                walk.template operator()<false, true>(fetchStop);
                if (at == fetchStop) walk.template operator()<false, false>(stop);
            }
            if (at == stop) {
                const std::size_t misses = nextCode - codesBefore;
                mode = misses * 2 > length    ? Walk::BRANCH_PREFETCH
                       : misses * 4 >= length ? Walk::SELECT_PREFETCH
                                              : Walk::SELECT;
            }
            drain();
        }
        if (last || !model.moreInput()) break;
        at = model.NextBlock();
        end = at + model.blockSize();
    }
    put(prefix, width);
    put(T::END, width);
    drain();
    out.givePending({acc, bits});
    dictionary.clear(used);
}

// Below this many symbols a pass is too short to repay the direct table's
// allocation and first touches; the hashed dictionary serves it.
inline constexpr std::int64_t DIRECT_DICTIONARY_MIN_SYMBOLS = 16384;

// Calls body(dictionary) with the dictionary suited to a pass (or passes
// in turn) of `symbols` symbols.
template <Alphabet A, typename Body>
auto WithDictionary(std::int64_t symbols, Body body) noexcept {
    if constexpr (AlphabetTraits<A>::SYMBOLS == DirectDictionary::SYMBOLS) {
        if (symbols >= DIRECT_DICTIONARY_MIN_SYMBOLS) {
            DirectDictionary direct;
            if (direct.ready()) return body(direct);
        }
    }
    CodeDictionary hashed;
    return body(hashed);
}

// A model for sources whose symbols come one per record of STRIDE bytes,
// each worked out from its record by `extract`; the symbols are gathered
// into blocks for the driver.
template <Alphabet A, std::size_t STRIDE, typename Extract>
class RecordSymbols {
public:
    static constexpr Alphabet ALPHABET = A;
    using Symbol = SymbolOf<A>;

    RecordSymbols(const std::uint8_t* first, std::int64_t records, Extract extract) noexcept
        : at_(first), left_(records), extract_(extract) {}

    const Symbol* NextBlock() noexcept {
        const std::int64_t n = left_ < BLOCK ? left_ : BLOCK;
        for (std::int64_t i = 0; i < n; ++i)
            buffer_[i] = static_cast<Symbol>(extract_(at_ + i * static_cast<std::int64_t>(STRIDE)));
        at_ += n * static_cast<std::int64_t>(STRIDE);
        left_ -= n;
        size_ = static_cast<std::size_t>(n);
        return buffer_;
    }
    std::size_t blockSize() const noexcept { return size_; }
    bool moreInput() const noexcept { return left_ > 0; }

private:
    static constexpr std::int64_t BLOCK = 2048;

    const std::uint8_t* at_;
    std::int64_t left_;
    Extract extract_;
    std::size_t size_ = 0;
    Symbol buffer_[BLOCK];
};

}  // namespace reduct::lzw

#endif  // REDUCT_LZW_ENCODE_DRIVER_H

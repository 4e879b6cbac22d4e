// The encoder's dictionaries of the 9- to 11-bit engine: (prefix, symbol)
// pairs to the codes of the longer strings. Both serve any alphabet of
// code_stream.h and hold at most the codes below CODE_LIMIT; which one a
// pass uses, and the walks over them, are the encode driver's business.
#ifndef REDUCT_LZW_CODE_DICTIONARY_H
#define REDUCT_LZW_CODE_DICTIONARY_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lzw/code_stream.h"

namespace reduct::lzw {

// An open-addressing hash of (prefix, symbol) -> code. A slot holds the pair
// and the code in one 32-bit word, 0 when empty (a pair always carries a code
// of 258 or more). A clear empties only the slots this generation used, which
// the dictionary lists as it fills them. 8192 slots keep the load at most
// 0.22, so most look-ups touch one slot. Each code also remembers the last
// (symbol, code) pair found or added under it: process data repeats itself,
// and that check is a single load where the hash costs several steps, on the
// path every symbol waits on.
class CodeDictionary {
public:
    static constexpr unsigned SLOT_BITS = 13;
    static constexpr unsigned SLOTS = 1u << SLOT_BITS;

    CodeDictionary() noexcept {
        std::memset(slots_, 0, sizeof slots_);
        std::memset(recent_, 0, sizeof recent_);
    }

    void reset() noexcept {
        for (unsigned i = 0; i < used_; ++i) slots_[usedSlots_[i]] = 0;
        used_ = 0;
        std::memset(recent_, 0, sizeof recent_);
    }

    // Looks up the pair. Returns the code, or 0 when absent (every entry is
    // at least 258); `slot` is then where the pair belongs.
    unsigned find(unsigned prefix, unsigned symbol, unsigned& slot) noexcept {
        const std::uint32_t r = recent_[prefix];
        if ((r >> 16) == symbol + 1) return r & 0xFFFFu;
        const std::uint32_t key = (static_cast<std::uint32_t>(prefix) << 10) | symbol;
        unsigned i = hash(prefix, symbol);
        for (;;) {
            const std::uint32_t s = slots_[i];
            if ((s >> 11) == key && s != 0) {
                recent_[prefix] = ((symbol + 1) << 16) | (s & 0x7FFu);
                return s & 0x7FFu;
            }
            if (s == 0) {
                slot = i;
                return 0;
            }
            i = (i + 1) & (SLOTS - 1);
        }
    }

    void add(unsigned slot, unsigned prefix, unsigned symbol, unsigned code) noexcept {
        slots_[slot] = (static_cast<std::uint32_t>(prefix) << 21) |
                       (static_cast<std::uint32_t>(symbol) << 11) | code;
        usedSlots_[used_++] = static_cast<std::uint16_t>(slot);
        recent_[prefix] = ((symbol + 1) << 16) | code;
    }

private:
    // Each look-up waits on the code the previous one found, so the prefix
    // takes only one cheap step (times 9, a single address computation); the
    // symbol's part is computed beside it. Both factors are odd, so the
    // symbols of one prefix, and the prefixes of one symbol, land on
    // distinct slots.
    static unsigned hash(unsigned prefix, unsigned symbol) noexcept {
        return ((prefix * 9u) ^ (symbol * 0x2F3u)) & (SLOTS - 1);
    }

    std::uint32_t slots_[SLOTS];
    std::uint32_t recent_[CODE_LIMIT];
    std::uint16_t usedSlots_[CODE_LIMIT];
    unsigned used_ = 0;
};

// A direct table of every (symbol, prefix) pair of byte symbols, 2 bytes per
// pair, 1 MB in all, on the heap: the child of pair (s, p) is
// children()[s * CODE_LIMIT + p]. A pair that is absent holds its own
// symbol, so whatever a look-up finds is the next prefix, hit or miss (on a
// miss the next string starts with that symbol). One spare slot past the
// pairs, at SPARE, takes stores that must land somewhere harmless. The table
// lists the slots it filled since the last clear in usedSlots(), so a clear
// restores only those.
//
// Allocation may fail; ready() says whether the table exists, and callers
// fall back to CodeDictionary, which codes the same stream.
class DirectDictionary {
public:
    static constexpr unsigned SYMBOLS = 256;
    static constexpr std::size_t SPARE = std::size_t{SYMBOLS} * CODE_LIMIT;

    DirectDictionary() noexcept
        : child_(static_cast<std::uint16_t*>(std::malloc((SPARE + 1) * sizeof(std::uint16_t)))) {
        if (child_ == nullptr) return;
        for (unsigned s = 0; s < SYMBOLS; ++s) {
            std::uint16_t* row = child_ + std::size_t{s} * CODE_LIMIT;
            for (unsigned p = 0; p < CODE_LIMIT; ++p) row[p] = static_cast<std::uint16_t>(s);
        }
        child_[SPARE] = 0;
    }
    ~DirectDictionary() { std::free(child_); }
    DirectDictionary(const DirectDictionary&) = delete;
    DirectDictionary& operator=(const DirectDictionary&) = delete;

    bool ready() const noexcept { return child_ != nullptr; }

    std::uint16_t* children() noexcept { return child_; }
    std::uint32_t* usedSlots() noexcept { return usedSlots_; }

    // The first `used` slots of usedSlots() hold their own symbol again.
    void clear(unsigned used) noexcept {
        for (unsigned i = 0; i < used; ++i)
            child_[usedSlots_[i]] = static_cast<std::uint16_t>(usedSlots_[i] / CODE_LIMIT);
    }

private:
    std::uint16_t* child_;
    std::uint32_t usedSlots_[CODE_LIMIT];
};

}  // namespace reduct::lzw

#endif  // REDUCT_LZW_CODE_DICTIONARY_H

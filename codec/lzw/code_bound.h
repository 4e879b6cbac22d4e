// The most bytes an LZW code stream can take, for the bounds of the methods
// that write one (EncodeBound).
//
// The bound counts codes, not bits: every data code consumes at least one
// symbol, each dictionary generation adds one clear (and the symbol written
// beside it, which also consumes a symbol), and the stream has one leading
// clear and one end code. Every code is taken at its widest, and one spare
// byte is added for the partly filled last byte, so the bound holds for
// every input, not just typical ones.
#ifndef REDUCT_LZW_CODE_BOUND_H
#define REDUCT_LZW_CODE_BOUND_H

#include <cstdint>

#include "lzw/code_stream.h"

namespace reduct::lzw {

// Dictionary codes one generation can add before it is cleared: the smaller
// of the two byte alphabets, and the 9-bit alphabet.
inline constexpr std::int64_t BYTE_GENERATION =
    CODE_LIMIT - AlphabetTraits<Alphabet::BYTE_SYMBOLS_2>::FIRST;
inline constexpr std::int64_t WIDE_GENERATION =
    CODE_LIMIT - AlphabetTraits<Alphabet::WIDE_SYMBOLS>::FIRST;

// Codes one pass over `symbols` symbols can write.
constexpr std::int64_t passCodes(std::int64_t symbols, std::int64_t generation) noexcept {
    if (symbols < 0) symbols = 0;
    return symbols + 3 + symbols / generation;
}

// Bytes `codes` codes can take, starting `startBits` into the first byte.
constexpr std::int64_t codeBytes(std::int64_t codes, std::int64_t startBits = 0) noexcept {
    return (startBits + MAX_CODE_WIDTH * codes + 7) / 8 + 1;
}

}  // namespace reduct::lzw

#endif  // REDUCT_LZW_CODE_BOUND_H

// The code stream of the variable-width LZW engine shared by the dictionary
// methods: its alphabets, control codes and code widths.
//
// Codes are packed into a bit stream (see bit_stream.h), 9 to 11 bits wide
// (10 to 11 for WIDE_SYMBOLS):
//
//   | alphabet       | root codes | clear code | end code | first entry | start width |
//   |----------------|------------|------------|----------|-------------|-------------|
//   | BYTE_SYMBOLS   | 0..255     | 256        | 257      | 258         | 9 bits      |
//   | BYTE_SYMBOLS_2 | 0..255     | 258        | 259      | 260         | 9 bits      |
//   | WIDE_SYMBOLS   | 0..511     | 512        | 513      | 514         | 10 bits     |
//
// Every code stream starts with the clear code. The encoder widens its codes
// when its next free code reaches 513 and 1025; the decoder, which defines
// each entry one code later, widens at 512 and 1024, so both sides agree on
// the width of every code but the end code (see decode_driver.h). When the
// dictionary holds 2048 codes and input remains, the encoder writes the
// pending prefix, the current symbol and the clear code, all 11 bits wide,
// and starts a fresh dictionary (if that miss was on the last symbol, no clear
// is written). The stream ends with the last prefix and the end code; the
// coded length runs up to and including the byte that holds the first bit
// after the end code, and every bit after the end code is zero.
//
// The engine's layers, from the bottom up; a header includes only layers
// below its own:
//   bit_stream.h       the bit writer and reader (the 12-bit engine's too)
//   code_stream.h      this vocabulary
//   code_bound.h       the most bytes a code stream can take
//   code_dictionary.h  the encoder's dictionaries
//   encode_driver.h    the encode driver: symbols in, codes out
//   decode_driver.h    the decoder's code table and driver: codes in, symbols out
#ifndef REDUCT_LZW_CODE_STREAM_H
#define REDUCT_LZW_CODE_STREAM_H

#include <cstdint>

namespace reduct::lzw {

enum class Alphabet { BYTE_SYMBOLS, BYTE_SYMBOLS_2, WIDE_SYMBOLS };

inline constexpr unsigned CLEAR_CODE = 256;
inline constexpr unsigned END_CODE = 257;
inline constexpr unsigned CLEAR_CODE_2 = 258;
inline constexpr unsigned END_CODE_2 = 259;
inline constexpr unsigned WIDE_CLEAR_CODE = 512;
inline constexpr unsigned WIDE_END_CODE = 513;
inline constexpr unsigned CODE_LIMIT = 2048;
inline constexpr unsigned MAX_CODE_WIDTH = 11;
// A string grows by at most one symbol per entry: 1790 entries past the roots.
inline constexpr unsigned MAX_STRING = 1791;

// Each alphabet's row of the table above.
template <typename SymbolType, unsigned Symbols, unsigned Clear, unsigned End, unsigned First,
          unsigned Width>
struct AlphabetRow {
    using Symbol = SymbolType;
    static constexpr unsigned SYMBOLS = Symbols;
    static constexpr unsigned CLEAR = Clear;
    static constexpr unsigned END = End;
    static constexpr unsigned FIRST = First;
    static constexpr unsigned WIDTH = Width;
};

template <Alphabet A>
struct AlphabetTraits;
template <>
struct AlphabetTraits<Alphabet::BYTE_SYMBOLS>
    : AlphabetRow<std::uint8_t, 256, CLEAR_CODE, END_CODE, 258, 9> {};
template <>
struct AlphabetTraits<Alphabet::BYTE_SYMBOLS_2>
    : AlphabetRow<std::uint8_t, 256, CLEAR_CODE_2, END_CODE_2, 260, 9> {};
template <>
struct AlphabetTraits<Alphabet::WIDE_SYMBOLS>
    : AlphabetRow<std::uint16_t, 512, WIDE_CLEAR_CODE, WIDE_END_CODE, 514, 10> {};

template <Alphabet A>
using SymbolOf = typename AlphabetTraits<A>::Symbol;

}  // namespace reduct::lzw

#endif  // REDUCT_LZW_CODE_STREAM_H

// The byte examples of every method, as one table: a source, the exact bytes
// it codes to and the bytes those decode to. Each row is checked both ways
// with every number that runs its coder (3 and 8, 4 and 9), into
// destinations of every fill and of every size short of the output, and its
// stream is damaged every way one cut or one bit flip can.
#include <gtest/gtest.h>
#include <reduct/codec.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <reduct/methods.hpp>
#include <string>
#include <vector>

#include "conformance.h"

namespace reduct::test {
namespace {

struct Example {
    const char* what;
    int method;
    Bytes source;
    Bytes coded;
    std::optional<Bytes> decoded;  // when it is not the source itself
};

Bytes u16s(std::initializer_list<std::uint16_t> v) { return words(v); }
Bytes u32s(std::initializer_list<std::uint32_t> v) { return words(v); }
Bytes f64s(std::initializer_list<double> v) { return words(v); }
Bytes u32(std::uint32_t v) { return words<std::uint32_t>({v}); }
Bytes repeat16(std::uint16_t v, std::size_t n) { return words(std::vector<std::uint16_t>(n, v)); }

// The NaN this machine makes of infinity minus infinity, computed at run
// time so the expectation carries the hardware's own bit pattern.
double invalidResult() {
    volatile double inf = std::numeric_limits<double>::infinity();
    return inf - inf;
}

std::vector<Example> examples() {
    constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
    constexpr float INF_F = std::numeric_limits<float>::infinity();
    constexpr double INF = std::numeric_limits<double>::infinity();
    const double nan = invalidResult();
    return {
        // Method 0: the first timestamp, the interval and the count.
        {"half-second series",
         CM_REGULAR_TIME,
         stamps({{100, 0}, {100, 500}, {101, 0}}),
         fromHex("64 00 00 00 00 00 F4 01 03 00 00 00"),
         {}},
        {"milliseconds carry a second",
         CM_REGULAR_TIME,
         stamps({{10, 900}, {11, 400}}),
         fromHex("0A 00 00 00 84 03 F4 01 02 00 00 00"),
         {}},
        {"millisecond sum of exactly 1000",
         CM_REGULAR_TIME,
         stamps({{3, 750}, {4, 0}, {4, 250}}),
         regularHeader(3, 750, 250, 3),
         {}},
        {"two equal stamps",
         CM_REGULAR_TIME,
         stamps({{7, 7}, {7, 7}}),
         regularHeader(7, 7, 0, 2),
         {}},
        {"one record",
         CM_REGULAR_TIME,
         stamps({{0xFFFFFFFFu, 123}}),
         regularHeader(0xFFFFFFFFu, 123, 0, 1),
         {}},
        {"interval beyond 16 bits", CM_REGULAR_TIME, stamps({{0, 0}, {70, 0}}),
         regularHeader(0, 0, 4464, 2), stamps({{0, 0}, {4, 464}})},
        {"first milliseconds of 1000 or more stay; later ones are brought below 1000",
         CM_REGULAR_TIME,
         stamps({{5, 1500}, {6, 600}, {6, 700}}),
         regularHeader(5, 1500, 100, 3),
         {}},
        {"records after the second are neither read nor tested", CM_REGULAR_TIME,
         stamps({{5, 0}, {6, 0}, {1, 0}}), regularHeader(5, 0, 1000, 3),
         stamps({{5, 0}, {6, 0}, {7, 0}})},

        // Method 1: the first value, then literal, escaped and run differences.
        {"one value", CM_INT32_DELTA_RUN, u32(0x12345678), u32(0x12345678), {}},
        {"three equal values",
         CM_INT32_DELTA_RUN,
         u32s({100, 100, 100}),
         cat({u32(100), u32(0x80000002u), u32(0)}),
         {}},
        {"constant step of one",
         CM_INT32_DELTA_RUN,
         u32s({10, 11, 12, 13}),
         cat({u32(10), u32(0x80000003u), u32(1)}),
         {}},
        {"one literal difference", CM_INT32_DELTA_RUN, u32s({10, 11}), cat({u32(10), u32(1)}), {}},
        {"a step of -1 is escaped",
         CM_INT32_DELTA_RUN,
         u32s({5, 4}),
         cat({u32(5), u32(0x80000001u), u32(0xFFFFFFFFu)}),
         {}},
        {"difference 0x80000000 is a literal",
         CM_INT32_DELTA_RUN,
         u32s({0, 0x80000000u}),
         cat({u32(0), u32(0x80000000u)}),
         {}},
        {"run, then escape",
         CM_INT32_DELTA_RUN,
         u32s({1, 3, 5, 4}),
         cat({u32(1), u32(0x80000002u), u32(2), u32(0x80000001u), u32(0xFFFFFFFFu)}),
         {}},
        {"difference wraps modulo 2^32",
         CM_INT32_DELTA_RUN,
         u32s({0x7FFFFFFFu, 0x80000000u}),
         cat({u32(0x7FFFFFFFu), u32(1)}),
         {}},
        {"runs, escapes and a 0x80000000 literal",
         CM_INT32_DELTA_RUN,
         u32s({1, 3, 5, 7, 6, 6, 0x80000000u, 9, 9, 9, 2}),
         cat({u32(1), u32(0x80000003u), u32(2), u32(0x80000001u), u32(0xFFFFFFFFu), u32(0),
              u32(0x7FFFFFFAu), u32(0x80000001u), u32(0x80000009u), u32(0x80000002u), u32(0),
              u32(0x80000001u), u32(0xFFFFFFF9u)}),
         {}},

        // Method 2: literals, runs and escapes of 16-bit words.
        {"three equal words", CM_WORD16_RUN, u16s({5, 5, 5}), fromHex("03 80 05 00"), {}},
        {"0x8000 is a literal", CM_WORD16_RUN, u16s({0x8000}), fromHex("00 80"), {}},
        {"0x8001 is escaped", CM_WORD16_RUN, u16s({0x8001}), fromHex("01 80 01 80"), {}},
        {"0xFFFF is escaped", CM_WORD16_RUN, u16s({0xFFFF}), fromHex("01 80 FF FF"), {}},
        {"literal then run", CM_WORD16_RUN, u16s({1, 2, 2}), fromHex("01 00 02 80 02 00"), {}},
        {"a run of two is a run", CM_WORD16_RUN, u16s({3, 3}), fromHex("02 80 03 00"), {}},
        {"32767 equal words", CM_WORD16_RUN, repeat16(4, 32767), fromHex("FF FF 04 00"), {}},
        {"32768 equal words", CM_WORD16_RUN, repeat16(4, 32768), fromHex("FF FF 04 00 04 00"), {}},
        {"32768 equal high words",
         CM_WORD16_RUN,
         repeat16(0x8001, 32768),
         fromHex("FF FF 01 80 01 80 01 80"),
         {}},
        {"runs, literals and escapes side by side",
         CM_WORD16_RUN,
         u16s({1, 1, 1, 0x9000, 2, 3, 3, 0x8000, 0xFFFF, 0xFFFF}),
         fromHex("03 80 01 00 01 80 00 90 02 00 02 80 03 00 00 80 02 80 FF FF"),
         {}},

        // Methods 3 and 8: the first word, then difference bytes through LZW.
        {"rising series",
         CM_DELTA16_LZW,
         u16s({0x1234, 0x1235, 0x1236, 0x1237}),
         fromHex("34 12 00 03 00 10 28 30 20"),
         {}},
        {"falling step, 16-bit",
         CM_DELTA16_LZW,
         u16s({100, 90}),
         fromHex("64 00 00 ED FD 0B 08"),
         {}},
        {"16-bit wrap-around",
         CM_DELTA16_LZW,
         u16s({0xFFFF, 0x0000}),
         fromHex("FF FF 00 03 00 08 08"),
         {}},
        {"constant series",
         CM_DELTA16_LZW,
         u16s({5, 5, 5, 5, 5}),
         fromHex("05 00 00 01 08 1C 28 30 20"),
         {}},
        {"one step of one", CM_DELTA16_LZW, u16s({1, 2}), fromHex("01 00 00 03 00 08 08"), {}},

        // Methods 4 and 9: the same at 32 bits.
        {"falling step, 32-bit",
         CM_DELTA32_LZW,
         u32s({1000, 990}),
         fromHex("E8 03 00 00 00 ED FD 1B 18 10"),
         {}},
        {"32-bit wrap-around",
         CM_DELTA32_LZW,
         u32s({0x7FFFFFFF, 0x80000000u}),
         fromHex("FF FF FF 7F 00 03 00 18 18 10"),
         {}},
        {"two equal 32-bit values",
         CM_DELTA32_LZW,
         u32s({7, 7}),
         fromHex("07 00 00 00 00 01 08 04 10 10"),
         {}},

        // Method 5: one bit per flag, top bit first, then the count byte.
        {"eight flags", CM_BIT_PACK, fromHex("01 00 FF 00 00 00 00 05"), fromHex("A1 08"),
         fromHex("01 00 01 00 00 00 00 01")},
        {"one zero flag", CM_BIT_PACK, {0x00}, fromHex("00 01"), {}},
        {"nine set flags", CM_BIT_PACK, Bytes(9, 0x33), fromHex("FF 80 01"), Bytes(9, 0x01)},
        {"three flags", CM_BIT_PACK, fromHex("07 00 02"), fromHex("A0 03"), fromHex("01 00 01")},
        {"sixteen zero flags", CM_BIT_PACK, Bytes(16, 0x00), fromHex("00 00 08"), {}},
        {"thirty-two zero flags", CM_BIT_PACK, Bytes(32, 0x00), fromHex("00 00 00 00 08"), {}},
        {"any non-zero byte is a set flag", CM_BIT_PACK, fromHex("7F 80 FF"), fromHex("E0 03"),
         fromHex("01 01 01")},
        {"nineteen flags", CM_BIT_PACK,
         fromHex("01 00 00 03 00 00 00 00 09 09 00 00 00 00 00 00 00 01 01"),
         fromHex("90 C0 60 03"),
         fromHex("01 00 00 01 00 00 00 00 01 01 00 00 00 00 00 00 00 01 01")},

        // Method 6: the length, the bounds and the first fixed-point value,
        // then difference bytes through LZW.
        {"two equal samples",
         CM_FLOAT_LZW,
         floatSource(0, 100, {50.0f, 50.0f}),
         fromHex("10 00 00 00 00 00 00 00 64 00 00 00 00 65 CD 1D 00 01 08 04 10 10"),
         {}},
        {"a falling and a rising difference",
         CM_FLOAT_LZW,
         floatSource(0, 100, {50.0f, 25.0f, 75.0f}),
         fromHex("14 00 00 00 00 00 00 00 64 00 00 00 00 65 CD 1D 00 01 35 C9 10 0F 40 99 66 1D "
                 "02 02"),
         {}},
        // Equal bounds: the span is 0, every fixed-point value 0, and every
        // sample comes back as the lower bound, a NaN sample included.
        {"zero span", CM_FLOAT_LZW, floatSource(5, 5, {1.0f, 7.0f, NAN_F}),
         fromHex("14 00 00 00 05 00 00 00 05 00 00 00 00 00 00 00 00 01 08 1C 28 30 20"),
         floatSource(5, 5, {5.0f, 5.0f, 5.0f})},
        // -1.0 scales to -10^7, whose low 32 bits read back as 4284967296;
        // 500.0 scales to 5 * 10^9, which wraps to 705032704.
        {"samples outside the range wrap", CM_FLOAT_LZW,
         floatSource(0, 100, {50.0f, -1.0f, 500.0f}),
         fromHex("14 00 00 00 00 00 00 00 64 00 00 00 00 65 CD 1D 00 01 11 D0 14 0E 10 22 4F 2A "
                 "02 02"),
         floatSource(0, 100, {50.0f, 428.49673f, 70.503273f})},
        // The span 4 * 10^9 wraps to -294967296 on both sides: a sample
        // below the lower bound scales into 0..2^32 - 1 and comes back, one
        // inside the bounds does not.
        {"wrapped span", CM_FLOAT_LZW, floatSource(-2000000000, 2000000000, {-2.1e9f, 0.0f}),
         fromHex("10 00 00 00 00 6C CA 88 00 94 35 77 5B 0B 35 14 00 13 45 30 75 25 20"),
         floatSource(-2000000000, 2000000000, {-2.1e9f, -2533749760.0f})},
        {"NaN and infinities map to the lower bound", CM_FLOAT_LZW,
         floatSource(10, 20, {NAN_F, INF_F, -INF_F, 15.0f}),
         fromHex("18 00 00 00 0A 00 00 00 14 00 00 00 00 00 00 00 00 01 08 1C 38 B0 4C B3 0E 01 "
                 "01"),
         floatSource(10, 20, {10.0f, 10.0f, 10.0f, 15.0f})},
        // With bounds 0 and 1 a sample scales to itself times 10^9. The
        // largest floats whose scaled value stays inside the signed 64-bit
        // range keep its low 32 bits; the next ones out map to 0.
        {"signed 64-bit limits", CM_FLOAT_LZW,
         floatSource(0, 1, {9223371776.0f, 9223372800.0f, -9223371776.0f, -9223372800.0f}),
         fromHex("18 00 00 00 00 00 00 00 01 00 00 00 00 00 D8 43 00 01 00 40 C1 4B 20 41 81 D8 "
                 "86 04 04"),
         floatSource(0, 1, {1.1382293f, 0.0f, 3.156738f, 0.0f})},
        // 50.8359375 / 100 rounds down in double precision, so the scaled
        // value is just below 508359375 and truncates to 508359374. Extended
        // precision intermediates would give 508359375: this row proves the
        // build keeps to double precision (it matters on i686).
        {"truncation after double rounding",
         CM_FLOAT_LZW,
         floatSource(0, 100, {50.8359375f, 50.8359375f}),
         fromHex("10 00 00 00 00 00 00 00 64 00 00 00 CE F2 4C 1E 00 01 08 04 10 10"),
         {}},
        // Bounds are taken as given, never reordered: the span is -100.
        {"bounds in reverse order",
         CM_FLOAT_LZW,
         floatSource(100, 0, {25.0f, 75.0f}),
         fromHex("10 00 00 00 64 00 00 00 00 00 00 00 80 17 B4 2C 00 01 6C 92 21 2E 20"),
         {}},
        {"temperatures with a dip and a peak",
         CM_FLOAT_LZW,
         floatSource(-50, 150, {20.5f, 20.75f, 21.0f, 21.0f, 20.25f, -3.5f, 149.0f, 20.5f}),
         fromHex("28 00 00 00 CE FF FF FF 96 00 00 00 20 B9 02 15 00 A1 49 98 00 40 20 41 00 08 "
                 "01 40 3A 66 EC 1F 34 02 EC F0 81 9A 26 A7 05 18 1D B4 B2 05 04"),
         {}},

        // Method 7: the first double, then difference bytes through LZW;
        // decoded as a running sum.
        {"a step of one, then no change",
         CM_DOUBLE_LZW,
         f64s({1.5, 2.5, 2.5}),
         fromHex("00 00 00 00 00 00 F8 3F 00 01 08 1C 08 EF C7 C0 83 00 02 02"),
         {}},
        {"no change",
         CM_DOUBLE_LZW,
         f64s({1.5, 1.5}),
         fromHex("00 00 00 00 00 00 F8 3F 00 01 08 1C 28 30 20"),
         {}},
        // 1.0 - 1e16 rounds to -1e16, so the running sum lands on 0.0.
        {"a rounded difference", CM_DOUBLE_LZW, f64s({1e16, 1.0}),
         fromHex("00 80 E0 37 79 C3 41 43 00 01 00 02 77 23 CF B0 20 C3 02 02"), f64s({1e16, 0.0})},
        // The error of one rounding carries into every later sample.
        {"a rounding carried on", CM_DOUBLE_LZW, f64s({1e16, 1.0, 2.0}),
         fromHex("00 80 E0 37 79 C3 41 43 00 01 00 02 77 23 CF B0 20 C3 00 28 5C 08 EF 47 40"),
         f64s({1e16, 0.0, 1.0})},
        // -0.0 - 0.0 is -0.0, but 0.0 + -0.0 is +0.0.
        {"negative zero", CM_DOUBLE_LZW, f64s({0.0, -0.0}),
         fromHex("00 00 00 00 00 00 00 00 00 01 08 1C 08 00 50 40"), f64s({0.0, 0.0})},
        // 2.0 - inf is -inf, and inf + -inf is NaN, which stays NaN.
        {"an infinity poisons the sum", CM_DOUBLE_LZW, f64s({1.0, INF, 2.0, 3.0}),
         fromHex("00 00 00 00 00 00 F0 3F 00 01 08 1C 08 EF CF 40 82 FF 0E 0A 84 F7 23 20"),
         f64s({1.0, INF, nan, nan})},
        {"pressures with a jump to 1e300 and back",
         CM_DOUBLE_LZW,
         f64s({101.325, 101.326, 101.326, 99.0, -4.5, 1e300, 0.0, 101.325}),
         fromHex("CD CC CC CC CC 54 59 40 00 01 00 88 27 AD 89 18 28 3F 04 2A 54 08 EC DE 94 71 "
                 "A5 36 09 00 B6 10 00 B8 2C C0 38 D5 01 80 88 07 B9 1B 7E 34 72 F4 78 C3 5F 33 "
                 "66 28 99 51 C9 02 24 20"),
         {}},

        // Method 10: literals, runs and escapes of 32-bit words.
        {"32-bit run of two", CM_WORD32_RUN, u32s({7, 7}), fromHex("02 00 00 80 07 00 00 00"), {}},
        {"32-bit 0x80000000 is a literal",
         CM_WORD32_RUN,
         u32s({0x80000000u}),
         fromHex("00 00 00 80"),
         {}},
        {"32-bit 0x80000001 is escaped",
         CM_WORD32_RUN,
         u32s({0x80000001u}),
         fromHex("01 00 00 80 01 00 00 80"),
         {}},
        {"32-bit runs, an escape and a literal",
         CM_WORD32_RUN,
         u32s({1, 1, 0x90000000u, 2, 2, 2}),
         fromHex("02 00 00 80 01 00 00 00 01 00 00 80 00 00 00 90 03 00 00 80 02 00 00 00"),
         {}},

        // Method 11: the length, the first sample, the sign bits, then
        // 12-bit LZW over the magnitudes of the differences.
        {"escape, then its string continues",
         CM_SIGNED12_LZW,
         u16s({100, 101, 101, 99, 99, 400, 400, 395}),
         fromHex("10 00 00 00 64 00 22 00 03 00 10 00 E0 5F 4B 00 28 10 10"),
         {}},
        {"one sample", CM_SIGNED12_LZW, u16s({7}), fromHex("02 00 00 00 07 00 00 06 04"), {}},
        {"escape entry inside strings, code defined as it is read",
         CM_SIGNED12_LZW,
         u16s({100, 400, 100, 400, 100, 400, 100, 400, 100}),
         fromHex("12 00 00 00 64 00 55 00 FE 63 89 81 04 07 06 04"),
         {}},
        {"a sign bit inside the first code (reads back as 264)",
         CM_SIGNED12_LZW,
         u16s({100, 101, 99}),
         fromHex("06 00 00 00 64 00 40 18 40 40 40"),
         {}},
        {"a sign bit inside the first code (reads back as the end code)",
         CM_SIGNED12_LZW,
         u16s({100, 101, 102, 101, 102}),
         fromHex("0A 00 00 00 64 00 20 60 00 81 01 02 02"),
         {}},
        {"no sign bit set: the first code reads back unchanged",
         CM_SIGNED12_LZW,
         u16s({100, 101, 102}),
         fromHex("06 00 00 00 64 00 00 18 20 40 40"),
         {}},
        {"one step of one",
         CM_SIGNED12_LZW,
         u16s({10, 11}),
         fromHex("04 00 00 00 0A 00 00 0C 10 10"),
         {}},
        // Code fields: clear 256, 254, end 257, all 9 bits.
        {"254 is a root code",
         CM_SIGNED12_LZW,
         u16s({0, 254}),
         fromHex("04 00 00 00 00 00 00 F4 17 10"),
         {}},
        // Clear, escape 255, the magnitude in 12 raw bits, end.
        {"255 is escaped",
         CM_SIGNED12_LZW,
         u16s({0, 255}),
         fromHex("04 00 00 00 00 00 00 FC F7 0F 01 01"),
         {}},
        {"4095 travels in the raw field",
         CM_SIGNED12_LZW,
         u16s({4095, 0}),
         fromHex("04 00 00 00 FF 0F 80 FC F7 FF 01 01"),
         {}},
        // Clear, escape, 300, then entry 259 for the pair (258, 258) of
        // which entry 258 is 300: the last string, written before the
        // decoder has it; end.
        {"a repeated large magnitude uses its escape entry",
         CM_SIGNED12_LZW,
         u16s({0, 300, 0, 300}),
         fromHex("08 00 00 00 00 00 40 F0 1F 4B 0C 0C 08"),
         {}},
        // Magnitudes 1, 1, 500: the second 1 is owed when 500 arrives, so
        // the fields are clear, 1, 1, escape, 500, end.
        {"an escape ends the owed string",
         CM_SIGNED12_LZW,
         u16s({10, 11, 12, 512}),
         fromHex("08 00 00 00 0A 00 00 30 40 80 7F F4 11 10"),
         {}},
        {"4095 up and down",
         CM_SIGNED12_LZW,
         u16s({0, 4095, 0, 4095, 4095, 0}),
         fromHex("0C 00 00 00 00 00 48 C0 7F FF 3F 10 80 C0 80 00"),
         {}},
        {"4095 down from the top of the range",
         CM_SIGNED12_LZW,
         u16s({65535, 61440, 65535}),
         fromHex("06 00 00 00 FF FF 80 F8 EF FF 05 06 04"),
         {}},

        // Method 12: the length and the mantissa width, the raw mantissas,
        // then the sign-and-exponent symbols through LZW.
        {"1.5 1.5 3.25",
         CM_FLOAT_SPLIT_LZW,
         u32s({0x3FC00000, 0x3FC00000, 0x40500000}),
         fromHex("0C 00 00 00 17 00 00 00 00 00 40 00 00 20 00 00 14 C0 3F FE 00 24 40"),
         {}},
        {"1.0",
         CM_FLOAT_SPLIT_LZW,
         u32s({0x3F800000}),
         fromHex("04 00 00 00 17 00 00 00 00 00 00 00 FF 08 10"),
         {}},

        // Method 13: the length, then the high-byte plane and the low-byte
        // plane through LZW.
        {"three words 0x1234 0x1235 0x1236",
         CM_BYTE_PLANE_LZW,
         u16s({0x1234, 0x1235, 0x1236}),
         fromHex("06 00 00 00 00 25 08 0C 28 90 46 0D 1B 03 01"),
         {}},
        {"single word 0xABCD",
         CM_BYTE_PLANE_LZW,
         u16s({0xABCD}),
         fromHex("02 00 00 00 00 57 05 14 D8 6C 20"),
         {}},
        {"400 equal words",
         CM_BYTE_PLANE_LZW,
         repeat16(0x0102, 400),
         fromHex("20 03 00 00 00 03 08 1C 48 B0 A0 C1 83 08 13 2A 5C C8 B0 A1 C3 87 10 23 4A 9C "
                 "48 B1 A2 C5 8B 18 33 6A DC 68 31 A0 40 01 04 0B 1A 3C 88 30 A1 C2 85 0C 1B 3A "
                 "7C 08 31 A2 C4 89 14 2B 5A BC 88 31 A3 C6 8D 1C 3B 62 1C 08"),
         {}},
    };
}

TEST(ByteExamples, CodeAndDecodeExactlyUnderEveryNumberOfTheirCoder) {
    for (const Example& e : examples()) {
        SCOPED_TRACE(e.what);
        for (int method : sameCoder(e.method)) {
            SCOPED_TRACE(std::string(METHODS[static_cast<std::size_t>(method)].name));
            expectExample(method, e.source, e.coded, e.decoded.value_or(e.source));
        }
    }
}

TEST(ByteExamples, DamagedStreamsStayInsideTheBuffers) {
    for (const Example& e : examples()) {
        SCOPED_TRACE(e.what);
        expectDamageContained(e.method, e.coded, e.decoded.value_or(e.source));
    }
}

TEST(ByteExamples, EveryMethodHasOne) {
    std::vector<bool> seen(METHODS.size(), false);
    for (const Example& e : examples())
        for (int method : sameCoder(e.method)) seen[static_cast<std::size_t>(method)] = true;
    for (const MethodInfo& m : METHODS)
        EXPECT_TRUE(seen[static_cast<std::size_t>(m.number)]) << m.name;
}

// Streams a decoder takes although its encoder never makes them, and
// streams whose decoded bytes are far too many to store: the length is
// counted without writing, and every destination short of it learns it.
struct Decoding {
    const char* what;
    int method;
    Bytes coded;
    std::int32_t length;
    std::optional<Bytes> decoded;  // the bytes, when they are few
};

TEST(DecodeExamples, DecodeToTheirLengthInAnyDestination) {
    std::vector<std::uint16_t> manyRuns;
    for (int i = 0; i < 1000; ++i) manyRuns.insert(manyRuns.end(), {0xFFFF, 1});
    const Decoding cases[] = {
        {"a marker before a small value is one copy", CM_WORD16_RUN, u16s({0x8001, 7}), 2,
         u16s({7})},
        {"a 32-bit marker before a small value is one copy", CM_WORD32_RUN, u32s({0x80000001u, 7}),
         4, u32s({7})},
        {"bytes after the end of a delta stream are ignored", CM_DELTA16_LZW,
         fromHex("01 00 00 03 00 08 08 5A"), 4, u16s({1, 2})},
        {"delta run marker of 2^29 - 2 values",
         CM_INT32_DELTA_RUN,
         u32s({1, 0x9FFFFFFEu, 3}),
         2147483644,
         {}},
        {"delta run markers summing to just below 2^31",
         CM_INT32_DELTA_RUN,
         u32s({1, 0x8FFFFFFFu, 3, 0x8FFFFFFEu, 5, 7}),
         2147483644,
         {}},
        {"time count of 357913941",
         CM_REGULAR_TIME,
         regularHeader(1, 0, 1000, 357913941u),
         2147483646,
         {}},
        {"a thousand full 16-bit runs", CM_WORD16_RUN, words(manyRuns), 1000 * 2 * 32767, {}},
    };
    for (const Decoding& c : cases) {
        SCOPED_TRACE(c.what);
        for (int method : sameCoder(c.method)) {
            for (std::int32_t cap : {1, 7, 64, 1001}) {
                const Outcome o = decodeInto(c.coded, method, cap);
                EXPECT_EQ(o.result.status, c.length > cap ? CODEC_OUTPUT_OVERFLOW : CODEC_OK);
                EXPECT_EQ(o.result.length, c.length);
                EXPECT_TRUE(o.guardIntact);
                if (c.decoded && o.result.status == CODEC_OK) {
                    EXPECT_EQ(hex(o.bytes), hex(*c.decoded));
                }
            }
        }
    }
}

}  // namespace
}  // namespace reduct::test

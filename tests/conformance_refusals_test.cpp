// What every method refuses, as one table: sources Encode does not take and
// streams Decode does not take, each with its status. A refusal has no
// length and writes nothing behind the destination; it is the same under
// every number of the method's coder and whatever the destination's size
// or content.
#include <gtest/gtest.h>
#include <reduct/codec.h>

#include <cstdint>
#include <reduct/methods.hpp>
#include <string>
#include <vector>

#include "conformance.h"

namespace reduct::test {
namespace {

// Chooses which side of a method a row exercises. In the table, rows on the Encode side expect
// CODEC_BAD_LENGTH, CODEC_TIME_ORDER or CODEC_BAD_VALUE, and rows on the Decode side expect
// CODEC_BAD_STREAM.
enum Direction : bool { DECODE = false, ENCODE = true };

// One row of the table: one input that one method must refuse, and the status it must refuse it
// with. The test runs each row under every method that shares the row's coder, at two destination
// sizes and with two fill bytes, so a row never needs repeating for an alias.
struct Refusal {
    // Printed through SCOPED_TRACE, so a failing expectation names the row it came from.
    const char* what;
    Direction direction;
    // Any one number of the coder under test; sameCoder widens it to every number that shares that
    // coder, and each of them must give the same status.
    int method;
    // The source when the direction is ENCODE and the stream when it is DECODE. Its size also sets
    // the roomy destination, size × 4 + 4096 bytes.
    Bytes input;
    // The one status expected for every alias, both destination sizes and both fills. No other
    // status passes, not even another refusal.
    int status;
};

// Fixes the element type at 16 bits, so words() lays each listed value out as a 2-byte word. The
// run markers of the 16-bit rows, such as 0x8003, are written as whole words this way.
Bytes u16s(std::initializer_list<std::uint16_t> v) { return words(v); }
// Same as u16s but with 4-byte words, for the delta-run and 32-bit run rows whose markers, such as
// 0x80000002 or 0xFFFFFFFF, need all 32 bits.
Bytes u32s(std::initializer_list<std::uint32_t> v) { return words(v); }

// Builds the whole table afresh on each call, grouped by method. Within each group the sources
// Encode refuses come first, then the streams Decode refuses.
std::vector<Refusal> refusals() {
    // Two stamps in order followed by one spare byte: 2 × 6 + 1 = 13 bytes. Only the length is
    // wrong, so the row expects CODEC_BAD_LENGTH.
    const Bytes ordered13 = cat({stamps({{5, 0}, {5, 1}}), Bytes{0}});
    // The same 13 bytes, but with the two stamps swapped. Its row expects CODEC_TIME_ORDER, which
    // pins down that the order of whole stamps is judged before the leftover byte makes the length
    // wrong.
    const Bytes reversed13 = cat({stamps({{5, 1}, {5, 0}}), Bytes{0}});
    // Two stamps where the second is earlier than the first. Dropping the last byte below leaves
    // 11 bytes, so the second stamp is no longer whole.
    Bytes reversed11 = stamps({{9, 0}, {1, 0}});
    // With the second stamp cut short, no whole pair is out of order, and the row expects
    // CODEC_BAD_LENGTH rather than CODEC_TIME_ORDER.
    reversed11.pop_back();
    // The headers of the examples "two equal samples" (method 6) and "no
    // change" (method 7), ahead of codes that Encode never writes.
    const Bytes floatHeader = fromHex("10 00 00 00 00 00 00 00 64 00 00 00 00 65 CD 1D");
    // An 8-byte header. The "header cut short" row keeps 7 of its bytes, just as that row for
    // floatHeader keeps 15 of 16. The other double rows append short code tails to this header
    // that Encode never writes.
    const Bytes doubleHeader = fromHex("00 00 00 00 00 00 F8 3F");
    // Each count-based row sits just past a limit. For the time stream, 0x15555556 × 6 =
    // 2147483652 bytes, which is past 2^31 − 1 = 2147483647. The next lower count, 0x15555555,
    // would give 2147483646 bytes and fit. In the same way, "float split: 4001 bytes" is one byte
    // past a multiple of 4.
    return {
        // Method 0.
        {"time: second stamp a millisecond earlier", ENCODE, CM_REGULAR_TIME,
         stamps({{5, 0}, {4, 999}}), CODEC_TIME_ORDER},
        {"time: same second, fewer milliseconds", ENCODE, CM_REGULAR_TIME,
         stamps({{5, 500}, {5, 400}}), CODEC_TIME_ORDER},
        {"time: 13 bytes, ordered", ENCODE, CM_REGULAR_TIME, ordered13, CODEC_BAD_LENGTH},
        {"time: 13 bytes, reversed: time order comes first", ENCODE, CM_REGULAR_TIME, reversed13,
         CODEC_TIME_ORDER},
        {"time: 1 byte", ENCODE, CM_REGULAR_TIME, Bytes(1, 0), CODEC_BAD_LENGTH},
        {"time: 5 bytes", ENCODE, CM_REGULAR_TIME, Bytes(5, 0), CODEC_BAD_LENGTH},
        {"time: 7 bytes", ENCODE, CM_REGULAR_TIME, Bytes(7, 0), CODEC_BAD_LENGTH},
        {"time: 11 bytes with a reversed partial pair", ENCODE, CM_REGULAR_TIME, reversed11,
         CODEC_BAD_LENGTH},
        {"time stream: 11 bytes", DECODE, CM_REGULAR_TIME, Bytes(11, 1), CODEC_BAD_STREAM},
        {"time stream: 13 bytes", DECODE, CM_REGULAR_TIME, Bytes(13, 1), CODEC_BAD_STREAM},
        {"time stream: 1 byte", DECODE, CM_REGULAR_TIME, Bytes(1, 1), CODEC_BAD_STREAM},
        {"time stream: count 0", DECODE, CM_REGULAR_TIME, regularHeader(1, 0, 1000, 0),
         CODEC_BAD_STREAM},
        {"time stream: 6 x count past 2^31 - 1", DECODE, CM_REGULAR_TIME,
         regularHeader(1, 0, 1000, 0x15555556u), CODEC_BAD_STREAM},
        {"time stream: largest count", DECODE, CM_REGULAR_TIME,
         regularHeader(1, 0, 1000, 0xFFFFFFFFu), CODEC_BAD_STREAM},

        // Method 1.
        {"delta run: 3 bytes", ENCODE, CM_INT32_DELTA_RUN, Bytes(3, 1), CODEC_BAD_LENGTH},
        {"delta run: 6 bytes", ENCODE, CM_INT32_DELTA_RUN, Bytes(6, 1), CODEC_BAD_LENGTH},
        {"delta run: 9 bytes", ENCODE, CM_INT32_DELTA_RUN, Bytes(9, 1), CODEC_BAD_LENGTH},
        {"delta run stream: 3 bytes", DECODE, CM_INT32_DELTA_RUN, Bytes(3, 1), CODEC_BAD_STREAM},
        {"delta run stream: 6 bytes", DECODE, CM_INT32_DELTA_RUN, Bytes(6, 1), CODEC_BAD_STREAM},
        {"delta run stream: marker without difference", DECODE, CM_INT32_DELTA_RUN,
         u32s({1, 0x80000002u}), CODEC_BAD_STREAM},
        {"delta run stream: escape without difference", DECODE, CM_INT32_DELTA_RUN,
         u32s({1, 2, 0x80000001u}), CODEC_BAD_STREAM},
        {"delta run stream: one full marker expands past 2^31 bytes", DECODE, CM_INT32_DELTA_RUN,
         u32s({1, 0xFFFFFFFFu, 1}), CODEC_BAD_STREAM},
        {"delta run stream: 2^31 bytes exactly", DECODE, CM_INT32_DELTA_RUN,
         u32s({1, 0x9FFFFFFFu, 1}), CODEC_BAD_STREAM},
        {"delta run stream: many markers expand past 2^31 bytes", DECODE, CM_INT32_DELTA_RUN,
         u32s({1, 0xC0000000u, 1, 0xC0000000u, 1, 0xC0000000u, 1}), CODEC_BAD_STREAM},

        // Methods 2 and 10.
        {"16-bit run length: a partial word", ENCODE, CM_WORD16_RUN, {1, 2, 3}, CODEC_BAD_LENGTH},
        {"32-bit run length: a partial word",
         ENCODE,
         CM_WORD32_RUN,
         {1, 2, 3, 4, 5, 6},
         CODEC_BAD_LENGTH},
        {"16-bit run stream: a partial word", DECODE, CM_WORD16_RUN, {1, 2, 3}, CODEC_BAD_STREAM},
        {"32-bit run stream: a partial word", DECODE, CM_WORD32_RUN, {1, 2}, CODEC_BAD_STREAM},
        {"16-bit run stream: a marker without its value", DECODE, CM_WORD16_RUN, u16s({1, 0x8003}),
         CODEC_BAD_STREAM},
        {"32-bit run stream: a marker without its value", DECODE, CM_WORD32_RUN,
         u32s({0xFFFFFFFFu}), CODEC_BAD_STREAM},
        {"32-bit run stream: two runs of 2^31 - 1 words", DECODE, CM_WORD32_RUN,
         u32s({0xFFFFFFFFu, 1, 0xFFFFFFFFu, 2}), CODEC_BAD_STREAM},

        // Method 5.
        {"flag stream: 1 byte", DECODE, CM_BIT_PACK, {8}, CODEC_BAD_STREAM},
        {"flag stream: count byte 0", DECODE, CM_BIT_PACK, {0xFF, 0}, CODEC_BAD_STREAM},
        {"flag stream: count byte 9", DECODE, CM_BIT_PACK, {0xFF, 0xFF, 9}, CODEC_BAD_STREAM},
        {"flag stream: count byte 255", DECODE, CM_BIT_PACK, {0xFF, 0xFF}, CODEC_BAD_STREAM},

        // Methods 3 and 4 (and so 8 and 9): two whole values or more.
        {"16-bit delta: 1 byte", ENCODE, CM_DELTA16_LZW, Bytes(1, 0x11), CODEC_BAD_LENGTH},
        {"16-bit delta: one value", ENCODE, CM_DELTA16_LZW, Bytes(2, 0x11), CODEC_BAD_LENGTH},
        {"16-bit delta: 3 bytes", ENCODE, CM_DELTA16_LZW, Bytes(3, 0x11), CODEC_BAD_LENGTH},
        {"16-bit delta: 7 bytes", ENCODE, CM_DELTA16_LZW, Bytes(7, 0x11), CODEC_BAD_LENGTH},
        {"32-bit delta: 3 bytes", ENCODE, CM_DELTA32_LZW, Bytes(3, 0x11), CODEC_BAD_LENGTH},
        {"32-bit delta: one value", ENCODE, CM_DELTA32_LZW, Bytes(4, 0x11), CODEC_BAD_LENGTH},
        {"32-bit delta: 5 bytes", ENCODE, CM_DELTA32_LZW, Bytes(5, 0x11), CODEC_BAD_LENGTH},
        {"32-bit delta: 6 bytes", ENCODE, CM_DELTA32_LZW, Bytes(6, 0x11), CODEC_BAD_LENGTH},
        {"32-bit delta: 10 bytes", ENCODE, CM_DELTA32_LZW, Bytes(10, 0x11), CODEC_BAD_LENGTH},
        {"delta stream: header shorter than a value",
         DECODE,
         CM_DELTA16_LZW,
         {0x34},
         CODEC_BAD_STREAM},
        {"delta stream: 32-bit header shorter than a value",
         DECODE,
         CM_DELTA32_LZW,
         {1, 2, 3},
         CODEC_BAD_STREAM},
        {"delta stream: header alone", DECODE, CM_DELTA16_LZW, {0x34, 0x12}, CODEC_BAD_STREAM},
        // 9-bit codes after the header: clear 256, end 257.
        {"delta stream: no difference at all", DECODE, CM_DELTA16_LZW, fromHex("01 00 00 03 02"),
         CODEC_BAD_STREAM},
        // Clear, 1, end.
        {"delta stream: half a difference", DECODE, CM_DELTA16_LZW, fromHex("01 00 00 03 04 04"),
         CODEC_BAD_STREAM},
        // Clear, 1, 0, 0, end.
        {"delta stream: three bytes of a 32-bit difference", DECODE, CM_DELTA32_LZW,
         fromHex("01 00 00 00 00 03 00 00 10 10"), CODEC_BAD_STREAM},
        // 1, 0, end.
        {"delta stream: first code not the clear code", DECODE, CM_DELTA16_LZW,
         fromHex("01 00 01 00 04 04"), CODEC_BAD_STREAM},
        // Clear, 1, 300, end.
        {"delta stream: code above the one being defined", DECODE, CM_DELTA16_LZW,
         fromHex("01 00 00 03 B0 0C 08"), CODEC_BAD_STREAM},
        // Clear, 1, 0, end, then a set bit.
        {"delta stream: bits set after the end code", DECODE, CM_DELTA16_LZW,
         fromHex("01 00 00 03 00 08 18"), CODEC_BAD_STREAM},

        // Method 6: the bounds and two samples or more.
        {"quantised floats: 1 byte", ENCODE, CM_FLOAT_LZW, Bytes(1, 0x11), CODEC_BAD_LENGTH},
        {"quantised floats: 4 bytes", ENCODE, CM_FLOAT_LZW, Bytes(4, 0x11), CODEC_BAD_LENGTH},
        {"quantised floats: 7 bytes", ENCODE, CM_FLOAT_LZW, Bytes(7, 0x11), CODEC_BAD_LENGTH},
        {"quantised floats: bounds alone", ENCODE, CM_FLOAT_LZW, Bytes(8, 0x11), CODEC_BAD_LENGTH},
        {"quantised floats: one sample", ENCODE, CM_FLOAT_LZW, Bytes(12, 0x11), CODEC_BAD_LENGTH},
        {"quantised floats: 15 bytes", ENCODE, CM_FLOAT_LZW, Bytes(15, 0x11), CODEC_BAD_LENGTH},
        {"quantised floats: 17 bytes", ENCODE, CM_FLOAT_LZW, Bytes(17, 0x11), CODEC_BAD_LENGTH},
        {"quantised floats: 18 bytes", ENCODE, CM_FLOAT_LZW, Bytes(18, 0x11), CODEC_BAD_LENGTH},
        {"quantised floats: 19 bytes", ENCODE, CM_FLOAT_LZW, Bytes(19, 0x11), CODEC_BAD_LENGTH},
        {"quantised floats: 21 bytes", ENCODE, CM_FLOAT_LZW, Bytes(21, 0x11), CODEC_BAD_LENGTH},
        {"quantised float stream: header only", DECODE, CM_FLOAT_LZW, floatHeader,
         CODEC_BAD_STREAM},
        {"quantised float stream: header cut short", DECODE, CM_FLOAT_LZW,
         Bytes(floatHeader.begin(), floatHeader.begin() + 15), CODEC_BAD_STREAM},
        {"quantised float stream: one byte", DECODE, CM_FLOAT_LZW, {0x10}, CODEC_BAD_STREAM},
        {"quantised float stream: no difference at all", DECODE, CM_FLOAT_LZW,
         cat({floatHeader, fromHex("00 03 02")}), CODEC_BAD_STREAM},
        {"quantised float stream: one byte of a difference", DECODE, CM_FLOAT_LZW,
         cat({floatHeader, fromHex("00 01 04 04")}), CODEC_BAD_STREAM},
        {"quantised float stream: three bytes of a difference", DECODE, CM_FLOAT_LZW,
         cat({floatHeader, fromHex("00 01 08 0C 08")}), CODEC_BAD_STREAM},
        {"quantised float stream: length word says three samples, codes hold two", DECODE,
         CM_FLOAT_LZW, fromHex("14 00 00 00 00 00 00 00 64 00 00 00 00 65 CD 1D 00 01 08 04 10 10"),
         CODEC_BAD_STREAM},
        {"quantised float stream: no end code", DECODE, CM_FLOAT_LZW,
         cat({floatHeader, fromHex("00 01 08 04")}), CODEC_BAD_STREAM},

        // Method 7: two doubles or more.
        {"doubles: 1 byte", ENCODE, CM_DOUBLE_LZW, Bytes(1, 0x40), CODEC_BAD_LENGTH},
        {"doubles: 7 bytes", ENCODE, CM_DOUBLE_LZW, Bytes(7, 0x40), CODEC_BAD_LENGTH},
        {"doubles: one double", ENCODE, CM_DOUBLE_LZW, Bytes(8, 0x40), CODEC_BAD_LENGTH},
        {"doubles: 9 bytes", ENCODE, CM_DOUBLE_LZW, Bytes(9, 0x40), CODEC_BAD_LENGTH},
        {"doubles: 12 bytes", ENCODE, CM_DOUBLE_LZW, Bytes(12, 0x40), CODEC_BAD_LENGTH},
        {"doubles: 15 bytes", ENCODE, CM_DOUBLE_LZW, Bytes(15, 0x40), CODEC_BAD_LENGTH},
        {"doubles: 17 bytes", ENCODE, CM_DOUBLE_LZW, Bytes(17, 0x40), CODEC_BAD_LENGTH},
        {"doubles: 20 bytes", ENCODE, CM_DOUBLE_LZW, Bytes(20, 0x40), CODEC_BAD_LENGTH},
        {"doubles: 23 bytes", ENCODE, CM_DOUBLE_LZW, Bytes(23, 0x40), CODEC_BAD_LENGTH},
        {"double stream: header only", DECODE, CM_DOUBLE_LZW, doubleHeader, CODEC_BAD_STREAM},
        {"double stream: header cut short", DECODE, CM_DOUBLE_LZW,
         Bytes(doubleHeader.begin(), doubleHeader.begin() + 7), CODEC_BAD_STREAM},
        {"double stream: no difference at all", DECODE, CM_DOUBLE_LZW,
         cat({doubleHeader, fromHex("00 03 02")}), CODEC_BAD_STREAM},
        {"double stream: one byte of a difference", DECODE, CM_DOUBLE_LZW,
         cat({doubleHeader, fromHex("00 01 04 04")}), CODEC_BAD_STREAM},
        {"double stream: four bytes of a difference", DECODE, CM_DOUBLE_LZW,
         cat({doubleHeader, fromHex("00 01 08 04 10 10")}), CODEC_BAD_STREAM},
        {"double stream: seven bytes of a difference", DECODE, CM_DOUBLE_LZW,
         cat({doubleHeader, fromHex("00 01 08 1C 08 20 20")}), CODEC_BAD_STREAM},

        // Method 11: whole samples whose differences stay below 4096. The
        // streams are those of the example 10, 11 (04 00 00 00 0A 00 00 0C
        // 10 10: clear, 1 and end as 9-bit codes after the sign bit) with
        // one thing changed.
        {"signed 12-bit: odd length", ENCODE, CM_SIGNED12_LZW, {1, 0, 2}, CODEC_BAD_LENGTH},
        {"signed 12-bit: one byte", ENCODE, CM_SIGNED12_LZW, {1}, CODEC_BAD_LENGTH},
        {"signed 12-bit: 4096 first", ENCODE, CM_SIGNED12_LZW, u16s({0, 4096}), CODEC_BAD_VALUE},
        {"signed 12-bit: 4096 down later", ENCODE, CM_SIGNED12_LZW, u16s({5000, 5001, 5002, 906}),
         CODEC_BAD_VALUE},
        {"signed 12-bit: the full range", ENCODE, CM_SIGNED12_LZW, u16s({0, 65535}),
         CODEC_BAD_VALUE},
        {"signed 12-bit: 4096 after an escape of the same size", ENCODE, CM_SIGNED12_LZW,
         u16s({0, 4095, 0, 4096}), CODEC_BAD_VALUE},
        {"signed 12-bit stream: header only", DECODE, CM_SIGNED12_LZW, fromHex("04 00 00 00 0A 00"),
         CODEC_BAD_STREAM},
        {"signed 12-bit stream: length zero", DECODE, CM_SIGNED12_LZW,
         fromHex("00 00 00 00 0A 00 00 0C 10 10"), CODEC_BAD_STREAM},
        {"signed 12-bit stream: odd length", DECODE, CM_SIGNED12_LZW,
         fromHex("03 00 00 00 0A 00 00 0C 10 10"), CODEC_BAD_STREAM},
        {"signed 12-bit stream: length beyond 31 bits", DECODE, CM_SIGNED12_LZW,
         fromHex("00 00 00 80 0A 00 00 0C 10 10"), CODEC_BAD_STREAM},
        {"signed 12-bit stream: code stream past the end", DECODE, CM_SIGNED12_LZW,
         fromHex("90 01 00 00 0A 00 00 0C 10 10"), CODEC_BAD_STREAM},
        // 1, 1, end.
        {"signed 12-bit stream: first code not a clear", DECODE, CM_SIGNED12_LZW,
         fromHex("04 00 00 00 0A 00 04 08 10 10"), CODEC_BAD_STREAM},
        // Three samples: clear, 258, end.
        {"signed 12-bit stream: first code after a clear names an entry", DECODE, CM_SIGNED12_LZW,
         fromHex("06 00 00 00 0A 00 00 28 30 20"), CODEC_BAD_STREAM},
        // Three samples: clear, 1, 259, end.
        {"signed 12-bit stream: code beyond the next entry", DECODE, CM_SIGNED12_LZW,
         fromHex("06 00 00 00 0A 00 00 18 60 60 40"), CODEC_BAD_STREAM},
        // Clear, escape, 254 in 12 bits, end.
        {"signed 12-bit stream: escape of a small magnitude", DECODE, CM_SIGNED12_LZW,
         fromHex("04 00 00 00 0A 00 00 FC E7 0F 01 01"), CODEC_BAD_STREAM},
        {"signed 12-bit stream: fewer samples than stated", DECODE, CM_SIGNED12_LZW,
         fromHex("06 00 00 00 0A 00 00 18 20 20"), CODEC_BAD_STREAM},
        // Clear, 1, 1, end.
        {"signed 12-bit stream: more samples than stated", DECODE, CM_SIGNED12_LZW,
         fromHex("04 00 00 00 0A 00 00 0C 10 20 20"), CODEC_BAD_STREAM},
        {"signed 12-bit stream: no end code", DECODE, CM_SIGNED12_LZW,
         fromHex("04 00 00 00 0A 00 00 0C 00"), CODEC_BAD_STREAM},
        // First sample 0, then a difference of 1 down.
        {"signed 12-bit stream: sample below zero", DECODE, CM_SIGNED12_LZW,
         fromHex("04 00 00 00 00 00 80 0C 10 10"), CODEC_BAD_STREAM},

        // Method 12: whole samples. The streams are those of the example
        // "1.5 1.5 3.25" with one thing changed.
        {"float split: 1 byte", ENCODE, CM_FLOAT_SPLIT_LZW, Bytes(1, 0x3F), CODEC_BAD_LENGTH},
        {"float split: 2 bytes", ENCODE, CM_FLOAT_SPLIT_LZW, Bytes(2, 0x3F), CODEC_BAD_LENGTH},
        {"float split: 3 bytes", ENCODE, CM_FLOAT_SPLIT_LZW, Bytes(3, 0x3F), CODEC_BAD_LENGTH},
        {"float split: 5 bytes", ENCODE, CM_FLOAT_SPLIT_LZW, Bytes(5, 0x3F), CODEC_BAD_LENGTH},
        {"float split: 6 bytes", ENCODE, CM_FLOAT_SPLIT_LZW, Bytes(6, 0x3F), CODEC_BAD_LENGTH},
        {"float split: 7 bytes", ENCODE, CM_FLOAT_SPLIT_LZW, Bytes(7, 0x3F), CODEC_BAD_LENGTH},
        {"float split: 4001 bytes", ENCODE, CM_FLOAT_SPLIT_LZW, Bytes(4001, 0x3F),
         CODEC_BAD_LENGTH},
        {"float split stream: shorter than a header", DECODE, CM_FLOAT_SPLIT_LZW,
         fromHex("0C 00 00 00 17 00 00"), CODEC_BAD_STREAM},
        {"float split stream: header only", DECODE, CM_FLOAT_SPLIT_LZW,
         fromHex("0C 00 00 00 17 00 00 00"), CODEC_BAD_STREAM},
        {"float split stream: width 22", DECODE, CM_FLOAT_SPLIT_LZW,
         fromHex("0C 00 00 00 16 00 00 00 00 00 40 00 00 20 00 00 14 C0 3F FE 00 24 40"),
         CODEC_BAD_STREAM},
        {"float split stream: width 24", DECODE, CM_FLOAT_SPLIT_LZW,
         fromHex("0C 00 00 00 18 00 00 00 00 00 40 00 00 20 00 00 14 C0 3F FE 00 24 40"),
         CODEC_BAD_STREAM},
        {"float split stream: width 0", DECODE, CM_FLOAT_SPLIT_LZW,
         fromHex("0C 00 00 00 00 00 00 00 00 00 40 00 00 20 00 00 14 C0 3F FE 00 24 40"),
         CODEC_BAD_STREAM},
        {"float split stream: length 0", DECODE, CM_FLOAT_SPLIT_LZW,
         fromHex("00 00 00 00 17 00 00 00 00 00 40 00 00 20 00 00 14 C0 3F FE 00 24 40"),
         CODEC_BAD_STREAM},
        {"float split stream: length not a multiple of 4", DECODE, CM_FLOAT_SPLIT_LZW,
         fromHex("0A 00 00 00 17 00 00 00 00 00 40 00 00 20 00 00 14 C0 3F FE 00 24 40"),
         CODEC_BAD_STREAM},
        {"float split stream: length beyond any source", DECODE, CM_FLOAT_SPLIT_LZW,
         fromHex("FC FF FF FF 17 00 00 00 00 00 40 00 00 20 00 00 14 C0 3F FE 00 24 40"),
         CODEC_BAD_STREAM},
        {"float split stream: code stream would start behind the stream", DECODE,
         CM_FLOAT_SPLIT_LZW,
         fromHex("00 09 3D 00 17 00 00 00 00 00 40 00 00 20 00 00 14 C0 3F FE 00 24 40"),
         CODEC_BAD_STREAM},
        // Two mantissas, three symbols.
        {"float split stream: more symbols than samples", DECODE, CM_FLOAT_SPLIT_LZW,
         fromHex("08 00 00 00 17 00 00 00 00 00 40 00 00 20 80 7F FC 01 48 80 00"),
         CODEC_BAD_STREAM},
        {"float split stream: fewer symbols than samples", DECODE, CM_FLOAT_SPLIT_LZW,
         fromHex("0C 00 00 00 17 00 00 00 00 00 40 00 00 20 00 00 14 C0 3F FE 08 10"),
         CODEC_BAD_STREAM},
        {"float split stream: spare byte after the end code missing", DECODE, CM_FLOAT_SPLIT_LZW,
         fromHex("0C 00 00 00 17 00 00 00 00 00 40 00 00 20 00 00 14 C0 3F FE 00 24"),
         CODEC_BAD_STREAM},

        // Method 13: whole words. The streams are those of the example
        // "three words 0x1234 0x1235 0x1236" with one thing changed.
        {"byte planes: 1 byte", ENCODE, CM_BYTE_PLANE_LZW, Bytes(1, 0x11), CODEC_BAD_LENGTH},
        {"byte planes: 3 bytes", ENCODE, CM_BYTE_PLANE_LZW, Bytes(3, 0x11), CODEC_BAD_LENGTH},
        {"byte planes: 7 bytes", ENCODE, CM_BYTE_PLANE_LZW, Bytes(7, 0x11), CODEC_BAD_LENGTH},
        {"byte plane stream: shorter than a header", DECODE, CM_BYTE_PLANE_LZW, fromHex("06 00 00"),
         CODEC_BAD_STREAM},
        {"byte plane stream: header only", DECODE, CM_BYTE_PLANE_LZW, fromHex("06 00 00 00"),
         CODEC_BAD_STREAM},
        {"byte plane stream: odd stored length", DECODE, CM_BYTE_PLANE_LZW,
         fromHex("07 00 00 00 00 25 08 0C 28 90 46 0D 1B 03 01"), CODEC_BAD_STREAM},
        {"byte plane stream: zero stored length", DECODE, CM_BYTE_PLANE_LZW,
         fromHex("00 00 00 00 00 25 08 0C 28 90 46 0D 1B 03 01"), CODEC_BAD_STREAM},
        {"byte plane stream: negative stored length", DECODE, CM_BYTE_PLANE_LZW,
         fromHex("FA FF FF FF 00 25 08 0C 28 90 46 0D 1B 03 01"), CODEC_BAD_STREAM},
        {"byte plane stream: stored length too short for the planes", DECODE, CM_BYTE_PLANE_LZW,
         fromHex("04 00 00 00 00 25 08 0C 28 90 46 0D 1B 03 01"), CODEC_BAD_STREAM},
        {"byte plane stream: stored length longer than the planes", DECODE, CM_BYTE_PLANE_LZW,
         fromHex("08 00 00 00 00 25 08 0C 28 90 46 0D 1B 03 01"), CODEC_BAD_STREAM},
        {"byte plane stream: largest stored length", DECODE, CM_BYTE_PLANE_LZW,
         fromHex("FE FF FF 7F 00 25 08 0C 28 90 46 0D 1B 03 01"), CODEC_BAD_STREAM},
        {"byte plane stream: second pass one symbol short", DECODE, CM_BYTE_PLANE_LZW,
         fromHex("06 00 00 00 00 25 08 0C 28 90 46 8D 81 00"), CODEC_BAD_STREAM},
        // Stored length 8, first pass 0x12 0x12 0x12 0x01.
        {"byte plane stream: first pass one symbol long", DECODE, CM_BYTE_PLANE_LZW,
         fromHex("08 00 00 00 00 25 08 0C 10 50 20 8D 1A 36 06 02"), CODEC_BAD_STREAM},
        // First code 0x41.
        {"byte plane stream: first code is not the clear code", DECODE, CM_BYTE_PLANE_LZW,
         fromHex("06 00 00 00 41 24 08 0C 28 90 46 0D 1B 03 01"), CODEC_BAD_STREAM},
        // Code 511 right after the first clear code.
        {"byte plane stream: code above the next free code", DECODE, CM_BYTE_PLANE_LZW,
         fromHex("06 00 00 00 00 FF 0B 0C 28 90 46 0D 1B 03 01"), CODEC_BAD_STREAM},
        {"byte plane stream: spare byte after the end code missing", DECODE, CM_BYTE_PLANE_LZW,
         fromHex("06 00 00 00 00 25 08 0C 28 90 46 0D 1B 03"), CODEC_BAD_STREAM},
    };
}

// Runs every row of the table under every alias of its method, into a roomy destination and a
// one-byte destination, each filled first with 0x00 and then with 0xFF. That makes 4 calls per
// alias per row, and each call must give the same refusal.
TEST(Refusals, HaveTheirStatusNoLengthAndTouchNothingBehindTheDestination) {
    // refusals() is built once here, and the range-for keeps it alive for the whole loop.
    for (const Refusal& r : refusals()) {
        // Attaches the row's description to every failure raised in the loops below, since the
        // status message itself names only the method and the capacity.
        SCOPED_TRACE(r.what);
        // Gives enough room that running out of space cannot be what triggers the refusal. For
        // example, a 23-byte input gets 23 × 4 + 4096 = 4188 bytes. The value is cast to int32
        // because the capacities below are int32.
        const auto roomy = static_cast<std::int32_t>(r.input.size() * 4 + 4096);
        // Every method number that shares r.method's coder, r.method included; a refusal must not
        // depend on which alias is called.
        for (int method : sameCoder(r.method)) {
            // The one-byte capacity still expects r.status and not CODEC_OUTPUT_OVERFLOW. So the
            // check that refuses the input must come before anything that could run out of room.
            for (std::int32_t cap : {roomy, 1}) {
                // The destination is filled first with all zero bits and then with all one bits,
                // so the verdict cannot depend on what the destination held before the call.
                for (std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
                    // Outcome carries the status and length returned by the call, plus guardIntact
                    // for the region placed behind the destination.
                    const Outcome o = call(r.direction, r.input, method, cap, fill);
                    // The message adds the method and capacity, since the scoped trace names only
                    // the row.
                    EXPECT_EQ(o.result.status, r.status)
                        << "method " << method << ", destination of " << cap << " bytes";
                    // A refusal reports no length. This is unlike CODEC_OUTPUT_OVERFLOW, which the
                    // sweep test expects to report the full length needed.
                    EXPECT_EQ(o.result.length, 0);
                    // Nothing past the given capacity may be written, even when the capacity is a
                    // single byte.
                    EXPECT_TRUE(o.guardIntact);
                }
            }
        }
    }
}

}  // namespace
}  // namespace reduct::test

// What each method is, as one constexpr table for C++ callers: its number and
// name, the kind of sample it codes, the source it takes, and whether it
// gives every bit back. The coders themselves are reached through the C
// interface (Encode, Decode, EncodeBound); this header only describes them.
#ifndef REDUCT_METHODS_HPP
#define REDUCT_METHODS_HPP

#include <reduct/codec.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace reduct {

// The kinds of sample a historian hands over, one record each.
enum class SampleKind : std::uint8_t {
    Time,     // 6 bytes: u32 seconds, then u16 milliseconds
    Word16,   // 16-bit words (ADC readings, status words)
    Int32,    // 32-bit integers (counters)
    Float32,  // IEEE single
    Float64,  // IEEE double
    Flag      // one byte, zero or not
};

struct SampleKindInfo {
    SampleKind kind;
    std::string_view name;  // as command lines and tables spell it
    std::size_t recordSize;
};

inline constexpr std::array<SampleKindInfo, 6> SAMPLE_KINDS{{
    {SampleKind::Time, "time", 6},
    {SampleKind::Word16, "u16", 2},
    {SampleKind::Int32, "i32", 4},
    {SampleKind::Float32, "f32", 4},
    {SampleKind::Float64, "f64", 8},
    {SampleKind::Flag, "flag", 1},
}};

constexpr const SampleKindInfo& sampleKindInfo(SampleKind kind) noexcept {
    return SAMPLE_KINDS[static_cast<std::size_t>(kind)];
}

constexpr const SampleKindInfo* sampleKindByName(std::string_view name) noexcept {
    for (const SampleKindInfo& k : SAMPLE_KINDS)
        if (k.name == name) return &k;
    return nullptr;
}

// One set bit per SampleKind.
constexpr std::uint8_t kindBit(SampleKind kind) noexcept {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(kind));
}

struct MethodInfo {
    std::int32_t number;
    std::string_view name;    // the CM_ constant's name
    SampleKind kind;          // the samples the method is made for
    std::uint8_t kinds;       // kindBit() of every kind it codes bit for bit (lossless
                              // methods) or as well as it can (lossy ones)
    std::size_t recordSize;   // bytes of one source record
    std::size_t headerBytes;  // bytes the source carries ahead of its records
    std::size_t minRecords;   // fewest records a source may hold
    bool lossless;            // decoding gives back every source bit, whatever the data
    std::int32_t coder;       // the method whose coder it runs (itself but for aliases)
    std::string_view summary;
    // The most decoded bytes one coded byte can stand for, so a decoded length
    // no stream of the coded length can reach is refused before any memory is
    // taken for it; 0 when a count field lets a few bytes stand for any length.
    std::uint32_t maxExpansion;
};

inline constexpr std::array<MethodInfo, MAX_METHOD + 1> METHODS{{
    {CM_REGULAR_TIME, "CM_REGULAR_TIME", SampleKind::Time, kindBit(SampleKind::Time), 6, 0, 1,
     false, CM_REGULAR_TIME,
     "first timestamp, interval and count; irregular series come back regular", 0},
    {CM_INT32_DELTA_RUN, "CM_INT32_DELTA_RUN", SampleKind::Int32, kindBit(SampleKind::Int32), 4, 0,
     1, true, CM_INT32_DELTA_RUN, "first value, then runs of equal differences", 0},
    {CM_WORD16_RUN, "CM_WORD16_RUN", SampleKind::Word16, kindBit(SampleKind::Word16), 2, 0, 1, true,
     CM_WORD16_RUN, "run length over 16-bit words", 16384},
    {CM_DELTA16_LZW, "CM_DELTA16_LZW", SampleKind::Word16, kindBit(SampleKind::Word16), 2, 0, 2,
     true, CM_DELTA16_LZW, "difference bytes of 16-bit integers through LZW", 1600},
    {CM_DELTA32_LZW, "CM_DELTA32_LZW", SampleKind::Int32, kindBit(SampleKind::Int32), 4, 0, 2, true,
     CM_DELTA32_LZW, "difference bytes of 32-bit integers through LZW", 1600},
    {CM_BIT_PACK, "CM_BIT_PACK", SampleKind::Flag, kindBit(SampleKind::Flag), 1, 0, 1, false,
     CM_BIT_PACK, "one bit a flag byte: zero or not", 8},
    {CM_FLOAT_LZW, "CM_FLOAT_LZW", SampleKind::Float32, kindBit(SampleKind::Float32), 4, 8, 2,
     false, CM_FLOAT_LZW, "floats quantised into the range stated ahead of them, through LZW",
     1600},
    {CM_DOUBLE_LZW, "CM_DOUBLE_LZW", SampleKind::Float64, kindBit(SampleKind::Float64), 8, 0, 2,
     false, CM_DOUBLE_LZW,
     "difference bytes of doubles through LZW; decoded as a running sum, exact unless a "
     "difference rounds",
     1600},
    {CM_DELTA16_LZW_2, "CM_DELTA16_LZW_2", SampleKind::Word16, kindBit(SampleKind::Word16), 2, 0, 2,
     true, CM_DELTA16_LZW, "the coder of method 3", 1600},
    {CM_DELTA32_LZW_2, "CM_DELTA32_LZW_2", SampleKind::Int32, kindBit(SampleKind::Int32), 4, 0, 2,
     true, CM_DELTA32_LZW, "the coder of method 4", 1600},
    {CM_WORD32_RUN, "CM_WORD32_RUN", SampleKind::Int32,
     kindBit(SampleKind::Int32) | kindBit(SampleKind::Float32) | kindBit(SampleKind::Float64), 4, 0,
     1, true, CM_WORD32_RUN, "run length over 32-bit words", 0},
    {CM_SIGNED12_LZW, "CM_SIGNED12_LZW", SampleKind::Word16, kindBit(SampleKind::Word16), 2, 0, 1,
     true, CM_SIGNED12_LZW,
     "differences of 16-bit samples with sign bits, 12-bit LZW; differences of 4096 or more "
     "are refused",
     16},
    {CM_FLOAT_SPLIT_LZW, "CM_FLOAT_SPLIT_LZW", SampleKind::Float32, kindBit(SampleKind::Float32), 4,
     0, 1, true, CM_FLOAT_SPLIT_LZW, "float exponents through LZW, mantissas raw", 2},
    {CM_BYTE_PLANE_LZW, "CM_BYTE_PLANE_LZW", SampleKind::Word16, kindBit(SampleKind::Word16), 2, 0,
     1, true, CM_BYTE_PLANE_LZW, "high and low byte planes of 16-bit words through LZW", 1600},
}};

static_assert([] {
    for (std::size_t i = 0; i < METHODS.size(); ++i)
        if (METHODS[i].number != static_cast<std::int32_t>(i) ||
            METHODS[i].recordSize != sampleKindInfo(METHODS[i].kind).recordSize ||
            (METHODS[i].kinds & kindBit(METHODS[i].kind)) == 0)
            return false;
    return true;
}());

// The method numbered `method`, or null outside 0..MAX_METHOD.
constexpr const MethodInfo* methodInfo(std::int32_t method) noexcept {
    return method >= 0 && method <= MAX_METHOD ? &METHODS[static_cast<std::size_t>(method)]
                                               : nullptr;
}

// Whether `method` codes samples of `kind` (its own kind or one whose bytes it
// takes as its own records).
constexpr bool methodTakes(const MethodInfo& method, SampleKind kind) noexcept {
    return (method.kinds & kindBit(kind)) != 0;
}

// The method named `name`, its CM_ constant's name in any letter case, with
// or without the CM_ prefix ("CM_DELTA16_LZW", "delta16_lzw"); null for any
// other name.
constexpr const MethodInfo* methodByName(std::string_view name) noexcept {
    constexpr auto upper = [](char c) noexcept {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    constexpr auto sameLetters = [upper](std::string_view a, std::string_view b) noexcept {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (upper(a[i]) != upper(b[i])) return false;
        return true;
    };
    for (const MethodInfo& m : METHODS)
        if (sameLetters(m.name, name) || sameLetters(m.name.substr(3), name)) return &m;
    return nullptr;
}

// Method numbers, in table order.
struct MethodList {
    std::array<std::int32_t, MAX_METHOD + 1> numbers{};
    std::size_t count = 0;

    constexpr const std::int32_t* begin() const noexcept { return numbers.data(); }
    constexpr const std::int32_t* end() const noexcept { return numbers.data() + count; }
    constexpr std::size_t size() const noexcept { return count; }
    constexpr bool empty() const noexcept { return count == 0; }
};

// The methods that code samples of `kind`, one per coder: an alias is left
// out, as it codes exactly as the method whose coder it runs.
constexpr MethodList codersFor(SampleKind kind) noexcept {
    MethodList list;
    for (const MethodInfo& m : METHODS)
        if (m.coder == m.number && methodTakes(m, kind)) list.numbers[list.count++] = m.number;
    return list;
}

}  // namespace reduct

#endif  // REDUCT_METHODS_HPP

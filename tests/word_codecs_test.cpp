// Delta runs of 32-bit integers (method 1), regular timestamps (method 0) and
// bit-packed flags (method 5): what each method's format makes of the values
// it meets. Byte examples, refusals and the bundled samples are in the
// conformance tables and sweep.
#include <gtest/gtest.h>
#include <reduct/codec.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "conformance.h"
#include "samples.h"

namespace {

using reduct::test::Bytes;
using reduct::test::decodeInto;
using reduct::test::encodeInto;
using reduct::test::expectRoundTrip;
using reduct::test::hex;
using reduct::test::Outcome;
using reduct::test::regularHeader;
using reduct::test::Stamp;
using reduct::test::stamps;
using reduct::test::words;

Bytes w32(std::initializer_list<std::uint32_t> values) {
    return words(std::vector<std::uint32_t>(values));
}

// Decoding stops storing at the end of the destination, not before: the
// part of an overflowing run that fits holds the running values.
TEST(WordCodecs, AnOverflowingRunStoresTheValuesThatFit) {
    Bytes dst(64 + reduct::test::GUARD, 0xA5);
    const Bytes coded = w32({0xFFFFFFF0u, 0x9FFFFFFEu, 3});
    const CodecResult r = Decode(coded.data(), 12, CM_INT32_DELTA_RUN, dst.data(), 64);
    EXPECT_EQ(r.status, CODEC_OUTPUT_OVERFLOW);
    EXPECT_EQ(r.length, 2147483644);
    for (std::uint32_t k = 0; k < 16; ++k) {
        std::uint32_t v;
        std::memcpy(&v, dst.data() + 4 * k, 4);
        EXPECT_EQ(v, 0xFFFFFFF0u + 3u * k) << "value " << k;
    }
    for (std::size_t i = 64; i < dst.size(); ++i) EXPECT_EQ(dst[i], 0xA5);
}

TEST(WordCodecs, DeltaRunsRoundTripEveryShapeOfCounter) {
    // Floats taken as plain 32-bit integers (the sweep codes the counters).
    for (const char* shape : {"f32", "f64"}) {
        const auto s = reduct::samples::generate(shape, 0.01);
        expectRoundTrip(CM_INT32_DELTA_RUN, s.bytes);
    }

    std::mt19937 rng(1211);
    std::vector<std::vector<std::uint32_t>> series(6);
    for (std::uint32_t i = 0; i < 20000; ++i) {
        series[0].push_back(7 * i + 3);                                // constant step
        series[1].push_back(0xFFFFF000u + 16u * i);                    // wraps through 2^32
        series[2].push_back(1000000u - (i % 7) * i);                   // negative steps: escapes
        series[3].push_back(i % 2 == 0 ? 0u : 0x80000000u);            // 0x80000000 literals
        series[4].push_back(static_cast<std::uint32_t>(rng()));        // noise
        series[5].push_back(i / 3 + (i % 5 == 0 ? 0x7FFFFFFFu : 0u));  // marker-range steps
    }
    for (const auto& s : series) expectRoundTrip(1, words(s));

    // A constant step codes to 12 bytes, and over the wrap as well.
    for (std::size_t i : {std::size_t{0}, std::size_t{1}}) {
        Outcome o = encodeInto(words(series[i]), 1, 64, 0xFF);
        EXPECT_EQ(o.result.status, CODEC_OK);
        EXPECT_EQ(o.result.length, 12);
    }
}

// Records k >= 1 follow the first by adding the interval to the milliseconds
// in 16 bits and carrying whole seconds.
std::vector<Stamp> regularModel(Stamp first, std::uint16_t interval, std::uint32_t count) {
    std::vector<Stamp> out{first};
    Stamp t = first;
    for (std::uint32_t k = 1; k < count; ++k) {
        const auto sum = static_cast<std::uint16_t>(t.ms + interval);
        t.seconds += sum / 1000u;
        t.ms = static_cast<std::uint16_t>(sum % 1000u);
        out.push_back(t);
    }
    return out;
}

TEST(WordCodecs, RegularTimeFollowsTheSteppingRule) {
    const std::uint16_t intervals[] = {0,    1,     250,   999,   1000,  1001,
                                       1750, 60000, 64536, 64537, 65000, 65535};
    const Stamp firsts[] = {{0, 0}, {100, 1}, {0xFFFFFF00u, 999}, {7, 1000}, {7, 65535}};
    for (std::uint16_t interval : intervals) {
        for (Stamp first : firsts) {
            SCOPED_TRACE("interval " + std::to_string(interval) + ", first ms " +
                         std::to_string(first.ms));
            const Bytes expected = stamps(regularModel(first, interval, 3000));
            Outcome o = decodeInto(regularHeader(first.seconds, first.ms, interval, 3000), 0,
                                   static_cast<std::int32_t>(expected.size()));
            ASSERT_EQ(o.result.status, CODEC_OK);
            EXPECT_TRUE(o.bytes == expected);
            EXPECT_TRUE(o.guardIntact);
        }
    }
}

TEST(WordCodecs, RegularTimeRoundTripsRegularSeriesAndFlattensIrregularOnes) {
    // A day of 1 s stamps, and series with millisecond carries.
    expectRoundTrip(0, stamps(regularModel({1796947200u, 0}, 1000, 86400)));
    expectRoundTrip(0, stamps(regularModel({50, 999}, 1750, 5000)));
    expectRoundTrip(0, stamps(regularModel({50, 0}, 333, 5000)));

    // Jittered records after the second code as their regular twin.
    const std::vector<Stamp> regular = regularModel({1000, 900}, 250, 1000);
    std::vector<Stamp> irregular = regular;
    for (std::size_t i = 2; i < irregular.size(); ++i) {
        irregular[i].ms = static_cast<std::uint16_t>((irregular[i].ms + i * 37) % 1000);
        irregular[i].seconds -= static_cast<std::uint32_t>(i % 3);
    }
    Outcome a = encodeInto(stamps(regular), 0, 12, 0xFF);
    Outcome b = encodeInto(stamps(irregular), 0, 12, 0x00);
    ASSERT_EQ(b.result.status, CODEC_OK);
    EXPECT_EQ(hex(a.bytes), hex(b.bytes));
    Outcome back = decodeInto(b.bytes, 0, static_cast<std::int32_t>(regular.size() * 6));
    EXPECT_TRUE(back.bytes == stamps(regular));
}

Bytes flagsOf(const Bytes& src) {
    Bytes out(src.size());
    for (std::size_t i = 0; i < src.size(); ++i) out[i] = src[i] != 0 ? 1 : 0;
    return out;
}

// Bit by bit, as the format describes it.
Bytes packModel(const Bytes& src) {
    Bytes out((src.size() + 7) / 8 + 1, 0);
    for (std::size_t i = 0; i < src.size(); ++i)
        if (src[i] != 0) out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (0x80u >> (i % 8)));
    out.back() = static_cast<std::uint8_t>(src.size() % 8 == 0 ? 8 : src.size() % 8);
    return out;
}

TEST(WordCodecs, BitPackMatchesTheBitByBitLayoutForEveryLength) {
    std::mt19937 rng(5u);
    for (std::size_t n = 1; n <= 300; ++n) {
        SCOPED_TRACE("length " + std::to_string(n));
        Bytes src(n);
        for (auto& b : src) {
            const auto r = static_cast<std::uint32_t>(rng() % 6);
            b = static_cast<std::uint8_t>(r < 3    ? 0u
                                          : r == 3 ? 0x80u
                                          : r == 4 ? 0x7Fu
                                                   : static_cast<std::uint32_t>(rng()) | 1u);
        }
        const Bytes coded = packModel(src);
        const auto len = static_cast<std::int32_t>(coded.size());
        for (std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
            Outcome o = encodeInto(src, 5, len, fill);
            ASSERT_EQ(o.result.status, CODEC_OK);
            ASSERT_EQ(hex(o.bytes), hex(coded));
            ASSERT_TRUE(o.guardIntact);
        }
        Outcome over = encodeInto(src, 5, len - 1, 0xFF);
        EXPECT_EQ(over.result.status, CODEC_OUTPUT_OVERFLOW);
        EXPECT_EQ(over.result.length, len);
        EXPECT_TRUE(over.guardIntact);

        Outcome d = decodeInto(coded, 5, static_cast<std::int32_t>(n));
        ASSERT_EQ(d.result.status, CODEC_OK);
        EXPECT_TRUE(d.bytes == flagsOf(src));
        EXPECT_TRUE(d.guardIntact);
    }
    // A two-byte stream decodes to as many flags as its count byte says.
    for (std::uint8_t c = 1; c <= 8; ++c) {
        Outcome d = decodeInto({0xB5, c}, 5, 8);
        ASSERT_EQ(d.result.status, CODEC_OK);
        const Bytes all = {1, 0, 1, 1, 0, 1, 0, 1};
        EXPECT_EQ(hex(d.bytes), hex(Bytes(all.begin(), all.begin() + c)));
    }
}

TEST(WordCodecs, BitPackKeepsWhetherEachSampleFlagIsSet) {
    const auto sample = reduct::samples::generate("flag", 0.05);
    const Bytes& src = sample.bytes;
    const auto cap = static_cast<std::int32_t>(src.size() / 8 + 2);
    Outcome zero = encodeInto(src, 5, cap, 0x00);
    Outcome ones = encodeInto(src, 5, cap, 0xFF);
    ASSERT_EQ(ones.result.status, CODEC_OK);
    EXPECT_TRUE(zero.bytes == ones.bytes);
    EXPECT_TRUE(ones.bytes == packModel(src));
    Outcome d = decodeInto(ones.bytes, 5, static_cast<std::int32_t>(src.size()));
    ASSERT_EQ(d.result.status, CODEC_OK);
    EXPECT_TRUE(d.bytes == flagsOf(src));
}

}  // namespace

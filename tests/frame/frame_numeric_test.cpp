// The numeric chunk codecs: every float bit pattern back bit for bit, every
// integer and time back exactly, tolerance never exceeded, and damaged or
// hostile payloads refused without a read or write out of bounds.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "frame_support.h"
#include "numeric/numeric.h"

namespace reduct::frame::test {
namespace {

// Copies the values' object representation into a buffer of size() * sizeof(T) bytes, so an empty
// vector gives an empty buffer and floats keep every bit, NaN payloads and the sign of zero
// included.
template <typename T>
Bytes bytesOf(const std::vector<T>& values) {
    Bytes out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

template <typename T>
std::vector<T> valuesOf(const Bytes& bytes) {
    // The count rounds down, so trailing bytes that do not fill a whole T are dropped; for bytesOf
    // output the size always divides exactly.
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// Keeps the coded frame, the decoded bytes and the FrameInfo the encoder filled, so one call lets
// a test check sizes, per-codec chunk counts, flags and the stored tolerance.
struct RoundTrip {
    Bytes frame;
    Bytes back;
    FrameInfo info{};
};

// Encodes src with o, then decodes the frame with the stream decoder. EXPECT is used rather than
// ASSERT because gtest's fatal assertions need a void function; a failure is still recorded and
// the caller gets whatever bytes came out.
RoundTrip roundTrip(const Bytes& src, const FrameEncoderOptions& o) {
    RoundTrip r;
    // 4096 is the piece size handed to encodeInPieces; the round-trip tests elsewhere require the
    // frame bytes not to depend on it.
    const Coded coded = encodeInPieces(src, o, 4096, &r.info);
    EXPECT_EQ(coded.status, CODEC_OK);
    r.frame = coded.bytes;
    const Coded back = decode(r.frame);
    EXPECT_EQ(back.status, CODEC_OK);
    r.back = back.bytes;
    return r;
}

// Decimals as a recorder prints them, `places` after the point, on a slow
// noisy signal.
std::vector<double> printedDecimals(std::size_t n, int places, double level, std::uint32_t seed) {
    // A fixed seed gives the same series on each run with the same standard library; the
    // distribution's output may differ between libraries, which is why the pinned digests use Mix
    // instead.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> out;
    double x = level;
    for (std::size_t i = 0; i < n; ++i) {
        // Each step adds normal noise with a standard deviation of 0.05 percent of level: for
        // level 80 that is 0.04, about four hundredths, so with 2 places most steps change only
        // the last digit or two.
        x += noise(rng) * 0.05 * level / 100;
        char text[64];
        // Printing to `places` and parsing back gives the double nearest a short decimal: 79.3366
        // printed to 3 places reads back as 79.337, the kind of value the decimal codec is meant
        // to pack to its digits.
        std::snprintf(text, sizeof text, "%.*f", places, x);
        out.push_back(std::strtod(text, nullptr));
    }
    return out;
}

// Returns 30 values: the 16 listed, three NaNs for each of the four payloads, and the two
// neighbours of the normal minimum.
template <typename F>
std::vector<F> specialValues() {
    using L = std::numeric_limits<F>;
    using Bits = std::conditional_t<sizeof(F) == 8, std::uint64_t, std::uint32_t>;
    // The sign bit: bit 63 for an 8-byte F, bit 31 for a 4-byte F.
    constexpr Bits SIGN = Bits{1} << (8 * sizeof(F) - 1);
    const Bits quiet = std::bit_cast<Bits>(L::quiet_NaN());
    std::vector<F> out = {F(0),     -F(0),       L::infinity(),   -L::infinity(),
                          L::min(), -L::min(),   L::denorm_min(), -L::denorm_min(),
                          L::max(), L::lowest(), L::epsilon(),    F(0.1),
                          F(-2.5),  F(1e-30),    F(123456.789),   F(1) / F(3)};
    // NaNs: quiet and signalling, either sign, payloads low and high.
    for (const Bits payload : {Bits{1}, Bits{0x5a5}, (quiet >> 1) - 1, quiet - 1}) {
        // A quiet NaN carrying the payload, then on the next line the same pattern with the sign
        // bit set.
        out.push_back(std::bit_cast<F>(static_cast<Bits>(quiet | payload)));
        out.push_back(std::bit_cast<F>(static_cast<Bits>((quiet | payload) | SIGN)));
        const Bits signalling = static_cast<Bits>((quiet & ~(quiet >> 1 & ~(quiet >> 2))) | 1);
        out.push_back(std::bit_cast<F>(static_cast<Bits>(signalling | (payload & (quiet >> 2)))));
    }
    // The largest subnormal and its neighbours across the boundary.
    out.push_back(std::nextafter(L::min(), F(0)));
    // nextafter towards 0 on the previous line gives the largest subnormal; towards 1 gives the
    // value just above the smallest normal, so both sides of the boundary sit next to L::min()
    // itself.
    out.push_back(std::nextafter(L::min(), F(1)));
    return out;
}

// Each value is a raw engine draw narrowed to the width of F and reinterpreted, so the set holds
// NaNs, infinities, subnormals and both zeros in proportion to their share of bit patterns.
template <typename F>
std::vector<F> randomBits(std::size_t n, std::uint32_t seed) {
    using Bits = std::conditional_t<sizeof(F) == 8, std::uint64_t, std::uint32_t>;
    std::mt19937_64 rng(seed);
    std::vector<F> out(n);
    for (F& v : out) v = std::bit_cast<F>(static_cast<Bits>(rng()));
    return out;
}

// Compares each value as bytes with memcmp, since == fails on every NaN and treats -0 and +0 as
// equal; chunks of 3000 records split the larger cases into several chunks.
template <typename F>
void expectBitsBack(const std::vector<F>& values, SampleKind kind, std::int32_t codec,
                    const char* what) {
    // Attaches the case name to every failure below, including the EXPECTs inside roundTrip.
    SCOPED_TRACE(what);
    const Bytes src = bytesOf(values);
    const RoundTrip r = roundTrip(src, options(kind, codec, 3000));
    // Sizes are asserted first so the loop never reads past the end of the decoded buffer.
    ASSERT_EQ(r.back.size(), src.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(std::memcmp(r.back.data() + i * sizeof(F), src.data() + i * sizeof(F), sizeof(F)),
                  0)
            << "value " << i;
}

// Runs five inputs through the decimal codec by name and through automatic choice, ten round trips
// per type, so the bit-exact rule holds whichever codec AUTO picks for a chunk.
template <typename F>
void everyBitPatternComesBack(SampleKind kind) {
    const std::vector<F> specials = specialValues<F>();
    std::vector<double> decimals = printedDecimals(9000, 3, 79.3366, 1);
    std::vector<F> mixed;
    for (std::size_t i = 0; i < decimals.size(); ++i) {
        mixed.push_back(static_cast<F>(decimals[i]));
        // After every 97th decimal one special is inserted, stepping through the 30 specials in
        // turn: i = 0 adds specials[0], i = 97 adds specials[1], and i = 2910 wraps back to
        // specials[0].
        if (i % 97 == 0) mixed.push_back(specials[i / 97 % specials.size()]);
    }
    std::vector<F> widened;  // f64 only: floats in doubles, with specials
    // For double, each random pattern is rounded to float and widened back, giving doubles that
    // are exact floats, NaNs among them; for float the cast changes nothing and the case repeats
    // random bit patterns.
    for (const F v : randomBits<F>(5000, 2)) widened.push_back(F(float(v)));
    struct Case {
        const char* what;
        std::vector<F> values;
    } cases[] = {
        {"special values alone", specials},
        {"decimals with specials among them", mixed},
        {"random bit patterns", randomBits<F>(7000, 3)},
        {"floats widened, with their NaNs", widened},
        {"one value", {specials[3]}},
    };
    for (const Case& c : cases)
        for (std::int32_t codec : {FRAME_CODEC_DECIMAL, FRAME_CODEC_AUTO})
            expectBitsBack(c.values, kind, codec, c.what);
}

TEST(DecimalCodec, EveryDoubleBitPatternComesBack) {
    everyBitPatternComesBack<double>(SampleKind::Float64);
}

TEST(DecimalCodec, EveryFloatBitPatternComesBack) {
    everyBitPatternComesBack<float>(SampleKind::Float32);
}

// Under automatic choice the decimal codec must take every chunk, the bytes must come back
// exactly, and the whole frame, headers and index included, must stay under maxBits per value.
TEST(DecimalCodec, PrintedDecimalsPackToTheirDigits) {
    // Each case: doubles printed with some places, and the most bits a value
    // may cost (the digits that change from one value to the next, plus
    // headers), far below the 64 bits stored.
    struct Case {
        const char* what;
        std::vector<double> values;
        double maxBits;
    } cases[] = {
        {"2 places near 80", printedDecimals(20000, 2, 80.0, 4), 8},
        {"4 places near 80", printedDecimals(20000, 4, 79.3366, 5), 14},
        {"6 places near 0.03", printedDecimals(20000, 6, 0.0265878, 6), 10},
        {"whole thousands",
         [] {
             std::vector<double> v;
             std::mt19937 rng(8);
             for (int i = 0, k = 500; i < 20000; ++i)
                 v.push_back(1000.0 * (k += static_cast<int>(rng() % 5) - 2));
             return v;
         }(),
         8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes src = bytesOf(c.values);
        const RoundTrip r = roundTrip(src, options(SampleKind::Float64, FRAME_CODEC_AUTO, 0));
        EXPECT_TRUE(r.back == src);
        // Equality with the total chunk count means AUTO chose the decimal codec for each chunk.
        EXPECT_EQ(r.info.codecChunks[FRAME_CODEC_DECIMAL], r.info.chunks);
        // Bits per value over the whole frame: for 20000 values and a bound of 8 the frame must be
        // under 20000 bytes.
        EXPECT_LT(8.0 * static_cast<double>(r.frame.size()) / static_cast<double>(c.values.size()),
                  c.maxBits);
    }
}

// Each int32 shape is coded by the integer codec by name and under AUTO, then its truncations to
// u16 and u8 are coded as Word16 and Flag, so the narrower kinds see the same shapes wrapped by
// the truncation.
TEST(IntegerCodec, EveryShapeComesBackExactly) {
    std::mt19937 rng(7);
    // Calls f with the index widened to int64, so shape arithmetic such as 3 * i or i * i cannot
    // overflow before the cast back to int32; at i = 4999 the parabola is 24990001.
    auto make = [&](std::size_t n, auto&& f) {
        std::vector<std::int32_t> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = f(static_cast<std::int64_t>(i));
        return v;
    };
    constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* what;
        std::vector<std::int32_t> values;
    } cases[] = {
        {"constant", make(5000, [](std::int64_t) { return -17; })},
        {"ramp", make(5000, [](std::int64_t i) { return static_cast<std::int32_t>(3 * i - 999); })},
        {"parabola", make(5000, [](std::int64_t i) { return static_cast<std::int32_t>(i * i); })},
        {"random walk", make(5000,
                             [&, x = 0](std::int64_t) mutable {
                                 // x is owned by the lambda through a mutable init-capture and the
                                 // shared rng supplies the steps, giving a walk from 0 with steps
                                 // of -10 to +10.
                                 return x += static_cast<std::int32_t>(rng() % 21) - 10;
                             })},
        {"noise", make(5000, [&](std::int64_t) { return static_cast<std::int32_t>(rng()); })},
        {"extremes alternating", make(5000, [](std::int64_t i) { return i % 2 ? MIN : MAX; })},
        {"steps with rare outliers", make(5000,
                                          [](std::int64_t i) {
                                              // Index 0 and every 777th index after it are near
                                              // INT32_MIN; between them the value rises by one
                                              // every 100 indices, so differences are mostly 0
                                              // with rare jumps of about 2^31.
                                              return i % 777 == 0
                                                         ? MIN + 5
                                                         : static_cast<std::int32_t>(i / 100);
                                          })},
        {"one value", {MIN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes src = bytesOf(c.values);
        for (std::int32_t codec : {FRAME_CODEC_INTEGER, FRAME_CODEC_AUTO})
            EXPECT_TRUE(roundTrip(src, options(SampleKind::Int32, codec, 1500)).back == src);
        // The same values' low halves as words, and low bytes as flags.
        std::vector<std::uint16_t> words;
        Bytes flags;
        for (const std::int32_t v : c.values) {
            // The casts keep the low 16 and low 8 bits: MIN becomes 0 in both, and -17 becomes
            // 65519 and 239.
            words.push_back(static_cast<std::uint16_t>(v));
            flags.push_back(static_cast<std::uint8_t>(v));
        }
        const Bytes w = bytesOf(words);
        EXPECT_TRUE(roundTrip(w, options(SampleKind::Word16, FRAME_CODEC_INTEGER, 1500)).back == w);
        EXPECT_TRUE(roundTrip(flags, options(SampleKind::Flag, FRAME_CODEC_INTEGER, 1500)).back ==
                    flags);
    }
}

// Builds 6-byte records: seconds as 4 little-endian bytes, then the millisecond remainder as 2
// little-endian bytes; seconds beyond 32 bits are cut off. Example: 1'796'947'200'123 gives
// seconds 1796947200 and milliseconds 123.
Bytes timeRecords(const std::vector<std::uint64_t>& ms) {
    Bytes out;
    for (const std::uint64_t t : ms) {
        const auto s = static_cast<std::uint32_t>(t / 1000);
        const auto m = static_cast<std::uint16_t>(t % 1000);
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(s >> (8 * b)));
        out.push_back(static_cast<std::uint8_t>(m));
        out.push_back(static_cast<std::uint8_t>(m >> 8));
    }
    return out;
}

// Each series must come back byte for byte, be coded by the time codec in every chunk, and cost
// under maxBits per stamp counting the whole frame.
TEST(TimeCodec, EveryStampComesBackAndRegularOnesCostAlmostNothing) {
    const std::uint64_t start = 1'796'947'200'000ull;
    std::vector<std::uint64_t> regular, gaps, jitter, back, extremes;
    std::mt19937 rng(11);
    for (std::uint64_t i = 0; i < 100000; ++i) regular.push_back(start + 1000 * i);
    for (std::uint64_t i = 0, t = start; i < 100000; ++i)
        gaps.push_back(t += i % 5000 == 4999 ? 3'600'000ull : (i % 3000 == 7 ? 0ull : 1000ull));
    // Adds 0 to 39 ms to each whole second.
    for (std::uint64_t i = 0; i < 20000; ++i) jitter.push_back(start + 1000 * i + rng() % 40);
    // Within each run of ten, every step goes back 2000 ms: i = 1 gives start - 2000 and i = 9
    // gives start - 18000; i = 10 then jumps forward 28000 ms to start + 10000.
    for (std::uint64_t i = 0; i < 20000; ++i) back.push_back(start + 1000 * i - (i % 10) * 3000);
    // The largest stamp fills both fields, 0xffffffff seconds and 999 ms; with only five stamps
    // the frame's fixed bytes dominate, so the bound is loose.
    extremes = {0, 0xffffffffull * 1000 + 999, 999, 0xffffffffull * 1000, 1};
    struct Case {
        const char* what;
        const std::vector<std::uint64_t>* ms;
        double maxBits;  // per stamp, with the frame's own bytes
    } cases[] = {
        {"regular seconds", &regular, 0.1},    {"seconds with gaps and duplicates", &gaps, 0.5},
        {"jittered milliseconds", &jitter, 8}, {"steps back", &back, 4},
        {"extremes", &extremes, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes src = timeRecords(*c.ms);
        const RoundTrip r = roundTrip(src, options(SampleKind::Time, FRAME_CODEC_AUTO, 0));
        EXPECT_TRUE(r.back == src);
        EXPECT_EQ(r.info.codecChunks[FRAME_CODEC_TIME], r.info.chunks);
        // For regular seconds, 0.1 bits per stamp over 100000 stamps means the whole frame must be
        // under 1250 bytes.
        EXPECT_LT(8.0 * static_cast<double>(r.frame.size()) / static_cast<double>(c.ms->size()),
                  c.maxBits);
    }
}

// The millisecond field of one record in each block of four is set to 1000, which no remainder of
// a division by 1000 can hold; whether named or chosen by AUTO, the time codec must code no chunk,
// yet the bytes still come back through some other codec.
TEST(TimeCodec, MillisecondFieldsPastASecondAreRefusedAndStillComeBack) {
    Bytes src = timeRecords({1000, 2000, 3000, 4000});
    // Record 2 starts at byte 12 and its millisecond field at byte 16; 0x03e8 is written low byte
    // first.
    src[6 * 2 + 4] = 0xe8;  // 1000 ms in the millisecond field
    src[6 * 2 + 5] = 0x03;
    const Bytes big = [&] {
        Bytes b;
        // 500 copies of the four records give 2000 records.
        for (int i = 0; i < 500; ++i) b.insert(b.end(), src.begin(), src.end());
        return b;
    }();
    for (std::int32_t codec : {FRAME_CODEC_TIME, FRAME_CODEC_AUTO}) {
        const RoundTrip r = roundTrip(big, options(SampleKind::Time, codec, 0));
        EXPECT_TRUE(r.back == big);
        EXPECT_EQ(r.info.codecChunks[FRAME_CODEC_TIME], 0u);
    }
}

// For each tolerance t, each finite value must come back within t and each non-finite one bit for
// bit; the frame must be flagged lossy and its chunks coded only by the tolerance codec, stored or
// zstd.
template <typename F>
void toleranceIsNeverExceeded(SampleKind kind) {
    using L = std::numeric_limits<F>;
    for (const double t : {0.5, 0.001, 1e-7, 3.0, 1e30}) {
        SCOPED_TRACE("tolerance " + std::to_string(t));
        std::vector<F> values;
        // Points on the grid, half a step off it (exactly T away), and just
        // either side of that, where rounding decides.
        for (int k = -2000; k < 2000; k += 7) {
            // The points are 2t apart, so g + t and g - t lie exactly halfway between neighbours;
            // the nextafter values of t sit one step either side of that halfway mark.
            const double g = 2 * t * k;
            for (const double d : {0.0, t, -t, std::nextafter(t, 0.0), std::nextafter(t, 1e300)})
                values.push_back(static_cast<F>(g + d));
        }
        for (const F v : specialValues<F>()) values.push_back(v);
        for (const F v : {L::max() / F(3), F(1e15), F(-7.3e12), F(4.5e-30)}) values.push_back(v);
        for (const double v : printedDecimals(3000, 4, 79.3366, 9))
            values.push_back(static_cast<F>(v));
        // Chunks of 1000 split the 5894 values (2860 grid, 30 specials, 4 extremes, 3000 decimals)
        // into six chunks, each picking its own codec.
        FrameEncoderOptions o = options(kind, FRAME_CODEC_AUTO, 1000);
        o.tolerance = t;
        const Bytes src = bytesOf(values);
        const RoundTrip r = roundTrip(src, o);
        ASSERT_EQ(r.back.size(), src.size());
        // The lossy flag must be set whenever a tolerance is given, even if no chunk ended up with
        // the tolerance codec.
        EXPECT_NE(r.info.flags & FRAME_FLAG_LOSSY, 0u);
        EXPECT_EQ(r.info.codecChunks[FRAME_CODEC_TOLERANCE] +
                      r.info.codecChunks[FRAME_CODEC_STORED] + r.info.codecChunks[FRAME_CODEC_ZSTD],
                  r.info.chunks);
        // The stored tolerance is checked only when some chunk used the tolerance codec; it is
        // read from the encoder's FrameInfo and again from the frame bytes through
        // FrameReaderInfo, and both must equal t exactly.
        if (r.info.codecChunks[FRAME_CODEC_TOLERANCE] > 0) {
            EXPECT_EQ(r.info.tolerance, t);
            Reader reader = Reader::memory(r.frame);
            FrameInfo read{};
            ASSERT_EQ(FrameReaderInfo(reader.get(), &read), CODEC_OK);
            EXPECT_EQ(read.tolerance, t);
        }
        const std::vector<F> back = valuesOf<F>(r.back);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Finite values are compared in double after their cast to F, so for float the bound
            // applies to the float that was stored; a difference involving NaN or infinity is NaN
            // or infinite, so those values are compared as bytes instead.
            if (std::isfinite(values[i])) {
                ASSERT_LE(std::fabs(static_cast<double>(back[i]) - static_cast<double>(values[i])),
                          t)
                    << "value " << i << " " << values[i] << " came back as " << back[i];
            } else {
                ASSERT_EQ(std::memcmp(&back[i], &values[i], sizeof(F)), 0) << "value " << i;
            }
        }
    }
}

TEST(ToleranceCodec, NoDoubleMovesFurtherThanTheTolerance) {
    toleranceIsNeverExceeded<double>(SampleKind::Float64);
}

TEST(ToleranceCodec, NoFloatMovesFurtherThanTheTolerance) {
    toleranceIsNeverExceeded<float>(SampleKind::Float32);
}

// Six-place decimals near 20 move by about 0.01 per step, below the 0.05 tolerance; the lossy
// frame must be under a third of the exact frame's size, and the exact frame must record a
// tolerance of 0.
TEST(ToleranceCodec, NoiseBelowTheToleranceCostsFewBits) {
    std::vector<double> values = printedDecimals(50000, 6, 20.0, 12);
    FrameEncoderOptions o = options(SampleKind::Float64, FRAME_CODEC_AUTO, 0);
    o.tolerance = 0.05;
    const RoundTrip exact =
        roundTrip(bytesOf(values), options(SampleKind::Float64, FRAME_CODEC_AUTO, 0));
    const RoundTrip lossy = roundTrip(bytesOf(values), o);
    EXPECT_LT(lossy.frame.size() * 3, exact.frame.size());
    EXPECT_EQ(exact.info.tolerance, 0.0);
}

// Every payload byte changed in turn, and every payload cut short: the
// chunk is refused as damaged (by its decoder or its checksum) or, where the
// bit changed carries nothing, comes back whole; never read or written out
// of bounds (the sanitizer build checks that).
TEST(NumericCodecs, DamagedPayloadsAreRefused) {
    // tolerance is 0 for every case except the tolerance codec.
    struct Case {
        const char* what;
        SampleKind kind;
        std::int32_t codec;
        Bytes src;
        double tolerance;
    } cases[] = {
        {"decimal", SampleKind::Float64, FRAME_CODEC_DECIMAL,
         bytesOf(printedDecimals(700, 3, 12.5, 3)), 0},
        {"decimal split", SampleKind::Float64, FRAME_CODEC_DECIMAL, bytesOf([] {
             // Values between 1 and 3 without a short decimal form, so the decimal codec has to
             // use its split mode, which the first payload byte is checked for below.
             std::vector<double> v;  // computed, not printed: no decimal holds them
             for (int i = 0; i < 700; ++i) v.push_back(std::sin(i * 0.01) + 2);
             return v;
         }()),
         0},
        {"integer", SampleKind::Int32, FRAME_CODEC_INTEGER, series(SampleKind::Int32, 700), 0},
        {"time", SampleKind::Time, FRAME_CODEC_TIME, series(SampleKind::Time, 700), 0},
        {"tolerance", SampleKind::Float64, FRAME_CODEC_TOLERANCE,
         bytesOf(printedDecimals(700, 5, 3.25, 5)), 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameEncoderOptions o = options(c.kind, c.codec, 0);
        o.tolerance = c.tolerance;
        const RoundTrip r = roundTrip(c.src, o);
        // Each case must make exactly one chunk, coded by the named codec, so the offsets below
        // point at that codec's payload.
        ASSERT_EQ(r.info.codecChunks[c.codec], 1u);
        const FrameChunkInfo chunk = chunkInfo(r.frame, 0);
        // Each chunk opens with a 48-byte header before its payload (the layout test shows chunk 0
        // at 24 with records from 72), so only coded bytes are damaged here.
        const std::size_t payloadAt = static_cast<std::size_t>(chunk.offset) + 48;
        const std::size_t payloadBytes = static_cast<std::size_t>(chunk.bytes) - 48;
        if (std::string(c.what) == "decimal split") {
            EXPECT_EQ(r.frame[payloadAt], 1);  // the split mode, not patches
        }
        // Each copy flips one bit of one payload byte; the bit is the byte's frame offset modulo
        // 8, so offset 77 flips bit 5.
        for (std::size_t at = payloadAt; at < payloadAt + payloadBytes; ++at) {
            Bytes bad = r.frame;
            bad[at] ^= static_cast<std::uint8_t>(1u << (at % 8));
            // A bit no field uses (padding after packed values) changes nothing.
            const Coded back = decode(bad);
            // A damaged frame either fails as FRAME_DAMAGED, from the decoder or the chunk
            // checksum, or decodes to exactly the source; any other status or output fails the
            // test.
            if (back.status != CODEC_OK)
                ASSERT_EQ(back.status, FRAME_DAMAGED) << "byte " << at - payloadAt;
            else
                ASSERT_TRUE(back.bytes == c.src) << "byte " << at - payloadAt;
        }
        // The decoders themselves, on the payload cut at every length.
        const std::span<const std::uint8_t> payload(r.frame.data() + payloadAt, payloadBytes);
        Bytes records(c.src.size());
        const auto kind = static_cast<std::int32_t>(c.kind);
        // Each prefix shorter than the full payload, the empty one included, is given to the
        // decoder directly, bypassing the frame and its checksum, and must be refused; records has
        // the full source size so a short output buffer is not the cause.
        for (std::size_t len = 0; len < payloadBytes; ++len) {
            const auto cut = payload.first(len);
            std::int32_t s = CODEC_OK;
            if (c.codec == FRAME_CODEC_DECIMAL) s = numeric::decodeDecimal(kind, cut, records);
            if (c.codec == FRAME_CODEC_INTEGER) s = numeric::decodeInteger(kind, cut, records);
            if (c.codec == FRAME_CODEC_TIME) s = numeric::decodeTime(kind, cut, records);
            if (c.codec == FRAME_CODEC_TOLERANCE) s = numeric::decodeTolerance(kind, cut, records);
            ASSERT_EQ(s, FRAME_DAMAGED) << "cut to " << len;
        }
    }
}

// Random short payloads go straight to each decoder with an output buffer of random size; success
// and damaged are the only statuses allowed.
TEST(NumericCodecs, RandomPayloadsStayInBounds) {
    std::mt19937 rng(5);
    using Decoder =
        std::int32_t (*)(std::int32_t, std::span<const std::uint8_t>, std::span<std::uint8_t>);
    const struct {
        Decoder decode;
        std::int32_t kind;
    } decoders[] = {
        {numeric::decodeDecimal, FRAME_KIND_FLOAT64},
        {numeric::decodeDecimal, FRAME_KIND_FLOAT32},
        {numeric::decodeInteger, FRAME_KIND_WORD16},
        {numeric::decodeInteger, FRAME_KIND_FLAG},
        {numeric::decodeTime, FRAME_KIND_TIME},
        {numeric::decodeTolerance, FRAME_KIND_FLOAT64},
    };
    for (const auto& d : decoders) {
        for (int trial = 0; trial < 3000; ++trial) {
            // Short payloads with small first bytes reach past the mode and
            // width checks into the blocks.
            Bytes payload(rng() % 64);
            for (std::uint8_t& b : payload)
                b = static_cast<std::uint8_t>(rng() % (trial % 2 ? 4 : 256));
            // 24 bytes is a whole number of records for record sizes of 1, 2, 4, 6 and 8 bytes, so
            // the buffer holds 1 to 3000 lots of 24 bytes with no partial record.
            Bytes records((1 + rng() % 3000) * 24);
            const std::int32_t s = d.decode(d.kind, payload, records);
            EXPECT_TRUE(s == CODEC_OK || s == FRAME_DAMAGED);
        }
    }
}

// The coded bytes of the numeric codecs are part of the format: frames already
// written must read the same, and every build must code alike. These digests
// pin the payloads of inputs that reach each path of the pipeline (every
// difference order, both reference modes, steps, patches, wide residues, the
// float fallbacks), so a faster encoder or decoder is proven to code the very
// same bytes.
std::uint64_t digestOf(const Bytes& b) {
    // Xors each byte into h and multiplies by a fixed odd constant, all modulo 2^64; an empty
    // buffer gives the starting value.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const std::uint8_t x : b) h = (h ^ x) * 0x100000001b3ull;
    return h;
}

// A portable generator: the standard distributions differ between libraries.
struct Mix {
    // Each call advances state by a fixed constant and scrambles the result with xor-shifts and
    // multiplications in unsigned 64-bit arithmetic, so the sequence depends only on the starting
    // state and matches on every build.
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = state += 0x9e3779b97f4a7c15ull;
        z = (z ^ z >> 30) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ z >> 27) * 0x94d049bb133111ebull;
        return z ^ z >> 31;
    }
};

// One pinned input: its kind, codec and, for the lossy codec, tolerance, with the exact payload
// size and digest the encoder must produce.
struct Pinned {
    const char* what;
    SampleKind kind;
    std::int32_t codec;
    Bytes records;
    double tolerance;
    std::size_t size;
    std::uint64_t digest;
};

std::vector<Pinned> pinnedPayloads() {
    // The order of rng.next() calls fixes each input: every loop pass draws in the order the
    // vectors are filled, so adding, removing or reordering a draw changes all later values and
    // their digests.
    Mix rng{7};
    std::vector<std::uint16_t> words, wordsNoisy;
    std::vector<std::int32_t> ramp, steps, outliers, wide, quadratic;
    for (std::uint32_t i = 0; i < 3000; ++i) {
        words.push_back(static_cast<std::uint16_t>(1000 + rng.next() % 17));
        wordsNoisy.push_back(static_cast<std::uint16_t>(rng.next()));
        ramp.push_back(static_cast<std::int32_t>(5 * i + rng.next() % 3));
        // -40000 plus 0 to 8 steps of 250: nine levels from -40000 to -38000.
        steps.push_back(static_cast<std::int32_t>(-40000 + 250 * static_cast<int>(rng.next() % 9)));
        // Index 5 and every 211th after it carry a full 32-bit draw; the rest stay in 0 to 63.
        outliers.push_back(static_cast<std::int32_t>(i % 211 == 5 ? rng.next() : rng.next() % 64));
        wide.push_back(static_cast<std::int32_t>(rng.next()));
        // i * i / 7 in unsigned 32-bit arithmetic: at i = 2999 that is 8994001 / 7 = 1284857, well
        // inside int32.
        quadratic.push_back(static_cast<std::int32_t>(i * i / 7));
    }
    std::vector<double> decimals, trueDoubles, mixed, noisy;
    std::vector<float> floats, trueFloats;
    const std::vector<double> specials = specialValues<double>();
    for (std::uint32_t i = 0; i < 2500; ++i) {
        // rng() % 400 - 200 gives -200 to 199, so cents runs from 789800 to 790199; divided by
        // 10000 that is 78.98 to 79.0199 with four places, by 100 it is 7898 to 7901.99, by 1000
        // it is 789.8 to 790.199.
        const auto cents = static_cast<double>(790000 + static_cast<int>(rng.next() % 400) - 200);
        decimals.push_back(cents / 10000.0);
        // The top 24 bits of a draw divided by 7, so most values have no short decimal form.
        trueDoubles.push_back(static_cast<double>(rng.next() >> 40) / 7.0);
        // Every 53rd value is a special, stepping through the 30 in turn.
        mixed.push_back(i % 53 == 0 ? specials[i / 53 % specials.size()] : cents / 100.0);
        // 20 plus a multiple of 1e-6 below 0.1.
        noisy.push_back(20.0 + static_cast<double>(rng.next() % 100000) * 1e-6);
        floats.push_back(static_cast<float>(cents / 1000.0));
        // Raw 32-bit patterns read as floats, NaNs and infinities included.
        trueFloats.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(rng.next())));
    }
    std::vector<std::uint64_t> stamps;
    for (std::uint64_t i = 0, t = 1'796'947'200'000ull; i < 5000; ++i)
        stamps.push_back(t += i % 700 == 699 ? 3'600'000ull : (i % 300 == 7 ? 0 : 1000));
    using K = SampleKind;
    const std::int32_t INT = FRAME_CODEC_INTEGER, DEC = FRAME_CODEC_DECIMAL;
    return {
        {"u16 narrow", K::Word16, INT, bytesOf(words), 0, 1891, 0x4c4c9da2afea1efaull},
        {"u16 noise", K::Word16, INT, bytesOf(wordsNoisy), 0, 6015, 0x97548e21c6dd7d9aull},
        {"i32 ramp", K::Int32, INT, bytesOf(ramp), 0, 1138, 0xdb7ea86f586d7184ull},
        {"i32 steps", K::Int32, INT, bytesOf(steps), 0, 1522, 0x008c8b903db58ad7ull},
        {"i32 outliers", K::Int32, INT, bytesOf(outliers), 0, 2858, 0x65dbc2318effb4cbull},
        {"i32 wide", K::Int32, INT, bytesOf(wide), 0, 12025, 0x22ae8810d16e5362ull},
        {"i32 quadratic", K::Int32, INT, bytesOf(quadratic), 0, 388, 0x5ab7db495a84c617ull},
        {"f64 decimals", K::Float64, DEC, bytesOf(decimals), 0, 2837, 0xa18ac45f6c70cafaull},
        {"f64 true doubles", K::Float64, DEC, bytesOf(trueDoubles), 0, 17249,
         0xc16a44a1582ae6faull},
        {"f64 decimals and specials", K::Float64, DEC, bytesOf(mixed), 0, 3578,
         0x5b67f0077557ad50ull},
        {"f32 decimals", K::Float32, DEC, bytesOf(floats), 0, 2837, 0xdf6acb9b4dc26277ull},
        {"f32 random bits", K::Float32, DEC, bytesOf(trueFloats), 0, 10009, 0xf3eb52caa1b5246aull},
        {"time with gaps", K::Time, FRAME_CODEC_TIME, timeRecords(stamps), 0, 198,
         0x7ff9963b72a40ab8ull},
        {"f64 within 1e-3", K::Float64, FRAME_CODEC_TOLERANCE, bytesOf(noisy), 1e-3, 1913,
         0xa8522a3aa2d6db17ull},
        {"f32 within 0.05", K::Float32, FRAME_CODEC_TOLERANCE, bytesOf(floats), 0.05, 963,
         0xf082885ce8bac68dull},
    };
}

// Calls the encoders directly, without a frame, so only payload bytes are pinned; each payload is
// then decoded into a buffer of the source's size.
TEST(NumericCodecs, PayloadBytesArePinned) {
    for (const Pinned& p : pinnedPayloads()) {
        SCOPED_TRACE(p.what);
        const auto kind = static_cast<std::int32_t>(p.kind);
        numeric::Bytes out;
        std::int32_t s = CODEC_BAD_METHOD;
        switch (p.codec) {
            case FRAME_CODEC_INTEGER:
                s = numeric::encodeInteger(kind, p.records, out);
                break;
            case FRAME_CODEC_DECIMAL:
                s = numeric::encodeDecimal(kind, p.records, out);
                break;
            case FRAME_CODEC_TIME:
                s = numeric::encodeTime(kind, p.records, out);
                break;
            default:
                s = numeric::encodeTolerance(kind, p.records, p.tolerance, out);
                break;
        }
        ASSERT_EQ(s, CODEC_OK);
        // The size is checked apart from the digest so a change in length shows up as such.
        EXPECT_EQ(out.size(), p.size);
        EXPECT_EQ(digestOf(out), p.digest);
        // And the pinned payload reads back (within the tolerance, checked
        // elsewhere, for the lossy one).
        Bytes back(p.records.size());
        std::int32_t d = CODEC_BAD_METHOD;
        switch (p.codec) {
            case FRAME_CODEC_INTEGER:
                d = numeric::decodeInteger(kind, out, back);
                break;
            case FRAME_CODEC_DECIMAL:
                d = numeric::decodeDecimal(kind, out, back);
                break;
            case FRAME_CODEC_TIME:
                d = numeric::decodeTime(kind, out, back);
                break;
            default:
                d = numeric::decodeTolerance(kind, out, back);
                // For the lossy case back is replaced by the source, so the equality below holds
                // the exact codecs to their input while d must still be CODEC_OK.
                back = p.records;
                break;
        }
        EXPECT_EQ(d, CODEC_OK);
        EXPECT_TRUE(back == p.records);
    }
}

}  // namespace
}  // namespace reduct::frame::test

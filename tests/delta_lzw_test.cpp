// Delta-byte LZW coding of 16-bit (methods 3 and 8) and 32-bit (methods 4
// and 9) values, through the C interface: streams as the plain reference
// encoder makes them, and the dictionary's edges. Byte examples, refusals
// and the bundled samples are in the conformance tables and sweep.
#include <gtest/gtest.h>
#include <reduct/codec.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "conformance.h"
#include "lzw_reference.h"
#include "samples.h"

namespace {

using reduct::test::Bytes;
using reduct::test::decodeInto;
using reduct::test::encodeInto;
using reduct::test::words;

template <typename Word>
Bytes header(Word first) {
    return words<Word>({first});
}

// The coded stream the plain reference encoder gives for `values`.
template <typename Word>
Bytes referenceStream(const std::vector<Word>& values,
                      reduct::test::ReferencePass* pass = nullptr) {
    const auto r =
        reduct::test::referenceCodes(reduct::test::deltaSymbols(values), reduct::test::REF_BYTES);
    if (pass != nullptr) *pass = r;
    return reduct::test::referencePack(r.codes, header<Word>(values[0]));
}

template <typename Word>
constexpr int methodFor() {
    return sizeof(Word) == 2 ? CM_DELTA16_LZW : CM_DELTA32_LZW;
}

// Encode gives the reference bytes, into a 0xFF-filled destination, and
// the bytes decode back to the source.
template <typename Word>
void expectCodesLikeReference(const std::vector<Word>& values) {
    const Bytes src = words(values);
    const Bytes expected = referenceStream(values);
    const auto e =
        encodeInto(src, methodFor<Word>(), static_cast<std::int32_t>(expected.size()) + 8, 0xFF);
    ASSERT_EQ(e.result.status, CODEC_OK);
    ASSERT_TRUE(e.bytes == expected) << "differs from the reference encoder";
    const auto d = decodeInto(e.bytes, methodFor<Word>(), static_cast<std::int32_t>(src.size()));
    ASSERT_EQ(d.result.status, CODEC_OK);
    ASSERT_TRUE(d.bytes == src) << "round trip differs";
}

template <typename Word>
std::vector<Word> randomValues(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Word> v(n);
    for (auto& x : v) x = static_cast<Word>(rng());
    return v;
}

TEST(DeltaLzw, MatchesThePlainEncoderOnEveryShapeOfSeries) {
    std::mt19937 rng(3);
    std::vector<std::function<std::uint32_t(std::size_t)>> shapes = {
        [](std::size_t) { return 42u; },
        [](std::size_t i) { return static_cast<std::uint32_t>(i * 3); },
        [](std::size_t i) { return static_cast<std::uint32_t>(0u - i * 1000u); },
        [&](std::size_t) { return static_cast<std::uint32_t>(rng()); },
        [&](std::size_t i) { return static_cast<std::uint32_t>(i / 50 * 700 + rng() % 5); },
        [](std::size_t i) { return i % 2 ? 0x80000000u : 0x7FFFFFFFu; },
    };
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        for (std::size_t n : {2u, 3u, 17u, 256u, 4000u, 30000u}) {
            SCOPED_TRACE("shape " + std::to_string(s) + ", " + std::to_string(n) + " values");
            std::vector<std::uint16_t> v16(n);
            std::vector<std::uint32_t> v32(n);
            for (std::size_t i = 0; i < n; ++i) {
                v32[i] = shapes[s](i);
                v16[i] = static_cast<std::uint16_t>(v32[i]);
            }
            expectCodesLikeReference(v16);
            expectCodesLikeReference(v32);
        }
    }
}

// The first series, of increasing length, on which the reference encoder
// shows `wanted`.
template <typename Word>
std::vector<Word> findSeries(const std::function<bool(const reduct::test::ReferencePass&)>& wanted,
                             std::size_t from, std::size_t to) {
    for (std::uint32_t seed = 1; seed < 40; ++seed) {
        const auto all = randomValues<Word>(to, seed);
        for (std::size_t n = from; n < to; ++n) {
            const std::vector<Word> v(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
            reduct::test::ReferencePass pass;
            referenceStream(v, &pass);
            if (wanted(pass)) return v;
        }
    }
    return {};
}

TEST(DeltaLzw, FullDictionaryOnTheLastSymbolWritesNoClear) {
    // Random bytes fill the first dictionary after about 1,800 symbols.
    const auto v16 =
        findSeries<std::uint16_t>([](const auto& p) { return p.fullOnLast; }, 850, 1100);
    const auto v32 =
        findSeries<std::uint32_t>([](const auto& p) { return p.fullOnLast; }, 420, 560);
    ASSERT_FALSE(v16.empty());
    ASSERT_FALSE(v32.empty());
    {
        reduct::test::ReferencePass last;
        referenceStream(v16, &last);
        EXPECT_EQ(last.clears, 0);
        ASSERT_GE(last.codes.size(), 3u);
        const auto& c = last.codes;
        EXPECT_EQ(c.back().value, 257u);
        EXPECT_EQ(c.back().width, 11u);
        EXPECT_EQ(c[c.size() - 2].width, 11u);
    }
    expectCodesLikeReference(v16);
    expectCodesLikeReference(v32);

    // One value more: the symbol and the clear follow, and the codes after
    // them are 9 bits wide again.
    auto longer = v16;
    longer.push_back(static_cast<std::uint16_t>(longer.back() + 77));
    reduct::test::ReferencePass pass;
    referenceStream(longer, &pass);
    EXPECT_EQ(pass.clears, 1);
    for (std::size_t i = 2; i + 1 < pass.codes.size(); ++i) {
        if (pass.codes[i].value != 256) continue;
        EXPECT_EQ(pass.codes[i - 2].width, 11u);
        EXPECT_EQ(pass.codes[i - 1].width, 11u);
        EXPECT_EQ(pass.codes[i].width, 11u);
        EXPECT_EQ(pass.codes[i + 1].width, 9u);
    }
    expectCodesLikeReference(longer);
}

TEST(DeltaLzw, EndCodeOneBitNarrowAt512And1024StillDecodes) {
    for (unsigned target : {512u, 1024u}) {
        SCOPED_TRACE(target);
        auto wanted = [target](const reduct::test::ReferencePass& p) {
            return p.endNextCode == target;
        };
        const auto v16 = findSeries<std::uint16_t>(wanted, 100, 900);
        const auto v32 = findSeries<std::uint32_t>(wanted, 50, 450);
        ASSERT_FALSE(v16.empty());
        ASSERT_FALSE(v32.empty());
        expectCodesLikeReference(v16);
        expectCodesLikeReference(v32);
        // The decoder reads the end code one bit wider: that bit must be in
        // the stream, so even the last byte may not be cut off.
        const Bytes coded = referenceStream(v16);
        const Bytes cut(coded.begin(), coded.end() - 1);
        EXPECT_EQ(decodeInto(cut, CM_DELTA16_LZW, 1 << 16).result.status, CODEC_BAD_STREAM);
    }
}

TEST(DeltaLzw, LongRunBuildsTheLongestStringsAndDecodesThem) {
    // 1.8 million zero difference bytes: the strings grow by one symbol per
    // code until the dictionary fills, then start again.
    const std::vector<std::uint32_t> v(450000, 0xC0FFEEu);
    reduct::test::ReferencePass pass;
    const Bytes expected = referenceStream(v, &pass);
    EXPECT_EQ(pass.clears, 1);
    EXPECT_EQ(pass.longest, 1790u);
    expectCodesLikeReference(v);
    // A run of one difference that is not zero.
    std::vector<std::uint16_t> ramp(900000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint16_t>(i * 0x0101);
    expectCodesLikeReference(ramp);
}

TEST(DeltaLzw, ManyDictionaryGenerations) {
    const auto v16 = randomValues<std::uint16_t>(200000, 9);
    reduct::test::ReferencePass pass;
    referenceStream(v16, &pass);
    EXPECT_GT(pass.clears, 150);
    expectCodesLikeReference(v16);
    expectCodesLikeReference(randomValues<std::uint32_t>(100000, 10));
}

TEST(DeltaLzw, RoundTripsBundledSamplesOfOtherKindsAndEveryLength) {
    // Bundled series taken as plain 16-bit or 32-bit values (the sweep codes
    // the samples of each method's own kind).
    for (const char* shape : {"u16", "adc12", "i32", "time"}) {
        const auto sample = reduct::samples::generate(shape, 0.02);
        for (int method : {CM_DELTA16_LZW, CM_DELTA32_LZW}) {
            if (reduct::methodTakes(reduct::METHODS[static_cast<std::size_t>(method)], sample.kind))
                continue;
            const std::size_t w = method == CM_DELTA16_LZW ? 2 : 4;
            Bytes src = sample.bytes;
            src.resize(src.size() / w * w);
            SCOPED_TRACE(sample.name + " with method " + std::to_string(method));
            reduct::test::expectRoundTrip(method, src);
        }
    }
    std::mt19937 rng(5);
    for (std::size_t n = 2; n < 400; n += 1 + n / 16) {
        Bytes walk16, walk32;
        auto x = static_cast<std::uint32_t>(rng());
        for (std::size_t i = 0; i < n; ++i) {
            x += static_cast<std::uint32_t>(rng() % 7) - 3u;
            const auto b = words<std::uint32_t>({x});
            walk16.insert(walk16.end(), b.begin(), b.begin() + 2);
            walk32.insert(walk32.end(), b.begin(), b.end());
        }
        reduct::test::expectRoundTrip(CM_DELTA16_LZW, walk16);
        reduct::test::expectRoundTrip(CM_DELTA32_LZW, walk32);
    }
}

}  // namespace

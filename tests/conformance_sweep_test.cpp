// Every bundled sample shape through every method that takes its kind, as
// the table of methods says: round trips, aliases, destinations that are
// too small or not zero-filled, damaged and random streams, and the guard
// region behind every destination. A new shape or a method taking a new
// kind is swept without a change here.
#include <gtest/gtest.h>
#include <reduct/codec.h>

#include <cstdint>
#include <random>
#include <reduct/methods.hpp>
#include <string>
#include <vector>

#include "conformance.h"
#include "samples.h"

namespace reduct::test {
namespace {

// One sample in the source its method takes.
struct Subject {
    std::string name;
    int method;
    Bytes source;
};

std::vector<Subject> subjects(double scale) {
    std::vector<Subject> out;
    for (const samples::Sample& s : samples::generateAll(scale))
        for (int m : codersFor(s.kind))
            out.push_back(
                {s.name + " through " + std::string(METHODS[static_cast<std::size_t>(m)].name), m,
                 samples::methodSource(s, m)});
    return out;
}

// A method may refuse a sample for a value it cannot code (method 11's
// large steps) or timestamps out of order; it says so with no length
// whatever the destination, and the sweep goes on with the next sample.
bool refusedAlike(const Subject& s, const Outcome& e) {
    if (e.result.status != CODEC_BAD_VALUE && e.result.status != CODEC_TIME_ORDER) return false;
    EXPECT_EQ(e.result.length, 0);
    const Outcome tiny = encodeInto(s.source, s.method, 1);
    EXPECT_EQ(tiny.result.status, e.result.status) << "into one byte";
    EXPECT_TRUE(tiny.guardIntact);
    return true;
}

TEST(Sweep, EverySampleComesBackThroughEveryMethodThatTakesIt) {
    std::vector<int> coded(METHODS.size(), 0), offered(METHODS.size(), 0);
    for (const Subject& s : subjects(0.05)) {
        SCOPED_TRACE(s.name);
        const auto m = static_cast<std::size_t>(s.method);
        ++offered[m];
        const std::int64_t bound =
            EncodeBound(s.method, static_cast<std::int32_t>(s.source.size()));
        const Outcome e = encodeInto(s.source, s.method, static_cast<std::int32_t>(bound), 0xFF);
        if (refusedAlike(s, e)) continue;
        ASSERT_EQ(e.result.status, CODEC_OK) << "within the bound of " << bound << " bytes";
        ASSERT_TRUE(e.guardIntact);
        ++coded[m];

        // The same bytes into a zero-filled destination of their exact size.
        const auto length = static_cast<std::int32_t>(e.bytes.size());
        EXPECT_TRUE(encodeInto(s.source, s.method, length).bytes == e.bytes);

        const auto srcLen = static_cast<std::int32_t>(s.source.size());
        const Outcome d = decodeInto(e.bytes, s.method, srcLen);
        ASSERT_EQ(d.result.status, CODEC_OK);
        ASSERT_EQ(d.result.length, srcLen);
        ASSERT_TRUE(d.guardIntact);
        if (METHODS[m].lossless) {
            EXPECT_TRUE(d.bytes == s.source) << "round trip differs";
        }

        // An alias codes exactly as its coder and decodes its streams.
        for (int alias : sameCoder(s.method)) {
            if (alias == s.method) continue;
            EXPECT_TRUE(encodeInto(s.source, alias, length).bytes == e.bytes) << "alias " << alias;
            EXPECT_TRUE(decodeInto(e.bytes, alias, srcLen).bytes == d.bytes) << "alias " << alias;
        }

        // Destinations too small by half and by one byte.
        auto expectOverflow = [](const Outcome& o, std::int32_t full, std::int32_t cap) {
            EXPECT_EQ(o.result.status, CODEC_OUTPUT_OVERFLOW) << "into " << cap << " bytes";
            EXPECT_EQ(o.result.length, full) << "into " << cap << " bytes";
            EXPECT_TRUE(o.guardIntact) << "into " << cap << " bytes";
        };
        for (std::int32_t cap : {length / 2, length - 1})
            if (cap > 0) expectOverflow(encodeInto(s.source, s.method, cap, 0xFF), length, cap);
        for (std::int32_t cap : {srcLen / 2, srcLen - 1})
            if (cap > 0) expectOverflow(decodeInto(e.bytes, s.method, cap), srcLen, cap);
    }
    for (const MethodInfo& m : METHODS) {
        const auto i = static_cast<std::size_t>(m.number);
        if (offered[i] > 0) {
            EXPECT_GT(coded[i], 0) << m.name << " codes none of the bundled samples it takes";
        }
    }
}

TEST(Sweep, ShortDestinationsAndDamagedStreamsOfEverySample) {
    for (const Subject& s : subjects(0.0001)) {
        SCOPED_TRACE(s.name);
        const Outcome e =
            encodeInto(s.source, s.method, static_cast<std::int32_t>(s.source.size() * 3 + 256));
        if (refusedAlike(s, e)) continue;
        ASSERT_EQ(e.result.status, CODEC_OK);
        const Outcome d = decodeInto(e.bytes, s.method, static_cast<std::int32_t>(s.source.size()));
        ASSERT_EQ(d.result.status, CODEC_OK);
        expectShortDestinations(s.method, s.source, e.bytes, d.bytes);
        expectDamageContained(s.method, e.bytes, d.bytes);
    }
}

// Longer streams, whose codes have widened and whose dictionaries have
// filled, damaged at a sample of about a thousand places each: every
// step-th cut and bit flip, the step odd so that the flips visit every bit
// of a byte.
TEST(Sweep, LongerStreamsDamagedAtEveryStageStayInsideTheBuffers) {
    for (const Subject& s : subjects(0.002)) {
        SCOPED_TRACE(s.name);
        const Outcome e =
            encodeInto(s.source, s.method, static_cast<std::int32_t>(s.source.size() * 3 + 256));
        if (e.result.status != CODEC_OK) continue;
        const Outcome d = decodeInto(e.bytes, s.method, static_cast<std::int32_t>(s.source.size()));
        ASSERT_EQ(d.result.status, CODEC_OK);
        const std::size_t step = e.bytes.size() * 9 / 1000 | 1;
        expectDamageContained(s.method, e.bytes, d.bytes, step);
    }
}

// Random bytes, alone and behind the start of a real stream (so that the
// header and the first codes are sound), decode inside the buffers with one
// verdict whatever the destination.
TEST(Sweep, RandomStreamsStayInsideTheBuffers) {
    std::mt19937 rng(8);
    for (const Subject& s : subjects(0.0001)) {
        SCOPED_TRACE(s.name);
        const Outcome e =
            encodeInto(s.source, s.method, static_cast<std::int32_t>(s.source.size() * 3 + 256));
        if (e.result.status != CODEC_OK) continue;
        Tally tally;
        for (int i = 0; i < 1000; ++i) {
            const std::size_t kept = i % 2 == 0 ? 0 : rng() % e.bytes.size();
            Bytes stream(e.bytes.begin(), e.bytes.begin() + static_cast<std::ptrdiff_t>(kept));
            for (std::size_t n = 1 + rng() % 200; n > 0; --n)
                stream.push_back(static_cast<std::uint8_t>(rng()));
            const auto roomy = static_cast<std::int32_t>(1 + rng() % 300 + s.source.size());
            const std::string problem = judgeStream(s.method, stream, roomy).problem;
            if (!problem.empty()) tally.fail(hex(stream) + " " + problem);
        }
        tally.expectNone("random streams");
    }
}

}  // namespace
}  // namespace reduct::test

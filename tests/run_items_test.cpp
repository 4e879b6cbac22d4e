// The run-item coders (methods 1, 2 and 10) against plain word-by-word
// reference coders: the same result and the same stored bytes for every
// bundled shape and for inputs made to hit the edges of the block coders
// (runs ending at block boundaries, escapes, the largest counts, lengths
// that are no multiple of a vector or a block), into destinations of every
// size from roomy to one byte. Bytes past the result must stay untouched.
#include <gtest/gtest.h>
#include <reduct/codec.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "run_items_reference.h"
#include "samples.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace ref = reduct::reference;

constexpr std::uint8_t UNTOUCHED = 0xA5;

ref::Result expected(bool encoding, int method, const Bytes& src, std::int32_t cap) {
    switch (method) {
        case CM_INT32_DELTA_RUN:
            return encoding ? ref::encodeDeltaRuns(src, cap) : ref::decodeDeltaRuns(src, cap);
        case CM_WORD16_RUN:
            return encoding ? ref::encodeRuns<std::uint16_t>(src, cap)
                            : ref::decodeRuns<std::uint16_t>(src, cap);
        default:
            return encoding ? ref::encodeRuns<std::uint32_t>(src, cap)
                            : ref::decodeRuns<std::uint32_t>(src, cap);
    }
}

// Runs one call into a destination of `cap` bytes and compares it with the
// reference; returns the reference's full length (0 when refused).
std::int64_t expectSameAsReference(bool encoding, int method, const Bytes& src, std::int32_t cap) {
    const ref::Result want = expected(encoding, method, src, cap);
    Bytes dst(static_cast<std::size_t>(cap) + 64, UNTOUCHED);
    const Bytes source(src);
    const auto len = static_cast<std::int32_t>(source.size());
    const CodecResult got = encoding ? Encode(source.data(), len, method, 0, dst.data(), cap)
                                     : Decode(source.data(), len, method, dst.data(), cap);
    EXPECT_EQ(got.status, want.result.status);
    EXPECT_EQ(got.length, want.result.length);
    if (got.status != want.result.status || got.length != want.result.length) return 0;
    if (got.status != CODEC_OK && got.status != CODEC_OUTPUT_OVERFLOW) return 0;
    const std::size_t stored = want.stored.size();
    EXPECT_TRUE(std::equal(want.stored.begin(), want.stored.end(), dst.begin()))
        << "stored bytes differ";
    for (std::size_t i = stored; i < dst.size(); ++i) {
        if (dst[i] != UNTOUCHED) {
            ADD_FAILURE() << "byte " << i << " written past the result (length " << got.length
                          << ", cap " << cap << ")";
            break;
        }
    }
    return want.result.length;
}

// Encodes and decodes `src` into destinations of several sizes: roomy,
// exact, one short, and cut at a few places in between.
void expectCodersMatch(int method, const Bytes& src) {
    const std::int64_t bound = EncodeBound(method, static_cast<std::int32_t>(src.size()));
    const std::int64_t coded =
        expectSameAsReference(true, method, src, static_cast<std::int32_t>(bound));
    if (coded == 0) return;
    for (std::int64_t cap : {coded, coded - 1, coded / 2 + 1, std::int64_t{3}})
        if (cap >= 1) expectSameAsReference(true, method, src, static_cast<std::int32_t>(cap));

    const ref::Result stream = expected(true, method, src, static_cast<std::int32_t>(coded));
    const auto n = static_cast<std::int64_t>(src.size());
    for (std::int64_t cap : {n + 64, n, n - 1, n / 3 + 1, std::int64_t{5}})
        if (cap >= 1)
            expectSameAsReference(false, method, stream.stored, static_cast<std::int32_t>(cap));
}

template <typename T>
Bytes bytesOf(const std::vector<T>& v) {
    Bytes b(v.size() * sizeof(T));
    if (!v.empty()) std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// Runs of the given lengths, each of a value picked from `values` in turn
// (a value equal to the one before merges the two runs).
template <typename Word>
std::vector<Word> runsOf(const std::vector<std::size_t>& lengths, const std::vector<Word>& values) {
    std::vector<Word> out;
    for (std::size_t i = 0; i < lengths.size(); ++i)
        out.insert(out.end(), lengths[i], values[i % values.size()]);
    return out;
}

// A counter whose differences are the given words.
std::vector<std::uint32_t> sumsOf(const std::vector<std::uint32_t>& differences) {
    std::vector<std::uint32_t> out{0x12345678u};
    for (std::uint32_t d : differences) out.push_back(out.back() + d);
    return out;
}

TEST(RunItems, EveryBundledShapeCodesAsTheReferenceCodesIt) {
    for (const auto& shape : reduct::samples::SHAPES) {
        const Bytes src = reduct::samples::generate(shape.name, 0.01).bytes;
        for (int method : {CM_INT32_DELTA_RUN, CM_WORD16_RUN, CM_WORD32_RUN}) {
            SCOPED_TRACE(std::string(shape.name) + ", method " + std::to_string(method));
            expectCodersMatch(method, src);
        }
    }
}

TEST(RunItems, EdgesOfTheBlockCodersCodeAsTheReferenceCodesThem) {
    std::mt19937 engine(1211);
    const auto rng = [&engine] { return static_cast<std::uint32_t>(engine()); };
    const std::vector<std::size_t> blockEdges{1, 2, 3, 62, 63, 64, 65, 1, 127, 128, 129, 1, 1, 2};
    const std::vector<std::uint16_t> values16{5, 0x8000, 0x8001, 0xFFFF, 0x7FFF, 0, 1};
    const std::vector<std::uint32_t> values32{
        5, 0x80000000u, 0x80000001u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0, 1};
    // Literal stretches that fill a block but for one escape or one repeat
    // at a chosen place.
    std::vector<std::uint16_t> literals16;
    std::vector<std::uint32_t> literals32;
    for (int place = 0; place < 200; place += 7) {
        for (int k = 0; k < 150; ++k) {
            const auto v = static_cast<std::uint16_t>(k == place ? 0x9000 : 100 + k);
            literals16.push_back(v);
            literals32.push_back(k == place + 1 ? literals32.back() : v);
        }
    }
    std::vector<std::uint16_t> noisy16;
    std::vector<std::uint32_t> noisy32;
    for (int k = 0; k < 5000; ++k) {
        const std::uint32_t r = rng();
        const std::size_t len = r % 4 == 0 ? 1 + r % 7 : 1;
        noisy16.insert(noisy16.end(), len,
                       static_cast<std::uint16_t>(rng() % 3 == 0 ? rng() : 100));
        noisy32.insert(noisy32.end(), len, rng() % 3 == 0 ? static_cast<std::uint32_t>(rng()) : 7u);
    }

    const struct {
        const char* name;
        std::vector<std::uint16_t> words16;
        std::vector<std::uint32_t> words32;
    } cases[] = {
        {"runs ending around block edges", runsOf(blockEdges, values16),
         runsOf(blockEdges, values32)},
        {"largest counts",
         runsOf<std::uint16_t>({32766, 32767, 32768, 1, 65534, 65535, 65536, 3}, values16),
         runsOf<std::uint32_t>({32767, 70000, 1, 2}, values32)},
        {"literal blocks broken once", literals16, literals32},
        {"short runs, some escaped", noisy16, noisy32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every length up to a few blocks, then the whole series.
        for (std::size_t n :
             {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}, std::size_t{65},
              std::size_t{66}, std::size_t{130}, std::size_t{257}, c.words16.size()}) {
            SCOPED_TRACE(n);
            const std::vector<std::uint16_t> w16(
                c.words16.begin(),
                c.words16.begin() + static_cast<std::ptrdiff_t>(std::min(n, c.words16.size())));
            const std::vector<std::uint32_t> w32(
                c.words32.begin(),
                c.words32.begin() + static_cast<std::ptrdiff_t>(std::min(n, c.words32.size())));
            expectCodersMatch(CM_WORD16_RUN, bytesOf(w16));
            expectCodersMatch(CM_WORD32_RUN, bytesOf(w32));
            // The same words as differences of a counter.
            expectCodersMatch(CM_INT32_DELTA_RUN, bytesOf(sumsOf(w32)));
        }
    }
}

TEST(RunItems, RandomStreamsDecodeAsTheReferenceDecodesThem) {
    std::mt19937 engine(20261212);
    const auto rng = [&engine] { return static_cast<std::uint32_t>(engine()); };
    const auto decodeAll = [](int method, const Bytes& stream, std::int32_t cap) {
        if (cap < 0) {
            // Roomy: the whole output and more than a block's room behind
            // it, so the fast paths run to the end of the stream.
            const ref::Result full = expected(false, method, stream, 1);
            if (full.result.status != CODEC_OUTPUT_OVERFLOW && full.result.status != CODEC_OK)
                cap = 64;
            else
                cap = static_cast<std::int32_t>(
                    std::min<std::int64_t>(full.result.length + 4096, 1 << 20));
        }
        expectSameAsReference(false, method, stream, cap);
    };
    for (int round = 0; round < 100; ++round) {
        // Items as an encoder makes them, mostly short: literals and runs
        // of a few words, some longer runs, now and then the largest count
        // or a random word; some streams all literals, some with escapes as
        // their only runs (also of words an encoder would not escape), for
        // the bulk paths.
        const std::size_t items = 1 + rng() % 300;
        const bool allLiterals = rng() % 4 == 0;
        const bool escapesOnly = rng() % 3 == 0;  // every marker a run of one
        std::vector<std::uint16_t> w16;
        std::vector<std::uint32_t> w32;
        const auto add = [&](std::uint32_t marker, std::uint32_t value) {
            w16.push_back(static_cast<std::uint16_t>(0x8000u | marker));
            w32.push_back(0x80000000u | marker);
            w16.push_back(static_cast<std::uint16_t>(value));
            w32.push_back(value);
        };
        for (std::size_t k = 0; k < items; ++k) {
            const std::uint32_t r = rng(), value = rng();
            if (allLiterals || r % 3 == 0) {
                w16.push_back(static_cast<std::uint16_t>(value % 0x8001));
                w32.push_back(value % 0x80000001u);
            } else if (r % 50 == 0) {
                w16.push_back(static_cast<std::uint16_t>(value));
                w32.push_back(value);
            } else if (r % 500 == 1) {
                add(0x7FFF, value);
            } else if (escapesOnly) {
                add(1, r % 2 == 0 ? value : value & 0x7FFF);
            } else {
                add(r % 20 == 1 ? 9 + r % 200 : 1 + r % 8, value);
            }
        }
        const Bytes s16 = bytesOf(w16), s32 = bytesOf(w32);
        const auto cap = static_cast<std::int32_t>(1 + rng() % 9000);
        SCOPED_TRACE("round " + std::to_string(round) + ", cap " + std::to_string(cap));
        // Each stream cut at every byte of its last 64: streams that end
        // with a short tail after the fast blocks, partial words and
        // markers without their value.
        for (const auto& [method, stream] :
             {std::pair{CM_WORD16_RUN, &s16}, std::pair{CM_WORD32_RUN, &s32},
              std::pair{CM_INT32_DELTA_RUN, &s32}}) {
            for (std::size_t cut = stream->size() > 64 ? stream->size() - 64 : 1;
                 cut <= stream->size(); ++cut) {
                const Bytes part(stream->begin(),
                                 stream->begin() + static_cast<std::ptrdiff_t>(cut));
                decodeAll(method, part, cap);
                decodeAll(method, part, -1);
            }
        }
    }
}

}  // namespace

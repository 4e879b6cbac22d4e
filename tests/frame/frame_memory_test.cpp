// Memory a decoder takes: bounded by its budget whatever the chunk headers
// claim and however many threads decode, and nothing allocated for a decoded
// length that no stream of the coded length can reach. The library is linked
// statically here so that this program's allocator sees all it asks for.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "format.h"
#include "frame_support.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

// Bytes live on the heap now and at most since the last reset. Each block
// carries its size ahead of it.
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};
constexpr std::size_t HEAD = alignof(std::max_align_t);

void* allocate(std::size_t n) {
    auto* p = static_cast<unsigned char*>(std::malloc(n + HEAD));
    if (p == nullptr) throw std::bad_alloc();
    std::memcpy(p, &n, sizeof n);
    const std::size_t now = liveBytes.fetch_add(n) + n;
    std::size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return p + HEAD;
}

void release(void* q) noexcept {
    if (q == nullptr) return;
    unsigned char* p = static_cast<unsigned char*>(q) - HEAD;
    std::size_t n = 0;
    std::memcpy(&n, p, sizeof n);
    liveBytes.fetch_sub(n);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace reduct::frame::test {
namespace {

constexpr std::uint64_t MiB = 1u << 20;

// Peak heap bytes above what was live when it was made.
class PeakWatch {
public:
    PeakWatch() : base_(liveBytes.load()) { peakBytes.store(base_); }
    std::uint64_t above() const { return peakBytes.load() - base_; }

private:
    std::size_t base_;
};

// A legal frame of `chunks` run-length chunks of chunkBytes constant words
// each: a few bytes a chunk that each decode to chunkBytes.
Bytes runLengthBomb(std::uint64_t chunks, std::uint64_t chunkBytes) {
    Bytes frame;
    Encoder e(options(SampleKind::Word16, CM_WORD16_RUN, chunkBytes / 2),
              [&](std::span<const std::uint8_t> b) {
                  frame.insert(frame.end(), b.begin(), b.end());
                  return true;
              });
    const Bytes piece(MiB, 0x11);
    for (std::uint64_t at = 0; at < chunks * chunkBytes; at += piece.size()) e.write(piece);
    EXPECT_EQ(e.finish(), CODEC_OK);
    return frame;
}

struct Counted {
    std::uint64_t bytes = 0;
    static std::int32_t write(void* context, const void*, std::size_t len) {
        static_cast<Counted*>(context)->bytes += len;
        return 0;
    }
};

TEST(FrameMemory, ChunksInFlightStayWithinTheBudgetWhateverTheThreads) {
    constexpr std::uint64_t CHUNK = 4 * MiB, CHUNKS = 24;
    const Bytes frame = runLengthBomb(CHUNKS, CHUNK);
    ASSERT_LT(frame.size(), 16384u);
    // Room for the buffers of the stream and the workers beside the chunks.
    constexpr std::uint64_t SLACK = MiB;
    struct Case {
        int threads;
        std::uint64_t budget;  // 0: the default
        std::uint64_t limit;   // most heap bytes the decode may take
    } cases[] = {
        {1, 0, CHUNK + SLACK},
        {8, 10 * MiB, 10 * MiB + SLACK},
        {16, 10 * MiB, 10 * MiB + SLACK},
        {64, 0, FRAME_DEFAULT_MEMORY_BUDGET + SLACK},
        // One chunk is always let through, on its own.
        {8, MiB, CHUNK + SLACK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, budget " + std::to_string(c.budget));
        const FrameDecodeOptions o{c.threads, 0, nullptr, nullptr, c.budget};
        {
            Counted out;
            detail::MemoryInput in{frame, 0};
            PeakWatch watch;
            EXPECT_EQ(
                FrameDecodeStream(detail::readFromMemory, &in, Counted::write, &out, &o, nullptr),
                CODEC_OK);
            EXPECT_EQ(out.bytes, CHUNKS * CHUNK);
            EXPECT_LE(watch.above(), c.limit) << "stream decoder";
        }
        {
            Reader reader = Reader::memory(frame, &o);
            ASSERT_TRUE(reader);
            Counted out;
            PeakWatch watch;
            EXPECT_EQ(FrameDecodeRange(reader.get(), 0, CHUNKS * CHUNK / 2, Counted::write, &out),
                      CODEC_OK);
            EXPECT_EQ(out.bytes, CHUNKS * CHUNK);
            EXPECT_LE(watch.above(), c.limit) << "random-access reader";
        }
    }
}

// A chunk header re-signed to claim more decoded bytes than its codec can
// make of its payload is refused before any memory is taken for them.
TEST(FrameMemory, UnreachableDecodedLengthsAreRefusedBeforeAllocating) {
    struct Case {
        int codec;
        std::uint64_t claimed;  // decoded bytes the forged header claims
    } cases[] = {
        {CM_WORD16_RUN, 8 * MiB},
        {CM_DELTA16_LZW, 8 * MiB},
        {CM_SIGNED12_LZW, 8 * MiB},
        {FRAME_CODEC_STORED, 8 * MiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FrameCodecName(c.codec));
        // One chunk of 300 steady words, in a frame whose chunks may be large.
        std::vector<std::uint16_t> words(300, 7);
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<std::uint16_t>(i / 50);
        Bytes src(words.size() * 2);
        std::memcpy(src.data(), words.data(), src.size());
        Coded f = encode(src, options(SampleKind::Word16, c.codec, 8 * MiB));
        ASSERT_EQ(f.status, CODEC_OK);
        ASSERT_EQ(f.bytes[HEADER_BYTES + 4], c.codec);
        Bytes& bad = f.bytes;
        put64(bad.data() + HEADER_BYTES + 16, c.claimed);
        put64(bad.data() + HEADER_BYTES + 40, XXH3_64bits(bad.data() + HEADER_BYTES, 40));
        DamageLog log;
        const FrameDecodeOptions o = log.options(true, 4);
        detail::MemoryInput in{bad, 0};
        PeakWatch watch;
        EXPECT_EQ(FrameDecodeStream(detail::readFromMemory, &in, nullptr, nullptr, &o, nullptr),
                  FRAME_DAMAGED);
        EXPECT_LT(watch.above(), MiB);
        ASSERT_FALSE(log.reports.empty());
        EXPECT_EQ(log.reports[0].firstRecord, 0u);
    }
}

// The bound is not so tight that it refuses what an encoder writes: the most
// compressible series of every kind, with every codec that states a bound.
TEST(FrameMemory, EveryCodecsExpansionBoundHoldsForItsDensestChunks) {
    for (SampleKind kind : ALL_KINDS) {
        const std::size_t unit = sampleKindInfo(kind).recordSize;
        std::vector<int> codecs{FRAME_CODEC_STORED};
        if (FrameCodecAvailable(FRAME_CODEC_ZSTD)) codecs.push_back(FRAME_CODEC_ZSTD);
        for (const MethodInfo& m : METHODS)
            if (methodTakes(m, kind)) codecs.push_back(m.number);
        // Constant records, and a steady ramp where differences are constant.
        for (int shape = 0; shape < 2; ++shape) {
            Bytes src(FRAME_MAX_CHUNK_BYTES / 64 / unit * unit);
            for (std::size_t i = 0; i < src.size(); ++i)
                src[i] = static_cast<std::uint8_t>(shape == 0 ? 0x40 : (i / unit) % unit == 0);
            if (kind == SampleKind::Time)
                for (std::size_t i = 0; i < src.size(); i += 6) {
                    put32(src.data() + i, static_cast<std::uint32_t>(
                                              1000000u + static_cast<std::size_t>(shape) * i / 6));
                    src[i + 4] = src[i + 5] = 0;
                }
            for (int codec : codecs) {
                SCOPED_TRACE(std::string(sampleKindInfo(kind).name) + " " + FrameCodecName(codec) +
                             (shape == 0 ? " constant" : " ramp"));
                const Coded f = encode(src, options(kind, codec, src.size() / unit));
                ASSERT_EQ(f.status, CODEC_OK);
                const std::uint64_t coded = get64(f.bytes.data() + HEADER_BYTES + 24);
                EXPECT_LE(src.size(), decodedBound(f.bytes[HEADER_BYTES + 4], coded));
                const Coded back = decode(f.bytes);
                EXPECT_EQ(back.status, CODEC_OK);
            }
        }
    }
}

}  // namespace
}  // namespace reduct::frame::test

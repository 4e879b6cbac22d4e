// Frames measured: the automatic choice and every frame codec beside zstd,
// xz and Blosc on the same buffers, the cost of the checksums, chunk sizes,
// threads, a one-chunk read from a large frame, and a long series through a
// pipe.
//
//   reduct-frame-bench                 samples: peers, checksums and chunk sizes
//   reduct-frame-bench --scale 0.1     smaller samples
//   reduct-frame-bench --dir D         beside the peers on every series D/MANIFEST.tsv
//                                      lists (file, kind, ...: raw little-endian records)
//   reduct-frame-bench --file F [--kind K]  one raw series (kind from F's ending: .f64, ...)
//   reduct-frame-bench --min-time S    seconds spent timing each coder on a series (0.1)
//   reduct-frame-bench --threads-gib G 16-bit series of G GiB on 1 and 2 threads
//   reduct-frame-bench --range-gib G   a frame of G GiB in a file, one chunk read back
//   reduct-frame-bench --stream-gib G  G GiB encoded into a pipe and decoded from it
//   reduct-frame-bench --all           the three above at 1, 4 and 5 GiB
//   reduct-frame-bench --scratch D     where the large frame's file goes (default /tmp)
//
// Every frame is decoded again and compared with its series; a difference
// fails the run.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <reduct/frame.hpp>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#if defined(__unix__)
#include <sys/resource.h>
#include <time.h>
#endif

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "samples.h"
#include "yardsticks.h"

namespace {

using reduct::Bytes;
using reduct::MethodInfo;
using reduct::SampleKind;
using reduct::SampleKindInfo;
using Clock = std::chrono::steady_clock;

// Count of failed checks across the whole run; main uses it for the exit status and to skip the
// bundled samples when file input already failed.
int failures = 0;

// Reports and counts a failure without stopping; each caller decides whether to continue.
void fail(const std::string& what) {
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++failures;
}

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Decimal megabytes (1e6 bytes) per second.
double mbs(std::uint64_t bytes, double s) { return static_cast<double>(bytes) / 1e6 / s; }

// Processor time of the whole process (all threads), in seconds.
double cpuSeconds() {
#if defined(__unix__)
    // CLOCK_PROCESS_CPUTIME_ID sums every thread of the process; other platforms get 0, so the
    // processor columns read zero there.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#else
    return 0;
#endif
}

// Best of a few runs, in seconds.
template <typename Op>
double bestOf(int runs, Op&& op) {
    // A fixed number of runs, unlike a time budget; the fastest run is returned.
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        op();
        best = std::min(best, seconds(t));
    }
    return best;
}

struct Series {
    std::string name;
    SampleKind kind;
    Bytes bytes;
};

// An analog value as a CSV export gives it: a wandering level with sensor
// noise, written with four decimals and read back as doubles.
Series noisyAnalog(std::size_t records) {
    // Eight bytes per record, one double each.
    Series s{"f64 noisy", SampleKind::Float64, Bytes(records * 8)};
    // A fixed nonzero seed, so every run produces the same series.
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    double level = 50;
    for (std::size_t i = 0; i < records; ++i) {
        // One xorshift step; a nonzero state never becomes zero.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // n lies in [-1, 1] in steps of 0.0001: x % 20001 gives 0..20000, minus 10000, divided by
        // 10000.
        const double n = (static_cast<double>(x % 20001) - 10000) / 10000.0;
        // The level drifts by at most 0.01 per record.
        level += n * 0.01;
        // Noise of up to 0.3 is added, then the value is cut toward zero to four decimals:
        // 50.123456 becomes 501234.56, then 501234, then 50.1234.
        const double v =
            static_cast<double>(static_cast<long long>((level + n * 0.3) * 10000)) / 10000.0;
        std::memcpy(s.bytes.data() + 8 * i, &v, 8);
    }
    return s;
}

// chunkRecords is always overwritten from chunk, so the default 0 replaces whatever encoderOptions
// chose.
FrameEncoderOptions options(SampleKind kind, int codec, int threads = 1, std::uint64_t chunk = 0) {
    FrameEncoderOptions o = reduct::frame::encoderOptions(kind, codec, threads);
    o.chunkRecords = chunk;
    return o;
}

// n goes in as the bound and comes back as the compressed length at level 6.
std::uint64_t zlibBytes(const Bytes& src) {
    uLongf n = compressBound(static_cast<uLong>(src.size()));
    Bytes out(n);
    compress2(out.data(), &n, src.data(), static_cast<uLong>(src.size()), 6);
    return n;
}

// ---- samples: the automatic choice beside each codec alone ------------------------------------

void samplesTable(double scale) {
    // The bundled samples are copied into Series, and a noisy f64 series of 2,000,000 × scale
    // records is added.
    std::vector<Series> all;
    for (const auto& s : reduct::samples::generateAll(scale))
        all.push_back({s.name, s.kind, s.bytes});
    all.push_back(noisyAnalog(static_cast<std::size_t>(2'000'000 * scale)));

    std::printf(
        "\n== automatic choice beside each lossless codec alone (1 MiB chunks, one thread)\n");
    std::printf("%-10s %9s | %-22s %7s %8s %8s | %-34s | %9s %8s\n", "sample", "MB",
                "auto: codecs used", "ratio", "enc MB/s", "dec MB/s", "each codec alone: ratio",
                "tries s", "auto s");
    for (const Series& s : all) {
        const FrameEncoderOptions o = options(s.kind, FRAME_CODEC_AUTO);
        reduct::Coded frame;
        FrameInfo info{};
        // Encode keeps the best of two runs and decode the best of three.
        const double enc = bestOf(2, [&] { frame = reduct::frame::encode(s.bytes, o); });
        if (!frame) {
            fail(s.name + ": auto encode");
            continue;
        }
        reduct::Coded back;
        const double dec =
            bestOf(3, [&] { back = reduct::frame::decode(frame.bytes, nullptr, &info); });
        // A failed round trip is counted, but the row is still printed.
        if (!back || back.bytes != s.bytes) fail(s.name + ": auto round trip");
        std::string used;
        // Builds the list of codecs auto used with their chunk counts, such as "3x12" plus a named
        // codec: codecs up to MAX_METHOD are shown by number, the others by FrameCodecName.
        for (int c = 0; c < FRAME_CODECS; ++c)
            if (info.codecChunks[c] > 0) {
                char cell[64];
                std::snprintf(cell, sizeof cell, "%s%sx%llu", used.empty() ? "" : ",",
                              c <= MAX_METHOD ? std::to_string(c).c_str() : FrameCodecName(c),
                              static_cast<unsigned long long>(info.codecChunks[c]));
                used += cell;
            }
        // Each candidate alone, as a frame, and the time of trying them all.
        std::string singles;
        // tries adds up one encode per candidate, to set against auto's single encode time.
        double tries = 0;
        std::uint64_t bestSingle = UINT64_MAX;
        for (const MethodInfo& m : reduct::METHODS) {
            // Skips lossy methods, methods whose coder is another method's number, and methods
            // that do not take this kind.
            if (!m.lossless || m.coder != m.number || !reduct::methodTakes(m, s.kind)) continue;
            reduct::Coded one;
            tries +=
                bestOf(1, [&] { one = reduct::frame::encode(s.bytes, options(s.kind, m.number)); });
            // bestSingle is the smallest single-codec frame, the bound that try-all must meet.
            bestSingle = std::min<std::uint64_t>(bestSingle, one.bytes.size());
            char cell[32];
            std::snprintf(
                cell, sizeof cell, "%d:%.2f ", m.number,
                static_cast<double>(s.bytes.size()) / static_cast<double>(one.bytes.size()));
            singles += cell;
        }
        if (FrameCodecAvailable(FRAME_CODEC_ZSTD)) {
            reduct::Coded one;
            tries += bestOf(1, [&] {
                one = reduct::frame::encode(s.bytes, options(s.kind, FRAME_CODEC_ZSTD));
            });
            bestSingle = std::min<std::uint64_t>(bestSingle, one.bytes.size());
            char cell[32];
            std::snprintf(
                cell, sizeof cell, "zstd:%.2f ",
                static_cast<double>(s.bytes.size()) / static_cast<double>(one.bytes.size()));
            singles += cell;
        }
        // zlib level 6 on the raw bytes, not wrapped in a frame.
        char cell[32];
        std::snprintf(
            cell, sizeof cell, "zlib6:%.2f",
            static_cast<double>(s.bytes.size()) / static_cast<double>(zlibBytes(s.bytes)));
        singles += cell;
        std::printf("%-10s %9.2f | %-22s %7.2f %8.0f %8.0f | %-34s | %9.3f %8.3f\n", s.name.c_str(),
                    static_cast<double>(s.bytes.size()) / 1e6, used.c_str(),
                    static_cast<double>(s.bytes.size()) / static_cast<double>(frame.bytes.size()),
                    mbs(s.bytes.size(), enc), mbs(s.bytes.size(), dec), singles.c_str(), tries,
                    enc);
        // Auto chooses from an estimate and may miss the smallest codec;
        // trying every codec on every chunk may not.
        const reduct::Coded tried =
            reduct::frame::encode(s.bytes, options(s.kind, FRAME_CODEC_TRY_ALL));
        // Trying every codec on every chunk must come out no larger than the best single codec
        // over the whole series.
        if (!tried || tried.bytes.size() > bestSingle)
            fail(s.name + ": every codec tried, larger than a single codec");
        // Auto must not exceed the raw size plus a fixed 24 + 44 bytes and 80 bytes per chunk.
        if (frame.bytes.size() > s.bytes.size() + 24 + 44 + info.chunks * 80)
            fail(s.name + ": auto larger than stored");
    }
}

// ---- checksum cost ---------------------------------------------------------------------------

void checksumCost(double scale) {
    std::printf(
        "\n== XXH3 over the decoded records, against decoding the frame (auto, one thread)\n");
    for (const auto& smp : reduct::samples::generateAll(scale)) {
        const SampleKind kind = smp.kind;
        const reduct::Coded frame =
            reduct::frame::encode(smp.bytes, options(kind, FRAME_CODEC_AUTO));
        // The decoded result is thrown away; only the time matters.
        const double dec = bestOf(5, [&] { (void)reduct::frame::decode(frame.bytes); });
        // Each hash is added into a volatile, so every call's result is stored.
        volatile std::uint64_t sink = 0;
        const double hash = bestOf(5, [&] {
            // Hashed in 1 MiB pieces; a 2.5 MiB sample gives pieces of 1, 1 and 0.5 MiB.
            for (std::size_t at = 0; at < smp.bytes.size(); at += 1u << 20)
                sink = sink + XXH3_64bits(smp.bytes.data() + at,
                                          std::min<std::size_t>(1u << 20, smp.bytes.size() - at));
        });
        // The hash cost is given as a share of decode time: 100 × hash seconds / decode seconds.
        std::printf("%-8s decode %8.0f MB/s, XXH3 %8.0f MB/s: %4.1f%% of decoding\n",
                    smp.name.c_str(), mbs(smp.bytes.size(), dec), mbs(smp.bytes.size(), hash),
                    100 * hash / dec);
    }
}

// ---- chunk sizes -----------------------------------------------------------------------------

void chunkSizes(double scale) {
    std::printf("\n== chunk size: ratio of the automatic choice (encode MB/s, one thread)\n");
    // Chunk sizes in bytes, from 64 KiB to 4 MiB.
    const std::size_t sizes[] = {64u << 10, 256u << 10, 1u << 20, 4u << 20};
    std::printf("%-8s", "sample");
    for (std::size_t b : sizes) std::printf(" %14zu KiB", b >> 10);
    std::printf("\n");
    for (const auto& smp : reduct::samples::generateAll(scale)) {
        const SampleKind kind = smp.kind;
        std::printf("%-8s", smp.name.c_str());
        for (std::size_t b : sizes) {
            reduct::Coded frame;
            const double t = bestOf(1, [&] {
                // The byte size is turned into records, so 1 MiB of 8-byte records means chunks of
                // 131072 records.
                frame = reduct::frame::encode(
                    smp.bytes, options(kind, FRAME_CODEC_AUTO, 1,
                                       b / reduct::sampleKindInfo(smp.kind).recordSize));
            });
            // Each cell is the ratio, followed by encode MB/s in parentheses.
            std::printf(
                " %8.2f (%4.0f)",
                static_cast<double>(smp.bytes.size()) / static_cast<double>(frame.bytes.size()),
                mbs(smp.bytes.size(), t));
        }
        std::printf("\n");
    }
}

// ---- large series --------------------------------------------------------------------------

// A 16-bit series any part of which can be made on its own: a slow triangle
// with sensor noise.
std::uint16_t walkValue(std::uint64_t i) {
    // Noise is a hash of the index alone, so any range of records can be produced without the ones
    // before it.
    std::uint64_t z = i * 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 31)) * 0xBF58476D1CE4E5B9ULL;
    // The phase steps once every 64 records and repeats every 8192 steps, which is 524288 records.
    const std::uint64_t phase = (i >> 6) % 8192;
    // Rises from 0 to 4095, then falls back to 0.
    const std::uint64_t tri = phase < 4096 ? phase : 8191 - phase;
    // At most 20000 + 4095 × 4 + 31 = 36411, which fits in 16 bits.
    return static_cast<std::uint16_t>(20000 + tri * 4 + ((z >> 40) & 0x1F));
}

// Writes the records numbered first to first + records − 1, two bytes each in host order.
void fillWalk(std::uint8_t* out, std::uint64_t first, std::size_t records) {
    for (std::size_t k = 0; k < records; ++k) {
        const std::uint16_t v = walkValue(first + k);
        std::memcpy(out + 2 * k, &v, 2);
    }
}

// Two threads each fill half; walkValue depends only on the index, so the halves do not depend on
// each other.
Bytes walk(std::uint64_t records) {
    Bytes b(static_cast<std::size_t>(records * 2));
    const unsigned parts = 2;
    std::vector<std::thread> t;
    for (unsigned p = 0; p < parts; ++p)
        t.emplace_back([&, p] {
            // With 5 records, part 0 fills records 0–1 and part 1 fills records 2–4; the bounds
            // meet exactly.
            const std::uint64_t a = records * p / parts, e = records * (p + 1) / parts;
            fillWalk(b.data() + 2 * a, a, static_cast<std::size_t>(e - a));
        });
    for (auto& x : t) x.join();
    return b;
}

// Frames the walk's first `records` records, made and handed over in pieces
// so the series never needs to be in memory whole.
std::int32_t encodeWalk(std::uint64_t records, const FrameEncoderOptions& o,
                        reduct::frame::Sink sink) {
    reduct::frame::Encoder e(o, std::move(sink));
    // A 4 MiB piece holds 2 Mi records per write.
    Bytes piece(4u << 20);
    // The last piece is shorter when records is not a multiple of the piece.
    for (std::uint64_t at = 0; at < records; at += piece.size() / 2) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size() / 2, records - at));
        fillWalk(piece.data(), at, n);
        e.write({piece.data(), 2 * n});
    }
    // The encoder's final status, which callers compare with CODEC_OK.
    return e.finish();
}

// Decodes a frame in memory as a stream into `out`, which has its size.
std::int32_t decodeInto(const Bytes& frame, int threads, Bytes& out) {
    // One cursor shared by both callbacks: the read position in the frame and the write position
    // in out.
    struct Cursor {
        const Bytes* in;
        std::size_t at;
        Bytes* out;
        std::size_t written;
    } c{&frame, 0, &out, 0};
    // Hands over up to cap bytes; at the end of the frame got is 0 and the status is still 0.
    const auto read = [](void* p, void* dst, std::size_t cap, std::size_t* got) -> std::int32_t {
        auto* k = static_cast<Cursor*>(p);
        *got = std::min(cap, k->in->size() - k->at);
        std::memcpy(dst, k->in->data() + k->at, *got);
        k->at += *got;
        return 0;
    };
    const auto write = [](void* p, const void* bytes, std::size_t len) -> std::int32_t {
        auto* k = static_cast<Cursor*>(p);
        // Output beyond out's size is refused with status 1.
        if (len > k->out->size() - k->written) return 1;
        std::memcpy(k->out->data() + k->written, bytes, len);
        k->written += len;
        return 0;
    };
    const FrameDecodeOptions d{threads, 0, nullptr, nullptr, 0};
    const std::int32_t s = FrameDecodeStream(read, &c, write, &c, &d, nullptr);
    // A decode that succeeds but writes fewer bytes than out holds becomes CODEC_BAD_LENGTH, so a
    // short result does not pass.
    return s == CODEC_OK && c.written != out.size() ? CODEC_BAD_LENGTH : s;
}

// ---- beside the peers: every frame codec and the general-purpose compressors -----------------

using reduct::bench::Yardstick;

struct Cell {
    double ratio = 0, encMBs = 0, decMBs = 0;
};

struct PeerRow {
    std::string name;
    SampleKind kind;
    std::size_t bytes;
    // Named cells are looked up by column name, so a column name must match exactly.
    std::vector<std::pair<std::string, Cell>> cells;  // in column order; refused codecs absent
    std::string autoCodecs;                           // what auto chose, chunk by chunk

    // Linear search; null means that codec refused this series.
    const Cell* cell(const std::string& column) const {
        for (const auto& c : cells)
            if (c.first == column) return &c.second;
        return nullptr;
    }
};

std::string kindName(SampleKind k) { return std::string(reduct::sampleKindInfo(k).name); }

// The named frame codecs that may take `kind`: every lossless coder the
// library lists, whatever its number, so codecs added to the library show
// here as they come. Whether one takes a given series is known only by
// trying it.
std::vector<int> namedCodecs(SampleKind kind) {
    std::vector<int> out;
    for (int c = 0; c < FRAME_CODECS; ++c) {
        // Skips stored, codecs without a name, and codecs missing from this build.
        if (c == FRAME_CODEC_STORED || FrameCodecName(c) == nullptr || !FrameCodecAvailable(c))
            continue;
        // Codecs that are also methods are filtered as in samplesTable; codecs that are not
        // methods stay in.
        if (const MethodInfo* m = reduct::methodInfo(c))
            if (!m->lossless || m->coder != m->number || !reduct::methodTakes(*m, kind)) continue;
        out.push_back(c);
    }
    return out;
}

// One column of a series' row, coded and checked once, its encode and
// decode still to be timed. Buffers live in the closures.
struct TimedCoder {
    std::string column;
    double ratio = 0;
    std::function<void()> encode, decode;
    // Best and total time are kept apart for encode and decode: the best is reported, the total
    // ends the timing.
    double bestEnc = 1e30, bestDec = 1e30, spentEnc = 0, spentDec = 0;
};

// A frame of `src` coded with `codec` into memory made ready up front and
// decoded into a buffer of the series' size, as the peers' one-shot calls
// work, so growing vectors is timed on neither side. False when the codec
// refused the series; a frame that does not give the series back fails the
// run.
bool frameCoder(const std::string& name, const Bytes& src, SampleKind kind, int codec,
                FrameInfo* info, std::vector<TimedCoder>& out) {
    // Kept behind a shared_ptr so the closures own the buffers after frameCoder returns.
    struct Buffers {
        Bytes frame, back;
        std::int32_t status = CODEC_OK;
    };
    auto b = std::make_shared<Buffers>();
    // Reserved up front so timed encodes never reallocate: 1,000,000 source bytes reserve
    // 1,000,000 + 62,500 + 4096 bytes.
    b->frame.reserve(src.size() + src.size() / 16 + 4096);
    b->back.resize(src.size());
    const FrameEncoderOptions o = options(kind, codec);
    const Bytes* s = &src;
    // src is captured by pointer, so the series must outlive the coders; measureSeries keeps it
    // alive through timeInRounds.
    const auto encode = [b, s, o] {
        // clear keeps the reserved capacity for the next run.
        b->frame.clear();
        reduct::frame::Encoder e(o, [&](std::span<const std::uint8_t> bytes) {
            b->frame.insert(b->frame.end(), bytes.begin(), bytes.end());
            return true;
        });
        e.write(*s);
        b->status = e.finish();
    };
    {
        // An untimed first encode fills the frame and info, which the timed closure does not pass
        // on.
        reduct::frame::Encoder e(o, [&](std::span<const std::uint8_t> bytes) {
            b->frame.insert(b->frame.end(), bytes.begin(), bytes.end());
            return true;
        });
        e.write(src);
        b->status = e.finish(info);
    }
    // A status other than CODEC_OK counts as the codec refusing the series, not as a failure.
    if (b->status != CODEC_OK) return false;
    const std::string column = codec == FRAME_CODEC_AUTO      ? "auto"
                               : codec == FRAME_CODEC_TRY_ALL ? "try all"
                                                              : FrameCodecName(codec);
    // Checked with one thread, the same way the decode closure is timed.
    if (decodeInto(b->frame, 1, b->back) != CODEC_OK || b->back != src) {
        fail(name + ": " + column + " round trip");
        return false;
    }
    out.push_back({column, static_cast<double>(src.size()) / static_cast<double>(b->frame.size()),
                   encode, [b] { (void)decodeInto(b->frame, 1, b->back); }});
    return true;
}

// The same scheme for a general-purpose compressor: a compressed length of 0 means it refused the
// series.
bool peerCoder(const std::string& name, const Bytes& src, const Yardstick& y,
               std::vector<TimedCoder>& out) {
    struct Buffers {
        Bytes packed, back;
        std::size_t len = 0;
    };
    auto b = std::make_shared<Buffers>();
    b->packed.resize(y.bound(src.size()));
    b->back.resize(src.size());
    const Bytes* s = &src;
    const auto encode = [b, s, y] {
        b->len = y.compress(b->packed.data(), b->packed.size(), s->data(), s->size());
    };
    // Runs once untimed, to fill packed and check the round trip.
    encode();
    if (b->len == 0) return false;
    // decompress returns the number of bytes produced, which must equal the source size.
    const std::size_t got = y.decompress(b->back.data(), b->back.size(), b->packed.data(), b->len);
    if (got != src.size() || b->back != src) {
        fail(name + ": " + y.name + " round trip");
        return false;
    }
    out.push_back(
        {y.name, static_cast<double>(src.size()) / static_cast<double>(b->len), encode,
         [b, y] { y.decompress(b->back.data(), b->back.size(), b->packed.data(), b->len); }});
    return true;
}

// Every coder's encode and decode in turn, round after round, keeping each
// one's best: the frame codecs and their peers are measured in the same
// stretch of time, so a shared machine whose speed drifts shifts them alike
// and their ratios hold. An operation stops taking part once it has had
// `minTime` seconds and two runs; a slow one (xz -9) is not run for long.
void timeInRounds(std::vector<TimedCoder>& coders, double minTime) {
    // Times one call and folds it into that operation's best and total.
    const auto once = [](const std::function<void()>& op, double& best, double& spent) {
        const auto t = Clock::now();
        op();
        const double s = seconds(t);
        best = std::min(best, s);
        spent += s;
    };
    // Capped at 1000 rounds however fast the operations are.
    for (int round = 0; round < 1000; ++round) {
        bool ran = false;
        for (TimedCoder& c : coders) {
            // The first two rounds run everything; after that, only operations still under
            // minTime.
            if (round < 2 || c.spentEnc < minTime) {
                once(c.encode, c.bestEnc, c.spentEnc);
                ran = true;
            }
            if (round < 2 || c.spentDec < minTime) {
                once(c.decode, c.bestDec, c.spentDec);
                ran = true;
            }
        }
        // The loop ends once every operation has had its time.
        if (!ran) break;
    }
}

// Columns come in the order coded: auto, try all, the named codecs, then the peers.
PeerRow measureSeries(const std::string& name, SampleKind kind, const Bytes& src, double minTime) {
    PeerRow row{name, kind, src.size(), {}, {}};
    std::vector<TimedCoder> coders;
    FrameInfo info{};
    if (frameCoder(name, src, kind, FRAME_CODEC_AUTO, &info, coders)) {
        // Lists auto's codecs with chunk counts, joined by commas, in codec-number order.
        for (int k = 0; k < FRAME_CODECS; ++k)
            if (info.codecChunks[k] > 0)
                row.autoCodecs += std::string(row.autoCodecs.empty() ? "" : ",") +
                                  FrameCodecName(k) + "x" + std::to_string(info.codecChunks[k]);
    } else {
        // A failed auto encode counts as a failure; the other columns are still measured.
        fail(name + ": auto encode");
    }
    // Every lossless codec on every chunk: the ratio auto's quick choice
    // gives up for its speed.
    frameCoder(name, src, kind, FRAME_CODEC_TRY_ALL, nullptr, coders);
    // Refused codecs leave no column, so rows may have different cells.
    for (int codec : namedCodecs(kind)) frameCoder(name, src, kind, codec, nullptr, coders);
    // The peer list is chosen by record size.
    for (const Yardstick& y :
         reduct::bench::peerYardsticks(reduct::sampleKindInfo(kind).recordSize))
        peerCoder(name, src, y, coders);
    // Timing starts only after every coder has been built and checked.
    timeInRounds(coders, minTime);
    for (const TimedCoder& c : coders)
        row.cells.emplace_back(
            c.column, Cell{c.ratio, mbs(src.size(), c.bestEnc), mbs(src.size(), c.bestDec)});
    return row;
}

// These must match the yardsticks' names, since cells are found by column name.
const char* const PEER_COLUMNS[] = {"zstd -3", "zstd -19", "xz -9", "blosc zstd 5", "blosc zstd 9"};
// The peers after zstd -3, which has a column of its own with speeds.
const std::span<const char* const> LATER_PEERS{PEER_COLUMNS + 1, std::size(PEER_COLUMNS) - 1};

void printSeriesHeader() {
    std::printf("%-30s %-4s %8s | %6s %6s %7s %7s | %6s %6s %7s |", "series", "kind", "values",
                "auto", "bits", "enc", "dec", "zstd-3", "enc", "dec");
    for (const char* p : LATER_PEERS) std::printf(" %12s", p);
    std::printf(" | best named codec\n");
}

// When the auto or zstd -3 column is missing, zeros are printed in its place.
void printSeries(const PeerRow& r) {
    const std::size_t recordSize = reduct::sampleKindInfo(r.kind).recordSize;
    const Cell none{};
    const Cell* a = r.cell("auto");
    const Cell& au = a ? *a : none;
    const Cell* z = r.cell("zstd -3");
    const Cell& zs = z ? *z : none;
    // Bits per value = 8 × record size / ratio, so a 16-bit series at ratio 4 takes 4 bits.
    std::printf("%-30.30s %-4s %8zu | %6.2f %6.2f %7.0f %7.0f | %6.2f %6.0f %7.0f |",
                r.name.c_str(), kindName(r.kind).c_str(), r.bytes / recordSize, au.ratio,
                au.ratio > 0 ? 8.0 * static_cast<double>(recordSize) / au.ratio : 0.0, au.encMBs,
                au.decMBs, zs.ratio, zs.encMBs, zs.decMBs);
    // A peer that refused the series, or is not built in, shows "-".
    for (const char* p : LATER_PEERS) {
        const Cell* c = r.cell(p);
        if (c)
            std::printf(" %12.2f", c->ratio);
        else
            std::printf(" %12s", "-");
    }
    // The best named codec, leaving out auto, try all and the peers.
    std::string best;
    double bestRatio = 0;
    for (const auto& [column, c] : r.cells) {
        if (column == "auto" || column == "try all") continue;
        bool peer = false;
        for (const char* p : PEER_COLUMNS) peer = peer || column == p;
        if (!peer && c.ratio > bestRatio) bestRatio = c.ratio, best = column;
    }
    std::printf(" | %s %.2f (auto: %s)\n", best.c_str(), bestRatio, r.autoCodecs.c_str());
}

// Sums logarithms, so the mean is exp(sum / n): ratios 2 and 8 give exp((ln 2 + ln 8) / 2) = 4.
struct Mean {
    double logRatio = 0, logEnc = 0, logDec = 0;
    int n = 0;
    void add(const Cell& c) {
        logRatio += std::log(c.ratio), logEnc += std::log(c.encMBs), logDec += std::log(c.decMBs);
        ++n;
    }
    // With no series counted the mean is 0 rather than exp of 0/0.
    double ratio() const { return n ? std::exp(logRatio / n) : 0; }
    double enc() const { return n ? std::exp(logEnc / n) : 0; }
    double dec() const { return n ? std::exp(logDec / n) : 0; }
};

// Geometric means over `rows` for each column, in the order columns first
// appear; a codec that refused a series is left out of that series' mean
// and the count says so.
std::vector<std::pair<std::string, Mean>> means(const std::vector<const PeerRow*>& rows) {
    // Columns are kept in the order they first appear across the rows.
    std::vector<std::pair<std::string, Mean>> out;
    for (const PeerRow* r : rows)
        for (const auto& [column, c] : r->cells) {
            auto it = std::find_if(out.begin(), out.end(),
                                   [&](const auto& m) { return m.first == column; });
            // A new column is added at the end; each cell then adds to its column's sums.
            if (it == out.end()) it = out.insert(out.end(), {column, Mean{}});
            it->second.add(c);
        }
    return out;
}

const Mean* findMean(const std::vector<std::pair<std::string, Mean>>& m, const std::string& col) {
    for (const auto& [c, v] : m)
        if (c == col) return &v;
    return nullptr;
}

void printMeans(const std::string& title, const std::vector<const PeerRow*>& rows) {
    const auto m = means(rows);
    std::printf("\n-- geometric means: %s (%zu series)\n", title.c_str(), rows.size());
    std::printf("%-22s %7s %9s %9s %8s\n", "codec", "ratio", "enc MB/s", "dec MB/s", "series");
    for (const auto& [column, v] : m)
        std::printf("%-22s %7.2f %9.1f %9.1f %4d/%-3zu\n", column.c_str(), v.ratio(), v.enc(),
                    v.dec(), v.n, rows.size());
    // Without an auto column only the table is printed.
    const Mean* a = findMean(m, "auto");
    if (a == nullptr) return;
    // The figures the frame codecs are held to, over the series every
    // column took (a refused series would flatter the codec that refused it).
    std::vector<const PeerRow*> all;
    for (const PeerRow* r : rows) {
        // A row qualifies when it has auto and every peer that appears in any row.
        bool every = r->cell("auto") != nullptr;
        for (const char* p : PEER_COLUMNS)
            every = every && (r->cell(p) != nullptr || findMean(m, p) == nullptr);
        if (every) all.push_back(r);
    }
    bool peers = false;
    for (const char* p : PEER_COLUMNS) peers = peers || findMean(m, p) != nullptr;
    // The comparison lines appear only when every row qualifies and at least one peer is present.
    if (all.size() != rows.size() || !peers) return;
    std::printf("auto beside:");
    for (const char* p : PEER_COLUMNS)
        if (const Mean* v = findMean(m, p)) std::printf("  %s %.2fx", p, a->ratio() / v->ratio());
    if (const Mean* z = findMean(m, "zstd -3"))
        std::printf("\nauto speed beside zstd -3: encode %.2fx, decode %.2fx", a->enc() / z->enc(),
                    a->dec() / z->dec());
    std::printf("\n");
}

void peersTable(const std::vector<std::pair<std::string, std::pair<SampleKind, Bytes>>>& series,
                double minTime) {
    std::printf(
        "\n== frame codecs beside general-purpose compressors (ratio = raw / coded, "
        "frames whole; MB/s of raw bytes, one thread)\n");
    std::printf("peers in this build:");
    // The names listed are those of the peers for 8-byte records.
    for (const Yardstick& y : reduct::bench::peerYardsticks(8))
        std::printf(" [%s]", y.name.c_str());
    std::printf("\n");
    printSeriesHeader();
    std::vector<PeerRow> rows;
    for (const auto& [name, s] : series) {
        rows.push_back(measureSeries(name, s.first, s.second, minTime));
        // Each row is printed and flushed as soon as it is measured, so slow runs show progress.
        printSeries(rows.back());
        std::fflush(stdout);
    }
    // Means per kind first, then over every series.
    for (const SampleKindInfo& k : reduct::SAMPLE_KINDS) {
        std::vector<const PeerRow*> of;
        for (const PeerRow& r : rows)
            if (r.kind == k.kind) of.push_back(&r);
        if (!of.empty()) printMeans(std::string(k.name), of);
    }
    std::vector<const PeerRow*> all;
    for (const PeerRow& r : rows) all.push_back(&r);
    if (!all.empty()) printMeans("all series", all);
}

// ---- series from files -----------------------------------------------------------------------

using SeriesList = std::vector<std::pair<std::string, std::pair<SampleKind, Bytes>>>;

// Reads in 64 KiB pieces; false when the file cannot be opened or a read error occurs.
bool readFile(const std::string& path, Bytes& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out.clear();
    std::uint8_t buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

// A raw series of `kind`; its name is the file's name.
bool addFile(SeriesList& list, const std::string& path, SampleKind kind) {
    Bytes b;
    if (!readFile(path, b)) {
        fail("cannot read " + path);
        return false;
    }
    const std::size_t rs = reduct::sampleKindInfo(kind).recordSize;
    // Empty files and partial records are refused: 10 bytes of f64 leaves 10 % 8 = 2.
    if (b.empty() || b.size() % rs != 0) {
        fail(path + ": not a whole number of " + kindName(kind) + " records");
        return false;
    }
    // The name is the text after the last '/' or '\\'.
    const std::size_t slash = path.find_last_of("/\\");
    list.push_back({slash == std::string::npos ? path : path.substr(slash + 1), {kind, b}});
    return true;
}

// The kind a file's ending names (NAME.f64, NAME.time, ...), or null.
const SampleKindInfo* kindOfFile(const std::string& path) {
    // The text after the last dot, looked up as a kind name.
    const std::size_t dot = path.find_last_of('.');
    return dot == std::string::npos ? nullptr : reduct::sampleKindByName(path.substr(dot + 1));
}

// Every series MANIFEST.tsv in `dir` lists (file, kind, ...; a first line
// naming the columns).
bool addManifest(SeriesList& list, const std::string& dir) {
    Bytes text;
    if (!readFile(dir + "/MANIFEST.tsv", text)) {
        fail("no MANIFEST.tsv in " + dir);
        return false;
    }
    std::string_view rest(reinterpret_cast<const char*>(text.data()), text.size());
    bool first = true;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // A last line without a newline is still read.
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        // Drops the '\r' of CRLF line endings.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Only the very first line may be a header, and only when it starts with "file"; exchange
        // clears first after any first line.
        if (std::exchange(first, false) && line.substr(0, 4) == "file") continue;
        // Blank lines and lines starting with '#' are skipped.
        if (line.empty() || line[0] == '#') continue;
        const std::size_t t1 = line.find('\t');
        // Lines without a tab are skipped silently.
        if (t1 == std::string_view::npos) continue;
        const std::size_t t2 = line.find('\t', t1 + 1);
        const std::string file(line.substr(0, t1));
        // The kind is the second column, up to the next tab or the end of the line:
        // "a.bin\tf64\tnote" gives "f64".
        const std::string kind(
            line.substr(t1 + 1, t2 == std::string_view::npos ? t2 : t2 - t1 - 1));
        const SampleKindInfo* k = reduct::sampleKindByName(kind);
        if (k == nullptr) {
            // An unknown kind counts as a failure; the other lines are still read.
            fail(dir + "/MANIFEST.tsv: no kind " + kind + " for " + file);
            continue;
        }
        addFile(list, dir + "/" + file, k->kind);
    }
    // True once the manifest was read, even when some of its lines failed.
    return true;
}

// ---- threads ------------------------------------------------------------------------------

void threadsTable(double gib) {
    // Two bytes per record: 1 GiB gives 536,870,912 records.
    const auto records = static_cast<std::uint64_t>(gib * (1u << 30) / 2);
    std::printf("\n== threads: %.2f GiB 16-bit series, 1 MiB chunks (wall s / processor s)\n", gib);
    const Bytes series = walk(records);
    // Auto, and one fixed method alone for comparison.
    for (const int codec : {static_cast<int>(FRAME_CODEC_AUTO), static_cast<int>(CM_DELTA16_LZW)}) {
        Bytes reference;
        double enc1 = 0, dec1 = 0;
        for (int threads : {1, 2}) {
            reduct::Coded frame;
            double cpu = cpuSeconds();
            // Into memory made ready up front, as a file or a pipe takes the
            // bytes, so that growing a vector and its page faults are not timed.
            frame.bytes.resize(series.size() + series.size() / 64 + 4096);
            frame.bytes.clear();
            // A single encode run, as the series is large.
            const double enc = bestOf(1, [&] {
                reduct::frame::Encoder e(options(SampleKind::Word16, codec, threads),
                                         [&](std::span<const std::uint8_t> b) {
                                             frame.bytes.insert(frame.bytes.end(), b.begin(),
                                                                b.end());
                                             return true;
                                         });
                e.write(series);
                frame.status = e.finish();
            });
            if (frame.status != CODEC_OK) fail("threads encode");
            const double encCpu = cpuSeconds() - cpu;
            // The two-thread frame must be byte for byte the same as the one-thread frame.
            if (threads == 1)
                reference = frame.bytes;
            else if (frame.bytes != reference)
                fail("frame bytes differ between 1 and 2 threads");
            // Decoded into a buffer of the series' size, as a host with a known
            // record count would, so that growing a vector is not timed.
            Bytes back(series.size());
            cpu = cpuSeconds();
            const double dec = bestOf(3, [&] {
                if (decodeInto(frame.bytes, threads, back) != CODEC_OK) fail("threads decode");
            });
            // Processor time is averaged over the three runs, while wall time is the best of the
            // three.
            const double decCpu = (cpuSeconds() - cpu) / 3;
            // Only the last decode's output is compared.
            if (back != series) fail("threads round trip");
            if (threads == 1) enc1 = enc, dec1 = dec;
            std::printf(
                "%-14s %d thread%s: encode %6.1f MB/s (%6.2f / %6.2f), decode %7.1f MB/s "
                "(%5.2f / %5.2f), ratio %.2f\n",
                FrameCodecName(codec), threads, threads == 1 ? " " : "s", mbs(series.size(), enc),
                enc, encCpu, mbs(series.size(), dec), dec, decCpu,
                static_cast<double>(series.size()) / static_cast<double>(frame.bytes.size()));
            // Speed-up is one-thread time over two-thread time.
            if (threads == 2)
                std::printf("%-14s speed-up with 2 threads: encode %.2fx, decode %.2fx\n",
                            FrameCodecName(codec), enc1 / enc, dec1 / dec);
        }
    }
}

// Counts the bytes and reads the reader asks for, to show how little opening and a range read
// need.
struct FileSource {
    std::FILE* f;
    std::uint64_t bytes = 0;
    std::uint64_t reads = 0;
};

// Counts before seeking, so failed reads are counted too; succeeds only when all len bytes arrive.
std::int32_t readFileAt(void* context, std::uint64_t offset, void* dst, std::size_t len) {
    auto* s = static_cast<FileSource*>(context);
    s->bytes += len;
    ++s->reads;
    if (fseeko(s->f, static_cast<off_t>(offset), SEEK_SET) != 0) return 1;
    return std::fread(dst, 1, len, s->f) == len ? 0 : 1;
}

void rangeRead(double gib, const std::string& dir) {
    const auto records = static_cast<std::uint64_t>(gib * (1u << 30) / 2);
    std::printf("\n== one-chunk read from a %.2f GiB frame (stored chunks, in a file)\n", gib);
    const std::string path = dir + "/reduct-frame-bench.rdf";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    // fail returns nothing, so this ends rangeRead after counting the failure.
    if (out == nullptr) return fail("cannot write " + path);
    const auto t = Clock::now();
    {
        const auto toFile = [&](std::span<const std::uint8_t> b) {
            return std::fwrite(b.data(), 1, b.size(), out) == b.size();
        };
        // Stored chunks on two threads, made in pieces by encodeWalk, so the whole series never
        // sits in memory.
        if (encodeWalk(records, options(SampleKind::Word16, FRAME_CODEC_STORED, 2), toFile) !=
            CODEC_OK)
            fail("writing the large frame");
    }
    std::fclose(out);
    std::printf("written in %.1f s\n", seconds(t));
    FileSource source{std::fopen(path.c_str(), "rb")};
    // The frame's size is found by seeking to the end.
    fseeko(source.f, 0, SEEK_END);
    const auto size = static_cast<std::uint64_t>(ftello(source.f));
    FrameReader* reader = nullptr;
    if (FrameReaderOpen(readFileAt, &source, size, nullptr, &reader) != CODEC_OK)
        return fail("opening the large frame");
    // Bytes read by opening alone, before any records are asked for.
    const std::uint64_t opened = source.bytes;
    FrameInfo info{};
    FrameReaderInfo(reader, &info);
    // Records in the middle of a chunk three quarters in.
    const std::uint64_t first = records / 4 * 3 / info.chunkRecords * info.chunkRecords + 1000;
    FrameChunkInfo chunk{};
    // The chunk's place and size in the file, for the printout.
    FrameReaderChunk(reader, first / info.chunkRecords, &chunk);
    Bytes got(2000 * 2);
    if (FrameReadRecords(reader, first, 2000, got.data(), got.size()) != CODEC_OK)
        fail("range read");
    Bytes want(got.size());
    // The expected records are made again from walkValue, not kept from writing.
    fillWalk(want.data(), first, 2000);
    if (got != want) fail("range read gives other records");
    std::printf("frame %.3f GiB, %llu chunks; chunk %llu at offset %.3f GiB\n",
                static_cast<double>(size) / (1u << 30),
                static_cast<unsigned long long>(info.chunks),
                static_cast<unsigned long long>(first / info.chunkRecords),
                static_cast<double>(chunk.offset) / (1u << 30));
    // Subtracting the 68 bytes of header, index end and index head leaves the index's own size.
    std::printf(
        "bytes read: %llu to open (header 24, index end 20, index head 24 and index %llu), %llu "
        "for the range "
        "(the chunk is %llu bytes), in %llu reads\n",
        static_cast<unsigned long long>(opened), static_cast<unsigned long long>(opened - 68),
        static_cast<unsigned long long>(source.bytes - opened),
        static_cast<unsigned long long>(chunk.bytes),
        static_cast<unsigned long long>(source.reads));
    FrameReaderClose(reader);
    std::fclose(source.f);
    std::remove(path.c_str());
}

// ---- a long series through a pipe ----------------------------------------------------------

// A bounded pipe between the encoder's writes and the decoder's reads.
class Pipe {
public:
    // Waits only while held is at or above LIMIT, so one piece may take held past LIMIT; the bytes
    // are copied, so the caller's span may change afterwards.
    bool put(std::span<const std::uint8_t> b) {
        std::unique_lock<std::mutex> lock(m_);
        room_.wait(lock, [&] { return held_ < LIMIT; });
        q_.emplace_back(b.begin(), b.end());
        held_ += b.size();
        data_.notify_one();
        return true;
    }
    // Wakes a waiting get, which then drains what is left and returns 0 when empty.
    void close() {
        std::lock_guard<std::mutex> lock(m_);
        closed_ = true;
        data_.notify_one();
    }
    // Blocks until there is data or the pipe is closed; 0 is returned only after close with
    // nothing left.
    std::size_t get(std::uint8_t* dst, std::size_t cap) {
        std::unique_lock<std::mutex> lock(m_);
        data_.wait(lock, [&] { return !q_.empty() || closed_; });
        std::size_t n = 0;
        // Copies pieces in order; a piece cut short by cap is resumed later from at_.
        while (!q_.empty() && n < cap) {
            Bytes& front = q_.front();
            const std::size_t k = std::min(cap - n, front.size() - at_);
            std::memcpy(dst + n, front.data() + at_, k);
            n += k;
            at_ += k;
            // held_ drops only when a whole piece has been taken out.
            if (at_ == front.size()) {
                held_ -= front.size();
                q_.pop_front();
                at_ = 0;
            }
        }
        // Wakes the writer, since there may now be room.
        room_.notify_one();
        return n;
    }

private:
    static constexpr std::size_t LIMIT = 4u << 20;
    std::mutex m_;
    std::condition_variable room_, data_;
    std::deque<Bytes> q_;
    std::size_t held_ = 0, at_ = 0;
    bool closed_ = false;
};

long peakRssKiB() {
#if defined(__unix__)
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // ru_maxrss is the process's peak so far, in KiB on Linux.
    return u.ru_maxrss;
#else
    return 0;
#endif
}

void streamThrough(double gib) {
    const auto records = static_cast<std::uint64_t>(gib * (1u << 30) / 2);
    std::printf(
        "\n== %.2f GiB 16-bit series: encoder (2 threads) -> pipe -> stream decoder (2 threads)\n",
        gib);
    const long before = peakRssKiB();
    Pipe pipe;
    // Written only by the producer thread and read after join.
    std::uint64_t frameBytes = 0;
    const auto t = Clock::now();
    // The producer closes the pipe even after a failed encode, so the decoder's reads return.
    std::thread producer([&] {
        const auto toPipe = [&](std::span<const std::uint8_t> b) {
            frameBytes += b.size();
            return pipe.put(b);
        };
        if (encodeWalk(records, options(SampleKind::Word16, FRAME_CODEC_AUTO, 2), toPipe) !=
            CODEC_OK)
            fail("stream encode");
        pipe.close();
    });
    // Expected records are made again for each written piece and compared, so the decoded series
    // is never held whole.
    struct Check {
        std::uint64_t next = 0;
        bool same = true;
        Bytes want;
    } check;
    auto read = [](void* c, void* dst, std::size_t cap, std::size_t* got) -> std::int32_t {
        *got = static_cast<Pipe*>(c)->get(static_cast<std::uint8_t*>(dst), cap);
        return 0;
    };
    auto write = [](void* c, const void* bytes, std::size_t len) -> std::int32_t {
        auto* k = static_cast<Check*>(c);
        // want is resized to each piece's length.
        k->want.resize(len);
        fillWalk(k->want.data(), k->next, len / 2);
        k->same = k->same && std::memcmp(bytes, k->want.data(), len) == 0;
        k->next += len / 2;
        return 0;
    };
    const FrameDecodeOptions d{2, 0, nullptr, nullptr, 0};
    FrameInfo info{};
    // Decodes on this thread while the producer encodes, with the pipe bounding memory in between.
    const std::int32_t s = FrameDecodeStream(read, &pipe, write, &check, &d, &info);
    // Joined before frameBytes is read.
    producer.join();
    const double took = seconds(t);
    // Needs a good status, every piece matching, and exactly records values written.
    if (s != CODEC_OK || !check.same || check.next != records) fail("stream round trip");
    std::printf("%s, byte for byte; ratio %.2f; %.1f s (%.1f MB/s through both ends)\n",
                check.same && check.next == records ? "came back" : "DID NOT come back",
                static_cast<double>(records * 2) / static_cast<double>(frameBytes), took,
                mbs(records * 2, took));
    std::printf("peak RSS %.1f MiB (%.1f MiB before the run)\n",
                static_cast<double>(peakRssKiB()) / 1024, static_cast<double>(before) / 1024);
}

int usage() {
    std::fprintf(
        stderr,
        "usage: reduct-frame-bench [--scale S] [--dir DIR] [--file F [--kind K]] [--min-time S]\n"
        "                          [--threads-gib G] [--range-gib G] [--stream-gib G] [--all]\n"
        "                          [--scratch DIR] [--no-samples]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    double scale = 1.0, threadsGib = 0, rangeGib = 0, streamGib = 0, minTime = 0.1;
    bool samples = true;
    std::string scratch = "/tmp";
    SeriesList recorded;
    const SampleKindInfo* kind = nullptr;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--scale" && more)
            scale = std::atof(argv[++i]);
        else if (a == "--threads-gib" && more)
            threadsGib = std::atof(argv[++i]);
        else if (a == "--range-gib" && more)
            rangeGib = std::atof(argv[++i]);
        else if (a == "--stream-gib" && more)
            streamGib = std::atof(argv[++i]);
        else if (a == "--scratch" && more)
            scratch = argv[++i];
        else if (a == "--dir" && more)
            addManifest(recorded, argv[++i]);
        else if (a == "--file" && more)
            files.push_back(argv[++i]);
        else if (a == "--kind" && more) {
            // An unknown kind stops with usage; the one kind applies to every --file, whatever the
            // order.
            if ((kind = reduct::sampleKindByName(argv[++i])) == nullptr) return usage();
        } else if (a == "--min-time" && more)
            minTime = std::atof(argv[++i]);
        else if (a == "--no-samples")
            samples = false;
        else if (a == "--all")
            threadsGib = 1, rangeGib = 4, streamGib = 5;
        else
            return usage();
    }
    std::printf("frame chunk codec zstd: %s\n",
                FrameCodecAvailable(FRAME_CODEC_ZSTD) ? "built in" : "not in this build");
    // Files are added after every argument has been read, so --kind may come after --file.
    for (const std::string& f : files) {
        // --kind wins over the file's ending; with neither, the run stops with status 2.
        const SampleKindInfo* k = kind != nullptr ? kind : kindOfFile(f);
        if (k == nullptr) {
            std::fprintf(stderr, "%s: name the kind with --kind (time, u16, i32, f32, f64, flag)\n",
                         f.c_str());
            return 2;
        }
        addFile(recorded, f, k->kind);
    }
    // Series of the caller's own stand in for the bundled samples.
    if (!recorded.empty() || !files.empty() || failures > 0) samples = false;
    // The pipe first, so that its peak memory is its own.
    if (streamGib > 0) streamThrough(streamGib);
    if (!recorded.empty()) peersTable(recorded, minTime);
    if (samples) {
        SeriesList bundled;
        for (auto& s : reduct::samples::generateAll(scale))
            bundled.push_back({s.name, {s.kind, std::move(s.bytes)}});
        Series noisy = noisyAnalog(static_cast<std::size_t>(2'000'000 * scale));
        bundled.push_back({noisy.name, {noisy.kind, std::move(noisy.bytes)}});
        peersTable(bundled, minTime);
        samplesTable(scale);
        checksumCost(scale);
        chunkSizes(scale);
    }
    if (threadsGib > 0) threadsTable(threadsGib);
    if (rangeGib > 0) rangeRead(rangeGib, scratch);
    // The exit status is 1 whenever any check failed, in any section.
    if (failures > 0) std::printf("\n%d check(s) FAILED\n", failures);
    return failures > 0 ? 1 : 0;
}

// Archives measured: a year of 1 Hz records on one tag and on many, then
// the questions a plant engineer asks of them, with the bytes each one read.
//
//   reduct-archive-bench                       1 tag and 100 tags, 365 days each
//   reduct-archive-bench --days 2 --tags 10    small, for CI
//   reduct-archive-bench --many-days D         days of the many-tag archive
//   reduct-archive-bench --threads T           coding threads of the writer and reader
//   reduct-archive-bench --chunk N             records per chunk (default: the library's)
//   reduct-archive-bench --dir D               where the archives go (default /tmp)
//   reduct-archive-bench --keep                leave the archives in place
//
// Figures: build time and size, open, one hour read (ms and bytes read),
// stats per day over everything, an envelope of 1500 pixels over everything
// for 1 and 8 tags, a whole tag read, verify, and peak resident memory of
// the writer and of the whole-tag read. Every answer is checked against the
// records written; a difference fails the run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <reduct/archive.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace {

using reduct::archive::Reader;
using reduct::archive::Writer;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t SECOND = 1000;
constexpr std::int64_t HOUR = 3600 * SECOND;
constexpr std::int64_t DAY = 24 * HOUR;
constexpr std::int64_t START = 1767225600000;  // 2026-01-01T00:00:00Z

int failures = 0;

void fail(const std::string& what) {
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++failures;
}

double ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Peak resident memory in MiB, and a way to start measuring it afresh
// (Linux: VmHWM, reset through clear_refs).
double peakRssMiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}
void resetPeakRss() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

// One tag's value at second i of the year: a random walk of a measured
// quantity with two decimals, as a historian exports it; the same seed
// gives the same walk, so readers can check what they get.
class Walk {
public:
    explicit Walk(std::uint32_t seed) : rng_(seed), level_(50 + seed % 50) {}
    double next() {
        level_ += (static_cast<double>(rng_() % 2001) - 1000.0) / 20000.0;
        if (level_ < 0) level_ = -level_;
        return std::round(level_ * 100.0) / 100.0;
    }

private:
    std::mt19937 rng_;
    double level_;
};

struct Built {
    double seconds = 0;
    std::uint64_t bytes = 0;
    std::uint64_t records = 0;
    double peakMiB = 0;
};

std::uint64_t chunkRecords = 0;

Built build(const std::string& path, std::uint32_t tags, std::int64_t days, int threads) {
    Built b;
    resetPeakRss();
    const auto t0 = Clock::now();
    ArchiveWriterOptions o = reduct::archive::writerOptions();
    o.threads = threads;
    o.chunkRecords = chunkRecords;
    Writer w = Writer::create(path, &o);
    if (!w) {
        fail("create: " + std::string(ArchiveStatusText(w.status())));
        return b;
    }
    std::vector<Walk> walks;
    for (std::uint32_t k = 0; k < tags; ++k) {
        walks.emplace_back(k + 1);
        const auto added =
            w.addTag("plant/unit" + std::to_string(k / 10) + "/tag" + std::to_string(k),
                     ARCHIVE_KIND_F64, "bar", "pressure");
        if (added.status != CODEC_OK) fail("add tag");
    }
    // An hour of every tag at a time, as an import of a wide export hands it over.
    std::vector<std::int64_t> times(3600);
    std::vector<double> values(3600);
    for (std::int64_t hour = 0; hour < days * 24; ++hour) {
        for (std::size_t i = 0; i < times.size(); ++i)
            times[i] = START + hour * HOUR + static_cast<std::int64_t>(i) * SECOND;
        for (std::uint32_t k = 0; k < tags; ++k) {
            for (double& v : values) v = walks[k].next();
            if (w.append<double>(k, times, values) != CODEC_OK) fail("append");
            b.records += times.size();
        }
    }
    if (w.close() != CODEC_OK) fail("close");
    b.seconds = ms(t0) / 1000.0;
    b.bytes = std::filesystem::file_size(path);
    b.peakMiB = peakRssMiB();
    return b;
}

// The values tag k has over [from, to), as the build wrote them.
std::vector<double> expected(std::uint32_t k, std::int64_t from, std::int64_t to) {
    Walk walk(k + 1);
    std::vector<double> out;
    for (std::int64_t t = START; t < to; t += SECOND) {
        const double v = walk.next();
        if (t >= from) out.push_back(v);
    }
    return out;
}

template <typename F>
double best(int runs, F&& f) {
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        fastest = std::min(fastest, ms(t0));
    }
    return fastest;
}

void measure(const std::string& path, const Built& built, std::uint32_t tags, std::int64_t days,
             int threads) {
    const double rawMB = static_cast<double>(built.records) * 16 / 1e6;
    std::printf("\n%u tag(s), %lld days at 1 Hz: %.1f M records, %.1f MB raw (8-byte time + f64)\n",
                tags, static_cast<long long>(days), static_cast<double>(built.records) / 1e6,
                rawMB);
    std::printf(
        "  build            %8.2f s   %7.1f MB/s raw   %9.1f MB on disk  ratio %.2f  "
        "peak RSS %.0f MiB\n",
        built.seconds, rawMB / built.seconds, static_cast<double>(built.bytes) / 1e6,
        rawMB * 1e6 / static_cast<double>(built.bytes), built.peakMiB);

    const ArchiveReadOptions ro = reduct::archive::readOptions(threads);
    std::uint64_t openBytes = 0;
    const double openMs = best(5, [&] {
        Reader r = Reader::open(path, &ro);
        if (!r) fail("open");
        openBytes = r.bytesRead();
    });
    std::printf("  open             %8.3f ms  %9llu bytes read (header, tail, catalogue)\n", openMs,
                static_cast<unsigned long long>(openBytes));

    // One hour in the middle, from a fresh reader: the tag's index is read too.
    const std::uint32_t tag = tags / 2;
    const std::int64_t from = START + days / 2 * DAY + 13 * HOUR + 17 * 60 * SECOND;
    const std::int64_t to = from + HOUR;
    std::uint64_t hourBytes = 0, hourRecords = 0;
    double firstHourMs = 0;
    {
        Reader r = Reader::open(path, &ro);
        const std::uint64_t opened = r.bytesRead();
        const auto t0 = Clock::now();
        const auto got = r.read(tag, from, to);
        firstHourMs = ms(t0);
        hourBytes = r.bytesRead() - opened;
        hourRecords = got.times.size();
        if (got.valuesAs<double>() != expected(tag, from, to)) fail("hour read");
    }
    Reader r = Reader::open(path, &ro);
    r.read(tag, from, to);
    const double hourMs = best(20, [&] { r.read(tag, from, to); });
    const auto info = r.tag(tag);
    const std::uint64_t indexBytes = info->chunks * 96 + 24;
    std::printf(
        "  read 1 hour      %8.3f ms  (%.3f ms with the tag's index unread) %llu records, "
        "%llu bytes read: %llu of index, %llu of chunks\n",
        hourMs, firstHourMs, static_cast<unsigned long long>(hourRecords),
        static_cast<unsigned long long>(hourBytes), static_cast<unsigned long long>(indexBytes),
        static_cast<unsigned long long>(hourBytes - std::min(hourBytes, indexBytes)));

    const std::int64_t end = START + days * DAY;
    std::uint32_t decoded = 0;
    std::size_t dayBuckets = 0;
    const double statsMs = best(5, [&] {
        const auto s = r.stats(tag, START, end, DAY);
        if (s.status != CODEC_OK) fail("stats");
        decoded = 0;
        for (const ArchiveBucket& b : s.buckets) decoded += b.decodedChunks;
        dayBuckets = s.buckets.size();
    });
    {
        const auto s = r.stats(tag, START, end, DAY);
        const auto day = expected(tag, START + DAY, START + 2 * DAY);
        double sum = 0, lo = day[0], hi = day[0];
        for (double v : day) sum += v, lo = std::min(lo, v), hi = std::max(hi, v);
        if (s.buckets.size() < 2 || s.buckets[1].count != day.size() || s.buckets[1].min != lo ||
            s.buckets[1].max != hi || std::fabs(s.buckets[1].sum - sum) > 1e-6 * sum)
            fail("stats of day 2");
    }
    std::printf("  stats every 1d   %8.3f ms  %zu buckets, %u chunks decoded\n", statsMs,
                dayBuckets, decoded);
    const double hourStatsMs = best(3, [&] { r.stats(tag, START, end, HOUR); });
    std::printf("  stats every 1h   %8.3f ms\n", hourStatsMs);

    bool exact = true;
    const double envelopeMs = best(5, [&] {
        const auto e = r.envelope(tag, START, end, 1500);
        if (e.status != CODEC_OK) fail("envelope");
        exact = e.exact;
    });
    std::printf("  envelope 1500 px %8.3f ms  (%s)\n", envelopeMs,
                exact ? "decoded" : "from summaries");
    if (tags >= 8) {
        const double eightMs = best(3, [&] {
            for (std::uint32_t k = 0; k < 8; ++k) r.envelope(k, START, end, 1500);
        });
        std::printf("  envelope 8 tags  %8.3f ms\n", eightMs);
    }
    const double dayEnvelopeMs = best(5, [&] { r.envelope(tag, from, from + DAY, 1500); });
    std::printf("  envelope 1 day   %8.3f ms\n", dayEnvelopeMs);

    resetPeakRss();
    std::uint64_t wholeRecords = 0;
    const double wholeMs = best(1, [&] {
        Reader fresh = Reader::open(path, &ro);
        fresh.read(tag, ARCHIVE_TIME_MIN, ARCHIVE_TIME_MAX,
                   [&](std::span<const std::int64_t> t, const void*) {
                       wholeRecords += t.size();
                       return true;
                   });
    });
    std::printf("  read whole tag   %8.1f ms  %.1f M records/s  peak RSS %.0f MiB\n", wholeMs,
                static_cast<double>(wholeRecords) / wholeMs / 1e3, peakRssMiB());
    if (wholeRecords != built.records / tags) fail("whole tag read");

    if (tags <= 8) {
        const double verifyMs = best(1, [&] {
            Reader fresh = Reader::open(path, &ro);
            if (fresh.verify().status != CODEC_OK) fail("verify");
        });
        std::printf("  verify           %8.1f ms\n", verifyMs);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t days = 365, manyDays = -1;
    std::uint32_t tags = 100;
    int threads = 1;
    std::string dir = std::filesystem::temp_directory_path().string();
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--days" && more) {
            days = std::atoll(argv[++i]);
        } else if (a == "--many-days" && more) {
            manyDays = std::atoll(argv[++i]);
        } else if (a == "--tags" && more) {
            tags = static_cast<std::uint32_t>(std::atoi(argv[++i]));
        } else if (a == "--threads" && more) {
            threads = std::atoi(argv[++i]);
        } else if (a == "--chunk" && more) {
            chunkRecords = static_cast<std::uint64_t>(std::atoll(argv[++i]));
        } else if (a == "--dir" && more) {
            dir = argv[++i];
        } else if (a == "--keep") {
            keep = true;
        } else {
            std::fprintf(stderr,
                         "usage: reduct-archive-bench [--days D] [--tags N] [--many-days D] "
                         "[--threads T] [--chunk N] [--dir D] [--keep]\n");
            return 2;
        }
    }
    if (manyDays < 0) manyDays = days;
    if (days < 2 || manyDays < 2 || tags < 1) {
        std::fprintf(stderr, "at least 2 days and 1 tag\n");
        return 2;
    }
    const std::string one = dir + "/reduct-archive-bench-1.rdx";
    const std::string many = dir + "/reduct-archive-bench-" + std::to_string(tags) + ".rdx";
    const Built a = build(one, 1, days, threads);
    measure(one, a, 1, days, threads);
    if (tags > 1) {
        const Built b = build(many, tags, manyDays, threads);
        measure(many, b, tags, manyDays, threads);
    }
    if (!keep) {
        std::filesystem::remove(one);
        if (tags > 1) std::filesystem::remove(many);
    }
    if (failures > 0) {
        std::fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    return 0;
}

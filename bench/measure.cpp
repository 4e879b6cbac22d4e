/*
 * Builds one table of timed rows for a sample. measure first gathers yardstick jobs: each zlib
 * level, then the other codecs if asked. It then adds one job per Reduct method. Each job codes
 * and decodes once up front to fill its ratio and round-trip check. All jobs are then timed
 * together in interleaved rounds, and each job's best run becomes MB/s. Each Job reaches its
 * buffers through shared pointers captured by its closures, so copying the Job into the vector
 * keeps them valid. Rows come out in job order, yardsticks first, and measure depends on that
 * order to find zlib level 1.
 */
#include "measure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <reduct/methods.hpp>

#include "job.h"
#include "yardsticks.h"

namespace reduct::bench {
namespace {

using Clock = std::chrono::steady_clock;
using reduct::samples::Sample;

// Wall time of one call in seconds, taken on the monotonic steady clock.
double timeOnce(const std::function<void()>& op) {
    const auto t0 = Clock::now();
    op();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Times every job's encode and decode in turn, round after round, keeping
// each one's best run: zlib and the methods are measured side by side in
// the same stretch of time, so a machine whose speed drifts (shared cores,
// clock changes) shifts them alike and their ratios hold. Rounds go on
// until each operation has had about minTime, and at least two are run.
void timeInRounds(std::vector<Job>& jobs, double minTime) {
    // Counts only closures that exist, so a job left with empty encode and decode adds nothing to
    // the time budget.
    std::size_t ops = 0;
    for (const Job& j : jobs) ops += (j.encode ? 1u : 0u) + (j.decode ? 1u : 0u);
    double spent = 0;
    // The budget is shared across operations: with minTime 0.2 s and 5 operations, rounds continue
    // until 1.0 s has been spent in total. Rounds 0 and 1 always run, and with no operations those
    // two rounds do nothing.
    for (int round = 0; round < 2 || spent < minTime * static_cast<double>(ops); ++round) {
        for (Job& j : jobs) {
            if (j.encode) {
                const double t = timeOnce(j.encode);
                // The minimum is kept because the fastest run is the one least disturbed by other
                // load. The 1e30 start means the first run always replaces it.
                j.bestEnc = std::min(j.bestEnc, t);
                spent += t;
            }
            if (j.decode) {
                const double t = timeOnce(j.decode);
                j.bestDec = std::min(j.bestDec, t);
                spent += t;
            }
        }
    }
}

// Decimal megabytes per second; for example, 4,000,000 bytes in 0.002 s gives 2000. The 1 ns floor
// keeps a zero time from dividing by zero.
double mbps(std::size_t bytes, double seconds) {
    return static_cast<double>(bytes) / std::max(seconds, 1e-9) / 1e6;
}

// Reads the i-th T from a byte buffer through memcpy, so elements need not be aligned; i counts
// elements, not bytes.
template <typename T>
T at(const std::vector<std::uint8_t>& b, std::size_t i) {
    T v;
    std::memcpy(&v, b.data() + i * sizeof(T), sizeof(T));
    return v;
}

// The largest difference between source and decoded samples, in the unit
// of the sample kind (milliseconds for timestamps, value units otherwise).
double largestError(SampleKind kind, int method, const std::vector<std::uint8_t>& src,
                    const std::vector<std::uint8_t>& back) {
    // The method's first headerBytes are skipped on both sides, so only the values after them are
    // compared.
    const std::size_t skip = METHODS[static_cast<std::size_t>(method)].headerBytes;
    // A decode of a different length, or a source shorter than the header, cannot be compared
    // value by value, so it counts as an unbounded error.
    if (back.size() != src.size() || src.size() < skip) return INFINITY;
    std::vector<std::uint8_t> s(src.begin() + static_cast<std::ptrdiff_t>(skip), src.end());
    std::vector<std::uint8_t> d(back.begin() + static_cast<std::ptrdiff_t>(skip), back.end());
    double worst = 0;
    // A NaN difference would lose every std::max comparison and vanish, so it is promoted to
    // infinity.
    auto note = [&](double e) {
        if (std::isnan(e)) e = INFINITY;
        worst = std::max(worst, e);
    };
    switch (kind) {
        case SampleKind::Time:
            // Each record is 6 bytes: a 4-byte count plus a 2-byte part, combined as count*1000 +
            // part. For example, 10 and 250 against 10 and 248 is an error of 2. A trailing
            // partial record is ignored.
            for (std::size_t i = 0; i < s.size() / 6; ++i) {
                std::uint32_t s1, s2;
                std::uint16_t m1, m2;
                std::memcpy(&s1, s.data() + i * 6, 4);
                std::memcpy(&m1, s.data() + i * 6 + 4, 2);
                std::memcpy(&s2, d.data() + i * 6, 4);
                std::memcpy(&m2, d.data() + i * 6 + 4, 2);
                note(std::fabs((s1 * 1000.0 + m1) - (s2 * 1000.0 + m2)));
            }
            break;
        case SampleKind::Word16:
            for (std::size_t i = 0; i < s.size() / 2; ++i)
                note(std::fabs(double(at<std::uint16_t>(s, i)) - double(at<std::uint16_t>(d, i))));
            break;
        case SampleKind::Int32:
            for (std::size_t i = 0; i < s.size() / 4; ++i)
                note(std::fabs(double(at<std::int32_t>(s, i)) - double(at<std::int32_t>(d, i))));
            break;
        case SampleKind::Float32:
            for (std::size_t i = 0; i < s.size() / 4; ++i)
                note(std::fabs(double(at<float>(s, i)) - double(at<float>(d, i))));
            break;
        case SampleKind::Float64:
            for (std::size_t i = 0; i < s.size() / 8; ++i)
                note(std::fabs(at<double>(s, i) - at<double>(d, i)));
            break;
        case SampleKind::Flag:
            // Flags are compared only as zero or nonzero, so two different nonzero bytes agree; a
            // mismatch counts as 1.
            for (std::size_t i = 0; i < s.size(); ++i) note((s[i] != 0) != (d[i] != 0) ? 1.0 : 0.0);
            break;
    }
    return worst;
}

// Encodes and decodes once to fill the row, and only then attaches the closures. A method that
// fails either step is still listed, but it is never timed.
Job methodJob(const Sample& s, int m) {
    const MethodInfo& info = METHODS[static_cast<std::size_t>(m)];
    Job job;
    Row& row = job.row;
    row.method = m;
    row.codec = std::to_string(m) + " " + std::string(info.name);
    row.lossless = info.lossless;
    auto src =
        std::make_shared<const std::vector<std::uint8_t>>(reduct::samples::methodSource(s, m));
    job.srcBytes = src->size();
    const auto srcLen = static_cast<std::int32_t>(src->size());
    // Output capacity is EncodeBound clamped to the int32 range that the codec calls take.
    const std::int64_t bound =
        std::min<std::int64_t>(EncodeBound(m, srcLen), std::numeric_limits<std::int32_t>::max());
    auto coded = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(bound));
    const auto cap = static_cast<std::int32_t>(coded->size());
    const CodecResult r = Encode(src->data(), srcLen, m, 0, coded->data(), cap);
    if (r.status != CODEC_OK) {
        // Statuses meaning the input can't be coded are labelled "not codable". failed() ignores
        // those, while any other status becomes ENCODE FAILED and does count.
        row.check = r.status == CODEC_BAD_VALUE    ? "not codable (value)"
                    : r.status == CODEC_BAD_LENGTH ? "not codable (length)"
                    : r.status == CODEC_TIME_ORDER ? "not codable (time order)"
                                                   : "ENCODE FAILED";
        return job;
    }
    const std::int32_t codedLen = r.length;
    // The decode buffer has 64 bytes beyond the source size; any returned length other than the
    // source's makes the equality test below fail.
    auto back = std::make_shared<std::vector<std::uint8_t>>(src->size() + 64);
    const CodecResult d =
        Decode(coded->data(), codedLen, m, back->data(), static_cast<std::int32_t>(back->size()));
    // Size and ratio are set before the decode status is checked, so a DECODE FAILED row still
    // shows them.
    row.codedBytes = static_cast<std::size_t>(codedLen);
    row.ratio = static_cast<double>(src->size()) / codedLen;
    if (d.status != CODEC_OK) {
        row.check = "DECODE FAILED";
        return job;
    }
    const std::vector<std::uint8_t> decoded(back->begin(), back->begin() + d.length);
    // Byte equality decides exact, and only an inexact result pays for the per-value error scan.
    // For a method marked lossless, an inexact result is labelled MISMATCH.
    row.exact = decoded == *src;
    if (!row.exact) row.maxError = largestError(s.kind, m, *src, decoded);
    row.check = row.exact ? "exact" : row.lossless ? "MISMATCH" : "lossy";
    // The shared pointers captured by value keep src, coded and back alive as long as any copy of
    // the Job. Results of the timed calls are discarded.
    job.encode = [src, coded, srcLen, m, cap] {
        Encode(src->data(), srcLen, m, 0, coded->data(), cap);
    };
    job.decode = [coded, back, codedLen, m] {
        Decode(coded->data(), codedLen, m, back->data(), static_cast<std::int32_t>(back->size()));
    };
    return job;
}

// A yardstick codes and decodes `src` once here, checking the round trip;
// the timed runs come later with the other jobs.
Job yardstickJob(const std::vector<std::uint8_t>& src, const Yardstick& y) {
    // Both closures share one block of buffers, so decode reads whatever packed and packedLen the
    // latest encode left behind.
    struct Buffers {
        std::vector<std::uint8_t> packed, back;
        std::size_t packedLen = 0;
    };
    auto b = std::make_shared<Buffers>();
    b->packed.resize(y.bound(src.size()));
    b->back.resize(src.size());
    // The encode closure keeps this raw pointer into the caller's src, so src must outlive the
    // timing.
    const std::uint8_t* s = src.data();
    const std::size_t n = src.size();

    Job job;
    job.srcBytes = n;
    job.row.codec = y.name;
    job.encode = [b, s, n, y] {
        b->packedLen = y.compress(b->packed.data(), b->packed.size(), s, n);
    };
    job.decode = [b, y] {
        y.decompress(b->back.data(), b->back.size(), b->packed.data(), b->packedLen);
    };
    // Running the real closure sets packedLen, which the check below and the decode closure both
    // read.
    job.encode();
    const std::size_t backLen =
        y.decompress(b->back.data(), b->back.size(), b->packed.data(), b->packedLen);
    job.row.codedBytes = b->packedLen;
    job.row.ratio = static_cast<double>(n) / static_cast<double>(b->packedLen);
    // Both the returned length and the bytes must match. Yardsticks have no lossy mode, so any
    // difference is MISMATCH.
    job.row.exact = backLen == n && b->back == src;
    job.row.check = job.row.exact ? "exact" : "MISMATCH";
    return job;
}

// zlib at each of options.zlibLevels first, in that order, then the others
// when options.otherCodecs asks for them.
void addYardsticks(std::vector<Job>& jobs, const std::vector<std::uint8_t>& src,
                   const Options& options) {
    // The zlib jobs are pushed first, in zlibLevels order; measure relies on that position to find
    // level 1.
    for (int level : options.zlibLevels) jobs.push_back(yardstickJob(src, zlibYardstick(level)));
    if (!options.otherCodecs) return;
    for (const Yardstick& y : fastYardsticks()) jobs.push_back(yardstickJob(src, y));
}

// Only rows that should have round-tripped and didn't; lossy and not-codable rows do not count.
bool failed(const Row& r) {
    return r.check == "MISMATCH" || r.check == "DECODE FAILED" || r.check == "ENCODE FAILED";
}

}  // namespace

Report measure(const Sample& s, const Options& o) {
    Report rep;
    rep.name = s.name;
    rep.shape = s.shape;
    rep.bytes = s.bytes.size();
    std::vector<Job> jobs;
    addYardsticks(jobs, s.bytes, o);
    // An explicit method list wins; otherwise every coder of the sample's kind is used. Unknown
    // method numbers are skipped silently.
    std::vector<int> methods = o.methods;
    if (methods.empty()) {
        const MethodList coders = codersFor(s.kind);
        methods.assign(coders.begin(), coders.end());
    }
    for (int m : methods) {
        if (methodInfo(m) == nullptr) continue;
        jobs.push_back(methodJob(s, m));
    }
    timeInRounds(jobs, o.minTime);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Row row = jobs[i].row;
        if (jobs[i].encode) row.encMBs = mbps(jobs[i].srcBytes, jobs[i].bestEnc);
        if (jobs[i].decode) row.decMBs = mbps(jobs[i].srcBytes, jobs[i].bestDec);
        // Jobs with index below zlibLevels.size() are the zlib yardsticks in order, so the level-1
        // speeds are found by position. If level 1 isn't listed, they stay 0.
        if (i < o.zlibLevels.size() && o.zlibLevels[i] == 1) {
            rep.zlib1EncMBs = row.encMBs;
            rep.zlib1DecMBs = row.decMBs;
        }
        // Only method rows count; a yardstick mismatch is shown in the table but not counted as a
        // failure.
        if (row.method >= 0 && failed(row)) ++rep.failures;
        rep.rows.push_back(std::move(row));
    }
    return rep;
}

}  // namespace reduct::bench

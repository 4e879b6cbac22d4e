// Shared pieces of the archive tests: scratch files, series of every shape a
// plant records, and the brute-force answers the library is checked against.
#ifndef REDUCT_TESTS_ARCHIVE_SUPPORT_H
#define REDUCT_TESTS_ARCHIVE_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <reduct/archive.hpp>
#include <string>
#include <vector>

namespace archive_test {

using reduct::archive::Reader;
using reduct::archive::Records;
using reduct::archive::Writer;

// Times throughout are milliseconds: SECOND is 1000, so HOUR is 3600000 and DAY is 86400000.
constexpr std::int64_t SECOND = 1000;
constexpr std::int64_t HOUR = 3600 * SECOND;
constexpr std::int64_t DAY = 24 * HOUR;
// 2026-01-01T00:00:00Z
constexpr std::int64_t YEAR_START = 1767225600000;

// A file name of its own in the temporary folder, removed with the object.
class ScratchFile {
public:
    // The name joins the stem, the running test's name ("x" outside a test) and a process-wide
    // counter. Two scratch files in one test therefore never share a path.
    explicit ScratchFile(const std::string& stem) {
        // Atomic so that concurrent constructions still draw distinct numbers.
        static std::atomic<int> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = stem + "_" + (info ? std::string(info->name()) : "x") + "_" +
                           std::to_string(counter++) + ".rdx";
        // Value-parameterised test names contain '/', which would otherwise turn the name into a
        // subdirectory path.
        std::replace(name.begin(), name.end(), '/', '_');
        path_ = (std::filesystem::temp_directory_path() / name).string();
        // Clears any file left at this path by an earlier run, so each test starts without it.
        std::filesystem::remove(path_);
    }
    // Uses the error_code overloads so a missing file or a failed removal cannot throw from the
    // destructor. It also removes a sibling with the .partial suffix.
    ~ScratchFile() {
        std::error_code e;
        std::filesystem::remove(path_, e);
        std::filesystem::remove(path_ + ".partial", e);
    }
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

// The whole file as bytes. A missing file yields an empty vector, since a failed stream reads as
// at its end.
inline std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes only the first len bytes, truncating any existing file, so tests can produce a cut-off
// copy of a file. len must not exceed bytes.size().
inline void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                      std::size_t len) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(len));
}

// One tag's records as plain vectors: times and values as doubles, with the
// bytes the tag's kind stores.
struct Series {
    std::int32_t kind = ARCHIVE_KIND_F64;
    std::vector<std::int64_t> times;
    // Records packed back to back, valueSize() bytes each, so record i starts at byte i *
    // valueSize().
    std::vector<std::uint8_t> values;

    std::size_t size() const noexcept { return times.size(); }
    std::size_t valueSize() const noexcept { return Reader::valueSize(kind); }
    // Reads through memcpy because the packed bytes are not aligned for the kind's type. Any other
    // kind reads its first byte, the 0 or 1 that push stores for flags.
    double value(std::size_t i) const {
        const std::uint8_t* p = values.data() + i * valueSize();
        switch (kind) {
            case ARCHIVE_KIND_U16: {
                std::uint16_t v;
                std::memcpy(&v, p, 2);
                return v;
            }
            case ARCHIVE_KIND_I32: {
                std::int32_t v;
                std::memcpy(&v, p, 4);
                return v;
            }
            case ARCHIVE_KIND_F32: {
                float v;
                std::memcpy(&v, p, 4);
                return static_cast<double>(v);
            }
            case ARCHIVE_KIND_F64: {
                double v;
                std::memcpy(&v, p, 8);
                return v;
            }
            default:
                return *p;
        }
    }
    // Integer kinds take the value truncated by a cast. Any other kind stores 1 for every nonzero
    // value, NaN included. The buffer is zeroed at 8 bytes, and only the first valueSize() bytes
    // are appended.
    void push(std::int64_t t, double v) {
        times.push_back(t);
        std::uint8_t b[8] = {};
        switch (kind) {
            case ARCHIVE_KIND_U16: {
                const auto x = static_cast<std::uint16_t>(v);
                std::memcpy(b, &x, 2);
                break;
            }
            case ARCHIVE_KIND_I32: {
                const auto x = static_cast<std::int32_t>(v);
                std::memcpy(b, &x, 4);
                break;
            }
            case ARCHIVE_KIND_F32: {
                const auto x = static_cast<float>(v);
                std::memcpy(b, &x, 4);
                break;
            }
            case ARCHIVE_KIND_F64:
                std::memcpy(b, &v, 8);
                break;
            default:
                b[0] = v != 0 ? 1 : 0;
        }
        values.insert(values.end(), b, b + valueSize());
    }
    // Records [first, last).
    Series slice(std::size_t first, std::size_t last) const {
        Series s;
        s.kind = kind;
        s.times.assign(times.begin() + static_cast<std::ptrdiff_t>(first),
                       times.begin() + static_cast<std::ptrdiff_t>(last));
        s.values.assign(values.begin() + static_cast<std::ptrdiff_t>(first * valueSize()),
                        values.begin() + static_cast<std::ptrdiff_t>(last * valueSize()));
        return s;
    }
    // The records with from <= t < to.
    Series range(std::int64_t from, std::int64_t to) const {
        // lower_bound relies on times never decreasing. Both ends use lower_bound, so equal times
        // at from are included and those at to excluded.
        const auto a = std::lower_bound(times.begin(), times.end(), from) - times.begin();
        const auto b = std::lower_bound(times.begin(), times.end(), to) - times.begin();
        // The max turns a reversed range into an empty slice.
        return slice(static_cast<std::size_t>(a), static_cast<std::size_t>(std::max(a, b)));
    }
};

enum class Shape { Regular, Irregular, Duplicates, LongGaps, Negative, Spiky };

// A series of `n` records of `kind` in the given shape; floats get NaN now
// and then, and whole-number values keep sums exact.
inline Series makeSeries(std::int32_t kind, Shape shape, std::size_t n, std::uint32_t seed,
                         std::int64_t start = YEAR_START) {
    // A fixed seed makes each series reproducible. Every draw below happens in a fixed order, so
    // changing one draw shifts all later values.
    std::mt19937_64 rng(seed);
    Series s;
    s.kind = kind;
    // The Negative shape starts at -start, so its times lie before zero yet still increase.
    std::int64_t t = shape == Shape::Negative ? -start : start;
    // A random walk from 100 in whole steps of -5 to +5, clamped to 0..60000. Values therefore fit
    // U16 and sums of them are exact in double.
    double level = 100;
    const bool isFloat = kind == ARCHIVE_KIND_F32 || kind == ARCHIVE_KIND_F64;
    for (std::size_t i = 0; i < n; ++i) {
        s.push(t, [&] {
            // Flags are true for about one draw in seven and take no level step.
            if (kind == ARCHIVE_KIND_FLAG) return static_cast<double>(rng() % 7 == 0);
            level += static_cast<double>(static_cast<int>(rng() % 11) - 5);
            if (level < 0) level = 0;
            if (level > 60000) level = 60000;
            // For floats, about one record in 97 is NaN. The level still advances underneath, so
            // later values continue the walk.
            if (isFloat && rng() % 97 == 0) return std::numeric_limits<double>::quiet_NaN();
            // About one in 500 Spiky records jumps 5000 above the level without moving the level
            // itself.
            if (shape == Shape::Spiky && rng() % 500 == 0) return level + 5000;
            return level;
        }());
        switch (shape) {
            case Shape::Regular:
            case Shape::Spiky:
                t += SECOND;
                break;
            case Shape::Irregular:
            case Shape::Negative:
                // Steps of 1 to 120000 ms, so times strictly increase.
                t += static_cast<std::int64_t>(1 + rng() % 120000);
                break;
            case Shape::Duplicates:
                // One step in three is zero, and the other steps can also draw 0, so many records
                // share a time.
                t += rng() % 3 == 0 ? 0 : static_cast<std::int64_t>(rng() % 2000);
                break;
            case Shape::LongGaps:
                // About one step in 50 is a 40-day gap, leaving runs of empty buckets.
                t += rng() % 50 == 0 ? 40 * DAY : static_cast<std::int64_t>(rng() % 5000);
                break;
        }
    }
    return s;
}

// Statistics of records [from, to) by brute force.
inline ArchiveBucket bruteBucket(const Series& s, std::int64_t from, std::int64_t to) {
    // Fields not set below start at zero, so an empty bucket has count, nanCount and sum of 0.
    ArchiveBucket b{};
    b.from = from;
    b.to = to;
    // Min starts at +inf and max at -inf, so the first non-NaN value replaces both. If there is
    // none, min stays above max, and that case is caught below.
    b.min = std::numeric_limits<double>::infinity();
    b.max = -b.min;
    const auto a = std::lower_bound(s.times.begin(), s.times.end(), from) - s.times.begin();
    const auto z = std::lower_bound(s.times.begin(), s.times.end(), to) - s.times.begin();
    for (auto i = static_cast<std::size_t>(a); i < static_cast<std::size_t>(std::max(a, z)); ++i) {
        const double v = s.value(i);
        // first and last come from the first and last record even when that value is NaN. NaNs
        // count in count and nanCount but not in min, max or sum. For example, [NaN, 3, 5] gives
        // count 3, nanCount 1, first NaN, last 5, min 3, max 5, sum 8.
        if (b.count == 0) {
            b.firstTime = s.times[i];
            b.first = v;
        }
        ++b.count;
        b.lastTime = s.times[i];
        b.last = v;
        if (std::isnan(v)) {
            ++b.nanCount;
            continue;
        }
        b.min = std::min(b.min, v);
        b.max = std::max(b.max, v);
        b.sum += v;
    }
    // An empty bucket has NaN first and last.
    if (b.count == 0) b.first = b.last = std::numeric_limits<double>::quiet_NaN();
    // No non-NaN record, so min and max become NaN rather than the infinities.
    if (b.min > b.max) b.min = b.max = std::numeric_limits<double>::quiet_NaN();
    return b;
}

// Unlike ==, treats two NaNs as equal, since empty or all-NaN buckets carry NaN.
inline bool sameDouble(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Times of the first and last record are compared only when the bucket has records. The sum allows
// a tolerance of 1e-9 of its size plus 1e-9, about 0.001 for a sum of a million.
inline void expectBucket(const ArchiveBucket& want, const ArchiveBucket& have,
                         const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(want.from, have.from);
    EXPECT_EQ(want.to, have.to);
    EXPECT_EQ(want.count, have.count);
    EXPECT_EQ(want.nanCount, have.nanCount);
    if (want.count > 0) {
        EXPECT_EQ(want.firstTime, have.firstTime);
        EXPECT_EQ(want.lastTime, have.lastTime);
    }
    EXPECT_PRED2(sameDouble, want.min, have.min);
    EXPECT_PRED2(sameDouble, want.max, have.max);
    EXPECT_PRED2(sameDouble, want.first, have.first);
    EXPECT_PRED2(sameDouble, want.last, have.last);
    EXPECT_NEAR(want.sum, have.sum, 1e-9 * (1 + std::fabs(want.sum)));
}

// Writes each series as a tag named "tag<i>" in pieces of `piece` records.
inline std::int32_t writeArchive(const std::string& path, const std::vector<Series>& tags,
                                 const ArchiveWriterOptions* options = nullptr,
                                 std::size_t piece = 1000, bool append = false) {
    // append reopens an existing archive instead of creating one.
    Writer w = append ? Writer::append(path, options) : Writer::create(path, options);
    // A writer that failed to open converts to false, and its status is returned.
    if (!w) return w.status();
    for (std::size_t k = 0; k < tags.size(); ++k) {
        // Tags are named tag0, tag1, ..., so tag index k in reads is series k.
        const auto added = w.addTag("tag" + std::to_string(k), tags[k].kind, "bar", "a tag");
        if (added.status != CODEC_OK) return added.status;
        const Series& s = tags[k];
        // The last piece may be shorter. For example, 70000 records in pieces of 5000 make 14
        // calls, while 70000 in pieces of 3000 end with a piece of 1000.
        for (std::size_t at = 0; at < s.size(); at += piece) {
            const std::size_t n = std::min(piece, s.size() - at);
            const std::int32_t st = ArchiveAppend(w.get(), added.tag, s.times.data() + at,
                                                  s.values.data() + at * s.valueSize(), n);
            if (st != CODEC_OK) return st;
        }
    }
    // Close's status is returned as well, so a failure while finishing the file fails the test.
    return w.close();
}

// ASSERT failures return from this helper only, and the caller keeps running.
inline void expectSeries(const Series& want, const Records& have, const std::string& where) {
    SCOPED_TRACE(where);
    ASSERT_EQ(have.status, CODEC_OK);
    ASSERT_EQ(want.times.size(), have.times.size());
    EXPECT_TRUE(want.times == have.times);
    // Values are compared byte for byte, so even NaN bit patterns must come back unchanged.
    EXPECT_TRUE(want.values == have.values);
}

}  // namespace archive_test

#endif  // REDUCT_TESTS_ARCHIVE_SUPPORT_H

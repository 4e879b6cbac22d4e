// `reduct stats`: count, minimum, maximum, mean, first and last value of
// tags per bucket of time, answered from chunk statistics wherever a bucket
// holds whole chunks.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "archive_files.h"
#include "commands.h"
#include "csv_table.h"
#include "failure.h"

namespace reduct::tool {

namespace {

// Buckets asked of ArchiveStats per call and the size of the reused buffer; longer ranges are
// walked in spans of this many buckets.
constexpr std::uint64_t BUCKETS_AT_ONCE = 4096;

// Rounds toward negative infinity to a multiple of every, where / alone truncates toward zero:
// floorTo(-5, 10) is -10 and floorTo(15, 10) is 10.
std::int64_t floorTo(std::int64_t t, std::int64_t every) {
    const std::int64_t q = t / every;
    return (t % every != 0 && t < 0 ? q - 1 : q) * every;
}

// std::to_chars without a precision writes the shortest text that reads back as the same double.
std::string number(double v) {
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

}  // namespace

int statsCommand(const Args& args) {
    if (args.positional.size() < 2)
        fail("stats takes an archive and one or more tags (and --every)", USAGE_ERROR);
    if (args.every.empty())
        fail("stats needs --every, a bucket width such as 10s, 15min, 1h or 1d", USAGE_ERROR);
    const auto every = parseDuration(args.every);
    if (!every)
        fail("--every wants a duration such as 500ms, 10s, 15min, 1h, 1d or 1w, not '" +
                 args.every + "'",
             USAGE_ERROR);
    const auto [from, to] = timeBounds(args);
    const ArchiveFile file(args.positional[0], args);
    const std::vector<const ArchiveTagInfo*> tags = file.named(args);
    // The tag column is at least as wide as its title.
    int width = 3;
    for (const ArchiveTagInfo* t : tags)
        width = std::max(width, static_cast<int>(std::string_view(t->name).size()));
    if (args.json)
        std::printf("[");
    else
        std::printf("%-*s  %-24s  %10s  %14s  %14s  %14s  %14s  %s\n", width, "tag", "from",
                    "count", "min", "max", "mean", "first", "last");
    bool firstRow = true;
    std::vector<ArchiveBucket> buckets(BUCKETS_AT_ONCE);
    for (const ArchiveTagInfo* t : tags) {
        // Tags without records print no rows.
        if (t->records == 0) continue;
        // Without --from and --to, whole buckets around the tag's records,
        // on multiples of the width (so 1h buckets start on the hour).
        const std::int64_t lo = std::max(from, floorTo(t->firstTime, *every));
        std::int64_t hi = to;
        const std::int64_t past = floorTo(t->lastTime, *every);
        // hi ends one bucket past the bucket of the last record, unless that would pass
        // ARCHIVE_TIME_MAX: with every 3600 and lastTime 7300, past is 7200 and hi is at most
        // 10800.
        if (past <= ARCHIVE_TIME_MAX - *every) hi = std::min(hi, past + *every);
        for (std::int64_t at = lo; at < hi;) {
            const std::int64_t span = static_cast<std::int64_t>(BUCKETS_AT_ONCE) * *every;
            // Each call covers at most BUCKETS_AT_ONCE buckets; when every is above
            // ARCHIVE_TIME_MAX / 4096, or the rest of the range fits, the call runs to hi.
            const std::int64_t end =
                (*every > ARCHIVE_TIME_MAX / static_cast<std::int64_t>(BUCKETS_AT_ONCE) ||
                 hi - at <= span)
                    ? hi
                    : at + span;
            std::uint64_t count = 0;
            // count receives the number of buckets filled in buckets.
            const std::int32_t s = ArchiveStats(file.get(), t->tag, at, end, *every, buckets.data(),
                                                buckets.size(), &count);
            if (s != CODEC_OK) archiveFailure(file.path(), s);
            for (std::uint64_t i = 0; i < count; ++i) {
                const ArchiveBucket& b = buckets[i];
                // Empty buckets print nothing.
                if (b.count == 0) continue;
                // NaN records are counted but left out of the sum, so the mean divides by the
                // other records; a bucket holding only NaN shows nan as its mean.
                const std::uint64_t numbers = b.count - b.nanCount;
                const std::string mean =
                    numbers ? number(b.sum / static_cast<double>(numbers)) : "nan";
                if (args.json) {
                    // JSON has no NaN or infinity, so any value that is not finite is written as
                    // null.
                    const auto j = [](double v) { return std::isfinite(v) ? number(v) : "null"; };
                    std::printf(
                        "%s\n  {\"tag\": %s, \"from\": \"%s\", \"to\": \"%s\", \"count\": %llu, "
                        "\"nan\": %llu, \"min\": %s, \"max\": %s, \"mean\": %s, \"first\": %s, "
                        "\"last\": %s, \"firstTime\": \"%s\", \"lastTime\": \"%s\"}",
                        firstRow ? "" : ",", jsonString(t->name).c_str(), timeText(b.from).c_str(),
                        timeText(b.to).c_str(), static_cast<unsigned long long>(b.count),
                        static_cast<unsigned long long>(b.nanCount), j(b.min).c_str(),
                        j(b.max).c_str(),
                        numbers ? j(b.sum / static_cast<double>(numbers)).c_str() : "null",
                        j(b.first).c_str(), j(b.last).c_str(), timeText(b.firstTime).c_str(),
                        timeText(b.lastTime).c_str());
                } else {
                    std::printf("%-*s  %-24s  %10llu  %14s  %14s  %14s  %14s  %s\n", width, t->name,
                                timeText(b.from).c_str(), static_cast<unsigned long long>(b.count),
                                number(b.min).c_str(), number(b.max).c_str(), mean.c_str(),
                                number(b.first).c_str(), number(b.last).c_str());
                }
                firstRow = false;
            }
            at = end;
        }
    }
    // The array closes on a line of its own only when rows were written.
    if (args.json) std::printf("%s]\n", firstRow ? "" : "\n");
    return 0;
}

}  // namespace reduct::tool

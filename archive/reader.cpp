// The archive reader: opens by the last commit's catalogue, reads a tag's
// index when the tag is first asked for, and decodes only the chunks a
// question needs; statistics come from the index and block summaries where
// they cover what is asked.
#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <unordered_map>

#include "chunk.h"
#include "commit.h"
#include "entry_guard.h"
#include "file.h"
#include "layout.h"
#include "workers.h"

using namespace reduct::archive;

namespace {

// A tag's index: the entries of its intact segments, in time order.
struct TagIndex {
    std::int32_t status = CODEC_OK;  // of the first damaged segment
    std::vector<Entry> entries;
    std::uint64_t lostRecords = 0;  // records of the chunks in damaged segments
    std::uint64_t damageOffset = 0;
};

// 64 MiB. It is used when the options give a memory budget of 0. The budget bounds both the cached
// index bytes and how many chunks the worker queue decodes at once.
constexpr std::uint64_t DEFAULT_MEMORY_BUDGET = 64u << 20;
// Envelopes over at most this many records decode them and are exact.
constexpr std::uint64_t EXACT_ENVELOPE_RECORDS = 1u << 18;

// A quiet NaN marks any statistic that no record supplied.
double nan() noexcept { return std::numeric_limits<double>::quiet_NaN(); }

// Resets every field. Min starts at +infinity and max at -infinity, so the first merged value
// replaces both; finishBucket turns any still untouched into NaN.
void clearBucket(ArchiveBucket& b, std::int64_t from, std::int64_t to) {
    b = ArchiveBucket{};
    b.from = from;
    b.to = to;
    b.min = std::numeric_limits<double>::infinity();
    b.max = -std::numeric_limits<double>::infinity();
}

// The first and firstTime fields come from the first non-empty summary, while last and lastTime
// are overwritten by each later one. They are only right when summaries arrive in time order, as
// the loops here feed them entry by entry. Empty summaries return early so they cannot overwrite
// last with nothing.
void mergeBucket(ArchiveBucket& b, const Summary& s) {
    if (s.count == 0) return;
    if (b.count == 0) {
        b.firstTime = s.firstTime;
        b.first = s.first;
    }
    b.count += s.count;
    b.nanCount += s.nanCount;
    b.lastTime = s.lastTime;
    b.last = s.last;
    b.min = std::min(b.min, s.min);
    b.max = std::max(b.max, s.max);
    b.sum += s.sum;
}

// Wraps one decoded record in a one-record Summary, so records and chunk summaries go through the
// same merge.
void addRecord(ArchiveBucket& b, std::int64_t t, double v) {
    Summary s;
    s.add(t, v);
    mergeBucket(b, s);
}

// Values no record gave are NaN; a sum of nothing is 0.
void finishBucket(ArchiveBucket& b) {
    // No record reached the bucket, so its times become 0 and first and last become NaN.
    if (b.count == 0) {
        b.firstTime = b.lastTime = 0;
        b.first = b.last = nan();
    }
    // Min above max means no merge lowered them from their initial +/-infinity, so both are
    // reported as NaN.
    if (b.min > b.max) b.min = b.max = nan();
}

// Bucket number of t in buckets of `every` from `from` (t >= from).
std::uint64_t bucketOf(std::int64_t t, std::int64_t from, std::uint64_t every) {
    // The subtraction is done unsigned, so distances spanning the whole int64 range cannot
    // overflow. For example, from = -10, t = 5, every = 10 gives 15 / 10 = bucket 1.
    return (static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(from)) / every;
}

std::int64_t addTime(std::int64_t t, std::uint64_t d) {
    // Adds modulo 2^64 rather than risking signed overflow. For example, addTime(to, UINT64_MAX)
    // yields to - 1.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(t) + d);
}

}  // namespace

// Declared ahead so DecodeJob can hold a pointer to the reader before the reader's definition.
struct ArchiveReader;

namespace {

// One chunk to read and decode on a worker.
struct DecodeJob final : reduct::frame::Job {
    // Entry points into the tag's index entries. Those stay alive because the read that submits
    // the job holds the index's shared_ptr until every job is retired.
    ArchiveReader* reader = nullptr;
    std::uint32_t tag = 0;
    const Entry* entry = nullptr;
    // The status loadChunk returned on the worker. The job framework's own status is checked
    // before it when the job is retired.
    std::int32_t result = CODEC_OK;
    // Each job owns its buffers, so several chunks can decode at once without sharing memory.
    Bytes raw, timeRecords, values;
    std::vector<std::int64_t> times;

    void run(reduct::frame::Scratch& scratch) override;
};

}  // namespace

// Holds one open archive: the file, the commit found at open, the name lookup and the lazily read
// tag indexes. The extern "C" functions below check their arguments and forward to these methods.
struct ArchiveReader {
    File file;
    // When null, read decodes chunk by chunk on the calling thread.
    std::unique_ptr<reduct::frame::Workers> workers;  // with two threads or more
    // Serialises every file read. Decoding on workers runs in parallel, but their reads take turns
    // through readAt.
    std::mutex io;
    // Atomic, so ArchiveBytesRead can load it without taking the io lock.
    std::atomic<std::uint64_t> bytesRead{0};
    ArchiveReadOptions options{};
    Commit commit;
    // Maps a tag name to its catalogue position. It is filled once at open, and a duplicate name
    // there fails the open as damage.
    std::unordered_map<std::string, std::uint32_t> names;
    bool rebuilt = false;  // tags found by scanning for chunks
    // Guards indexes and cachedBytes. It is held for a whole index build, so a first request for
    // one tag blocks index lookups for all others until it finishes.
    std::mutex indexMutex;
    // Indexes read so far, shared with the questions that use them, so the
    // cache can drop them while a question still runs. Their memory is held
    // within the budget: past it, the others are dropped (read again when
    // asked); rebuilt indexes are kept, having no other source.
    std::vector<std::shared_ptr<const TagIndex>> indexes;
    // The bytes of entries held by indexes cached since the last drop. Indexes installed from a
    // rebuild at open are not counted.
    std::uint64_t cachedBytes = 0;

    // Tag numbers throughout are positions in this catalogue.
    const std::vector<TagRecord>& tags() const noexcept { return commit.catalogue.tags; }

    // Counts len even when the read fails.
    bool readAt(std::uint64_t offset, void* dst, std::size_t len) {
        std::lock_guard<std::mutex> lock(io);
        bytesRead += len;
        return file.readAt(offset, dst, len);
    }

    // Returns the cached index, or reads every segment the catalogue lists for the tag. Each
    // segment is checked, and a damaged one is dropped whole. The result is cached within the
    // memory budget.
    std::shared_ptr<const TagIndex> index(std::uint32_t tag) {
        std::lock_guard<std::mutex> lock(indexMutex);
        // A reference into indexes. This stays valid because the vector is only resized at open.
        std::shared_ptr<const TagIndex>& slot = indexes[tag];
        if (slot) return slot;
        auto x = std::make_shared<TagIndex>();
        const TagRecord& r = tags()[tag];
        // The catalogue's chunk count is the expected number of entries.
        x->entries.reserve(static_cast<std::size_t>(r.chunks));
        Bytes bytes;
        for (const Segment& s : r.segments) {
            // One buffer is reused for every segment, resized to each segment's byte length.
            bytes.resize(static_cast<std::size_t>(s.bytes()));
            const std::size_t before = x->entries.size();
            // readSegment appends the segment's entries. A failed read counts as FRAME_TRUNCATED
            // and appends nothing.
            std::int32_t status = readAt(s.offset, bytes.data(), bytes.size())
                                      ? readSegment(bytes, tag, x->entries)
                                      : static_cast<std::int32_t>(FRAME_TRUNCATED);
            // Chunks lie between the header and the commit, in time order.
            for (std::size_t i = before; i < x->entries.size() && status == CODEC_OK; ++i) {
                const Entry& e = x->entries[i];
                // The length is compared against commit.end - offset rather than offset + bytes
                // against commit.end, so a huge length cannot wrap the sum.
                const bool inside = e.offset >= HEADER_BYTES && e.offset < commit.end &&
                                    e.bytes() <= commit.end - e.offset;
                // The comparison runs over the whole vector, so the first entry of a segment is
                // checked against the last kept entry of the previous intact segment.
                const bool ordered =
                    i == 0 || x->entries[i - 1].summary.lastTime <= e.summary.firstTime;
                if (!inside || !ordered) status = FRAME_DAMAGED;
            }
            // On any failure the segment's entries are rolled back. Only the first failing
            // segment's status and offset are kept for reporting.
            if (status != CODEC_OK) {
                x->entries.resize(before);
                x->lostRecords += s.entries;  // chunks, until the records are known
                if (x->status == CODEC_OK) {
                    x->status = status;
                    x->damageOffset = s.offset;
                }
            }
        }
        // The records of the intact chunks, checked against the catalogue's total.
        std::uint64_t records = 0;
        for (const Entry& e : x->entries) records += e.summary.count;
        // Every segment passed, but the records disagree with the catalogue. The index is marked
        // damaged at the last segment's offset, or at 0 when there are no segments.
        if (x->status == CODEC_OK && records != r.records) {
            x->status = FRAME_DAMAGED;
            x->damageOffset = r.segments.empty() ? 0 : r.segments.back().offset;
        }
        // Replaces the chunk counts added per bad segment with catalogue records minus those
        // found, floored at 0.
        x->lostRecords = r.records > records ? r.records - records : 0;
        // Estimates the index's memory from its entries alone.
        const std::uint64_t held = x->entries.size() * sizeof(Entry);
        // Past the budget, every cached index is dropped, and questions still holding one keep it
        // alive through their shared_ptr. For example, with a 64 MiB budget, 60 MiB cached and a
        // new 8 MiB index, all are dropped and cachedBytes restarts at 8 MiB. A reader that was
        // rebuilt never drops.
        if (!rebuilt && cachedBytes + held > options.memoryBudget) {
            for (auto& other : indexes) other.reset();
            cachedBytes = 0;
        }
        cachedBytes += held;
        // Stored after any drop, so the new index is always cached even if it alone exceeds the
        // budget.
        slot = x;
        return x;
    }

    // Reads and decodes one chunk (safe on any thread).
    std::int32_t loadChunk(std::uint32_t tag, const Entry& e, reduct::frame::Scratch& codec,
                           Bytes& raw, Bytes& timeRecords, std::vector<std::int64_t>& times,
                           Bytes& values) {
        // The header, time bytes and value bytes are summed in 64 bits before being narrowed to
        // the buffer size.
        raw.resize(static_cast<std::size_t>(CHUNK_HEADER_BYTES + std::uint64_t{e.timeBytes} +
                                            e.valueBytes));
        // A short read fails the chunk as truncated without decoding.
        if (!readAt(e.offset, raw.data(), raw.size())) return FRAME_TRUNCATED;
        return decodeChunk(raw, tag, tags()[tag].kind, e, times, values, codec, timeRecords);
    }
    // The form for paths that decode on the calling thread, taking the codec and time-record
    // buffers from one ChunkScratch.
    std::int32_t loadChunk(std::uint32_t tag, const Entry& e, ChunkScratch& scratch, Bytes& raw,
                           std::vector<std::int64_t>& times, Bytes& values) {
        return loadChunk(tag, e, scratch.codec, raw, scratch.buffers.timeRecords, times, values);
    }

    // Reports one chunk's damage with its summary's time span and record count and the chunk's
    // offset. It does nothing without a callback.
    void tellDamage(ArchiveDamageFn damage, void* context, std::uint32_t tag, std::int32_t status,
                    const Entry& e) {
        if (damage == nullptr) return;
        ArchiveDamage d{tag,     status, e.summary.firstTime, e.summary.lastTime, e.summary.count,
                        e.offset};
        damage(context, &d);
    }

    // Damaged segments: the records they listed are lost.
    std::int32_t tellLostIndex(std::uint32_t tag, const TagIndex& x, ArchiveDamageFn damage,
                               void* context) {
        if (x.status == CODEC_OK) return CODEC_OK;
        if (damage != nullptr) {
            const TagRecord& r = tags()[tag];
            ArchiveDamage d{tag, x.status, r.firstTime, r.lastTime, x.lostRecords, x.damageOffset};
            damage(context, &d);
        }
        return x.status;
    }

    // Delivers the tag's records in [from, to) to the caller in time order, chunk by chunk,
    // decoding inline or on the workers. Damage goes to the damage callback. With salvage the read
    // carries on past damaged chunks; without it, the first failure ends it.
    std::int32_t read(std::uint32_t tag, std::int64_t from, std::int64_t to,
                      ArchiveRecordsFn records, void* recordsContext, ArchiveDamageFn damage,
                      void* damageContext) {
        const auto held = index(tag);
        const TagIndex& x = *held;
        // first keeps the earliest failure, starting with the index's own damage.
        std::int32_t first = tellLostIndex(tag, x, damage, damageContext);
        // Without salvage, a damaged index ends the read before any record is delivered.
        if (first != CODEC_OK && options.salvage == 0) return first;
        const auto& entries = x.entries;
        // Entries are in time order, as index() checks, so a partition point skips every chunk
        // that ends before from.
        const auto begin =
            std::partition_point(entries.begin(), entries.end(),
                                 [&](const Entry& e) { return e.summary.lastTime < from; });
        auto end = begin;
        std::uint64_t largest = 0;
        // Stops at the first chunk starting at or after to. The largest record count among the
        // chunks in range sizes the decode queue.
        for (; end != entries.end() && end->summary.firstTime < to; ++end)
            largest = std::max(largest, end->summary.count);
        // Bytes per value, used to step through the decoded values.
        const std::size_t size = valueSize(tags()[tag].kind);
        // Hands one decoded chunk's records in the range to the caller.
        // CODEC_OK to go on; otherwise the status the read ends with.
        const auto deliver = [&](const Entry& e, std::int32_t status,
                                 const std::vector<std::int64_t>& times,
                                 const Bytes& values) -> std::int32_t {
            if (status != CODEC_OK) {
                tellDamage(damage, damageContext, tag, status, e);
                if (first == CODEC_OK) first = status;
                // With salvage the read goes on past a damaged chunk, except on FRAME_NO_MEMORY,
                // which always ends it.
                return options.salvage == 0 || status == FRAME_NO_MEMORY ? status : CODEC_OK;
            }
            // Binary searches pick records with from <= time < to. For example, times {5, 10, 15}
            // with from 10 and to 15 give lo 1 and hi 2: one record.
            const auto lo = std::lower_bound(times.begin(), times.end(), from) - times.begin();
            const auto hi = std::lower_bound(times.begin(), times.end(), to) - times.begin();
            // A non-zero return from the records callback ends the read as FRAME_IO_ERROR.
            if (hi > lo && records(recordsContext, times.data() + lo,
                                   values.data() + static_cast<std::size_t>(lo) * size,
                                   static_cast<std::uint64_t>(hi - lo)) != 0)
                return FRAME_IO_ERROR;
            return CODEC_OK;
        };
        if (!workers) {
            ChunkScratch scratch;
            Bytes raw, values;
            std::vector<std::int64_t> times;
            for (auto it = begin; it != end; ++it) {
                const std::int32_t status = loadChunk(tag, *it, scratch, raw, times, values);
                if (const std::int32_t s = deliver(*it, status, times, values); s != CODEC_OK)
                    return s;
            }
            // With salvage, damage has already gone to the callback, and the read reports success.
            return options.salvage != 0 ? CODEC_OK : first;
        }
        // Chunks decode on the workers, as many at once as the memory budget
        // allows (raw and decoded bytes of the largest chunk each), and come
        // back in order.
        const std::uint64_t perChunk = std::max<std::uint64_t>(1, largest * (8 + size) * 2);
        const std::size_t depth = static_cast<std::size_t>(std::clamp<std::uint64_t>(
            options.memoryBudget / perChunk, 1, 2 * std::uint64_t{workers->threads()}));
        reduct::frame::JobQueue<DecodeJob> queue(*workers, depth);
        const auto retire = [&]() -> std::int32_t {
            DecodeJob& j = queue.oldest();
            // A failure the job framework recorded for the job wins over the decode result.
            const std::int32_t status = j.status != CODEC_OK ? j.status : j.result;
            const std::int32_t s = deliver(*j.entry, status, j.times, j.values);
            // Released only after delivery, because the delivered times and values live in the
            // job.
            queue.release();
            return s;
        };
        for (auto it = begin; it != end; ++it) {
            // When depth chunks are in flight, the oldest is delivered first. This bounds memory
            // and keeps delivery in entry order.
            if (queue.full())
                if (const std::int32_t s = retire(); s != CODEC_OK) return s;
            std::unique_ptr<DecodeJob> job = queue.take();
            job->reader = this;
            job->tag = tag;
            job->entry = &*it;
            queue.submit(std::move(job));
        }
        while (!queue.empty())
            if (const std::int32_t s = retire(); s != CODEC_OK) return s;
        return options.salvage != 0 ? CODEC_OK : first;
    }

    // Fills n buckets of width every from from. A chunk lying wholly inside one bucket is merged
    // from its summary, and any other chunk overlapping the range is decoded record by record.
    std::int32_t stats(std::uint32_t tag, std::int64_t from, std::int64_t to, std::uint64_t every,
                       ArchiveBucket* buckets, std::uint64_t n) {
        const auto held = index(tag);
        const TagIndex& x = *held;
        if (x.status != CODEC_OK && options.salvage == 0) return x.status;
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::int64_t a = addTime(from, i * every);
            // The bucket ending at or beyond to is clipped to to. For example, from 0, to 25 and
            // every 10 give [0,10), [10,20) and [20,25).
            const std::int64_t b =
                static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(a) > every
                    ? addTime(a, every)
                    : to;
            clearBucket(buckets[i], a, b);
        }
        // With no bucket to fill, nothing is read, and buckets may be null.
        if (n == 0) return CODEC_OK;
        // The last filled bucket's end, which lies before to when the caller's capacity cut n
        // short.
        const std::int64_t end = buckets[n - 1].to;
        const std::int32_t kind = tags()[tag].kind;
        const auto& entries = x.entries;
        auto it = std::partition_point(entries.begin(), entries.end(),
                                       [&](const Entry& e) { return e.summary.lastTime < from; });
        ChunkScratch scratch;
        Bytes raw, values;
        std::vector<std::int64_t> times;
        for (; it != entries.end() && it->summary.firstTime < end; ++it) {
            const Summary& s = it->summary;
            // The whole chunk falls inside one bucket, so its stored summary is exact there and no
            // read is needed.
            if (s.firstTime >= from && s.lastTime < end &&
                bucketOf(s.firstTime, from, every) == bucketOf(s.lastTime, from, every)) {
                mergeBucket(buckets[bucketOf(s.firstTime, from, every)], s);
                continue;
            }
            const std::int32_t status = loadChunk(tag, *it, scratch, raw, times, values);
            if (status != CODEC_OK) {
                // With salvage, an undecodable chunk is skipped without reporting, and its records
                // are missing from the buckets.
                if (options.salvage == 0) return status;
                continue;
            }
            // Records come in ascending time, so the bucket changes only forward. decodedChunks
            // therefore counts each decoded chunk once per bucket it touched.
            std::uint64_t lastBucket = UINT64_MAX;
            for (std::size_t i = 0; i < times.size(); ++i) {
                if (times[i] < from || times[i] >= end) continue;
                const std::uint64_t k = bucketOf(times[i], from, every);
                addRecord(buckets[k], times[i], valueAt(kind, values.data(), i));
                if (k != lastBucket) buckets[k].decodedChunks += 1;
                lastBucket = k;
            }
        }
        for (std::uint64_t i = 0; i < n; ++i) finishBucket(buckets[i]);
        return CODEC_OK;
    }

    // Splits [from, to) into pixels nearly equal buckets. When the range's chunks hold at most
    // EXACT_ENVELOPE_RECORDS records, all of them are decoded and the statistics are exact.
    // Otherwise summaries are merged where they fit one bucket, and elsewhere they only widen min
    // and max.
    std::int32_t envelope(std::uint32_t tag, std::int64_t from, std::int64_t to,
                          std::uint32_t pixels, ArchiveBucket* buckets, std::int32_t* exact) {
        const auto held = index(tag);
        const TagIndex& x = *held;
        if (x.status != CODEC_OK && options.salvage == 0) return x.status;
        const std::uint64_t span =
            static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
        const auto edge = [&](std::uint64_t i) {
            // Computes from + floor(span * i / pixels) without forming span * i. For example, span
            // 10 and pixels 3 give edges 0, 3, 6, 10. The remainder term stays below 2^64 because
            // span % pixels < pixels and i <= pixels.
            return addTime(from, span / pixels * i + span % pixels * i / pixels);
        };
        for (std::uint32_t i = 0; i < pixels; ++i) clearBucket(buckets[i], edge(i), edge(i + 1));
        // The bucket of t in [from, to): the last one whose start is <= t.
        const auto bucketAt = [&](std::int64_t t) -> std::uint32_t {
            // The invariant is edge(lo) <= t < edge(hi), with edge(pixels) equal to to.
            std::uint32_t lo = 0, hi = pixels;  // edge(lo) <= t < edge(hi)
            while (hi - lo > 1) {
                const std::uint32_t mid = lo + (hi - lo) / 2;
                if (edge(mid) <= t) {
                    lo = mid;
                } else {
                    hi = mid;
                }
            }
            return lo;
        };
        const auto& entries = x.entries;
        const auto begin =
            std::partition_point(entries.begin(), entries.end(),
                                 [&](const Entry& e) { return e.summary.lastTime < from; });
        auto stop = begin;
        std::uint64_t records = 0;
        for (; stop != entries.end() && stop->summary.firstTime < to; ++stop)
            records += stop->summary.count;
        const std::int32_t kind = tags()[tag].kind;
        ChunkScratch scratch;
        Bytes raw, values;
        std::vector<std::int64_t> times;
        std::vector<Summary> blocks;
        *exact = records <= EXACT_ENVELOPE_RECORDS ? 1 : 0;
        // Widens min and max of the buckets a summary overlaps, and takes it
        // whole where it lies inside one bucket.
        const auto place = [&](const Summary& s) {
            // Both ends are clamped into the range, and addTime(to, UINT64_MAX) is to - 1, the
            // last time in it.
            const std::uint32_t a = bucketAt(std::max(s.firstTime, from));
            const std::uint32_t b = bucketAt(std::min(s.lastTime, addTime(to, UINT64_MAX)));
            // Only a summary wholly inside one bucket is merged whole. Across buckets, it is
            // unknown how its records split, so count, sum, first and last are left alone and only
            // min and max widen.
            if (a == b && s.firstTime >= from && s.lastTime < to) {
                mergeBucket(buckets[a], s);
                return;
            }
            for (std::uint32_t k = a; k <= b; ++k) {
                buckets[k].min = std::min(buckets[k].min, s.min);
                buckets[k].max = std::max(buckets[k].max, s.max);
            }
        };
        for (auto it = begin; it != stop; ++it) {
            const Summary& s = it->summary;
            const bool inside = s.firstTime >= from && s.lastTime < to;
            // In approximate mode, a chunk inside one pixel merges its summary whole.
            if (*exact == 0 && inside && bucketAt(s.firstTime) == bucketAt(s.lastTime)) {
                mergeBucket(buckets[bucketAt(s.firstTime)], s);
                continue;
            }
            if (*exact == 0 && inside && bucketAt(s.firstTime) + 1 == bucketAt(s.lastTime)) {
                // Across one edge: widening two pixels by the chunk's own
                // summary costs no read, and its blocks would mostly say the
                // same (a year of hour chunks at 1500 pixels: 1500 reads).
                place(s);
                continue;
            }
            // Otherwise, only the chunk's block summaries are read, which are finer than the
            // chunk's. If that fails, salvage falls back to the chunk summary; without salvage the
            // envelope fails.
            if (*exact == 0) {
                Bytes bytes(static_cast<std::size_t>(it->summaryBytes()));
                if (readAt(it->summaryOffset(), bytes.data(), bytes.size()) &&
                    readBlockSummaries(bytes, *it, blocks) == CODEC_OK) {
                    for (const Summary& b : blocks)
                        if (b.lastTime >= from && b.firstTime < to) place(b);
                } else {
                    if (options.salvage == 0) return FRAME_DAMAGED;
                    place(s);
                }
                continue;
            }
            // Exact mode decodes every chunk in range.
            const std::int32_t status = loadChunk(tag, *it, scratch, raw, times, values);
            if (status != CODEC_OK) {
                if (options.salvage == 0) return status;
                continue;
            }
            std::uint32_t lastBucket = UINT32_MAX;
            for (std::size_t i = 0; i < times.size(); ++i) {
                if (times[i] < from || times[i] >= to) continue;
                const std::uint32_t k = bucketAt(times[i]);
                addRecord(buckets[k], times[i], valueAt(kind, values.data(), i));
                if (k != lastBucket) buckets[k].decodedChunks += 1;
                lastBucket = k;
            }
        }
        for (std::uint32_t i = 0; i < pixels; ++i) finishBucket(buckets[i]);
        return CODEC_OK;
    }

    // Checks the whole archive: bytes after the committed end, each tag's index, and each chunk's
    // decode. Each block summary is recomputed from the decoded records and compared with the
    // stored one. It reports every problem to the callback, carries on, and returns the first.
    // Loading every index can drop the cache.
    std::int32_t verify(ArchiveDamageFn damage, void* context) {
        std::int32_t first = CODEC_OK;
        const auto note = [&](std::int32_t s) {
            if (first == CODEC_OK) first = s;
        };
        // Bytes past the committed end are reported with no tag, as truncation at the end offset.
        if (commit.end < commit.fileBytes) {
            if (damage != nullptr) {
                ArchiveDamage d{ARCHIVE_NO_TAG, FRAME_TRUNCATED, 0, 0, 0, commit.end};
                damage(context, &d);
            }
            note(FRAME_TRUNCATED);
        }
        ChunkScratch scratch;
        Bytes raw, values, summaryBytes;
        std::vector<std::int64_t> times;
        std::vector<Summary> blocks;
        for (std::uint32_t tag = 0; tag < tags().size(); ++tag) {
            const auto held = index(tag);
            const TagIndex& x = *held;
            if (x.status != CODEC_OK) note(tellLostIndex(tag, x, damage, context));
            const std::int32_t kind = tags()[tag].kind;
            for (const Entry& e : x.entries) {
                std::int32_t s = loadChunk(tag, e, scratch, raw, times, values);
                if (s == CODEC_OK) {
                    summaryBytes.resize(static_cast<std::size_t>(e.summaryBytes()));
                    s = readAt(e.summaryOffset(), summaryBytes.data(), summaryBytes.size())
                            ? readBlockSummaries(summaryBytes, e, blocks)
                            : static_cast<std::int32_t>(FRAME_TRUNCATED);
                }
                // The statistics must be those of the records, bit for bit.
                for (std::size_t b = 0; s == CODEC_OK && b < blocks.size(); ++b) {
                    // Block b covers records from b * BLOCK_RECORDS on, and the last block may be
                    // shorter.
                    const std::size_t at = b * BLOCK_RECORDS;
                    const Summary truth =
                        summarize(kind, times, values.data(), at,
                                  std::min<std::size_t>(BLOCK_RECORDS, times.size() - at));
                    // The serialised forms are compared, so NaN and signed zeros match by their
                    // bits rather than by ==.
                    std::uint8_t want[SUMMARY_BYTES], have[SUMMARY_BYTES];
                    writeSummary(truth, want);
                    writeSummary(blocks[b], have);
                    if (std::memcmp(want, have, SUMMARY_BYTES) != 0) s = FRAME_DAMAGED;
                }
                if (s != CODEC_OK) {
                    tellDamage(damage, context, tag, s, e);
                    note(s);
                }
            }
        }
        return first;
    }
};

// Runs on a worker with that worker's codec scratch and the job's own buffers. The file read
// inside is serialised by the io lock.
void DecodeJob::run(reduct::frame::Scratch& scratch) {
    result = reader->loadChunk(tag, *entry, scratch, raw, timeRecords, times, values);
}

namespace {

// The range a question names, with ARCHIVE_TIME_MIN and ARCHIVE_TIME_MAX
// standing for the tag's first time (at a multiple of `align`) and just
// after its last. False when the tag has no records and an end is open.
bool resolveRange(const TagRecord& r, std::int64_t& from, std::int64_t& to, std::int64_t align) {
    // Both ends given means nothing to resolve, even for a tag with no records.
    if (from != ARCHIVE_TIME_MIN && to != ARCHIVE_TIME_MAX) return true;
    if (r.records == 0) return false;
    if (from == ARCHIVE_TIME_MIN) {
        // Floors the first time to a multiple of align, negatives included. For example, -7 with
        // align 5 gives (-2 + 5) % 5 = 3, so from = -10; 7 gives 2, so from = 5.
        from = r.firstTime - (r.firstTime % align + align) % align;
    }
    // Left unchanged when the last time is ARCHIVE_TIME_MAX, where adding 1 would overflow.
    if (to == ARCHIVE_TIME_MAX && r.lastTime < ARCHIVE_TIME_MAX) to = r.lastTime + 1;
    return true;
}

}  // namespace

extern "C" {

void ArchiveReadOptionsInit(ArchiveReadOptions* options) {
    if (options == nullptr) return;
    *options = ArchiveReadOptions{};
}

// Opens the file, finds the last commit and, with salvage, rebuilds the catalogue from the chunks
// when no good commit is found or the newest is damaged. It then indexes tag names.
int32_t ArchiveOpen(const char* path, const ArchiveReadOptions* options, ArchiveReader** reader) {
    // Cleared first, so the caller sees null after any failure.
    if (reader != nullptr) *reader = nullptr;
    if (path == nullptr || reader == nullptr) return CODEC_NULL_POINTER;
    return guarded([&]() -> std::int32_t {
        auto r = std::make_unique<ArchiveReader>();
        if (options != nullptr) r->options = *options;
        if (r->options.threads < 0 || r->options.threads > FRAME_MAX_THREADS)
            return static_cast<std::int32_t>(FRAME_BAD_OPTION);
        if (r->options.memoryBudget == 0) r->options.memoryBudget = DEFAULT_MEMORY_BUDGET;
        // With 0 or 1 threads no pool is made, and reads decode inline.
        if (r->options.threads >= 2)
            r->workers =
                std::make_unique<reduct::frame::Workers>(static_cast<unsigned>(r->options.threads));
        if (!r->file.open(path, "rb")) return static_cast<std::int32_t>(FRAME_IO_ERROR);
        std::int32_t s = findCommit(r->file, r->options.salvage != 0, r->commit);
        std::vector<std::vector<Entry>> scanned;
        // A rebuild needs a recognised, readable file. The older catalogue is passed only when a
        // commit was found.
        if (r->options.salvage != 0 && s != ARCHIVE_NOT_AN_ARCHIVE && s != FRAME_UNSUPPORTED &&
            s != FRAME_IO_ERROR && (s != CODEC_OK || r->commit.newestDamaged)) {
            const Catalogue older = std::move(r->commit.catalogue);
            const std::uint64_t read = r->commit.bytesRead;
            s = rebuildFromChunks(r->file, s == CODEC_OK ? &older : nullptr, r->commit, scanned);
            // The bytes read include both the commit search and the chunk scan.
            r->commit.bytesRead += read;
            r->rebuilt = true;
        }
        r->bytesRead = r->commit.bytesRead;
        if (s != CODEC_OK) return s;
        auto& tags = r->commit.catalogue.tags;
        for (std::uint32_t i = 0; i < tags.size(); ++i) {
            // Rebuilt names stand in for lost ones and may meet a known one.
            if (r->rebuilt && r->names.count(tags[i].name) != 0)
                tags[i].name += " (tag " + std::to_string(i) + ")";
            // A duplicate name left after renaming fails the open as damage.
            if (!r->names.emplace(tags[i].name, i).second)
                return static_cast<std::int32_t>(FRAME_DAMAGED);
        }
        // One empty slot per tag, filled by index() on first request.
        r->indexes.resize(tags.size());
        // Scanned entries become the tag indexes directly. They are not counted in cachedBytes,
        // and a rebuilt reader never drops them.
        for (std::size_t i = 0; i < scanned.size() && i < tags.size(); ++i) {
            auto x = std::make_shared<TagIndex>();
            x->entries = std::move(scanned[i]);
            r->indexes[i] = std::move(x);
        }
        *reader = r.release();
        return static_cast<std::int32_t>(CODEC_OK);
    });
}

uint32_t ArchiveTagCount(const ArchiveReader* reader) {
    return reader != nullptr ? static_cast<std::uint32_t>(reader->tags().size()) : 0;
}

int32_t ArchiveTag(const ArchiveReader* reader, uint32_t tag, ArchiveTagInfo* info) {
    if (reader == nullptr || info == nullptr) return CODEC_NULL_POINTER;
    if (tag >= reader->tags().size()) return ARCHIVE_NO_SUCH_TAG;
    const TagRecord& r = reader->tags()[tag];
    *info = ArchiveTagInfo{};
    // These strings point into the reader's catalogue and stay valid until ArchiveClose.
    info->name = r.name.c_str();
    info->unit = r.unit.c_str();
    info->description = r.description.c_str();
    info->kind = r.kind;
    info->tag = tag;
    info->records = r.records;
    info->chunks = r.chunks;
    // A tag with no records reports times of 0.
    info->firstTime = r.records > 0 ? r.firstTime : 0;
    info->lastTime = r.records > 0 ? r.lastTime : 0;
    // An 8-byte time plus the value size per record. For example, 1000 records of 4-byte values
    // give 12000.
    info->rawBytes = r.records * (8 + valueSize(r.kind));
    info->codedBytes = r.codedBytes;
    return CODEC_OK;
}

int32_t ArchiveFindTag(const ArchiveReader* reader, const char* name, uint32_t* tag) {
    if (reader == nullptr || name == nullptr || tag == nullptr) return CODEC_NULL_POINTER;
    return guarded([&]() -> std::int32_t {
        const auto it = reader->names.find(name);
        if (it == reader->names.end()) return static_cast<std::int32_t>(ARCHIVE_NO_SUCH_TAG);
        *tag = it->second;
        return static_cast<std::int32_t>(CODEC_OK);
    });
}

int32_t ArchiveRead(ArchiveReader* reader, uint32_t tag, int64_t from, int64_t to,
                    ArchiveRecordsFn records, void* recordsContext, ArchiveDamageFn damage,
                    void* damageContext) {
    if (reader == nullptr || records == nullptr) return CODEC_NULL_POINTER;
    if (tag >= reader->tags().size()) return ARCHIVE_NO_SUCH_TAG;
    // from equal to to is accepted.
    if (from > to) return ARCHIVE_BAD_RANGE;
    return guarded([&] {
        return reader->read(tag, from, to, records, recordsContext, damage, damageContext);
    });
}

// count receives the full bucket number even when capacity is smaller. Then only capacity buckets
// are filled and CODEC_OUTPUT_OVERFLOW is returned.
int32_t ArchiveStats(ArchiveReader* reader, uint32_t tag, int64_t from, int64_t to, int64_t every,
                     ArchiveBucket* buckets, uint64_t capacity, uint64_t* count) {
    if (count != nullptr) *count = 0;
    if (reader == nullptr || count == nullptr || (buckets == nullptr && capacity > 0))
        return CODEC_NULL_POINTER;
    if (tag >= reader->tags().size()) return ARCHIVE_NO_SUCH_TAG;
    if (from > to || every < 1) return ARCHIVE_BAD_RANGE;
    return guarded([&]() -> std::int32_t {
        // An empty tag with an open end gives 0 buckets and success.
        if (!resolveRange(reader->tags()[tag], from, to, every))
            return static_cast<std::int32_t>(CODEC_OK);
        const std::uint64_t span =
            static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
        const auto step = static_cast<std::uint64_t>(every);
        // Rounds up. For example, span 25 with every 10 gives 3 buckets.
        const std::uint64_t n = span / step + (span % step != 0 ? 1 : 0);
        *count = n;
        const std::uint64_t filled = std::min(n, capacity);
        const std::int32_t s = reader->stats(tag, from, to, step, buckets, filled);
        if (s != CODEC_OK) return s;
        return static_cast<std::int32_t>(n > capacity ? CODEC_OUTPUT_OVERFLOW : CODEC_OK);
    });
}

int32_t ArchiveEnvelope(ArchiveReader* reader, uint32_t tag, int64_t from, int64_t to,
                        uint32_t pixels, ArchiveBucket* buckets, int32_t* exact) {
    if (reader == nullptr || buckets == nullptr || exact == nullptr) return CODEC_NULL_POINTER;
    *exact = 1;
    if (tag >= reader->tags().size()) return ARCHIVE_NO_SUCH_TAG;
    if (from > to) return ARCHIVE_BAD_RANGE;
    if (pixels == 0) return FRAME_BAD_OPTION;
    return guarded([&]() -> std::int32_t {
        // An empty range, or an empty tag with an open end, gives pixels empty buckets of [from,
        // to) with NaN statistics.
        if (!resolveRange(reader->tags()[tag], from, to, 1) || from == to) {
            for (std::uint32_t i = 0; i < pixels; ++i) {
                clearBucket(buckets[i], from, to);
                finishBucket(buckets[i]);
            }
            return static_cast<std::int32_t>(CODEC_OK);
        }
        return reader->envelope(tag, from, to, pixels, buckets, exact);
    });
}

int32_t ArchiveVerify(ArchiveReader* reader, ArchiveDamageFn damage, void* damageContext) {
    if (reader == nullptr) return CODEC_NULL_POINTER;
    return guarded([&]() -> std::int32_t { return reader->verify(damage, damageContext); });
}

uint64_t ArchiveBytesRead(const ArchiveReader* reader) {
    // Counts every byte read since open, the open's own reads included.
    return reader != nullptr ? reader->bytesRead.load() : 0;
}

uint64_t ArchiveUncommittedBytes(const ArchiveReader* reader) {
    // Bytes past the last commit's end.
    return reader != nullptr ? reader->commit.fileBytes - reader->commit.end : 0;
}

int32_t ArchiveCatalogueRebuilt(const ArchiveReader* reader) {
    return reader != nullptr && reader->rebuilt ? 1 : 0;
}

// Deleting null does nothing.
void ArchiveClose(ArchiveReader* reader) { delete reader; }

// Archive codes are named here, and all others fall through to the frame layer's texts.
const char* ArchiveStatusText(int32_t status) {
    switch (status) {
        case ARCHIVE_NOT_AN_ARCHIVE:
            return "not an archive";
        case ARCHIVE_NO_SUCH_TAG:
            return "no such tag";
        case ARCHIVE_TAG_EXISTS:
            return "a tag of that name exists with another kind";
        case ARCHIVE_TIME_ORDER:
            return "records older than the tag's last record";
        case ARCHIVE_BAD_RANGE:
            return "FROM after TO, or a bucket width below 1 ms";
        case ARCHIVE_BAD_NAME:
            return "tag name empty or with control characters";
        default:
            return FrameStatusText(status);
    }
}

}  // extern "C"

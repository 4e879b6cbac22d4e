// The archive writer: records gather per tag until a chunk is full or a UTC
// day ends, chunks are coded and written as they fill, and closing writes
// index segments for the new chunks, the catalogue and last the tail.
#include <algorithm>
#include <memory>
#include <new>
#include <numeric>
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

// Per-tag state. `record` is the catalogue entry, kept up to date as chunks are written. `times`
// and `values` hold the records gathered for the chunk not yet handed to a worker, with
// `valueSize(kind)` bytes per record in `values`. `hasLast` and `last` let `ArchiveAppend` reject
// records older than any already taken; on append they are seeded from the catalogue's `lastTime`.
struct WriterTag {
    TagRecord record;
    std::vector<Entry> added;  // chunks written since the last commit
    std::vector<std::int64_t> times;
    Bytes values;
    bool hasLast = false;
    std::int64_t last = 0;  // time of the newest record taken
};

// One chunk to code on a worker; the writer takes them back in the order
// it handed them over, so the file's bytes do not depend on threads.
struct ChunkJob final : reduct::frame::Job {
    std::uint32_t tag = 0;
    std::int32_t kind = 0;
    // Points at the writer's own `coding`, so a job must not outlive the writer that submitted it.
    const ChunkCoding* coding = nullptr;
    std::vector<std::int64_t> times;
    Bytes values;
    ChunkBuffers buffers;
    Bytes out;
    Entry entry;

    // `retire` reads the job's status after this runs, and uses `out` and `entry` only when the
    // status is `CODEC_OK`.
    void run(reduct::frame::Scratch& scratch) override {
        encodeChunk(tag, kind, times, values, *coding, scratch, buffers, out, entry);
    }
};

// Rounds toward negative infinity, where C++ division truncates toward zero. With unit 1000, t =
// -1 gives 0 - 1 = -1, while -1 / 1000 is 0. Times before the epoch therefore land in the right
// day or hour. `unit` must be positive.
std::int64_t floorDiv(std::int64_t t, std::int64_t unit) noexcept {
    return t / unit - (t % unit < 0 ? 1 : 0);
}

}  // namespace

struct ArchiveWriter {
    std::string path;
    std::string writePath;  // where the bytes go: aside for a new archive
    bool creating = true;
    ArchiveWriterOptions options{};
    ChunkCoding coding;
    std::uint64_t chunkRecords = DEFAULT_CHUNK_RECORDS;
    // Commit number of the catalogue found by `ArchiveOpenAppend`, or 0 for a new archive; `close`
    // writes `commit + 1`.
    std::uint64_t commit = 0;
    // Length of the file that the last commit covered; `abort` cuts an appended archive back to
    // it.
    std::uint64_t committedEnd = 0;
    std::uint64_t cutBytes = 0;
    File file;
    std::vector<WriterTag> tags;
    std::unordered_map<std::string, std::uint32_t> names;
    // Set when a tag is added or its unit or description changes, so `close` writes a catalogue
    // even when no chunk was added.
    bool catalogueChanged = false;
    std::unique_ptr<reduct::frame::Workers> workers;
    std::unique_ptr<reduct::frame::JobQueue<ChunkJob>> jobs;
    std::int32_t failed = CODEC_OK;

    void startWorkers() {
        // At least one thread, even when `options.threads` is 0. The queue is sized at twice the
        // thread count (8 jobs for 4 threads), and `flush` retires the oldest job whenever the
        // queue reports full.
        const unsigned threads = static_cast<unsigned>(std::max(1, options.threads));
        workers = std::make_unique<reduct::frame::Workers>(threads);
        jobs = std::make_unique<reduct::frame::JobQueue<ChunkJob>>(*workers, 2 * threads);
    }

    std::int32_t fail(std::int32_t status) {
        // Only the first failure is kept, so `close` reports the original error. The status passed
        // in is still returned, so the current call can pass it up.
        if (failed == CODEC_OK) failed = status;
        return status;
    }

    // Hands a tag's gathered records to a worker as one chunk.
    std::int32_t flush(std::uint32_t number) {
        // A tag with nothing gathered yields no chunk. When the queue is full, the oldest job is
        // written before another is taken, which keeps chunks in hand-over order. The swaps hand
        // the tag's buffers to the job. The clears then empty whatever buffers the taken job
        // brought back.
        WriterTag& t = tags[number];
        if (t.times.empty()) return CODEC_OK;
        if (jobs->full()) {
            const std::int32_t s = retire();
            if (s != CODEC_OK) return s;
        }
        std::unique_ptr<ChunkJob> job = jobs->take();
        job->tag = number;
        job->kind = t.record.kind;
        job->coding = &coding;
        job->times.swap(t.times);
        job->values.swap(t.values);
        t.times.clear();
        t.values.clear();
        jobs->submit(std::move(job));
        return CODEC_OK;
    }

    // Writes the oldest coded chunk.
    std::int32_t retire() {
        // Each entry's offset is the file end just before its bytes are written. `firstTime` is
        // set only by a tag's first chunk, while the counts add up: chunks of 3600 and 1200
        // records leave `records` at 4800 and `chunks` at 2. The job is released on every path. A
        // job that failed to code adds nothing, and its status becomes the writer's failure.
        ChunkJob& job = jobs->oldest();
        const std::int32_t status = job.status;
        if (status == CODEC_OK) {
            Entry entry = job.entry;
            entry.offset = file.end();
            if (!file.write(job.out.data(), job.out.size())) {
                jobs->release();
                return fail(FRAME_IO_ERROR);
            }
            TagRecord& r = tags[job.tag].record;
            if (r.records == 0) r.firstTime = entry.summary.firstTime;
            r.lastTime = entry.summary.lastTime;
            r.records += entry.summary.count;
            r.chunks += 1;
            r.codedBytes += job.out.size();
            tags[job.tag].added.push_back(entry);
        }
        jobs->release();
        return status == CODEC_OK ? CODEC_OK : fail(status);
    }

    // Whether a chunk ends before a record at time t: when it is full, when
    // a UTC day ends, and once a quarter full when an hour ends, so that
    // buckets of days and of hours fall on chunk edges and need no decoding
    // (at 1 Hz and the default size a chunk is an hour).
    bool endsChunk(const std::vector<std::int64_t>& pending, std::int64_t t) const noexcept {
        // The caller guarantees `pending` is non-empty. The day test compares against the chunk's
        // first record; the hour test compares against its last. With `chunkRecords` 4000 and 1 Hz
        // records, a chunk holding at least 1000 records ends at the first record of a new hour.
        // If `chunkRecords` is below 4, the quarter is 0, so every hour change ends a chunk.
        return pending.size() >= chunkRecords ||
               floorDiv(t, CHUNK_DAY_MS) != floorDiv(pending.front(), CHUNK_DAY_MS) ||
               (pending.size() >= chunkRecords / 4 &&
                floorDiv(t, CHUNK_HOUR_MS) != floorDiv(pending.back(), CHUNK_HOUR_MS));
    }

    std::int32_t take(std::uint32_t number, const std::int64_t* times, const std::uint8_t* values,
                      std::uint64_t count) {
        // The caller has already checked that `times` do not decrease and do not precede `last`.
        // Record i's value starts at byte `i * size`; for an 8-byte kind, record 3 starts at byte
        // 24. `last` moves to the batch's final time, even while its records are still gathered
        // and unwritten.
        WriterTag& t = tags[number];
        const std::size_t size = valueSize(t.record.kind);
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!t.times.empty() && endsChunk(t.times, times[i])) {
                const std::int32_t s = flush(number);
                if (s != CODEC_OK) return s;
            }
            t.times.push_back(times[i]);
            t.values.insert(t.values.end(), values + i * size, values + (i + 1) * size);
        }
        if (count > 0) {
            t.hasLast = true;
            t.last = times[count - 1];
        }
        return CODEC_OK;
    }

    // Writes the segment of a tag's new chunks, merged with its newest
    // segments while they are not much larger, so a tag read after many
    // appends has a few segments (about log2 of its chunks) to read.
    std::int32_t writeSegment(std::uint32_t number) {
        // Merging example: existing segments of 16 and 4 entries plus 1 new entry. Since 4 > 2, a
        // 1-entry segment is written. Next time, 1 new entry merges with that 1 (1 ≤ 2), then with
        // the 4 (4 ≤ 4), but not with the 16 (16 > 12), leaving 16 and 6. Older entries come first
        // in the merge, keeping time order. A replaced segment's bytes stay in the file; only the
        // tag's list drops it.
        WriterTag& t = tags[number];
        if (t.added.empty()) return CODEC_OK;
        std::vector<Entry> entries = std::move(t.added);
        t.added.clear();
        std::vector<Segment>& segments = t.record.segments;
        while (!segments.empty() && segments.back().entries <= 2 * entries.size()) {
            const Segment old = segments.back();
            Bytes bytes(static_cast<std::size_t>(old.bytes()));
            std::vector<Entry> older;
            if (!file.readAt(old.offset, bytes.data(), bytes.size()) ||
                readSegment(bytes, number, older) != CODEC_OK)
                break;  // left as it is: a reader reports it
            older.insert(older.end(), entries.begin(), entries.end());
            entries = std::move(older);
            segments.pop_back();
        }
        // The qualified name calls the free function that encodes a segment, not this member.
        const Bytes bytes = ::reduct::archive::writeSegment(number, entries);
        segments.push_back({file.end(), entries.size()});
        if (!file.write(bytes.data(), bytes.size())) return fail(FRAME_IO_ERROR);
        return CODEC_OK;
    }

    std::int32_t close() {
        // The order matters. Gathered records are flushed, every job is retired in hand-over
        // order, segments are written, and then the catalogue is written and synced before the
        // tail is written and synced. `changed` must be read before `writeSegment` empties
        // `added`.
        if (failed != CODEC_OK) return failed;
        for (std::uint32_t i = 0; i < tags.size(); ++i)
            if (const std::int32_t s = flush(i); s != CODEC_OK) return s;
        while (!jobs->empty())
            if (const std::int32_t s = retire(); s != CODEC_OK) return s;
        bool changed = catalogueChanged;
        for (std::uint32_t i = 0; i < tags.size(); ++i) {
            changed = changed || !tags[i].added.empty();
            if (const std::int32_t s = writeSegment(i); s != CODEC_OK) return s;
        }
        // An appended archive with no new chunks and no catalogue edits is left untouched. A new
        // archive always gets a catalogue and tail, even with no tags.
        if (!changed && !creating) return CODEC_OK;
        Catalogue c;
        c.commit = commit + 1;
        c.tags.reserve(tags.size());
        for (const WriterTag& t : tags) c.tags.push_back(t.record);
        const Bytes catalogue = writeCatalogue(c);
        // The offset is taken before the catalogue is written, so the tail names the catalogue's
        // first byte and its length.
        Tail tail{file.end(), catalogue.size()};
        if (!file.write(catalogue.data(), catalogue.size())) return fail(FRAME_IO_ERROR);
        // Everything the tail names reaches the disk before the tail does.
        if (!file.sync()) return fail(FRAME_IO_ERROR);
        std::uint8_t bytes[TAIL_BYTES];
        writeTail(tail, bytes);
        if (!file.write(bytes, TAIL_BYTES) || !file.sync()) return fail(FRAME_IO_ERROR);
        file.close();
        // A new archive reaches `path` only after its tail is synced; until then it exists only
        // under `writePath`.
        if (creating && !replaceFile(writePath, path)) return fail(FRAME_IO_ERROR);
        return CODEC_OK;
    }

    void abort() noexcept {
        // Queued jobs are dropped before the file closes. A new archive's partial file is removed,
        // leaving `path` as it was. An appended archive is cut back to `committedEnd`, discarding
        // the chunks and segments written since. The `try` keeps any exception out of this
        // `noexcept` function.
        jobs.reset();
        file.close();
        if (creating) {
            removeFile(writePath);
        } else {
            try {
                resizeFile(path, committedEnd);
            } catch (...) {
            }
        }
    }
};

namespace {

std::int32_t checkOptions(const ArchiveWriterOptions& o) {
    // A fixed codec must be available and lossless. A `zstdLevel` of 0 and a `chunkRecords` of 0
    // both mean the default in `setUp`. `!(tolerance >= 0)` rejects NaN as well as negative
    // values.
    if (o.codec != FRAME_CODEC_AUTO &&
        (!reduct::frame::codecAvailable(o.codec) || !reduct::frame::codecLossless(o.codec)))
        return FRAME_BAD_OPTION;
    if (o.threads < 0 || o.threads > FRAME_MAX_THREADS || o.zstdLevel < 0 || o.zstdLevel > 19 ||
        o.chunkRecords > MAX_CHUNK_RECORDS || !(o.tolerance >= 0))
        return FRAME_BAD_OPTION;
    return CODEC_OK;
}

void setUp(ArchiveWriter& w, const ArchiveWriterOptions* options) {
    // With null options, the defaults already set on `w.options` stay in place.
    if (options != nullptr) w.options = *options;
    const ArchiveWriterOptions& o = w.options;
    w.chunkRecords = o.chunkRecords == 0 ? DEFAULT_CHUNK_RECORDS : o.chunkRecords;
    w.coding.valueCodec = o.codec;
    // A method named for values need not take times; stored and zstd take both.
    w.coding.timeCodec =
        o.codec == FRAME_CODEC_STORED || o.codec == FRAME_CODEC_ZSTD ? o.codec : FRAME_CODEC_AUTO;
    w.coding.zstdLevel = o.zstdLevel == 0 ? FRAME_DEFAULT_ZSTD_LEVEL : o.zstdLevel;
}

}  // namespace

extern "C" {

void ArchiveWriterOptionsInit(ArchiveWriterOptions* options) {
    if (options == nullptr) return;
    *options = ArchiveWriterOptions{};
    options->codec = FRAME_CODEC_AUTO;
}

namespace {

// A writer with the options asked for, checked, and its workers started.
std::int32_t newWriter(const ArchiveWriterOptions* options, std::unique_ptr<ArchiveWriter>& w) {
    w = std::make_unique<ArchiveWriter>();
    // The defaults are set before `setUp` copies the caller's options over them. `checkOptions`
    // then sees the values as they will be used, and workers start only once those values pass.
    ArchiveWriterOptionsInit(&w->options);
    setUp(*w, options);
    if (const std::int32_t s = checkOptions(w->options); s != CODEC_OK) return s;
    w->startWorkers();
    return CODEC_OK;
}

}  // namespace

int32_t ArchiveCreate(const char* path, const ArchiveWriterOptions* options,
                      ArchiveWriter** writer) {
    // The output is nulled first, so every failing call leaves `*writer` null.
    if (writer != nullptr) *writer = nullptr;
    if (path == nullptr || writer == nullptr) return CODEC_NULL_POINTER;
    return guarded([&]() -> std::int32_t {
        std::unique_ptr<ArchiveWriter> w;
        if (const std::int32_t s = newWriter(options, w); s != CODEC_OK) return s;
        w->path = path;
        // Bytes go to the path plus ".partial" (for "plant.rdx", "plant.rdx.partial") until
        // `close` replaces `path` with it.
        w->writePath = w->path + ".partial";
        if (!w->file.open(w->writePath, "w+b")) return FRAME_IO_ERROR;
        std::uint8_t header[HEADER_BYTES];
        writeHeader(header);
        if (!w->file.write(header, HEADER_BYTES)) {
            w->abort();
            return FRAME_IO_ERROR;
        }
        *writer = w.release();
        return CODEC_OK;
    });
}

int32_t ArchiveOpenAppend(const char* path, const ArchiveWriterOptions* options,
                          ArchiveWriter** writer) {
    if (writer != nullptr) *writer = nullptr;
    if (path == nullptr || writer == nullptr) return CODEC_NULL_POINTER;
    return guarded([&]() -> std::int32_t {
        std::unique_ptr<ArchiveWriter> w;
        if (const std::int32_t s = newWriter(options, w); s != CODEC_OK) return s;
        w->path = w->writePath = path;
        w->creating = false;
        // `findCommit` reads through its own handle, which is closed before any resize. Bytes past
        // the commit are cut, and `cutBytes` reports how many: a file of 10000 bytes committed at
        // 9200 loses 800. The write handle then continues from `commit.end`. Tag numbers follow
        // catalogue order, and a repeated name means the catalogue is damaged.
        Commit commit;
        {
            File in;
            if (!in.open(w->path, "rb")) return FRAME_IO_ERROR;
            const std::int32_t s = findCommit(in, false, commit);
            if (s != CODEC_OK) return s;
        }
        // An append cut off before its commit left bytes behind: they go.
        if (commit.end < commit.fileBytes && !resizeFile(w->path, commit.end))
            return FRAME_IO_ERROR;
        w->cutBytes = commit.fileBytes - commit.end;
        w->committedEnd = commit.end;
        w->commit = commit.catalogue.commit;
        if (!w->file.open(w->path, "r+b")) return FRAME_IO_ERROR;
        w->file.setEnd(commit.end);
        for (TagRecord& r : commit.catalogue.tags) {
            const auto number = static_cast<std::uint32_t>(w->tags.size());
            if (!w->names.emplace(r.name, number).second) return FRAME_DAMAGED;
            WriterTag t;
            t.hasLast = r.records > 0;
            t.last = r.lastTime;
            t.record = std::move(r);
            w->tags.push_back(std::move(t));
        }
        *writer = w.release();
        return CODEC_OK;
    });
}

int32_t ArchiveAddTag(ArchiveWriter* writer, const ArchiveTagSpec* spec, uint32_t* tag) {
    if (writer == nullptr || spec == nullptr || tag == nullptr) return CODEC_NULL_POINTER;
    return guarded([&]() -> std::int32_t {
        // Adding a name that already exists with the same kind returns its number. A non-null unit
        // or description that differs replaces the stored one; a null one keeps it. The same name
        // with another kind is refused. With a fixed codec, the codec must accept the kind.
        if (writer->failed != CODEC_OK) return FRAME_BAD_STATE;
        if (!validName(spec->name)) return static_cast<std::int32_t>(ARCHIVE_BAD_NAME);
        if (!validArchiveKind(spec->kind)) return static_cast<std::int32_t>(FRAME_BAD_OPTION);
        for (const char* text : {spec->unit, spec->description})
            if (text != nullptr && std::strlen(text) > MAX_TEXT_BYTES) return FRAME_BAD_OPTION;
        if (writer->options.codec != FRAME_CODEC_AUTO &&
            !reduct::frame::codecTakes(writer->options.codec, spec->kind))
            return static_cast<std::int32_t>(CODEC_BAD_METHOD);
        const auto found = writer->names.find(spec->name);
        if (found != writer->names.end()) {
            TagRecord& r = writer->tags[found->second].record;
            if (r.kind != spec->kind) return static_cast<std::int32_t>(ARCHIVE_TAG_EXISTS);
            if (spec->unit != nullptr && r.unit != spec->unit) {
                r.unit = spec->unit;
                writer->catalogueChanged = true;
            }
            if (spec->description != nullptr && r.description != spec->description) {
                r.description = spec->description;
                writer->catalogueChanged = true;
            }
            *tag = found->second;
            return static_cast<std::int32_t>(CODEC_OK);
        }
        const auto number = static_cast<std::uint32_t>(writer->tags.size());
        WriterTag t;
        t.record.name = spec->name;
        t.record.unit = spec->unit != nullptr ? spec->unit : "";
        t.record.description = spec->description != nullptr ? spec->description : "";
        t.record.kind = spec->kind;
        writer->tags.push_back(std::move(t));
        writer->names.emplace(spec->name, number);
        writer->catalogueChanged = true;
        *tag = number;
        return static_cast<std::int32_t>(CODEC_OK);
    });
}

int32_t ArchiveAppend(ArchiveWriter* writer, uint32_t tag, const int64_t* times, const void* values,
                      uint64_t count) {
    if (writer == nullptr) return CODEC_NULL_POINTER;
    if (count > 0 && (times == nullptr || values == nullptr)) return CODEC_NULL_POINTER;
    return guarded([&]() -> std::int32_t {
        if (writer->failed != CODEC_OK) return FRAME_BAD_STATE;
        if (tag >= writer->tags.size()) return static_cast<std::int32_t>(ARCHIVE_NO_SUCH_TAG);
        if (count == 0) return static_cast<std::int32_t>(CODEC_OK);
        WriterTag& t = writer->tags[tag];
        const auto* v = static_cast<const std::uint8_t*>(values);
        // Equal times count as sorted. Because the batch ascends, comparing only its first time
        // against `last` is enough.
        bool sorted = true;
        for (std::uint64_t i = 1; i < count && sorted; ++i) sorted = times[i] >= times[i - 1];
        if (sorted) {
            if (t.hasLast && times[0] < t.last)
                return static_cast<std::int32_t>(ARCHIVE_TIME_ORDER);
            return writer->take(tag, times, v, count);
        }
        // An unsorted batch is refused unless `sortRecords` is set. The stable sort of indices
        // keeps records with equal times in input order: times 5, 3, 5 give the order 1, 0, 2.
        // Times and values are then gathered into copies in that order.
        if (writer->options.sortRecords == 0) return static_cast<std::int32_t>(ARCHIVE_TIME_ORDER);
        std::vector<std::uint64_t> order(static_cast<std::size_t>(count));
        std::iota(order.begin(), order.end(), std::uint64_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint64_t a, std::uint64_t b) { return times[a] < times[b]; });
        if (t.hasLast && times[order[0]] < t.last)
            return static_cast<std::int32_t>(ARCHIVE_TIME_ORDER);
        const std::size_t size = valueSize(t.record.kind);
        std::vector<std::int64_t> sortedTimes(order.size());
        Bytes sortedValues(order.size() * size);
        for (std::size_t i = 0; i < order.size(); ++i) {
            sortedTimes[i] = times[order[i]];
            std::memcpy(sortedValues.data() + i * size, v + order[i] * size, size);
        }
        return writer->take(tag, sortedTimes.data(), sortedValues.data(), count);
    });
}

int32_t ArchiveWriterClose(ArchiveWriter* writer) {
    if (writer == nullptr) return CODEC_NULL_POINTER;
    const std::int32_t s = guarded([&]() -> std::int32_t { return writer->close(); });
    // On failure, `abort` removes or cuts back what was written. The writer is deleted either way,
    // so the handle must not be used again.
    if (s != CODEC_OK) writer->abort();
    delete writer;
    return s;
}

void ArchiveWriterAbort(ArchiveWriter* writer) {
    if (writer == nullptr) return;
    // Discards everything written since the writer was opened, then deletes it.
    writer->abort();
    delete writer;
}

uint64_t ArchiveWriterCutBytes(const ArchiveWriter* writer) {
    // Bytes past the last commit that `ArchiveOpenAppend` cut away. This is 0 for a new archive or
    // a null writer.
    return writer != nullptr ? writer->cutBytes : 0;
}

}  // extern "C"

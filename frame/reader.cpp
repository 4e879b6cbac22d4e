// The random-access reader: opens a frame by its header and index, then
// reads and decodes only the chunks a record or time range needs.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <system_error>

#include "decode_job.h"
#include "format.h"
#include "numeric/numeric.h"
#include "workers.h"

namespace reduct::frame {
namespace {

// Holds only a pointer and a size, so the caller's bytes are read in place on every later read and
// must stay valid while the reader exists.
struct MemorySource {
    const std::uint8_t* bytes;
    std::uint64_t size;
};

int32_t readMemory(void* context, std::uint64_t offset, void* dst, std::size_t len) {
    const auto* m = static_cast<const MemorySource*>(context);
    // The check is written as len > size - offset so that offset + len cannot wrap; 1 means
    // failure and 0 success, as read() expects.
    if (offset > m->size || len > m->size - offset) return 1;
    std::memcpy(dst, m->bytes + offset, len);
    return 0;
}

// Uses the 64-bit seek of each platform, so offsets past the range of long reach the whole file.
int seekTo(std::FILE* f, std::uint64_t offset, int whence) {
#if defined(_WIN32)
    return _fseeki64(f, static_cast<__int64>(offset), whence);
#else
    return fseeko(f, static_cast<off_t>(offset), whence);
#endif
}

std::uint64_t tellOf(std::FILE* f) {
#if defined(_WIN32)
    return static_cast<std::uint64_t>(_ftelli64(f));
#else
    return static_cast<std::uint64_t>(ftello(f));
#endif
}

// Seeks before every read, because reads come at any offset; a short read counts as a failure.
int32_t readFile(void* context, std::uint64_t offset, void* dst, std::size_t len) {
    auto* f = static_cast<std::FILE*>(context);
    if (seekTo(f, offset, SEEK_SET) != 0) return 1;
    return std::fread(dst, 1, len, f) == len ? 0 : 1;
}

// Collects written bytes into a caller's buffer.
struct BufferSink {
    std::uint8_t* dst;
    std::uint64_t cap;
    std::uint64_t used = 0;
};

int32_t writeBuffer(void* context, const void* bytes, std::size_t len) {
    auto* sink = static_cast<BufferSink*>(context);
    // used only grows by a len that fitted, so cap - used never wraps.
    if (len > sink->cap - sink->used) return 1;
    std::memcpy(sink->dst + sink->used, bytes, len);
    sink->used += len;
    return 0;
}

}  // namespace
}  // namespace reduct::frame

using namespace reduct::frame;

// Reader state: the byte source, the checked header and index, per-codec chunk counts, the worker
// pool, and a two-slot cache of chunks decoded on the calling thread.
struct FrameReader {
    FrameReadAtFn readAt = nullptr;
    void* readContext = nullptr;
    std::uint64_t frameBytes = 0;
    // Counts the bytes asked for, including reads that fail, since read() adds len before calling
    // readAt.
    std::uint64_t bytesRead = 0;
    std::unique_ptr<MemorySource> memory;
    // Set only by FrameReaderOpenFile and closed by the destructor.
    std::FILE* file = nullptr;

    FrameDecodeOptions options{};
    FrameHeader header;
    Index index;
    std::uint64_t indexOffset = 0;
    // Filled by checkIndex as it walks the entries.
    std::uint64_t codecChunks[FRAME_CODECS] = {};
    // Stays 0 unless readTolerance finds a tolerance chunk.
    double tolerance = 0;

    std::unique_ptr<Workers> workers;
    Scratch scratch;  // decoding on the calling thread
    // The last chunks decoded on their own (time searches decode the chunks
    // where a range begins and ends, and the range read that follows needs
    // them again).
    struct Cached {
        // UNKNOWN marks a slot holding no decoded chunk.
        std::uint64_t chunk = UNKNOWN;
        std::unique_ptr<DecodeJob> job;
    };
    // Slot 0 holds the newest chunk.
    Cached cache[2];

    ~FrameReader() {
        if (file != nullptr) std::fclose(file);
    }

    std::uint64_t chunkCount() const noexcept { return index.entries.size(); }
    // Chunk c's entry (c below chunkCount(), which fits a size_t: the index is in memory).
    const IndexEntry& entry(std::uint64_t c) const noexcept {
        return index.entries[static_cast<std::size_t>(c)];
    }
    std::uint64_t chunkEnd(std::uint64_t c) const noexcept {
        // The last chunk ends where the index begins.
        return c + 1 < chunkCount() ? entry(c + 1).offset : indexOffset;
    }
    std::uint64_t chunkFirst(std::uint64_t c) const noexcept {
        // Past the last chunk this gives the frame's record count, so chunkRecords works for the
        // last chunk as well.
        return c < chunkCount() ? entry(c).firstRecord : index.records;
    }
    std::uint64_t chunkRecords(std::uint64_t c) const noexcept {
        return chunkFirst(c + 1) - chunkFirst(c);
    }
    // The chunk that holds `record` (record below the frame's records).
    std::uint64_t chunkOf(std::uint64_t record) const noexcept {
        const auto it = std::upper_bound(
            index.entries.begin(), index.entries.end(), record,
            [](std::uint64_t r, const IndexEntry& e) { return r < e.firstRecord; });
        // upper_bound finds the first chunk starting after record, and the chunk before it holds
        // record; with first records 0, 1024 and 2048, record 1500 gives 2 - 1 = 1. The first
        // entry starts at 0, so the result never falls below 0.
        return static_cast<std::uint64_t>(it - index.entries.begin()) - 1;
    }

    std::int32_t read(std::uint64_t offset, void* dst, std::size_t len) {
        bytesRead += len;
        return okOr(readAt(readContext, offset, dst, len) == 0, FRAME_IO_ERROR);
    }

    std::int32_t open() {
        // The smallest frame is a header followed by an empty index.
        if (frameBytes < HEADER_BYTES + indexBytes(0)) return FRAME_TRUNCATED;
        std::uint8_t head[HEADER_BYTES];
        std::int32_t s = read(0, head, sizeof head);
        if (s == CODEC_OK) s = readFrameHeader(head, header);
        if (s != CODEC_OK) return s;
        std::uint8_t tail[INDEX_TAIL_BYTES];
        s = read(frameBytes - INDEX_TAIL_BYTES, tail, sizeof tail);
        if (s != CODEC_OK) return s;
        const std::optional<std::uint64_t> at = readIndexTail(tail);
        // The index must start after the header and leave room for at least an empty index.
        if (!at || *at < HEADER_BYTES || *at > frameBytes - indexBytes(0)) return FRAME_DAMAGED;
        indexOffset = *at;
        // The index's chunk count says how long it must be before all of it
        // is read, so a damaged offset cannot ask for a huge buffer.
        std::uint8_t indexHead[INDEX_HEAD_BYTES];
        s = read(indexOffset, indexHead, sizeof indexHead);
        if (s != CODEC_OK) return s;
        const std::uint64_t chunks = get64(indexHead + 16);
        // The first test bounds the count by what the remaining bytes could hold, before
        // indexBytes multiplies it.
        if (chunks > (frameBytes - indexOffset) / INDEX_ENTRY_BYTES ||
            indexBytes(chunks) != frameBytes - indexOffset)
            return FRAME_DAMAGED;
        // The buffer size is now tied to the frame's own length, not to a stored count.
        Bytes bytes(static_cast<std::size_t>(frameBytes - indexOffset));
        s = read(indexOffset, bytes.data(), bytes.size());
        if (s == CODEC_OK) s = readIndex(bytes, indexOffset, index);
        if (s != CODEC_OK) return s;
        return okOr(checkIndex(), FRAME_DAMAGED);
    }

    // The index must describe chunks that follow each other from the header
    // to the index, each with 1..chunkRecords records and room for its
    // header and a payload no larger than its codec can make.
    bool checkIndex() {
        const std::size_t unit = recordSize(header.kind);
        const bool time = header.kind == FRAME_KIND_TIME;
        if ((index.flags & INDEX_FLAG_TIME_SORTED) != 0 && !time) return false;
        // An empty frame has no records, and its index sits right after the header.
        if (chunkCount() == 0) return index.records == 0 && indexOffset == HEADER_BYTES;
        if (index.entries.front().offset != HEADER_BYTES || index.entries.front().firstRecord != 0)
            return false;
        for (std::uint64_t c = 0; c < chunkCount(); ++c) {
            const IndexEntry& e = entry(c);
            const std::uint64_t end = chunkEnd(c);
            // Each chunk must start strictly after the one before it (at least one record) and be
            // no longer than the header allows. Its bytes must exceed the chunk header, with a
            // payload within codedBound of its records; for example, 1024 int32 records give
            // codedBound(codec, kind, 4096).
            if (chunkFirst(c + 1) <= e.firstRecord || chunkRecords(c) > header.chunkRecords ||
                end <= e.offset || end - e.offset <= CHUNK_HEADER_BYTES ||
                end - e.offset - CHUNK_HEADER_BYTES >
                    codedBound(e.codec, header.kind, chunkRecords(c) * unit))
                return false;
            // Only time frames carry chunk start times.
            if (!time && e.firstTime != 0) return false;
            // In a time-sorted frame the chunk start times must never decrease, which
            // recordAtTime's binary search relies on.
            if ((index.flags & INDEX_FLAG_TIME_SORTED) != 0 && c > 0 &&
                e.firstTime < entry(c - 1).firstTime)
                return false;
            ++codecChunks[e.codec];
        }
        return true;
    }

    // The tolerance the first tolerance chunk names, for FrameInfo; a read
    // that fails here leaves it 0 and is met again when the chunk is decoded.
    void readTolerance() {
        if (codecChunks[FRAME_CODEC_TOLERANCE] == 0) return;
        // Only the first tolerance chunk is consulted; the loop returns after it.
        for (std::uint64_t c = 0; c < chunkCount(); ++c) {
            if (entry(c).codec != FRAME_CODEC_TOLERANCE) continue;
            std::uint8_t bytes[8];
            // The chunk must hold its header plus the 8-byte tolerance before the read is tried.
            if (chunkEnd(c) - entry(c).offset >= CHUNK_HEADER_BYTES + sizeof bytes &&
                read(entry(c).offset + CHUNK_HEADER_BYTES, bytes, sizeof bytes) == CODEC_OK)
                numeric::toleranceOf(bytes, tolerance);
            return;
        }
    }

    ChunkPlace placeOf(std::uint64_t c) const noexcept {
        const IndexEntry& e = entry(c);
        return {c, e.offset, header.kind, e.firstRecord, chunkRecords(c), e.codec};
    }

    // Reads chunk c's bytes into a job; decoding is the job's.
    std::int32_t load(std::uint64_t c, DecodeJob& job) {
        job.place = placeOf(c);
        // The chunk's length comes from the next chunk's offset, or from the index offset for the
        // last chunk.
        job.chunkBytes = static_cast<std::size_t>(chunkEnd(c) - job.place.offset);
        job.chunk.resize(job.chunkBytes);
        return read(job.place.offset, job.chunk.data(), job.chunkBytes);
    }

    void report(const DecodeJob& job) const {
        if (options.damage == nullptr) return;
        // The last field is always 0 here.
        const FrameDamage d{job.place.chunk,   job.place.firstRecord,
                            job.place.records, job.place.offset,
                            job.status,        0};
        options.damage(options.damageContext, &d);
    }

    const DecodeJob* cached(std::uint64_t c) const noexcept {
        for (const Cached& k : cache)
            if (k.chunk == c) return k.job.get();
        return nullptr;
    }

    // Chunk c decoded on the calling thread, kept for the next call.
    std::int32_t decodeAlone(std::uint64_t c, const DecodeJob*& out) {
        out = cached(c);
        if (out != nullptr) return CODEC_OK;
        // The older entry makes room; the newest stays first.
        std::swap(cache[0], cache[1]);
        Cached& slot = cache[0];
        // The slot is marked empty before loading, so a failed load or decode leaves no entry
        // claiming the chunk.
        slot.chunk = UNKNOWN;
        // An existing job is reused, keeping its buffers.
        if (!slot.job) slot.job = std::make_unique<DecodeJob>();
        const std::int32_t s = load(c, *slot.job);
        if (s != CODEC_OK) return s;
        slot.job->run(scratch);
        if (slot.job->status != CODEC_OK) {
            report(*slot.job);
            return slot.job->status;
        }
        slot.chunk = c;
        out = slot.job.get();
        return CODEC_OK;
    }

    std::int32_t decodeRange(std::uint64_t first, std::uint64_t count, FrameWriteFn write,
                             void* writeContext, bool salvage) {
        // The check is written without first + count, so it cannot wrap.
        if (first > index.records || count > index.records - first) return FRAME_OUT_OF_RANGE;
        if (count == 0) return CODEC_OK;
        const std::size_t unit = recordSize(header.kind);
        const std::uint64_t end = first + count;
        std::uint64_t next = chunkOf(first);
        const std::uint64_t last = chunkOf(end - 1);
        // A single thread gets a queue of one; otherwise twice the thread count keeps chunks
        // loaded ahead of the workers.
        JobQueue<DecodeJob> jobs(*workers, workers->threads() == 1 ? 1 : 2 * workers->threads());
        std::int32_t firstDamage = CODEC_OK;
        // Writes the part of a decoded chunk that lies in the range.
        auto deliver = [&](const DecodeJob& job) -> std::int32_t {
            if (job.status != CODEC_OK) {
                report(job);
                if (firstDamage == CODEC_OK) firstDamage = job.status;
                // With salvage, a damaged chunk is reported and skipped, except FRAME_NO_MEMORY,
                // which always stops; the first damage status is still returned at the end.
                return salvage && job.status != FRAME_NO_MEMORY ? CODEC_OK : job.status;
            }
            // Clips the chunk to the range; for a range of records 1000..2099, chunk 0..1023 gives
            // 1000..1023 and chunk 1024..2047 gives all of its records.
            const std::uint64_t from = std::max(first, job.place.firstRecord);
            const std::uint64_t to = std::min(end, job.place.firstRecord + job.place.records);
            const std::uint8_t* p =
                job.records.data() + static_cast<std::size_t>(from - job.place.firstRecord) * unit;
            return okOr(write(writeContext, p, static_cast<std::size_t>(to - from) * unit) == 0,
                        FRAME_IO_ERROR);
        };
        std::int32_t s = CODEC_OK;
        while (s == CODEC_OK && (next <= last || !jobs.empty())) {
            // A chunk decoded before is written in its turn, once the chunks
            // ahead of it are.
            const DecodeJob* done = next <= last ? cached(next) : nullptr;
            // A cached chunk is written only once the queue is empty, so output stays in chunk
            // order.
            if (done != nullptr && jobs.empty()) {
                s = deliver(*done);
                ++next;
            } else if (next <= last && done == nullptr && !jobs.full()) {
                std::unique_ptr<DecodeJob> job = jobs.take();
                s = load(next, *job);
                if (s == CODEC_OK) jobs.submit(std::move(job));
                ++next;
            } else {
                // Writes the oldest queued chunk and frees its slot, keeping output in chunk
                // order.
                s = deliver(jobs.oldest());
                jobs.release();
            }
        }
        if (s != CODEC_OK) return s;
        return firstDamage;
    }

    // The number of the first record whose time is `t` or later.
    std::int32_t recordAtTime(std::uint64_t t, std::uint64_t& record) {
        // lower_bound finds the first chunk whose start time is t or later; its first record
        // bounds the answer, and this is the frame's record count when there is none.
        const auto it =
            std::lower_bound(index.entries.begin(), index.entries.end(), t,
                             [](const IndexEntry& e, std::uint64_t v) { return e.firstTime < v; });
        const auto c = static_cast<std::uint64_t>(it - index.entries.begin());
        record = chunkFirst(c);
        if (c == 0) return CODEC_OK;
        // Chunk c - 1 starts before t and may hold times from t on.
        const DecodeJob* job = nullptr;
        const std::int32_t s = decodeAlone(c - 1, job);
        if (s != CODEC_OK) return s;
        std::uint64_t lo = 0, hi = job->place.records;
        while (lo < hi) {
            const std::uint64_t mid = lo + (hi - lo) / 2;
            // Time records are 6 bytes; for record times 10, 20 and 30 and t = 25, the search ends
            // with lo = 2. If every time is below t, lo equals the chunk's record count and the
            // answer is the next chunk's first record.
            if (timeOf(job->records.data() + mid * 6) < t)
                lo = mid + 1;
            else
                hi = mid;
        }
        record = job->place.firstRecord + lo;
        return CODEC_OK;
    }
};

namespace {

std::int32_t openReader(std::unique_ptr<FrameReader> r, const FrameDecodeOptions* options,
                        FrameReader** reader) {
    // A null options pointer keeps the defaults.
    if (options != nullptr) r->options = *options;
    if (r->options.threads < 0 || r->options.threads > FRAME_MAX_THREADS) return FRAME_BAD_OPTION;
    try {
        r->workers = std::make_unique<Workers>(static_cast<unsigned>(r->options.threads));
        const std::int32_t s = r->open();
        if (s != CODEC_OK) return s;
        r->readTolerance();
    } catch (const std::bad_alloc&) {
        return FRAME_NO_MEMORY;
    } catch (const std::system_error&) {
        return FRAME_NO_MEMORY;
    }
    *reader = r.release();
    return CODEC_OK;
}

template <typename Call>
std::int32_t guarded(Call&& call) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return FRAME_NO_MEMORY;
    }
}

}  // namespace

extern "C" {

int32_t FrameReaderOpen(FrameReadAtFn readAt, void* readContext, uint64_t frameBytes,
                        const FrameDecodeOptions* options, FrameReader** reader) {
    // The output is cleared first, so a caller sees null after any failure.
    if (reader != nullptr) *reader = nullptr;
    if (readAt == nullptr || reader == nullptr) return CODEC_NULL_POINTER;
    return guarded([&] {
        auto r = std::make_unique<FrameReader>();
        r->readAt = readAt;
        r->readContext = readContext;
        r->frameBytes = frameBytes;
        return openReader(std::move(r), options, reader);
    });
}

int32_t FrameReaderOpenMemory(const void* frame, uint64_t frameBytes,
                              const FrameDecodeOptions* options, FrameReader** reader) {
    if (reader != nullptr) *reader = nullptr;
    if (frame == nullptr || reader == nullptr) return CODEC_NULL_POINTER;
    return guarded([&] {
        auto r = std::make_unique<FrameReader>();
        // The reader owns the MemorySource, and readContext points into it.
        r->memory = std::make_unique<MemorySource>(
            MemorySource{static_cast<const std::uint8_t*>(frame), frameBytes});
        r->readAt = readMemory;
        r->readContext = r->memory.get();
        r->frameBytes = frameBytes;
        return openReader(std::move(r), options, reader);
    });
}

int32_t FrameReaderOpenFile(const char* path, const FrameDecodeOptions* options,
                            FrameReader** reader) {
    if (reader != nullptr) *reader = nullptr;
    if (path == nullptr || reader == nullptr) return CODEC_NULL_POINTER;
    return guarded([&] {
        auto r = std::make_unique<FrameReader>();
        r->file = std::fopen(path, "rb");
        // The frame's size is found by seeking to the end; on failure r still owns the file and
        // closes it.
        if (r->file == nullptr || seekTo(r->file, 0, SEEK_END) != 0)
            return static_cast<std::int32_t>(FRAME_IO_ERROR);
        r->frameBytes = tellOf(r->file);
        r->readAt = readFile;
        r->readContext = r->file;
        return openReader(std::move(r), options, reader);
    });
}

int32_t FrameReaderInfo(const FrameReader* reader, FrameInfo* info) {
    if (reader == nullptr || info == nullptr) return CODEC_NULL_POINTER;
    *info = FrameInfo{};
    info->kind = reader->header.kind;
    // Maps the header's lossy flag and the index's time-sorted flag onto the public flag bits.
    info->flags = ((reader->header.flags & HEADER_FLAG_LOSSY) ? FRAME_FLAG_LOSSY : 0u) |
                  ((reader->index.flags & INDEX_FLAG_TIME_SORTED) ? FRAME_FLAG_TIME_SORTED : 0u);
    info->records = reader->index.records;
    info->chunks = reader->chunkCount();
    info->chunkRecords = reader->header.chunkRecords;
    info->frameBytes = reader->frameBytes;
    // The first chunk's start time, or 0 for an empty frame.
    info->firstTime = reader->chunkCount() > 0 ? reader->index.entries.front().firstTime : 0;
    std::copy(std::begin(reader->codecChunks), std::end(reader->codecChunks), info->codecChunks);
    info->tolerance = reader->tolerance;
    return CODEC_OK;
}

int32_t FrameReaderChunk(const FrameReader* reader, uint64_t chunk, FrameChunkInfo* info) {
    if (reader == nullptr || info == nullptr) return CODEC_NULL_POINTER;
    if (chunk >= reader->chunkCount()) return FRAME_OUT_OF_RANGE;
    const IndexEntry& e = reader->entry(chunk);
    *info = {e.offset,
             reader->chunkEnd(chunk) - e.offset,
             e.firstRecord,
             reader->chunkRecords(chunk),
             e.firstTime,
             e.codec,
             0};
    return CODEC_OK;
}

int32_t FrameDecodeRange(FrameReader* reader, uint64_t first, uint64_t count, FrameWriteFn write,
                         void* writeContext) {
    if (reader == nullptr || write == nullptr) return CODEC_NULL_POINTER;
    return guarded([&] {
        // Salvage follows the open options here, unlike FrameReadRecords.
        return reader->decodeRange(first, count, write, writeContext, reader->options.salvage != 0);
    });
}

int32_t FrameReadRecords(FrameReader* reader, uint64_t first, uint64_t count, void* dst,
                         uint64_t dstCap) {
    // dst may be null only when dstCap is 0.
    if (reader == nullptr || (dst == nullptr && dstCap > 0)) return CODEC_NULL_POINTER;
    const std::size_t unit = recordSize(reader->header.kind);
    if (first > reader->index.records || count > reader->index.records - first)
        return FRAME_OUT_OF_RANGE;
    // Dividing avoids a multiply that could wrap; a dstCap of 13 with 6-byte records holds 2.
    if (count > dstCap / unit) return CODEC_OUTPUT_OVERFLOW;
    BufferSink sink{static_cast<std::uint8_t*>(dst), dstCap};
    return guarded([&] { return reader->decodeRange(first, count, writeBuffer, &sink, false); });
}

int32_t FrameFindTimes(FrameReader* reader, uint64_t fromTime, uint64_t toTime, uint64_t* first,
                       uint64_t* count) {
    if (reader == nullptr || first == nullptr || count == nullptr) return CODEC_NULL_POINTER;
    // Time searches need a time frame whose index says its times are sorted.
    if (reader->header.kind != FRAME_KIND_TIME) return CODEC_BAD_METHOD;
    if ((reader->index.flags & INDEX_FLAG_TIME_SORTED) == 0) return CODEC_TIME_ORDER;
    return guarded([&] {
        std::uint64_t from = 0, to = 0;
        std::int32_t s = reader->recordAtTime(fromTime, from);
        // The end record is searched only when toTime > fromTime; otherwise to stays 0 and count
        // comes out 0, so the range found covers times from fromTime up to but not including
        // toTime.
        if (s == CODEC_OK) s = toTime > fromTime ? reader->recordAtTime(toTime, to) : CODEC_OK;
        if (s != CODEC_OK) return s;
        *first = from;
        *count = to > from ? to - from : 0;
        return static_cast<std::int32_t>(CODEC_OK);
    });
}

uint64_t FrameReaderBytesRead(const FrameReader* reader) {
    // A null reader reports 0 bytes.
    return reader == nullptr ? 0 : reader->bytesRead;
}

// The destructor closes the file of a file reader.
void FrameReaderClose(FrameReader* reader) { delete reader; }

}  // extern "C"

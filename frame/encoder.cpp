// The frame encoder: cuts the series into chunks as its pieces arrive, codes
// full chunks on the workers, and writes them in order, then the index.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <system_error>

#include "chunk_codec.h"
#include "format.h"
#include "workers.h"

namespace reduct::frame {
namespace {

// A chunk moves through the encoder in this object. take() fills `records` up to the chunk size,
// the queue hands it to a worker whose run() codes it, and writeOldest() writes payload() and then
// releases the job for reuse. `settings` points at the encoder's own settings, which every job
// reads.
struct EncodeJob final : Job {
    const CodecSettings* settings = nullptr;
    Bytes records;           // the chunk's records, chunk-sized once allocated
    std::size_t length = 0;  // bytes of records held
    EncodedChunk result;
    TimeSpan times;  // time frames

    void run(Scratch& scratch) override {
        const std::span<const std::uint8_t> held(records.data(), length);
        // Fills `result` with the chosen codec, the payload when one is coded, the checksum of the
        // records and one row for each codec tried.
        encodeChunk(*settings, held, scratch, result);
        // The time span comes from the records as given. writeOldest() uses it for the index
        // entry's first time and for the frame's sorted flag.
        if (settings->kind == FRAME_KIND_TIME) times = timeSpan(held);
    }
    // A stored chunk leaves result.payload empty, so the bytes written are the records themselves.
    // Its coded length then equals its raw length.
    std::span<const std::uint8_t> payload() const noexcept {
        return result.codec == FRAME_CODEC_STORED
                   ? std::span<const std::uint8_t>(records.data(), length)
                   : result.payload.bytes();
    }
};

// Runs before anything is allocated. The kind is checked first because recordSize() indexes a
// table by kind. A chunkRecords of 0 passes here, and FrameEncoderCreate replaces it with the
// default.
std::int32_t checkOptions(const FrameEncoderOptions& o) {
    if (!validKind(o.kind) || o.threads < 0 || o.threads > FRAME_MAX_THREADS || o.zstdLevel < 0 ||
        o.zstdLevel > 22)
        return FRAME_BAD_OPTION;
    // Keeps chunkRecords * recordSize within FRAME_MAX_CHUNK_BYTES, so the chunk size that take()
    // computes cannot overflow. The negated test below also turns away a NaN tolerance.
    if (o.chunkRecords > FRAME_MAX_CHUNK_BYTES / recordSize(o.kind)) return FRAME_BAD_OPTION;
    // Twice the tolerance is the grid's step, so it too must be finite.
    if (!(o.tolerance >= 0) || !std::isfinite(o.tolerance + o.tolerance)) return FRAME_BAD_OPTION;
    if (o.codec == FRAME_CODEC_TOLERANCE && o.tolerance == 0) return FRAME_BAD_OPTION;
    // The choosing modes pick a codec per chunk, so only a named codec is checked against the kind
    // and against the build.
    if (o.codec == FRAME_CODEC_AUTO || o.codec == FRAME_CODEC_TRY_ALL) return CODEC_OK;
    // Order matters: a codec the kind cannot take is CODEC_BAD_METHOD even when it is also not
    // built.
    if (!codecTakes(o.codec, o.kind)) return CODEC_BAD_METHOD;
    if (!codecAvailable(o.codec)) return FRAME_UNSUPPORTED;
    return CODEC_OK;
}

}  // namespace
}  // namespace reduct::frame

using namespace reduct::frame;

// The handle behind the C functions. Bytes pass through take() into `filling`, queueFilling()
// submits full chunks, and writeOldest() writes them in submission order. finish() writes the last
// partial chunk and the index. Once `failure` is set, every later Write or Finish returns
// FRAME_BAD_STATE.
struct FrameEncoder {
    CodecSettings settings;
    FrameWriteFn write = nullptr;
    void* writeContext = nullptr;
    std::size_t recordBytes = 0;
    std::uint64_t chunkRecords = 0;
    std::uint8_t headerFlags = 0;

    std::unique_ptr<Workers> workers;
    std::unique_ptr<JobQueue<EncodeJob>> jobs;
    std::unique_ptr<EncodeJob> filling;

    // Bytes emitted so far. writeOldest() records it as the next chunk header's offset, and
    // finish() uses it as the index offset.
    std::uint64_t offset = 0;  // frame bytes written
    Index index;
    bool timeSorted = true;
    std::uint64_t lastTime = 0;
    FrameSurvey survey{};
    std::uint64_t codecChunks[FRAME_CODECS] = {};
    std::int32_t failure = CODEC_OK;  // sticky: the first failure
    bool finished = false;

    ~FrameEncoder() {
        jobs.reset();  // waits for the workers before they go
    }

    // Returns the first failure rather than `status`, so every caller reports the same code.
    std::int32_t fail(std::int32_t status) {
        if (failure == CODEC_OK) failure = status;
        return failure;
    }

    // `offset` advances only after a successful write. Any nonzero return from the callback
    // becomes the sticky FRAME_IO_ERROR.
    std::int32_t emit(const void* bytes, std::size_t len) {
        if (len == 0) return CODEC_OK;
        if (write(writeContext, bytes, len) != 0) return fail(FRAME_IO_ERROR);
        offset += len;
        return CODEC_OK;
    }

    // Writes the oldest chunk in flight once it is coded.
    std::int32_t writeOldest() {
        EncodeJob& job = jobs->oldest();
        // A failed job is not released, and the encoder stays failed.
        if (job.status != CODEC_OK) return fail(job.status);
        const std::span<const std::uint8_t> payload = job.payload();
        // Chunks are written in the order they were submitted, so the records written so far give
        // this chunk's first record number.
        const std::uint64_t first = index.records;
        // Every chunk but possibly the last is full. finish() refuses a last chunk whose length is
        // not a whole number of records, so this division has no remainder.
        const std::uint64_t records = job.length / recordBytes;
        ChunkHeader h{job.result.codec, settings.kind,  first,
                      job.length,       payload.size(), job.result.checksum};
        std::uint8_t header[CHUNK_HEADER_BYTES];
        writeChunkHeader(h, header);
        // The entry is added before the write, using the offset where the header is about to land.
        // If the write fails, the encoder is failed and the index is never written.
        index.entries.push_back({offset, first, job.times.first, job.result.codec});
        if (emit(header, sizeof header) != CODEC_OK ||
            emit(payload.data(), payload.size()) != CODEC_OK)
            return failure;
        // Counts advance only after both writes succeed.
        index.records += records;
        if (settings.kind == FRAME_KIND_TIME) {
            // Sortedness needs each chunk sorted inside itself and no step back across the chunk
            // border. first == 0 marks the first chunk, which has no previous chunk. Example: the
            // previous chunk ends at 5000 and this one starts at 4999, so the flag becomes false
            // for good.
            timeSorted =
                timeSorted && job.times.sorted && (first == 0 || job.times.first >= lastTime);
            lastTime = job.times.last;
        }
        ++codecChunks[job.result.codec];
        survey.rawBytes += job.length;
        survey.codedBytes += payload.size();
        // For each codec tried, the survey adds what this chunk would cost with that codec. That
        // is the coded size if it shrank the records, otherwise the raw length, as if stored.
        // Example: raw 4096 with a row of 5000 adds 4096; a refusal also adds 4096 and counts one
        // refused chunk.
        for (std::size_t i = 0; i < job.result.rowCount; ++i) {
            const CandidateRow& row = job.result.rows[i];
            const auto c = static_cast<std::size_t>(row.codec);
            survey.candidates |= 1u << c;
            const bool shrinks = row.status == CODEC_OK && row.codedBytes < job.length;
            survey.candidateBytes[c] += shrinks ? row.codedBytes : job.length;
            if (row.status != CODEC_OK) ++survey.refusedChunks[c];
        }
        // Frees the slot so that jobs->take() can hand it out again.
        jobs->release();
        return CODEC_OK;
    }

    std::int32_t queueFilling() {
        // Room is made by writing the oldest chunks, which keeps chunks on disk in submission
        // order.
        while (jobs->full())
            if (writeOldest() != CODEC_OK) return failure;
        jobs->submit(std::move(filling));
        // One thread codes as it submits: write at once, keep nothing waiting.
        if (workers->threads() == 1) return writeOldest();
        return CODEC_OK;
    }

    // Copies the caller's bytes into chunk-sized jobs. A record may be split across two calls.
    // Example: a chunk of 4096 bytes, 4000 held and 200 given: 96 bytes complete the chunk, which
    // is queued, and the next job starts with 104.
    std::int32_t take(const std::uint8_t* bytes, std::uint64_t len) {
        const std::size_t chunkBytes = static_cast<std::size_t>(chunkRecords) * recordBytes;
        while (len > 0) {
            if (!filling) {
                filling = jobs->take();
                filling->settings = &settings;
                // A reused job may already hold a buffer, so this resizes rather than reallocates
                // each time.
                filling->records.resize(chunkBytes);
                filling->length = 0;
            }
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(len, chunkBytes - filling->length));
            std::memcpy(filling->records.data() + filling->length, bytes, n);
            filling->length += n;
            bytes += n;
            len -= n;
            // Only full chunks are queued here. A partial chunk waits for more bytes or for
            // finish().
            if (filling->length == chunkBytes && queueFilling() != CODEC_OK) return failure;
        }
        return CODEC_OK;
    }

    std::int32_t finish() {
        if (filling && filling->length > 0) {
            // Trailing bytes of an incomplete record are refused here, as the one place where the
            // whole input length is known.
            if (filling->length % recordBytes != 0) return fail(CODEC_BAD_LENGTH);
            if (queueFilling() != CODEC_OK) return failure;
        }
        // Drains every chunk still in flight in order, so the index follows the last chunk.
        while (!jobs->empty())
            if (writeOldest() != CODEC_OK) return failure;
        index.flags = settings.kind == FRAME_KIND_TIME && timeSorted ? INDEX_FLAG_TIME_SORTED : 0;
        // The index starts right after the last chunk, so its offset is the number of bytes
        // written so far.
        const Bytes tail = writeIndex(index, offset);
        return emit(tail.data(), tail.size());
    }

    void describe(FrameInfo& info) const {
        info = FrameInfo{};
        info.kind = settings.kind;
        // The lossy flag is the one decided at creation. The reported tolerance is nonzero only if
        // some chunk actually used the tolerance codec.
        info.flags = ((headerFlags & HEADER_FLAG_LOSSY) ? FRAME_FLAG_LOSSY : 0u) |
                     ((index.flags & INDEX_FLAG_TIME_SORTED) ? FRAME_FLAG_TIME_SORTED : 0u);
        info.records = index.records;
        info.chunks = index.entries.size();
        info.chunkRecords = chunkRecords;
        info.frameBytes = offset;
        info.firstTime = index.entries.empty() ? 0 : index.entries.front().firstTime;
        std::copy(std::begin(codecChunks), std::end(codecChunks), info.codecChunks);
        info.tolerance = codecChunks[FRAME_CODEC_TOLERANCE] > 0 ? settings.tolerance : 0;
    }
};

extern "C" {

// Zero zstdLevel and zero chunkRecords are read by FrameEncoderCreate as "use the default".
void FrameEncoderOptionsInit(FrameEncoderOptions* options, int32_t kind) {
    if (options == nullptr) return;
    *options = FrameEncoderOptions{};
    options->kind = kind;
    options->codec = FRAME_CODEC_AUTO;
    options->threads = 1;
}

int32_t FrameEncoderCreate(const FrameEncoderOptions* options, FrameWriteFn write,
                           void* writeContext, FrameEncoder** encoder) {
    // Cleared first so that every failure leaves the caller's pointer null.
    if (encoder != nullptr) *encoder = nullptr;
    if (options == nullptr || write == nullptr || encoder == nullptr) return CODEC_NULL_POINTER;
    const std::int32_t checked = checkOptions(*options);
    if (checked != CODEC_OK) return checked;
    try {
        auto e = std::make_unique<FrameEncoder>();
        e->settings = {options->kind,
                       options->codec,
                       options->zstdLevel == 0 ? FRAME_DEFAULT_ZSTD_LEVEL : options->zstdLevel,
                       options->exactLossy != 0,
                       options->rangeGiven != 0,
                       options->rangeLow,
                       options->rangeHigh,
                       options->tolerance};
        e->write = write;
        e->writeContext = writeContext;
        e->recordBytes = recordSize(options->kind);
        e->chunkRecords = options->chunkRecords != 0 ? options->chunkRecords
                                                     : FRAME_DEFAULT_CHUNK_BYTES / e->recordBytes;
        // A tolerance can make chunks lossy only when it is above 0, the kind takes the tolerance
        // codec, and the codec is AUTO or TOLERANCE. TRY_ALL is left out.
        const bool tolerant =
            options->tolerance > 0 && codecTakes(FRAME_CODEC_TOLERANCE, options->kind) &&
            (options->codec == FRAME_CODEC_AUTO || options->codec == FRAME_CODEC_TOLERANCE);
        const bool chooses =
            options->codec == FRAME_CODEC_AUTO || options->codec == FRAME_CODEC_TRY_ALL;
        // The header is marked lossy when a tolerance applies or a named codec is lossy. Example:
        // AUTO with tolerance 0.5, for a kind that takes the tolerance codec, sets the flag; AUTO
        // with tolerance 0 does not.
        e->headerFlags =
            !tolerant && (codecLossless(options->codec) || chooses) ? 0 : HEADER_FLAG_LOSSY;
        const unsigned threads = static_cast<unsigned>(std::max(options->threads, 1));
        e->workers = std::make_unique<Workers>(threads);
        // With several threads, a queue twice as deep as the thread count lets workers code ahead
        // while the oldest chunk waits to be written.
        e->jobs =
            std::make_unique<JobQueue<EncodeJob>>(*e->workers, threads == 1 ? 1 : 2 * threads);
        std::uint8_t header[HEADER_BYTES];
        writeFrameHeader({options->kind, e->headerFlags, e->chunkRecords}, header);
        // The header goes out now, so chunk offsets start at HEADER_BYTES. On failure, the
        // unique_ptr deletes the encoder.
        if (e->emit(header, sizeof header) != CODEC_OK) return e->failure;
        *encoder = e.release();
        return CODEC_OK;
    } catch (const std::bad_alloc&) {
        return FRAME_NO_MEMORY;
    } catch (const std::system_error&) {
        return FRAME_NO_MEMORY;
    }
}

int32_t FrameEncoderWrite(FrameEncoder* encoder, const void* bytes, uint64_t len) {
    if (encoder == nullptr || (bytes == nullptr && len > 0)) return CODEC_NULL_POINTER;
    if (encoder->finished || encoder->failure != CODEC_OK) return FRAME_BAD_STATE;
    try {
        return encoder->take(static_cast<const std::uint8_t*>(bytes), len);
    } catch (const std::bad_alloc&) {
        // Memory failures during take() become sticky, like write failures.
        return encoder->fail(FRAME_NO_MEMORY);
    }
}

int32_t FrameEncoderFinish(FrameEncoder* encoder, FrameInfo* info) {
    if (encoder == nullptr) return CODEC_NULL_POINTER;
    if (encoder->finished || encoder->failure != CODEC_OK) return FRAME_BAD_STATE;
    std::int32_t status;
    try {
        status = encoder->finish();
    } catch (const std::bad_alloc&) {
        status = encoder->fail(FRAME_NO_MEMORY);
    }
    if (status != CODEC_OK) return status;
    // Set only on success. A failed finish leaves `failure` set, so a retry gets FRAME_BAD_STATE.
    encoder->finished = true;
    if (info != nullptr) encoder->describe(*info);
    return CODEC_OK;
}

// Works at any point, including after a failure, and reports the chunks written so far.
int32_t FrameEncoderSurvey(const FrameEncoder* encoder, FrameSurvey* survey) {
    if (encoder == nullptr || survey == nullptr) return CODEC_NULL_POINTER;
    *survey = encoder->survey;
    return CODEC_OK;
}

void FrameEncoderDestroy(FrameEncoder* encoder) { delete encoder; }

// A one-off TRY_ALL trial on a single chunk with fresh scratch memory. `count` receives the full
// row count even when `capacity` is smaller. With a negative capacity, the loop copies nothing.
int32_t FrameChooseCodec(int32_t kind, const void* records, uint64_t len, int32_t zstdLevel,
                         FrameCandidate* candidates, int32_t capacity, int32_t* count,
                         int32_t* chosen) {
    if (records == nullptr || chosen == nullptr || (candidates == nullptr && capacity > 0))
        return CODEC_NULL_POINTER;
    if (!validKind(kind) || zstdLevel < 0 || zstdLevel > 22) return FRAME_BAD_OPTION;
    if (len == 0 || len > FRAME_MAX_CHUNK_BYTES || len % recordSize(kind) != 0)
        return CODEC_BAD_LENGTH;
    try {
        CodecSettings settings;
        settings.kind = kind;
        settings.codec = FRAME_CODEC_TRY_ALL;
        settings.zstdLevel = zstdLevel == 0 ? FRAME_DEFAULT_ZSTD_LEVEL : zstdLevel;
        Scratch scratch;
        EncodedChunk chunk;
        encodeChunk(settings,
                    {static_cast<const std::uint8_t*>(records), static_cast<std::size_t>(len)},
                    scratch, chunk);
        for (std::size_t i = 0; i < chunk.rowCount && static_cast<std::int64_t>(i) < capacity; ++i)
            candidates[i] = {chunk.rows[i].codec, chunk.rows[i].status, chunk.rows[i].codedBytes};
        if (count != nullptr) *count = static_cast<std::int32_t>(chunk.rowCount);
        *chosen = chunk.codec;
        return CODEC_OK;
    } catch (const std::bad_alloc&) {
        return FRAME_NO_MEMORY;
    }
}

}  // extern "C"

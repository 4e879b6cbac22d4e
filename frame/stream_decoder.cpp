// The stream decoder: reads a frame front to back without seeking (a pipe
// will do), decodes its chunks on the workers and writes them in order, and
// checks the index against the chunks when it reaches it. With salvage it
// steps over damage: past a damaged payload by the length its header gives,
// past a damaged header by looking for the next intact chunk header.
#include <algorithm>
#include <memory>
#include <new>
#include <system_error>

#include "decode_job.h"
#include "format.h"
#include "numeric/numeric.h"
#include "workers.h"

namespace reduct::frame {
namespace {

constexpr std::size_t READ_BLOCK = 64u << 10;

// Unread input, refilled from the read callback as the decoder asks for more.
class Input {
public:
    Input(FrameReadFn read, void* context) : read_(read), context_(context) {}

    // Makes `n` bytes available, or all that is left when the input ends
    // first. CODEC_OK or FRAME_IO_ERROR.
    std::int32_t fill(std::size_t n) {
        while (end_ - start_ < n && !ended_) {
            if (buffer_.size() - start_ < std::max(n, READ_BLOCK)) {
                if (end_ > start_)
                    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
                end_ -= start_;
                start_ = 0;
                if (buffer_.size() < std::max(n, READ_BLOCK))
                    buffer_.resize(std::max(n, READ_BLOCK));
            }
            std::size_t got = 0;
            if (read_(context_, buffer_.data() + end_, buffer_.size() - end_, &got) != 0 ||
                got > buffer_.size() - end_)
                return FRAME_IO_ERROR;
            end_ += got;
            ended_ = got == 0;
        }
        return CODEC_OK;
    }
    const std::uint8_t* data() const noexcept { return buffer_.data() + start_; }
    std::size_t available() const noexcept { return end_ - start_; }
    std::uint64_t offset() const noexcept { return offset_; }
    void consume(std::size_t n) noexcept {
        start_ += n;
        offset_ += n;
    }

private:
    FrameReadFn read_;
    void* context_;
    Bytes buffer_;
    std::size_t start_ = 0, end_ = 0;
    std::uint64_t offset_ = 0;  // of data() in the frame
    bool ended_ = false;
};

class StreamDecoder {
public:
    StreamDecoder(FrameReadFn read, void* readContext, FrameWriteFn write, void* writeContext,
                  const FrameDecodeOptions& options, Workers& workers)
        : input_(read, readContext),
          write_(write),
          writeContext_(writeContext),
          options_(options),
          jobs_(workers, workers.threads() == 1 ? 1 : 2 * workers.threads()) {}

    std::int32_t run() {
        std::int32_t s = readHeader();
        while (s == CODEC_OK && !done_) s = step();
        // The chunks read before a stop are intact: they are written whatever
        // stopped the frame, so the output never depends on the thread count.
        if (s != FRAME_IO_ERROR && s != FRAME_NO_MEMORY) {
            const std::int32_t d = drain();
            if (s == CODEC_OK) s = d;
        }
        return s != CODEC_OK ? s : firstDamage_;
    }

    void describe(FrameInfo& info) const {
        info = FrameInfo{};
        info.kind = std::max(kind_, 0);
        info.flags =
            ((headerFlags_ & HEADER_FLAG_LOSSY) ? FRAME_FLAG_LOSSY : 0u) |
            (indexRead_ && (index_.flags & INDEX_FLAG_TIME_SORTED) ? FRAME_FLAG_TIME_SORTED : 0u);
        info.records = indexRead_ ? index_.records : nextRecord_;
        info.chunks = seen_.size();
        info.chunkRecords = chunkRecords_;
        info.frameBytes = input_.offset();
        info.firstTime = seen_.empty() ? 0 : seen_.front().firstTime;
        std::copy(std::begin(codecChunks_), std::end(codecChunks_), info.codecChunks);
        info.tolerance = tolerance_;
    }

private:
    bool salvage() const noexcept { return options_.salvage != 0; }

    // Records damage; answers whether decoding goes on.
    bool damage(std::uint64_t chunk, std::uint64_t first, std::uint64_t records,
                std::uint64_t offset, std::int32_t status) {
        if (firstDamage_ == CODEC_OK) firstDamage_ = status;
        if (options_.damage != nullptr) {
            const FrameDamage d{chunk, first, records, offset, status, 0};
            options_.damage(options_.damageContext, &d);
        }
        return salvage();
    }

    std::int32_t stop(std::int32_t status) {
        done_ = true;
        return salvage() ? CODEC_OK : status;
    }

    std::int32_t readHeader() {
        std::int32_t s = input_.fill(HEADER_BYTES);
        if (s != CODEC_OK) return s;
        if (input_.available() < HEADER_BYTES) {
            const bool begins = std::memcmp(input_.data(), FRAME_MAGIC,
                                            std::min<std::size_t>(input_.available(), 4)) == 0;
            if (!begins || input_.available() == 0) return FRAME_NOT_A_FRAME;
            damage(UNKNOWN, 0, UNKNOWN, 0, FRAME_TRUNCATED);
            return FRAME_TRUNCATED;
        }
        FrameHeader h;
        s = readFrameHeader(input_.data(), h);
        if (s == CODEC_OK) {
            kind_ = h.kind;
            headerFlags_ = h.flags;
            chunkRecords_ = h.chunkRecords;
            input_.consume(HEADER_BYTES);
            return CODEC_OK;
        }
        // A damaged header leaves the kind to the first intact chunk; the
        // damage is reported when the stream is found again.
        if ((s == FRAME_DAMAGED || s == FRAME_NOT_A_FRAME) && salvage()) {
            loseAt(0, false, FRAME_DAMAGED);
            return CODEC_OK;
        }
        if (s != FRAME_NOT_A_FRAME) damage(UNKNOWN, 0, UNKNOWN, 0, s);
        return s;
    }

    void loseAt(std::uint64_t offset, bool atIndex, std::int32_t status) noexcept {
        lost_ = true;
        lostAt_ = offset;
        lostAtIndex_ = atIndex;
        lostStatus_ = status;
    }

    // One step: a chunk, the index, or damage.
    std::int32_t step() {
        std::int32_t s = input_.fill(CHUNK_HEADER_BYTES);
        if (s != CODEC_OK) return s;
        const std::size_t have = input_.available();
        const std::uint64_t offset = input_.offset();
        if (have == 0) {
            // The input ended before an intact index.
            if (lost_) {
                damage(UNKNOWN, nextRecord_, lostAtIndex_ ? 0 : UNKNOWN, lostAt_, lostStatus_);
                return stop(lostStatus_);
            }
            damage(UNKNOWN, nextRecord_, UNKNOWN, offset, FRAME_TRUNCATED);
            return stop(FRAME_TRUNCATED);
        }
        bool atIndex = false;
        std::int32_t status = FRAME_DAMAGED;
        if (have < 4 ? std::memcmp(input_.data(), CHUNK_MAGIC, have) == 0 ||
                           std::memcmp(input_.data(), INDEX_MAGIC, have) == 0
                     : hasMagic(input_.data(), CHUNK_MAGIC) && have < CHUNK_HEADER_BYTES) {
            // The input ends inside a chunk header or a magic.
            status = FRAME_TRUNCATED;
        } else if (hasMagic(input_.data(), CHUNK_MAGIC)) {
            ChunkHeader h;
            if (readChunkHeader(input_.data(), h) == CODEC_OK && belongs(h)) return takeChunk(h);
        } else if (hasMagic(input_.data(), INDEX_MAGIC)) {
            s = takeIndex();
            if (s != FRAME_DAMAGED && s != FRAME_TRUNCATED) return s;
            atIndex = true;
            status = s;
        }
        // Damage: unless salvaging, that ends the frame here. A damaged index
        // loses no records that were read.
        if (!lost_) {
            if (!salvage()) {
                damage(UNKNOWN, nextRecord_, atIndex ? 0 : UNKNOWN, offset, status);
                return status;
            }
            loseAt(offset, atIndex, status);
        }
        return skipToNextMagic();
    }

    // Whether an intact chunk header fits where the stream stands.
    bool belongs(const ChunkHeader& h) const noexcept {
        const std::uint64_t unit = recordSize(h.kind);
        return (kind_ < 0 || h.kind == kind_) && h.firstRecord >= nextRecord_ &&
               (chunkRecords_ == 0 || h.rawBytes <= chunkRecords_ * unit);
    }

    // Moves past the byte that did not begin an intact chunk or index, to the
    // next place that may.
    std::int32_t skipToNextMagic() {
        input_.consume(1);
        for (;;) {
            const std::int32_t s = input_.fill(READ_BLOCK);
            if (s != CODEC_OK) return s;
            const std::size_t have = input_.available();
            const std::uint8_t* p = input_.data();
            // Damage that runs to an intact end naming it as the index: the
            // index's magic itself was hit.
            if (have < READ_BLOCK && have >= INDEX_TAIL_BYTES &&
                hasMagic(p + have - 4, END_MAGIC) && get64(p + have - INDEX_TAIL_BYTES) == lostAt_)
                lostAtIndex_ = true;
            if (have < 4) {
                input_.consume(have);
                return CODEC_OK;  // the next step meets the end
            }
            for (std::size_t i = 0; i + 4 <= have; ++i) {
                if (p[i] == 'R' && p[i + 1] == 'D' && p[i + 2] == 'C' &&
                    (p[i + 3] == 'K' || p[i + 3] == 'I')) {
                    input_.consume(i);
                    return CODEC_OK;
                }
            }
            input_.consume(have - 3);
        }
    }

    std::int32_t takeChunk(const ChunkHeader& h) {
        const std::uint64_t offset = input_.offset();
        const std::uint64_t records = h.rawBytes / recordSize(h.kind);
        const std::uint64_t chunk =
            chunkRecords_ != 0 ? h.firstRecord / chunkRecords_ : seen_.size();
        const auto bytes = static_cast<std::size_t>(CHUNK_HEADER_BYTES + h.codedBytes);
        std::int32_t s = input_.fill(bytes);
        if (s != CODEC_OK) return s;
        if (input_.available() < bytes) {
            // Cut short inside this chunk: it and all after it are lost.
            damage(chunk, h.firstRecord, UNKNOWN, offset, FRAME_TRUNCATED);
            return stop(FRAME_TRUNCATED);
        }
        if (kind_ < 0) kind_ = h.kind;
        if ((lost_ || h.firstRecord > nextRecord_) &&
            !damage(UNKNOWN, nextRecord_, h.firstRecord - nextRecord_, lost_ ? lostAt_ : offset,
                    FRAME_DAMAGED))
            return FRAME_DAMAGED;
        lost_ = false;
        while (jobs_.full())
            if ((s = deliver()) != CODEC_OK) return s;
        std::unique_ptr<DecodeJob> job = jobs_.take();
        job->place = {chunk, offset, h.kind, h.firstRecord, records, h.codec};
        job->chunk.assign(input_.data(), input_.data() + bytes);
        job->chunkBytes = bytes;
        jobs_.submit(std::move(job));
        input_.consume(bytes);
        seen_.push_back({offset, h.firstRecord, 0, h.codec});
        if (h.codec == FRAME_CODEC_TOLERANCE && tolerance_ == 0 && bytes > CHUNK_HEADER_BYTES)
            numeric::toleranceOf({input_.data() + CHUNK_HEADER_BYTES, bytes - CHUNK_HEADER_BYTES},
                                 tolerance_);
        ++codecChunks_[h.codec];
        nextRecord_ = h.firstRecord + records;
        return CODEC_OK;
    }

    // Writes the oldest decoded chunk (or reports it damaged).
    std::int32_t deliver() {
        DecodeJob& job = jobs_.oldest();
        const ChunkPlace place = job.place;
        if (halted_) {
            // Without salvage nothing after a damaged chunk is written, however
            // many chunks were decoded ahead of it.
            jobs_.release();
            return CODEC_OK;
        }
        if (job.status == FRAME_NO_MEMORY) return FRAME_NO_MEMORY;
        if (job.status != CODEC_OK) {
            jobs_.release();
            if (damage(place.chunk, place.firstRecord, place.records, place.offset, job.status))
                return CODEC_OK;
            halted_ = true;
            return job.status;
        }
        if (kind_ == FRAME_KIND_TIME) {
            timeSorted_ = timeSorted_ && job.times.sorted &&
                          (place.firstRecord == 0 || job.times.first >= lastTime_);
            lastTime_ = job.times.last;
            for (auto it = seen_.rbegin(); it != seen_.rend(); ++it)
                if (it->offset == place.offset) {
                    it->firstTime = job.times.first;
                    break;
                }
        }
        const std::span<const std::uint8_t> records = job.decoded();
        const bool written =
            write_ == nullptr || write_(writeContext_, records.data(), records.size()) == 0;
        jobs_.release();
        return okOr(written, FRAME_IO_ERROR);
    }

    std::int32_t drain() {
        while (!jobs_.empty()) {
            const std::int32_t s = deliver();
            if (s != CODEC_OK) return s;
        }
        return CODEC_OK;
    }

    // Reads the index where the stream stands and checks it against the
    // chunks read. FRAME_DAMAGED when it is no intact index.
    std::int32_t takeIndex() {
        const std::uint64_t at = input_.offset();
        std::int32_t s = input_.fill(INDEX_HEAD_BYTES);
        if (s != CODEC_OK) return s;
        if (input_.available() < INDEX_HEAD_BYTES) return FRAME_TRUNCATED;
        // Every chunk takes more than a chunk header, which bounds how many an
        // index at this offset can list (and so the memory it can ask for).
        const std::uint64_t chunks = get64(input_.data() + 16);
        if (chunks > at / (CHUNK_HEADER_BYTES + 1)) return FRAME_DAMAGED;
        const auto bytes = static_cast<std::size_t>(indexBytes(chunks));
        if ((s = input_.fill(bytes)) != CODEC_OK) return s;
        if (input_.available() < bytes) return FRAME_TRUNCATED;
        if (readIndex({input_.data(), bytes}, at, index_) != CODEC_OK) return FRAME_DAMAGED;
        input_.consume(bytes);
        indexRead_ = true;
        done_ = true;
        if ((s = drain()) != CODEC_OK) return s;
        const bool intact = firstDamage_ == CODEC_OK && !lost_;
        if (lost_ || index_.records > nextRecord_) {
            // Damage before the index: the index says how many records are lost.
            const std::uint64_t lostRecords =
                index_.records > nextRecord_ ? index_.records - nextRecord_ : 0;
            if (!damage(UNKNOWN, nextRecord_, lostRecords, lost_ ? lostAt_ : at, FRAME_DAMAGED))
                return FRAME_DAMAGED;
        } else if (intact && !indexMatches()) {
            if (!damage(UNKNOWN, nextRecord_, 0, at, FRAME_DAMAGED)) return FRAME_DAMAGED;
        }
        lost_ = false;
        // Nothing may follow the frame.
        if ((s = input_.fill(1)) != CODEC_OK) return s;
        if (input_.available() > 0 &&
            !damage(UNKNOWN, nextRecord_, 0, input_.offset(), FRAME_DAMAGED))
            return FRAME_DAMAGED;
        return CODEC_OK;
    }

    bool indexMatches() const {
        if (index_.records != nextRecord_ || index_.entries.size() != seen_.size()) return false;
        for (std::size_t i = 0; i < seen_.size(); ++i) {
            const IndexEntry& a = index_.entries[i];
            const IndexEntry& b = seen_[i];
            if (a.offset != b.offset || a.firstRecord != b.firstRecord || a.codec != b.codec ||
                a.firstTime != b.firstTime)
                return false;
        }
        const bool sorted = kind_ == FRAME_KIND_TIME && timeSorted_;
        return ((index_.flags & INDEX_FLAG_TIME_SORTED) != 0) == sorted;
    }

    Input input_;
    FrameWriteFn write_;
    void* writeContext_;
    FrameDecodeOptions options_;
    JobQueue<DecodeJob> jobs_;

    std::int32_t kind_ = -1;  // unknown until the header or a chunk says
    std::uint8_t headerFlags_ = 0;
    std::uint64_t chunkRecords_ = 0;  // 0: unknown
    std::uint64_t nextRecord_ = 0;
    std::vector<IndexEntry> seen_;
    std::uint64_t codecChunks_[FRAME_CODECS] = {};
    double tolerance_ = 0;
    bool timeSorted_ = true;
    std::uint64_t lastTime_ = 0;
    Index index_;
    bool indexRead_ = false;
    bool done_ = false;
    bool halted_ = false;  // a damaged chunk stopped a decode without salvage
    // Stepping over damage, looking for the next intact chunk or index: where
    // the damage began, whether there stood a damaged index, and its status.
    bool lost_ = false;
    std::uint64_t lostAt_ = 0;
    bool lostAtIndex_ = false;
    std::int32_t lostStatus_ = FRAME_DAMAGED;
    std::int32_t firstDamage_ = CODEC_OK;
};

}  // namespace
}  // namespace reduct::frame

using namespace reduct::frame;

extern "C" int32_t FrameDecodeStream(FrameReadFn read, void* readContext, FrameWriteFn write,
                                     void* writeContext, const FrameDecodeOptions* options,
                                     FrameInfo* info) {
    if (read == nullptr) return CODEC_NULL_POINTER;
    FrameDecodeOptions o{};
    if (options != nullptr) o = *options;
    if (o.threads < 0 || o.threads > FRAME_MAX_THREADS) return FRAME_BAD_OPTION;
    try {
        Workers workers(static_cast<unsigned>(o.threads));
        StreamDecoder decoder(read, readContext, write, writeContext, o, workers);
        const std::int32_t s = decoder.run();
        if (info != nullptr) decoder.describe(*info);
        return s;
    } catch (const std::bad_alloc&) {
        return FRAME_NO_MEMORY;
    } catch (const std::system_error&) {
        return FRAME_NO_MEMORY;
    }
}

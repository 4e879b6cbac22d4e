// C++ layer over the archive interface (archive.h): a writer and a reader
// that own their C objects, spans in, vectors out. Errors come back as
// statuses; only std::bad_alloc can escape.
#ifndef REDUCT_ARCHIVE_HPP
#define REDUCT_ARCHIVE_HPP

#include <reduct/archive.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace reduct::archive {

// The value type that stands for each kind.
template <typename T>
constexpr std::int32_t kindOf() noexcept;
template <>
constexpr std::int32_t kindOf<std::uint16_t>() noexcept {
    return ARCHIVE_KIND_U16;
}
template <>
constexpr std::int32_t kindOf<std::int32_t>() noexcept {
    return ARCHIVE_KIND_I32;
}
template <>
constexpr std::int32_t kindOf<float>() noexcept {
    return ARCHIVE_KIND_F32;
}
template <>
constexpr std::int32_t kindOf<double>() noexcept {
    return ARCHIVE_KIND_F64;
}
template <>
constexpr std::int32_t kindOf<std::uint8_t>() noexcept {
    return ARCHIVE_KIND_FLAG;
}

inline ArchiveWriterOptions writerOptions() noexcept {
    ArchiveWriterOptions o;
    ArchiveWriterOptionsInit(&o);
    return o;
}

inline ArchiveReadOptions readOptions(int threads = 1, bool salvage = false) noexcept {
    ArchiveReadOptions o;
    ArchiveReadOptionsInit(&o);
    o.threads = threads;
    o.salvage = salvage ? 1 : 0;
    return o;
}

class Writer {
public:
    // A new archive at `path` (it takes the name at close).
    static Writer create(const std::string& path, const ArchiveWriterOptions* options = nullptr) {
        // The C status is stored whatever happens, and the unique_ptr takes whatever pointer came
        // back. A null pointer makes the writer test false, and its addTag, append and close then
        // return this stored status.
        Writer w;
        ArchiveWriter* p = nullptr;
        w.status_ = ArchiveCreate(path.c_str(), options, &p);
        w.writer_.reset(p);
        return w;
    }
    // More records for an archive at `path`.
    static Writer append(const std::string& path, const ArchiveWriterOptions* options = nullptr) {
        // Same pattern as create, but calls ArchiveOpenAppend, so the writer adds records to an
        // archive that already exists.
        Writer w;
        ArchiveWriter* p = nullptr;
        w.status_ = ArchiveOpenAppend(path.c_str(), options, &p);
        w.writer_.reset(p);
        return w;
    }

    std::int32_t status() const noexcept { return status_; }
    // True while a C writer is owned. close and abort both drop it, so a closed or aborted writer
    // tests false.
    explicit operator bool() const noexcept { return writer_ != nullptr; }
    ArchiveWriter* get() const noexcept { return writer_.get(); }

    // Result of addTag. tag stays 0 when no writer is held; otherwise it is whatever ArchiveAddTag
    // stored.
    struct Added {
        std::int32_t status;
        std::uint32_t tag;
    };
    Added addTag(const std::string& name, std::int32_t kind, const char* unit = nullptr,
                 const char* description = nullptr) {
        // Starts from the writer's stored status, so a writer that never opened reports why it
        // failed rather than a new error.
        Added a{status_, 0};
        if (!writer_) return a;
        const ArchiveTagSpec spec{name.c_str(), kind, unit, description};
        a.status = ArchiveAddTag(writer_.get(), &spec, &a.tag);
        return a;
    }
    // T should be the type kindOf maps to the tag's kind. The lengths are compared here so the C
    // call can take one count for both arrays: 3 times with 2 values returns CODEC_BAD_LENGTH
    // without calling the archive.
    template <typename T>
    std::int32_t append(std::uint32_t tag, std::span<const std::int64_t> times,
                        std::span<const T> values) {
        if (!writer_) return status_;
        if (times.size() != values.size()) return CODEC_BAD_LENGTH;
        return ArchiveAppend(writer_.get(), tag, times.data(), values.data(), times.size());
    }
    // Commits; the writer is done whatever the status.
    std::int32_t close() {
        // release() hands the pointer to ArchiveWriterClose, so the Abort deleter never runs on
        // it. The unique_ptr is empty afterwards even if the close fails, so a second close just
        // returns the saved status.
        if (!writer_) return status_;
        status_ = ArchiveWriterClose(writer_.release());
        return status_;
    }
    // Resetting runs the Abort deleter, which calls ArchiveWriterAbort rather than
    // ArchiveWriterClose.
    void abort() noexcept { writer_.reset(); }
    // Forwards whatever pointer is held, which is null once the writer is closed or aborted.
    std::uint64_t cutBytes() const noexcept { return ArchiveWriterCutBytes(writer_.get()); }

private:
    // Deleter for the unique_ptr, so destroying or resetting a Writer never calls
    // ArchiveWriterClose.
    struct Abort {
        void operator()(ArchiveWriter* w) const noexcept { ArchiveWriterAbort(w); }
    };
    std::unique_ptr<ArchiveWriter, Abort> writer_;
    // Last status from create, append or close. Calls made while no writer is held return it.
    std::int32_t status_ = CODEC_OK;
};

// Records of one tag: times and the values' bytes in the tag's kind.
struct Records {
    std::int32_t status = CODEC_OK;
    std::vector<std::int64_t> times;
    std::vector<std::uint8_t> values;

    // Copies the raw bytes into T values with memcpy, so the byte buffer's alignment does not
    // matter. A trailing partial value is dropped: 10 bytes read as float give 2 values.
    template <typename T>
    std::vector<T> valuesAs() const {
        std::vector<T> out(values.size() / sizeof(T));
        if (!out.empty()) std::memcpy(out.data(), values.data(), out.size() * sizeof(T));
        return out;
    }
};

// Result of stats or envelope. On a stats failure before the buckets are sized, the vector stays
// empty.
struct Buckets {
    std::int32_t status = CODEC_OK;
    std::vector<ArchiveBucket> buckets;
    bool exact = true;  // envelopes: decoded rather than from summaries
};

struct Damages {
    std::int32_t status = CODEC_OK;
    std::vector<ArchiveDamage> damages;
};

class Reader {
public:
    static Reader open(const std::string& path, const ArchiveReadOptions* options = nullptr) {
        // Same ownership pattern as Writer: the status is kept, the pointer is adopted, and the
        // Close deleter releases it when the Reader goes away.
        Reader r;
        ArchiveReader* p = nullptr;
        r.status_ = ArchiveOpen(path.c_str(), options, &p);
        r.reader_.reset(p);
        return r;
    }

    std::int32_t status() const noexcept { return status_; }
    explicit operator bool() const noexcept { return reader_ != nullptr; }
    ArchiveReader* get() const noexcept { return reader_.get(); }

    std::uint32_t tagCount() const noexcept { return ArchiveTagCount(reader_.get()); }
    // Returns nullopt both when no reader is held and when ArchiveTag returns anything but
    // CODEC_OK. The status itself is not passed on; find behaves the same way.
    std::optional<ArchiveTagInfo> tag(std::uint32_t number) const {
        ArchiveTagInfo info{};
        if (!reader_ || ArchiveTag(reader_.get(), number, &info) != CODEC_OK) return std::nullopt;
        return info;
    }
    std::optional<std::uint32_t> find(const std::string& name) const {
        std::uint32_t number = 0;
        if (!reader_ || ArchiveFindTag(reader_.get(), name.c_str(), &number) != CODEC_OK)
            return std::nullopt;
        return number;
    }

    // Records with from <= t < to, in pieces; return false from `piece` to stop.
    using Piece = std::function<bool(std::span<const std::int64_t>, const void* values)>;
    // The Piece reaches the C reader as the context pointer. The const_cast only fits the void*
    // parameter, and pieceThunk turns it back into a const Piece. A damage callback is passed only
    // when a vector is given.
    std::int32_t read(std::uint32_t tag, std::int64_t from, std::int64_t to, const Piece& piece,
                      std::vector<ArchiveDamage>* damages = nullptr) {
        if (!reader_) return status_;
        return ArchiveRead(reader_.get(), tag, from, to, pieceThunk, const_cast<Piece*>(&piece),
                           damages != nullptr ? damageThunk : nullptr, damages);
    }
    // Gathers every piece into one Records, taking the value size from the tag's kind. If the tag
    // lookup fails the size is 0, so only times are appended. Example: pieces of 3 and 2 f64
    // records give 5 times and 40 value bytes.
    Records read(std::uint32_t tag, std::int64_t from = ARCHIVE_TIME_MIN,
                 std::int64_t to = ARCHIVE_TIME_MAX,
                 std::vector<ArchiveDamage>* damages = nullptr) {
        Records out;
        const auto info = this->tag(tag);
        const std::size_t size = info ? valueSize(info->kind) : 0;
        out.status = read(
            tag, from, to,
            [&](std::span<const std::int64_t> times, const void* values) {
                out.times.insert(out.times.end(), times.begin(), times.end());
                const auto* v = static_cast<const std::uint8_t*>(values);
                out.values.insert(out.values.end(), v, v + times.size() * size);
                return true;
            },
            damages);
        return out;
    }
    // Two calls. The first passes no buffer to learn the bucket count n, and accepts
    // CODEC_OUTPUT_OVERFLOW as a normal answer. The vector is then sized to n, and the second call
    // fills it; its status becomes the result.
    Buckets stats(std::uint32_t tag, std::int64_t from, std::int64_t to, std::int64_t every) {
        Buckets out;
        if (!reader_) return Buckets{status_, {}, true};
        std::uint64_t n = 0;
        out.status = ArchiveStats(reader_.get(), tag, from, to, every, nullptr, 0, &n);
        if (out.status != CODEC_OK && out.status != CODEC_OUTPUT_OVERFLOW) return out;
        out.buckets.resize(static_cast<std::size_t>(n));
        out.status = ArchiveStats(reader_.get(), tag, from, to, every, out.buckets.data(), n, &n);
        return out;
    }
    // Buckets are sized to pixels before the call. exact starts at 1, so the result counts as
    // exact unless ArchiveEnvelope clears it.
    Buckets envelope(std::uint32_t tag, std::int64_t from, std::int64_t to, std::uint32_t pixels) {
        Buckets out;
        if (!reader_) return Buckets{status_, {}, true};
        out.buckets.resize(pixels);
        std::int32_t exact = 1;
        out.status =
            ArchiveEnvelope(reader_.get(), tag, from, to, pixels, out.buckets.data(), &exact);
        out.exact = exact != 0;
        return out;
    }
    // damageThunk appends each reported damage straight into the result's own vector.
    Damages verify() {
        Damages out;
        if (!reader_) return Damages{status_, {}};
        out.status = ArchiveVerify(reader_.get(), damageThunk, &out.damages);
        return out;
    }
    std::uint64_t bytesRead() const noexcept { return ArchiveBytesRead(reader_.get()); }
    std::uint64_t uncommittedBytes() const noexcept {
        return ArchiveUncommittedBytes(reader_.get());
    }

    // Returns ArchiveValueBytes unchanged, so an unknown kind can give 0. The layout's valueSize
    // substitutes 1 in that case.
    static std::size_t valueSize(std::int32_t kind) noexcept { return ArchiveValueBytes(kind); }

private:
    // Bridges the C callback to the Piece: it returns 0 to go on and 1 when the Piece returns
    // false.
    static std::int32_t pieceThunk(void* context, const std::int64_t* times, const void* values,
                                   std::uint64_t count) {
        const Piece& piece = *static_cast<const Piece*>(context);
        return piece({times, static_cast<std::size_t>(count)}, values) ? 0 : 1;
    }
    // Appends a copy of each reported damage to the vector given as context.
    static void damageThunk(void* context, const ArchiveDamage* damage) {
        static_cast<std::vector<ArchiveDamage>*>(context)->push_back(*damage);
    }
    struct Close {
        void operator()(ArchiveReader* r) const noexcept { ArchiveClose(r); }
    };
    std::unique_ptr<ArchiveReader, Close> reader_;
    // Status from ArchiveOpen. Calls made while no reader is held return it.
    std::int32_t status_ = CODEC_OK;
};

}  // namespace reduct::archive

#endif  // REDUCT_ARCHIVE_HPP

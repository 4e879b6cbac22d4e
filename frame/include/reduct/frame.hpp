// C++ layer over the frame interface (frame.h): an encoder and a reader that
// own their C objects, callbacks as std::function, byte vectors out. Coding
// errors come back as statuses; only std::bad_alloc can escape.
#ifndef REDUCT_FRAME_HPP
#define REDUCT_FRAME_HPP

#include <reduct/frame.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <reduct/codec.hpp>
#include <reduct/float_range.hpp>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace reduct::frame {

using Sink = std::function<bool(std::span<const std::uint8_t>)>;

// Every encoder option a caller may set; the defaults are the library's.
struct EncoderSettings {
    SampleKind kind = SampleKind::Word16;
    int codec = FRAME_CODEC_AUTO;
    int threads = 1;
    std::uint64_t chunkRecords = 0;        // 0: about FRAME_DEFAULT_CHUNK_BYTES of records
    int zstdLevel = 0;                     // 0: FRAME_DEFAULT_ZSTD_LEVEL
    bool exactLossy = false;               // with FRAME_CODEC_AUTO
    std::optional<FloatRange> range = {};  // method 6: one range for every chunk
    double tolerance = 0;                  // > 0: lossy, every value within it
};

// The options the encoder takes, built in this one place for every caller.
inline FrameEncoderOptions encoderOptions(const EncoderSettings& s) noexcept {
    FrameEncoderOptions o;
    FrameEncoderOptionsInit(&o, static_cast<std::int32_t>(s.kind));
    o.codec = s.codec;
    o.threads = s.threads;
    o.chunkRecords = s.chunkRecords;
    o.zstdLevel = s.zstdLevel;
    o.exactLossy = s.exactLossy ? 1 : 0;
    o.tolerance = s.tolerance;
    if (s.range) {
        o.rangeGiven = 1;
        o.rangeLow = s.range->low;
        o.rangeHigh = s.range->high;
    }
    return o;
}

inline FrameEncoderOptions encoderOptions(SampleKind kind, int codec = FRAME_CODEC_AUTO,
                                          int threads = 1) noexcept {
    return encoderOptions(EncoderSettings{kind, codec, threads});
}

// The zstd level an option of `level` codes with (0 asks for the default).
constexpr int zstdLevelOrDefault(int level) noexcept {
    return level != 0 ? level : FRAME_DEFAULT_ZSTD_LEVEL;
}

// The codec `name` stands for (see FrameCodecByName), or nothing.
inline std::optional<int> codecByName(const std::string& name) noexcept {
    std::int32_t codec = 0;
    if (FrameCodecByName(name.c_str(), &codec) != CODEC_OK) return std::nullopt;
    return codec;
}

// What the bytes at the start of a file are (see FrameProbe).
inline std::int32_t probe(std::span<const std::uint8_t> start) noexcept {
    return FrameProbe(start.data(), start.size());
}

// The codecs the automatic choice tries for `kind`.
inline std::vector<std::int32_t> candidates(SampleKind kind, bool exactLossy) {
    std::vector<std::int32_t> out(FRAME_CODECS);
    const std::int32_t n = FrameCandidates(static_cast<std::int32_t>(kind), exactLossy ? 1 : 0,
                                           out.data(), FRAME_CODECS);
    out.resize(static_cast<std::size_t>(std::min<std::int32_t>(n, FRAME_CODECS)));
    return out;
}

// The sentence for a damaged part ("records 2000..2999 lost: chunk 2 damaged").
inline std::string damageText(const FrameDamage& damage) {
    std::string s(FrameDamageText(&damage, nullptr, 0) + 1, '\0');
    s.resize(FrameDamageText(&damage, s.data(), s.size()));
    return s;
}

namespace detail {

inline std::int32_t writeToSink(void* context, const void* bytes, std::size_t len) {
    const Sink& sink = *static_cast<const Sink*>(context);
    return sink({static_cast<const std::uint8_t*>(bytes), len}) ? 0 : 1;
}

inline std::int32_t appendToVector(void* context, const void* bytes, std::size_t len) {
    auto& out = *static_cast<Bytes*>(context);
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    out.insert(out.end(), p, p + len);
    return 0;
}

struct MemoryInput {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

inline std::int32_t readFromMemory(void* context, void* dst, std::size_t cap, std::size_t* got) {
    auto& in = *static_cast<MemoryInput*>(context);
    *got = std::min(cap, in.bytes.size() - in.at);
    if (*got > 0) std::memcpy(dst, in.bytes.data() + in.at, *got);
    in.at += *got;
    return 0;
}

}  // namespace detail

// Writes a frame through `sink` (which answers false to stop).
class Encoder {
public:
    Encoder(const FrameEncoderOptions& options, Sink sink)
        : sink_(std::make_unique<Sink>(std::move(sink))) {
        FrameEncoder* e = nullptr;
        status_ = FrameEncoderCreate(&options, detail::writeToSink, sink_.get(), &e);
        encoder_.reset(e);
    }
    std::int32_t status() const noexcept { return status_; }
    std::int32_t write(std::span<const std::uint8_t> bytes) {
        if (status_ != CODEC_OK) return status_;
        return status_ = FrameEncoderWrite(encoder_.get(), bytes.data(), bytes.size());
    }
    std::int32_t finish(FrameInfo* info = nullptr) {
        if (status_ != CODEC_OK) return status_;
        return status_ = FrameEncoderFinish(encoder_.get(), info);
    }
    FrameSurvey survey() const {
        FrameSurvey s{};
        if (encoder_) FrameEncoderSurvey(encoder_.get(), &s);
        return s;
    }

private:
    struct Destroy {
        void operator()(FrameEncoder* e) const noexcept { FrameEncoderDestroy(e); }
    };
    std::unique_ptr<Sink> sink_;  // at a fixed address for the C callback
    std::unique_ptr<FrameEncoder, Destroy> encoder_;
    std::int32_t status_ = CODEC_OK;
};

// A whole series as one frame in memory.
inline Coded encode(std::span<const std::uint8_t> series, const FrameEncoderOptions& options) {
    Coded out;
    Encoder e(options, [&](std::span<const std::uint8_t> b) {
        out.bytes.insert(out.bytes.end(), b.begin(), b.end());
        return true;
    });
    e.write(series);
    out.status = e.finish();
    if (out.status != CODEC_OK) out.bytes.clear();
    return out;
}

// A whole frame in memory decoded front to back (the stream decoder). The
// bytes are the records written, also when the status is not CODEC_OK: with
// the salvage option they are every intact chunk's records.
inline Coded decode(std::span<const std::uint8_t> frame,
                    const FrameDecodeOptions* options = nullptr, FrameInfo* info = nullptr) {
    Coded out;
    detail::MemoryInput in{frame};
    out.status = FrameDecodeStream(detail::readFromMemory, &in, detail::appendToVector, &out.bytes,
                                   options, info);
    return out;
}

// Random access to a frame in memory or in a file.
class Reader {
public:
    static Reader memory(std::span<const std::uint8_t> frame,
                         const FrameDecodeOptions* options = nullptr) {
        Reader r;
        FrameReader* p = nullptr;
        r.status_ = FrameReaderOpenMemory(frame.data(), frame.size(), options, &p);
        r.reader_.reset(p);
        return r;
    }
    static Reader file(const char* path, const FrameDecodeOptions* options = nullptr) {
        Reader r;
        FrameReader* p = nullptr;
        r.status_ = FrameReaderOpenFile(path, options, &p);
        r.reader_.reset(p);
        return r;
    }

    std::int32_t status() const noexcept { return status_; }
    explicit operator bool() const noexcept { return status_ == CODEC_OK; }
    FrameReader* get() const noexcept { return reader_.get(); }

    FrameInfo info() const {
        FrameInfo i{};
        if (reader_) FrameReaderInfo(reader_.get(), &i);
        return i;
    }
    // Records [first, first + count).
    Coded read(std::uint64_t first, std::uint64_t count) {
        Coded out;
        if (!reader_) return Coded{status_, {}};
        out.status =
            FrameDecodeRange(reader_.get(), first, count, detail::appendToVector, &out.bytes);
        return out;
    }
    // The record range of times [from, to), as {status, first, count}.
    struct Span {
        std::int32_t status;
        std::uint64_t first;
        std::uint64_t count;
    };
    Span findTimes(std::uint64_t from, std::uint64_t to) {
        Span s{status_, 0, 0};
        if (reader_) s.status = FrameFindTimes(reader_.get(), from, to, &s.first, &s.count);
        return s;
    }
    std::uint64_t bytesRead() const noexcept { return FrameReaderBytesRead(reader_.get()); }

private:
    struct Close {
        void operator()(FrameReader* r) const noexcept { FrameReaderClose(r); }
    };
    std::unique_ptr<FrameReader, Close> reader_;
    std::int32_t status_ = CODEC_OK;
};

// The automatic choice on one buffer of records, with every candidate's size.
struct Choice {
    std::int32_t status = CODEC_OK;
    std::int32_t codec = FRAME_CODEC_STORED;
    std::vector<FrameCandidate> candidates;
};

inline Choice choose(SampleKind kind, std::span<const std::uint8_t> records, int zstdLevel = 0) {
    Choice c;
    c.candidates.resize(FRAME_CODECS);
    std::int32_t n = 0;
    c.status = FrameChooseCodec(static_cast<std::int32_t>(kind), records.data(), records.size(),
                                zstdLevel, c.candidates.data(), FRAME_CODECS, &n, &c.codec);
    c.candidates.resize(c.status == CODEC_OK ? static_cast<std::size_t>(n) : 0);
    return c;
}

}  // namespace reduct::frame

#endif  // REDUCT_FRAME_HPP

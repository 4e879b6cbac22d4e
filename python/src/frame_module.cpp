#include "frame_module.h"

#include <pybind11/stl.h>
#include <reduct/frame.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <reduct/frame.hpp>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "buffer.h"

namespace py = pybind11;

namespace reduct::python {
namespace {

using Bytes = std::vector<std::uint8_t>;

py::dict infoDict(const FrameInfo& i) {
    py::dict d;
    d["kind"] = i.kind;
    d["flags"] = i.flags;
    d["records"] = i.records;
    d["chunks"] = i.chunks;
    d["chunk_records"] = i.chunkRecords;
    d["frame_bytes"] = i.frameBytes;
    d["first_time"] = i.firstTime;
    py::list codecs;
    for (std::uint64_t n : i.codecChunks) codecs.append(n);
    d["codec_chunks"] = codecs;
    d["tolerance"] = i.tolerance;
    return d;
}

py::bytes toBytes(const Bytes& b) {
    return py::bytes(reinterpret_cast<const char*>(b.data()), b.size());
}

void noteDamage(void* context, const FrameDamage* d) {
    try {
        static_cast<std::vector<FrameDamage>*>(context)->push_back(*d);
    } catch (const std::bad_alloc&) {
    }
}

py::list damageList(const std::vector<FrameDamage>& damage) {
    py::list parts;
    for (const FrameDamage& d : damage)
        parts.append(py::make_tuple(d.chunk, d.firstRecord, d.records, d.offset, d.status));
    return parts;
}

// Writes a frame into memory that the package takes (take()) after each
// call and passes on. One call at a time: the GIL is released during
// coding, and the lock is taken only then, so that a thread waiting for it
// never holds the GIL.
class Encoder {
public:
    explicit Encoder(const FrameEncoderOptions& options)
        : encoder_(options, [this](std::span<const std::uint8_t> bytes) {
              pending_.insert(pending_.end(), bytes.begin(), bytes.end());
              return true;
          }) {}

    std::int32_t status() const noexcept { return encoder_.status(); }

    std::int32_t write(const py::object& data) {
        const Buffer bytes(data, PyBUF_SIMPLE);
        py::gil_scoped_release unlocked;
        const std::lock_guard<std::mutex> lock(mutex_);
        return encoder_.write({bytes.data(), bytes.size()});
    }

    py::tuple finish() {
        FrameInfo info{};
        std::int32_t status;
        {
            py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> lock(mutex_);
            status = encoder_.finish(&info);
        }
        return py::make_tuple(status, infoDict(info));
    }

    // The frame bytes written since the last take().
    py::bytes take() {
        Bytes out;
        {
            py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> lock(mutex_);
            out.swap(pending_);
        }
        return toBytes(out);
    }

private:
    Bytes pending_;  // ahead of the encoder, which writes the frame header at once
    frame::Encoder encoder_;
    std::mutex mutex_;
};

// Random access to a frame in a buffer (held while the reader lives) or in a
// file. One call at a time, as the encoder.
class Reader {
public:
    static py::tuple openMemory(const py::object& frame, std::int32_t threads) {
        auto r = std::make_unique<Reader>();
        r->memory_ = std::make_unique<Buffer>(frame, PyBUF_SIMPLE);
        const FrameDecodeOptions o = r->options(threads);
        std::int32_t status;
        {
            py::gil_scoped_release unlocked;
            status = FrameReaderOpenMemory(r->memory_->data(), r->memory_->size(), &o, &r->reader_);
        }
        return opened(status, std::move(r));
    }

    static py::tuple openFile(const std::string& path, std::int32_t threads) {
        auto r = std::make_unique<Reader>();
        const FrameDecodeOptions o = r->options(threads);
        std::int32_t status;
        {
            py::gil_scoped_release unlocked;
            status = FrameReaderOpenFile(path.c_str(), &o, &r->reader_);
        }
        return opened(status, std::move(r));
    }

    Reader() = default;
    ~Reader() { FrameReaderClose(reader_); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    py::dict info() const {
        FrameInfo i{};
        FrameReaderInfo(reader_, &i);
        return infoDict(i);
    }

    py::object chunk(std::uint64_t c) const {
        FrameChunkInfo i{};
        if (FrameReaderChunk(reader_, c, &i) != CODEC_OK) return py::none();
        py::dict d;
        d["offset"] = i.offset;
        d["bytes"] = i.bytes;
        d["first_record"] = i.firstRecord;
        d["records"] = i.records;
        d["first_time"] = i.firstTime;
        d["codec"] = i.codec;
        return d;
    }

    // (status, damaged parts) of reading records [first, first + count) into
    // the writable buffer dst. The parts are taken with the call, under its
    // lock, so a read on another thread cannot clear them first.
    py::tuple readInto(std::uint64_t first, std::uint64_t count, const py::object& dst) {
        const Buffer out(dst, PyBUF_WRITABLE);
        std::int32_t status;
        std::vector<FrameDamage> parts;
        {
            py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> lock(mutex_);
            damage_.clear();
            status = FrameReadRecords(reader_, first, count, out.data(), out.size());
            parts.swap(damage_);
        }
        return py::make_tuple(status, damageList(parts));
    }

    // (status, first, count, damaged parts) of the records of times [from, to).
    py::tuple findTimes(std::uint64_t from, std::uint64_t to) {
        std::uint64_t first = 0, count = 0;
        std::int32_t status;
        std::vector<FrameDamage> parts;
        {
            py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> lock(mutex_);
            damage_.clear();
            status = FrameFindTimes(reader_, from, to, &first, &count);
            parts.swap(damage_);
        }
        return py::make_tuple(status, first, count, damageList(parts));
    }

private:
    FrameDecodeOptions options(std::int32_t threads) {
        return FrameDecodeOptions{threads, 0, noteDamage, &damage_, 0};
    }
    static py::tuple opened(std::int32_t status, std::unique_ptr<Reader> r) {
        if (status != CODEC_OK) return py::make_tuple(status, py::none());
        return py::make_tuple(status, py::cast(std::move(r)));
    }

    FrameReader* reader_ = nullptr;
    std::unique_ptr<Buffer> memory_;
    std::vector<FrameDamage> damage_;
    std::mutex mutex_;
};

// A whole frame in a buffer decoded front to back: (status, records, info,
// damage), damage as (chunk, first record, records, offset, status) with
// UINT64_MAX where not known. With salvage the records are those of every
// intact chunk.
py::tuple decodeStream(const py::object& frame, std::int32_t threads, bool salvage) {
    const Buffer source(frame, PyBUF_SIMPLE);
    std::vector<FrameDamage> damage;
    FrameInfo info{};
    Coded records;
    {
        py::gil_scoped_release unlocked;
        const FrameDecodeOptions o{threads, salvage ? 1 : 0, noteDamage, &damage, 0};
        records = frame::decode({source.data(), source.size()}, &o, &info);
    }
    return py::make_tuple(records.status, toBytes(records.bytes), infoDict(info),
                          damageList(damage));
}

FrameEncoderOptions encoderOptions(
    std::int32_t kind, std::int32_t codec, std::uint64_t chunkRecords, std::int32_t threads,
    std::int32_t zstdLevel, bool exactLossy,
    const std::optional<std::pair<std::int32_t, std::int32_t>>& range, double tolerance) {
    frame::EncoderSettings s;
    s.kind = static_cast<SampleKind>(kind);
    s.codec = codec;
    s.threads = threads;
    s.chunkRecords = chunkRecords;
    s.zstdLevel = zstdLevel;
    s.exactLossy = exactLossy;
    s.tolerance = tolerance;
    if (range) s.range = FloatRange{range->first, range->second};
    FrameEncoderOptions o = frame::encoderOptions(s);
    // The kind as the caller gave it, so that the library refuses one that is
    // not a kind rather than it being cast into one.
    o.kind = kind;
    return o;
}

// Every status of every library as (code, name, text), from the library's
// own table, so that no binding words or numbers a status itself.
py::list statusTable() {
    std::vector<std::int32_t> codes(static_cast<std::size_t>(FrameStatusCodes(nullptr, 0)));
    FrameStatusCodes(codes.data(), static_cast<std::int32_t>(codes.size()));
    py::list rows;
    for (std::int32_t code : codes)
        rows.append(py::make_tuple(code, FrameStatusName(code), FrameStatusText(code)));
    return rows;
}

// The library's sentence for one damaged part.
std::string damageText(std::uint64_t chunk, std::uint64_t firstRecord, std::uint64_t records,
                       std::uint64_t offset, std::int32_t status) {
    return frame::damageText(FrameDamage{chunk, firstRecord, records, offset, status, 0});
}

}  // namespace

void bindFrames(py::module_& m) {
    m.attr("STATUS_TABLE") = statusTable();
    m.attr("FRAME_CODEC_AUTO") = static_cast<int>(FRAME_CODEC_AUTO);
    m.attr("FRAME_CODEC_STORED") = static_cast<int>(FRAME_CODEC_STORED);
    m.attr("FRAME_CODEC_ZSTD") = static_cast<int>(FRAME_CODEC_ZSTD);
    m.attr("FRAME_CODEC_TRY_ALL") = static_cast<int>(FRAME_CODEC_TRY_ALL);
    m.attr("FRAME_CODECS") = static_cast<int>(FRAME_CODECS);
    m.attr("FRAME_FLAG_LOSSY") = FRAME_FLAG_LOSSY;
    m.attr("FRAME_FLAG_TIME_SORTED") = FRAME_FLAG_TIME_SORTED;
    m.attr("FRAME_MAX_THREADS") = FRAME_MAX_THREADS;

    m.def("frame_status_text", [](std::int32_t s) { return std::string(FrameStatusText(s)); });
    m.def("frame_damage_text", &damageText, py::arg("chunk"), py::arg("first_record"),
          py::arg("records"), py::arg("offset"), py::arg("status"));
    m.def("frame_codec_name", [](std::int32_t c) -> py::object {
        const char* name = FrameCodecName(c);
        return name != nullptr ? py::object(py::str(name)) : py::object(py::none());
    });
    m.def(
        "frame_codec_by_name",
        [](const std::string& name) -> py::object {
            const auto codec = frame::codecByName(name);
            return codec ? py::object(py::int_(*codec)) : py::object(py::none());
        },
        py::arg("name"), "The codec a name stands for, as the tool takes it; None for others.");
    m.def("frame_codec_available", [](std::int32_t c) { return FrameCodecAvailable(c) != 0; });

    py::class_<Encoder>(m, "FrameEncoder")
        .def(py::init([](std::int32_t kind, std::int32_t codec, std::uint64_t chunkRecords,
                         std::int32_t threads, std::int32_t zstdLevel, bool exactLossy,
                         std::optional<std::pair<std::int32_t, std::int32_t>> range,
                         double tolerance) {
                 return std::make_unique<Encoder>(encoderOptions(
                     kind, codec, chunkRecords, threads, zstdLevel, exactLossy, range, tolerance));
             }),
             py::arg("kind"), py::arg("codec"), py::arg("chunk_records"), py::arg("threads"),
             py::arg("zstd_level"), py::arg("exact_lossy"), py::arg("range"),
             py::arg("tolerance") = 0.0)
        .def_property_readonly("status", &Encoder::status)
        .def("write", &Encoder::write, py::arg("data"))
        .def("finish", &Encoder::finish)
        .def("take", &Encoder::take);

    py::class_<Reader>(m, "FrameReader")
        .def_static("open_memory", &Reader::openMemory, py::arg("frame"), py::arg("threads"))
        .def_static("open_file", &Reader::openFile, py::arg("path"), py::arg("threads"))
        .def("info", &Reader::info)
        .def("chunk", &Reader::chunk, py::arg("index"))
        .def("read_into", &Reader::readInto, py::arg("first"), py::arg("count"), py::arg("dst"))
        .def("find_times", &Reader::findTimes, py::arg("from_time"), py::arg("to_time"));

    m.def("frame_decode_stream", &decodeStream, py::arg("frame"), py::arg("threads"),
          py::arg("salvage"));
}

}  // namespace reduct::python

/*
 * Exposes the archive library to Python as two classes, ArchiveReader and ArchiveWriter, plus kind
 * and status tables. Each class is created only through its static open, which answers (status,
 * object) with None in place of the object when the library refuses. Every library call that
 * reads, writes or opens runs with the GIL released. Damage reports and read records arrive
 * through C callbacks that fill plain vectors, which are turned into Python values only after the
 * GIL is taken back. After close or abort the handle is null, and every later call except close or
 * abort raises.
 */
#include "archive_module.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <reduct/archive.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "buffer.h"

namespace py = pybind11;

namespace reduct::python {
namespace {

// A vector handed to numpy without a copy: the array owns it.
template <typename T>
py::array_t<T> toArray(std::vector<T>&& v) {
    // The vector is moved to the heap so its data pointer stays fixed, and the capsule deletes it
    // when numpy frees the array, so the records are never copied.
    auto* owned = new std::vector<T>(std::move(v));
    const py::capsule free(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>(static_cast<py::ssize_t>(owned->size()), owned->data(), free);
}

// A failed allocation drops that one damage entry rather than letting an exception escape into the
// library's callback.
void noteDamage(void* context, const ArchiveDamage* d) {
    try {
        static_cast<std::vector<ArchiveDamage>*>(context)->push_back(*d);
    } catch (const std::bad_alloc&) {
    }
}

py::list damageList(const std::vector<ArchiveDamage>& damage) {
    py::list parts;
    for (const ArchiveDamage& d : damage)
        parts.append(py::make_tuple(d.tag, d.status, d.from, d.to, d.records, d.offset));
    return parts;
}

std::size_t valueSize(std::int32_t kind) { return ArchiveValueBytes(kind); }

class Reader {
public:
    // The reader object is created only on CODEC_OK; pybind11 takes ownership of the unique_ptr,
    // so closing happens in the destructor if Python never calls close.
    static py::tuple open(const std::string& path, std::int32_t threads, bool salvage) {
        ArchiveReadOptions options;
        ArchiveReadOptionsInit(&options);
        options.threads = threads;
        options.salvage = salvage ? 1 : 0;
        ArchiveReader* reader = nullptr;
        std::int32_t status;
        {
            py::gil_scoped_release unlocked;
            status = ArchiveOpen(path.c_str(), &options, &reader);
        }
        if (status != CODEC_OK) return py::make_tuple(status, py::none());
        return py::make_tuple(status, std::make_unique<Reader>(reader));
    }

    explicit Reader(ArchiveReader* reader) : reader_(reader) {}
    ~Reader() { close(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Clearing the handle makes a second close, or the destructor after close, do nothing.
    void close() {
        if (reader_) ArchiveClose(reader_);
        reader_ = nullptr;
    }

    py::list tags() const {
        py::list out;
        // live() raises once closed, so the loop can then use reader_ directly; a tag whose lookup
        // fails is skipped, so list positions need not match tag numbers.
        const std::uint32_t n = ArchiveTagCount(live());
        for (std::uint32_t t = 0; t < n; ++t) {
            ArchiveTagInfo i{};
            if (ArchiveTag(reader_, t, &i) != CODEC_OK) continue;
            py::dict d;
            d["name"] = i.name;
            d["unit"] = i.unit;
            d["description"] = i.description;
            d["kind"] = i.kind;
            d["tag"] = i.tag;
            d["records"] = i.records;
            d["chunks"] = i.chunks;
            d["first_time"] = i.firstTime;
            d["last_time"] = i.lastTime;
            d["raw_bytes"] = i.rawBytes;
            d["coded_bytes"] = i.codedBytes;
            out.append(d);
        }
        return out;
    }

    // (status, times as int64 ms, values as bytes of the tag's kind, damage).
    py::tuple read(std::uint32_t tag, std::int64_t from, std::int64_t to) {
        ArchiveTagInfo info{};
        const std::int32_t found = ArchiveTag(live(), tag, &info);
        if (found != CODEC_OK) return py::make_tuple(found, py::none(), py::none(), py::list());
        // size is the byte width of one value of the tag's kind; with 4-byte values, a callback of
        // 10 records appends 10 times and 40 value bytes.
        struct Records {
            std::size_t size;
            std::vector<std::int64_t> times;
            std::vector<std::uint8_t> values;
        } records{valueSize(info.kind), {}, {}};
        std::vector<ArchiveDamage> damage;
        std::int32_t status;
        {
            py::gil_scoped_release unlocked;
            // A capture-free lambda, so it converts to the plain function pointer the library
            // takes; it touches no Python object because it runs without the GIL, and answers 1
            // when memory runs out.
            const auto take = [](void* context, const std::int64_t* times, const void* values,
                                 std::uint64_t count) -> std::int32_t {
                auto* r = static_cast<Records*>(context);
                try {
                    r->times.insert(r->times.end(), times, times + count);
                    const auto* v = static_cast<const std::uint8_t*>(values);
                    r->values.insert(r->values.end(), v, v + count * r->size);
                } catch (const std::bad_alloc&) {
                    return 1;
                }
                return 0;
            };
            status = ArchiveRead(reader_, tag, from, to, take, &records, &noteDamage, &damage);
        }
        // The arrays are built whatever the status, holding the records delivered before any
        // failure.
        return py::make_tuple(status, toArray(std::move(records.times)),
                              toArray(std::move(records.values)), damageList(damage));
    }

    // (status, buckets as bytes of ArchiveBucket records).
    py::tuple stats(std::uint32_t tag, std::int64_t from, std::int64_t to, std::int64_t every,
                    std::uint64_t capacity) {
        std::vector<ArchiveBucket> buckets(static_cast<std::size_t>(capacity));
        std::uint64_t count = 0;
        std::int32_t status;
        {
            py::gil_scoped_release unlocked;
            status = ArchiveStats(live(), tag, from, to, every, buckets.data(), capacity, &count);
        }
        // Only buckets that fit are copied: with capacity 100 and count 250, 100 buckets go into
        // the bytes while count still answers 250, so the caller can ask again with more room.
        const std::size_t filled =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, capacity));
        return py::make_tuple(status, count,
                              py::bytes(reinterpret_cast<const char*>(buckets.data()),
                                        filled * sizeof(ArchiveBucket)));
    }

    py::tuple verify() {
        std::vector<ArchiveDamage> damage;
        std::int32_t status;
        {
            py::gil_scoped_release unlocked;
            status = ArchiveVerify(live(), &noteDamage, &damage);
        }
        return py::make_tuple(status, damageList(damage));
    }

    std::uint64_t bytesRead() const { return ArchiveBytesRead(live()); }

private:
    // Every call but close and abort goes through here; pybind11 turns the runtime_error into a
    // Python RuntimeError.
    ArchiveReader* live() const {
        if (reader_ == nullptr) throw std::runtime_error("the archive is closed");
        return reader_;
    }
    ArchiveReader* reader_ = nullptr;
};

class Writer {
public:
    static py::tuple open(const std::string& path, bool append, std::int32_t codec,
                          std::int32_t threads, std::uint64_t chunkRecords, std::int32_t zstdLevel,
                          double tolerance) {
        // Options start from the library's defaults, then take the caller's values field by field.
        ArchiveWriterOptions options;
        ArchiveWriterOptionsInit(&options);
        options.codec = codec;
        options.threads = threads;
        options.chunkRecords = chunkRecords;
        options.zstdLevel = zstdLevel;
        options.tolerance = tolerance;
        ArchiveWriter* writer = nullptr;
        std::int32_t status;
        {
            py::gil_scoped_release unlocked;
            status = append ? ArchiveOpenAppend(path.c_str(), &options, &writer)
                            : ArchiveCreate(path.c_str(), &options, &writer);
        }
        if (status != CODEC_OK) return py::make_tuple(status, py::none());
        return py::make_tuple(status, std::make_unique<Writer>(writer));
    }

    explicit Writer(ArchiveWriter* writer) : writer_(writer) {}
    // A writer dropped without close is aborted, not closed.
    ~Writer() { abort(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // (status, tag number).
    py::tuple addTag(const std::string& name, std::int32_t kind, const std::string& unit,
                     const std::string& description) {
        // Empty unit or description strings go to the library as null pointers; the name always
        // goes as given, and all three strings outlive the call.
        const ArchiveTagSpec spec{name.c_str(), kind, unit.empty() ? nullptr : unit.c_str(),
                                  description.empty() ? nullptr : description.c_str()};
        std::uint32_t tag = 0;
        const std::int32_t status = ArchiveAddTag(live(), &spec, &tag);
        return py::make_tuple(status, tag);
    }

    // times: int64 ms; values: the tag's kind, as many.
    std::int32_t append(std::uint32_t tag, const py::object& times, const py::object& values,
                        std::uint64_t count) {
        const Buffer t(times, PyBUF_SIMPLE);
        const Buffer v(values, PyBUF_SIMPLE);
        // Times must be exactly count 8-byte values, so count 3 needs 24 bytes; otherwise
        // CODEC_BAD_LENGTH is answered before the library sees anything.
        if (t.size() != count * sizeof(std::int64_t)) return CODEC_BAD_LENGTH;
        ArchiveWriter* w = live();
        // Released after live(), which may throw; declared after both buffers, so it is destroyed
        // first and the GIL is back before the views are released.
        py::gil_scoped_release unlocked;
        return ArchiveAppend(w, tag, reinterpret_cast<const std::int64_t*>(t.data()), v.data(),
                             count);
    }

    std::int32_t close() {
        ArchiveWriter* w = live();
        // The handle is cleared before the call, so even a failing close leaves the object closed
        // and the destructor never aborts the same writer.
        writer_ = nullptr;
        py::gil_scoped_release unlocked;
        return ArchiveWriterClose(w);
    }

    void abort() {
        if (writer_) ArchiveWriterAbort(writer_);
        writer_ = nullptr;
    }

private:
    ArchiveWriter* live() const {
        if (writer_ == nullptr) throw std::runtime_error("the archive writer is closed");
        return writer_;
    }
    ArchiveWriter* writer_ = nullptr;
};

}  // namespace

void bindArchives(py::module_& m) {
    py::dict kinds;
    for (const auto& [name, value] :
         {std::pair{"u16", ARCHIVE_KIND_U16}, std::pair{"i32", ARCHIVE_KIND_I32},
          std::pair{"f32", ARCHIVE_KIND_F32}, std::pair{"f64", ARCHIVE_KIND_F64},
          std::pair{"flag", ARCHIVE_KIND_FLAG}})
        kinds[name] = static_cast<int>(value);
    m.attr("ARCHIVE_KINDS") = kinds;
    // The bucket size lets the package cut the bytes from stats into ArchiveBucket records.
    m.attr("ARCHIVE_BUCKET_SIZE") = sizeof(ArchiveBucket);
    m.def("archive_status_text", [](std::int32_t s) { return std::string(ArchiveStatusText(s)); });

    // The Python argument names start and end map onto the from and to times of read and stats.
    py::class_<Reader>(m, "ArchiveReader")
        .def_static("open", &Reader::open, py::arg("path"), py::arg("threads"), py::arg("salvage"))
        .def("tags", &Reader::tags)
        .def("read", &Reader::read, py::arg("tag"), py::arg("start"), py::arg("end"))
        .def("stats", &Reader::stats, py::arg("tag"), py::arg("start"), py::arg("end"),
             py::arg("every"), py::arg("capacity"))
        .def("verify", &Reader::verify)
        .def("bytes_read", &Reader::bytesRead)
        .def("close", &Reader::close);

    py::class_<Writer>(m, "ArchiveWriter")
        .def_static("open", &Writer::open, py::arg("path"), py::arg("append"), py::arg("codec"),
                    py::arg("threads"), py::arg("chunk_records"), py::arg("zstd_level"),
                    py::arg("tolerance"))
        .def("add_tag", &Writer::addTag, py::arg("name"), py::arg("kind"), py::arg("unit"),
             py::arg("description"))
        .def("append", &Writer::append, py::arg("tag"), py::arg("times"), py::arg("values"),
             py::arg("count"))
        .def("close", &Writer::close)
        .def("abort", &Writer::abort);
}

}  // namespace reduct::python

// reduct._reduct: the C interface for Python, the library's table of
// methods, and frames (frame_module.cpp). Every coding call runs with the
// GIL released, straight on the caller's buffers (method 6 alone joins its
// range header to the samples first). Policy (dtypes, exceptions, growing a decode destination)
// lives in the Python package; this module answers statuses and lengths as the library does.
#include <Python.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <reduct/codec.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <reduct/codec.hpp>
#include <reduct/float_range.hpp>
#include <reduct/methods.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "archive_module.h"
#include "buffer.h"
#include "frame_module.h"

namespace py = pybind11;
using reduct::python::Buffer;

namespace {

constexpr std::size_t MAX_CALL_LENGTH =
    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

using Answer = std::tuple<std::int32_t, std::int32_t>;

// Encode(header + src, method) into a bytes object sized by EncodeBound.
// Answers (status, length, bytes or None).
py::tuple encode(const py::object& src, std::int32_t method, const py::object& header) {
    const Buffer samples(src, PyBUF_SIMPLE);
    const Buffer head(header, PyBUF_SIMPLE);
    const std::size_t total = head.size() + samples.size();
    if (total > MAX_CALL_LENGTH) return py::make_tuple(CODEC_BAD_LENGTH, 0, py::none());
    const auto srcLen = static_cast<std::int32_t>(total);

    constexpr auto maxCap = static_cast<std::int64_t>(MAX_CALL_LENGTH);
    const std::int64_t bound = EncodeBound(method, srcLen);
    const auto cap = static_cast<std::int32_t>(bound < 1 ? 1 : (bound > maxCap ? maxCap : bound));
    PyObject* out = PyBytes_FromStringAndSize(nullptr, cap);
    if (out == nullptr) throw py::error_already_set();
    auto coded = py::reinterpret_steal<py::object>(out);
    auto* dst = reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(out));

    CodecResult r;
    {
        py::gil_scoped_release unlocked;
        if (head.size() == 0) {
            r = Encode(samples.data(), srcLen, method, 0, dst, cap);
        } else {
            std::vector<std::uint8_t> joined(total);
            std::memcpy(joined.data(), head.data(), head.size());
            if (samples.size() > 0)
                std::memcpy(joined.data() + head.size(), samples.data(), samples.size());
            r = Encode(joined.data(), srcLen, method, 0, dst, cap);
        }
    }
    if (r.status != CODEC_OK) return py::make_tuple(r.status, r.length, py::none());
    // Shrinks in place; the object is new and referenced only here.
    PyObject* shrunk = coded.release().ptr();
    if (_PyBytes_Resize(&shrunk, r.length) != 0) throw py::error_already_set();
    return py::make_tuple(r.status, r.length, py::reinterpret_steal<py::object>(shrunk));
}

// Decode(src, method) into the writable buffer dst. Answers (status, length);
// with CODEC_OUTPUT_OVERFLOW the length is what the stream needs.
Answer decodeInto(const py::object& src, std::int32_t method, const py::object& dst) {
    const Buffer stream(src, PyBUF_SIMPLE);
    const Buffer out(dst, PyBUF_WRITABLE);
    if (stream.size() > MAX_CALL_LENGTH) return {CODEC_BAD_LENGTH, 0};
    const auto cap =
        static_cast<std::int32_t>(out.size() > MAX_CALL_LENGTH ? MAX_CALL_LENGTH : out.size());
    CodecResult r{CODEC_BAD_LENGTH, 0};
    {
        py::gil_scoped_release unlocked;
        r = Decode(stream.data(), static_cast<std::int32_t>(stream.size()), method, out.data(),
                   cap);
    }
    return {r.status, r.length};
}

std::int64_t encodeBound(std::int32_t method, std::int64_t srcLen) {
    if (srcLen < 1 || srcLen > static_cast<std::int64_t>(MAX_CALL_LENGTH)) return 0;
    return EncodeBound(method, static_cast<std::int32_t>(srcLen));
}

py::object maxDeltaValue() {
    const auto [set, value] = reduct::maxDeltaValue();
    return set ? py::object(py::float_(value)) : py::object(py::none());
}

// The library's table, one dict a method; the kinds are the names of every
// sample kind the method codes, its own first.
py::list methods() {
    py::list list;
    for (const reduct::MethodInfo& m : reduct::METHODS) {
        py::list kinds;
        kinds.append(std::string(reduct::sampleKindInfo(m.kind).name));
        for (const reduct::SampleKindInfo& k : reduct::SAMPLE_KINDS)
            if (k.kind != m.kind && reduct::methodTakes(m, k.kind))
                kinds.append(std::string(k.name));
        py::dict d;
        d["number"] = m.number;
        d["name"] = std::string(m.name);
        d["kinds"] = kinds;
        d["record_size"] = m.recordSize;
        d["header_bytes"] = m.headerBytes;
        d["min_records"] = m.minRecords;
        d["lossless"] = m.lossless;
        d["coder"] = m.coder;
        d["summary"] = std::string(m.summary);
        list.append(d);
    }
    return list;
}

// Method 6's range around the finite float32 samples in `samples`.
py::tuple floatRangeOf(const py::object& samples) {
    const Buffer bytes(samples, PyBUF_SIMPLE);
    const reduct::FloatRange r = reduct::floatRangeOf({bytes.data(), bytes.size()});
    return py::make_tuple(r.low, r.high);
}

py::tuple floatRangeAround(double low, double high) {
    const reduct::FloatRange r = reduct::floatRangeAround(low, high);
    return py::make_tuple(r.low, r.high);
}

py::bytes floatRangeHeader(std::int32_t low, std::int32_t high) {
    const auto h = reduct::floatRangeHeader({low, high});
    return py::bytes(reinterpret_cast<const char*>(h.data()), h.size());
}

py::list sampleKinds() {
    py::list list;
    for (const reduct::SampleKindInfo& k : reduct::SAMPLE_KINDS)
        list.append(py::make_tuple(std::string(k.name), k.recordSize));
    return list;
}

}  // namespace

PYBIND11_MODULE(_reduct, m) {
    m.doc() = "The Reduct C interface; use the `reduct` package rather than this module.";
    m.attr("__version__") = REDUCT_VERSION;
    m.attr("MAX_METHOD") = MAX_METHOD;

    m.def("encode", &encode, py::arg("src"), py::arg("method"), py::arg("header") = py::bytes(),
          "Encode(header + src, method): (status, length, bytes or None).");
    m.def("decode_into", &decodeInto, py::arg("src"), py::arg("method"), py::arg("dst"),
          "Decode(src, method) into the writable buffer dst: (status, length).");
    m.def("encode_bound", &encodeBound, py::arg("method"), py::arg("src_len"));
    m.def("status_name",
          [](std::int32_t status) { return std::string(reduct::statusName(status)); });
    m.def("set_max_delta_value", &reduct::setMaxDeltaValue, py::arg("value"));
    m.def("max_delta_value", &maxDeltaValue);
    m.def("methods", &methods);
    m.def("sample_kinds", &sampleKinds);
    m.def("float_range_of", &floatRangeOf, py::arg("samples"),
          "Method 6's (low, high) around the finite float32 samples of a buffer.");
    m.def("float_range_around", &floatRangeAround, py::arg("low"), py::arg("high"),
          "Method 6's whole-number (low, high) around two finite bounds.");
    m.def("float_range_header", &floatRangeHeader, py::arg("low"), py::arg("high"),
          "The 8 bytes method 6 takes ahead of its samples.");
    reduct::python::bindFrames(m);
    reduct::python::bindArchives(m);
}

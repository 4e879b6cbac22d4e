// A contiguous view of any Python object that exports a buffer, shared by
// the module's codec and frame parts.
#ifndef REDUCT_PYTHON_BUFFER_H
#define REDUCT_PYTHON_BUFFER_H

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

namespace reduct::python {

// The view is held for the life of this value, so the object stays alive and
// unchanged in size while the GIL is released.
class Buffer {
public:
    Buffer(pybind11::handle object, int flags) {
        if (PyObject_GetBuffer(object.ptr(), &view_, flags) != 0)
            throw pybind11::error_already_set();
    }
    ~Buffer() { PyBuffer_Release(&view_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::uint8_t* data() const noexcept {
        // An empty buffer may export no pointer; the library then answers
        // CODEC_BAD_LENGTH for the length rather than a null pointer, which
        // it would never see from a host with real buffers.
        static std::uint8_t empty = 0;
        return view_.buf != nullptr ? static_cast<std::uint8_t*>(view_.buf) : &empty;
    }
    std::size_t size() const noexcept { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_{};
};

}  // namespace reduct::python

#endif  // REDUCT_PYTHON_BUFFER_H

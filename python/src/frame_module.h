// The frame library for Python: an encoder whose output the package takes
// as it comes, a reader over memory or a file, and the stream decoder with
// salvage.
#ifndef REDUCT_PYTHON_FRAME_MODULE_H
#define REDUCT_PYTHON_FRAME_MODULE_H

#include <pybind11/pybind11.h>

namespace reduct::python {

void bindFrames(pybind11::module_& m);

}  // namespace reduct::python

#endif  // REDUCT_PYTHON_FRAME_MODULE_H

// Archives for Python: a reader (catalogue, records of a tag in a time
// range, statistics per bucket, verification) and a writer that takes
// arrays of times and values. Statuses are answered as the library gives
// them; the package turns them into exceptions.
#ifndef REDUCT_PYTHON_ARCHIVE_MODULE_H
#define REDUCT_PYTHON_ARCHIVE_MODULE_H

#include <pybind11/pybind11.h>

namespace reduct::python {

void bindArchives(pybind11::module_& m);

}  // namespace reduct::python

#endif  // REDUCT_PYTHON_ARCHIVE_MODULE_H

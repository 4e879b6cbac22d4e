// Whole series coded as one library stream, as Encode and Decode take them:
// method 6's range, one coding call, and a file's samples for measuring.
#ifndef REDUCT_TOOLS_LIBRARY_STREAMS_H
#define REDUCT_TOOLS_LIBRARY_STREAMS_H

#include <cstdint>
#include <string>
#include <utility>

#include "arguments.h"
#include "files.h"
#include "samples.h"

namespace reduct::tool {

// Method 6's range for a whole-buffer stream: the one given, or the whole
// numbers around the finite samples.
std::pair<std::int32_t, std::int32_t> floatRange(const Bytes& samples, const Args& args);

// Codes or decodes `src` with `method`; a refusal fails naming `path`.
Bytes codeStream(bool encoding, const Bytes& src, int method, const std::string& path);

// The samples of one input file (--type is needed) for measuring; f32
// samples get method 6's range from --range or from the data.
samples::Sample sampleFromInput(const std::string& in, const Args& args);

}  // namespace reduct::tool

#endif  // REDUCT_TOOLS_LIBRARY_STREAMS_H

// The tool's file input and output: whole files in, samples checked or
// converted from text, and outputs written aside and renamed into place.
#ifndef REDUCT_TOOLS_FILES_H
#define REDUCT_TOOLS_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "arguments.h"

namespace reduct::tool {

using Bytes = std::vector<std::uint8_t>;

// The whole file ('-': standard input); fails for files over 2^31 - 1 bytes.
Bytes readFile(const std::string& path);

// The samples in `path`: text converted to the kind asked for, raw bytes
// checked to be whole records of it.
Bytes readSamples(const std::string& path, const InputOptions& input);

// Writes `parts` one after the other to `path` ('-': standard output),
// replacing an existing file only with `force`. A failed write leaves no
// partial file behind.
void writeFile(const std::string& path, const std::vector<const Bytes*>& parts, bool force);

// The output name when none is given: IN.rdc when encoding; IN without
// .rdc (or IN.out) when decoding.
std::string defaultOutput(const std::string& in, bool encoding);

}  // namespace reduct::tool

#endif  // REDUCT_TOOLS_FILES_H

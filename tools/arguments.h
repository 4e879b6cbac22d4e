// The tool's command line: the usage text, and the options of every
// command parsed into one record.
#ifndef REDUCT_TOOLS_ARGUMENTS_H
#define REDUCT_TOOLS_ARGUMENTS_H

#include <cstdint>
#include <optional>
#include <reduct/methods.hpp>
#include <string>
#include <utility>
#include <vector>

namespace reduct::tool {

extern const char* const USAGE;

// How to read an input file.
struct InputOptions {
    std::optional<SampleKind> kind;  // --type; none: raw bytes
    std::string column;              // --column: a 1-based number or a header name
    bool text = false;               // --text
};

struct Args {
    std::vector<std::string> positional;
    std::optional<int> method;
    InputOptions input;
    std::optional<std::pair<std::int32_t, std::int32_t>> range;  // --range LOW:HIGH for method 6
    std::string output;
    bool force = false, raw = false, json = false;
    double scale = 1.0, minTime = -1;
};

// Parses argv[first..argc); a bad option or value fails with USAGE_ERROR.
Args parseArgs(int argc, char** argv, int first);

// The one input file `command` takes.
std::string oneInput(const Args& args, const char* command);

// "time, u16, i32, f32, f64, flag": the names --type takes, for messages.
std::string kindNames();

}  // namespace reduct::tool

#endif  // REDUCT_TOOLS_ARGUMENTS_H

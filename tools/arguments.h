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

#include "text_input.h"

namespace reduct::tool {

extern const char* const USAGE;

// How to read an input file.
struct InputOptions {
    std::optional<SampleKind> kind;  // --type; none: raw bytes
    std::string column;              // --column: a 1-based number or a header name
    bool text = false;               // --text
    TextFormat format;               // --delimiter, --decimal
};

struct Args {
    std::vector<std::string> positional;
    // -m: a method 0..13, or a frame codec (FRAME_CODEC_AUTO, _STORED, _ZSTD).
    std::optional<int> method;
    InputOptions input;
    // --range: LOW:HIGH for method 6 when coding, FIRST:COUNT records when
    // decoding a frame; each command reads it its own way.
    std::optional<std::string> range;
    std::optional<std::string> time;  // --time FROM/TO
    std::string output;
    std::string format;  // --format: csv, raw (read: json too), or empty to go by the output's name
    bool force = false, raw = false, json = false;
    bool salvage = false, exactLossy = false, verbose = false;
    int threads = 1;                 // -T
    std::uint64_t chunkRecords = 0;  // --chunk; 0: the frame library's default
    int zstdLevel = 0;               // --zstd-level; 0: the frame library's default
    std::uint64_t memoryMiB = 0;     // decode --memory; 0: the frame library's default
    double tolerance = 0;            // --tolerance; 0: lossless
    double scale = 1.0, minTime = -1;
    // Archives: --long, --time-column, --type COL=KIND, --from, --to,
    // --every.
    bool longForm = false;
    std::string timeColumn;
    std::vector<std::pair<std::string, std::string>> columnKinds;
    std::optional<std::string> from, to;
    std::string every;
    std::string host = "127.0.0.1";  // view: --host
    int port = 8750;                 // view: --port; 0: any free port
};

// Parses argv[first..argc); a bad option or value fails with USAGE_ERROR.
Args parseArgs(int argc, char** argv, int first);

// The one input file `command` takes.
std::string oneInput(const Args& args, const char* command);

// "time, u16, i32, f32, f64, flag": the names --type takes, for messages.
std::string kindNames();

// --range as method 6's LOW:HIGH, two signed 32-bit numbers.
std::pair<std::int32_t, std::int32_t> valueRange(const std::string& text);

// --range as FIRST:COUNT records.
std::pair<std::uint64_t, std::uint64_t> recordRange(const std::string& text);

// --time FROM/TO as milliseconds since 1970: [FROM, TO).
std::pair<std::uint64_t, std::uint64_t> timeRange(const std::string& text);

}  // namespace reduct::tool

#endif  // REDUCT_TOOLS_ARGUMENTS_H

#include "arguments.h"

#include <cstdlib>

#include "failure.h"

namespace reduct::tool {

const char* const USAGE = R"(usage: reduct <command> [options]

Commands:
  encode -m METHOD [--type T] [--column C] [--range LOW:HIGH] [--raw] IN [-o OUT] [-f]
        Code IN with METHOD (0..13 or its name, e.g. CM_DELTA16_LZW). IN is raw
        little-endian samples, or text/CSV (by --column, --text, or a .csv/.txt/.tsv
        name) converted to --type. Writes OUT (default IN.rdc) with a header that
        records the method, the length and a CRC-32; --raw writes the bare library
        stream instead. Method 6 takes f32 samples and the range LOW:HIGH (whole
        numbers; default: the data's own range, widened to whole numbers).
  decode [--raw -m METHOD] IN [-o OUT] [-f]
        Decode a file written by `reduct encode` (the header says how), checking its
        length and CRC-32. With --raw, IN is a bare library stream of METHOD.
        OUT defaults to IN without .rdc (or IN.out).
  analyze IN --type T [--column C] [--range LOW:HIGH]
        Code IN with every method that applies to its type, print ratio, speed and
        whether the method kept every bit (or the largest error it made), and
        recommend one.
  bench [IN --type T] [--json] [--scale S] [--min-time SECONDS]
        Every method beside zlib levels 1, 6, 9 (and zstd, lz4 where built in) on
        the same buffers. Without IN, the bundled samples.
  methods
        List the methods and the sample types they take.

Types (--type): time (u32 seconds + u16 milliseconds), u16, i32, f32, f64, flag.
Text input: one value per line, or fields separated by commas, semicolons, tabs or
blanks; --column takes a 1-based number or a header name. Timestamps are seconds
since 1970 (fractions allowed) or YYYY-MM-DDTHH:MM:SS[.mmm] in UTC.

Options:
  -o OUT        output file ('-' for standard output)
  -f, --force   replace an existing output file
  -h, --help    this text
  --version     the tool's version

Exit status: 0 success, 1 a failure (the message names the file and the reason),
2 a usage error.
)";

namespace {

int parseMethod(const std::string& s) {
    const std::string range = "0.." + std::to_string(MAX_METHOD);
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (!s.empty() && *end == '\0') {
        if (v < 0 || v > MAX_METHOD)
            fail("method " + s + " does not exist (" + range + ")", USAGE_ERROR);
        return static_cast<int>(v);
    }
    if (const MethodInfo* m = methodByName(s)) return m->number;
    fail("unknown method '" + s + "' (give " + range + " or a name such as CM_DELTA16_LZW)",
         USAGE_ERROR);
}

SampleKind parseKind(const std::string& s) {
    const SampleKindInfo* k = sampleKindByName(s);
    if (k == nullptr) fail("unknown type '" + s + "' (" + kindNames() + ")", USAGE_ERROR);
    return k->kind;
}

std::pair<std::int32_t, std::int32_t> parseRange(const std::string& s) {
    const std::size_t colon = s.find(':', 1);
    char* e1 = nullptr;
    char* e2 = nullptr;
    if (colon != std::string::npos) {
        const long long lo = std::strtoll(s.substr(0, colon).c_str(), &e1, 10);
        const long long hi = std::strtoll(s.substr(colon + 1).c_str(), &e2, 10);
        if (*e1 == '\0' && *e2 == '\0' && lo >= INT32_MIN && lo <= INT32_MAX && hi >= INT32_MIN &&
            hi <= INT32_MAX)
            return {static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi)};
    }
    fail("--range wants LOW:HIGH, two whole numbers, e.g. --range -50:150", USAGE_ERROR);
}

}  // namespace

Args parseArgs(int argc, char** argv, int first) {
    Args a;
    for (int i = first; i < argc; ++i) {
        const std::string s = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(s + " needs a value", USAGE_ERROR);
            return argv[++i];
        };
        if (s == "-m" || s == "--method")
            a.method = parseMethod(value());
        else if (s == "--type" || s == "-t")
            a.input.kind = parseKind(value());
        else if (s == "--column" || s == "-c")
            a.input.column = value();
        else if (s == "--range")
            a.range = parseRange(value());
        else if (s == "--text")
            a.input.text = true;
        else if (s == "-o" || s == "--output")
            a.output = value();
        else if (s == "-f" || s == "--force")
            a.force = true;
        else if (s == "--raw")
            a.raw = true;
        else if (s == "--json")
            a.json = true;
        else if (s == "--scale")
            a.scale = std::atof(value().c_str());
        else if (s == "--min-time")
            a.minTime = std::atof(value().c_str());
        else if (s.size() > 1 && s[0] == '-')
            fail("unknown option " + s, USAGE_ERROR);
        else
            a.positional.push_back(s);
    }
    return a;
}

std::string oneInput(const Args& a, const char* command) {
    if (a.positional.size() != 1) fail(std::string(command) + " takes one input file", USAGE_ERROR);
    return a.positional[0];
}

std::string kindNames() {
    std::string names;
    for (const SampleKindInfo& k : SAMPLE_KINDS) {
        if (!names.empty()) names += ", ";
        names += k.name;
    }
    return names;
}

}  // namespace reduct::tool

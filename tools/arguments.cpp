/*
 * Parses the tool's command line into Args and holds the usage text. parseArgs walks argv once
 * from `first`: each option matches one branch, takes its value from the next argument and is
 * checked there, numbers against fixed ranges, while anything not starting with '-' is kept as
 * positional, in order. Once all arguments are read, it refuses pairs of options that conflict.
 * Every refusal here goes through fail with USAGE_ERROR. valueRange, recordRange and timeRange
 * parse the texts of --range and --time for the commands that use them.
 */
#include "arguments.h"

#include <reduct/frame.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <reduct/frame.hpp>

#include "failure.h"
#include "text_input.h"

// The library's limits, spelt into the usage text as the library states them.
#define TEXT_OF(macro) SPELT(macro)
// TEXT_OF's extra step lets the preprocessor replace the macro by its value first; SPELT alone
// would spell the macro's own name, e.g. "FRAME_MAX_ZSTD_LEVEL".
#define SPELT(value) #value

namespace reduct::tool {

// Adjacent string literals join at compile time, so the raw string ends and restarts around the
// library's zstd levels and the result is one string.
const char* const USAGE = R"(usage: reduct <command> [options]

Commands:
  encode [-m auto|METHOD] [--type T] [--column C] [-T THREADS] IN [-o OUT] [-f]
        Code IN as a frame: the series cut into chunks of about 1 MiB of records,
        each coded on its own and checked by a checksum, listed in an index at
        the end. IN is raw little-endian samples, or text/CSV (by --column, --text,
        or a .csv/.txt/.tsv name) converted to --type; '-' is standard input.
        OUT defaults to IN.rdf ('-': standard output). Memory stays a few chunks
        per thread however long IN is.
        -m auto (the default; needs --type) codes each chunk with the numeric
        codec of its type (decimal for f32/f64, integer for u16/i32/flag, time
        for time), or zstd where a sample says zstd is smaller, and stores a
        chunk that none makes smaller; every bit is kept. -m try-all codes each
        chunk with every lossless codec and keeps the smallest (slower).
        -m METHOD (0..13 or a name such as CM_DELTA16_LZW, or decimal, integer,
        time, tolerance, zstd, stored) codes every chunk with that one; a chunk
        it refuses or does not make smaller is stored. Without --type, the
        method's own type.
        -T THREADS         chunks coded at once (default 1); the frame's bytes
                           are the same for any number
        --chunk RECORDS    records per chunk (default: 1 MiB of records)
        --zstd-level L     zstd's level, 1..)" TEXT_OF(FRAME_MAX_ZSTD_LEVEL) " (default " TEXT_OF(
    FRAME_DEFAULT_ZSTD_LEVEL) R"()
        --exact-lossy      -m auto also tries the lossy methods of the type and
                           keeps one for a chunk only where it gives every bit back
        --tolerance T      f32, f64 (-m auto or tolerance): lossy; every decoded
                           value lies within T of its source (checked when coding)
        --range LOW:HIGH   method 6: the range of every chunk, whole numbers
                           (default: each chunk's own range)
        --raw              write the bare library stream of METHOD instead (IN
                           at most 2 GiB; no frame, no checksum)
        --delimiter C, --decimal ,   text fields (see Text input below)
        The summary on standard error says when a lossy METHOD changed values
        (how many, and the largest error), a stream is larger than its source,
        --type time read plain numbers as seconds, or times go back.
  decode [-T THREADS] [--range FIRST:COUNT | --time FROM/TO] [--salvage] [--memory MIB]
         [--format csv|raw] IN [-o OUT] [-f]
        Decode a frame, or a .rdc file of one library stream as earlier versions
        of this tool wrote them (the first bytes say which), checking every
        checksum. OUT defaults to IN without .rdf or .rdc (or IN.out).
        --format csv         one record a line: times as 2026-12-11T08:30:00.250Z
                             (UTC), numbers as the shortest text that reads back
                             to the same value. The default for an OUT named
                             .csv, .txt or .tsv, and for a terminal.
        --format raw         little-endian samples, as encode reads them; the
                             default otherwise, and refused for a text name.
        --range FIRST:COUNT  only COUNT records from record FIRST (the first is 0)
        --time FROM/TO       only the records with FROM <= time < TO, from a frame
                             of timestamps that never go back (times as below)
                             --range and --time read only the chunks that hold
                             the records, so IN must be a file, not '-'.
        --salvage            on damage, write the records of every intact chunk
                             anyway and name the record ranges lost (the exit
                             status is still 1). Without it, damage leaves no
                             output file.
        --memory MIB         chunks (coded and decoded) held at once, in MiB
                             (default 256); threads wait rather than take more
        --raw -m METHOD      IN is a bare library stream of METHOD.
  info FILE... [-v] [--json]
        What frames hold: type, records, chunks, bytes and ratio, the codecs of
        their chunks, the first and last time and the span of time frames; -v
        lists every chunk; --json writes one array of objects, one a file. It
        reads headers and indexes only (a damaged one: the whole frame, to name
        the damaged parts). For a .rdc file, its header.
  verify FILE... [-T THREADS]
        Read every chunk of every frame (or .rdc file) and check every checksum;
        names the record ranges of damaged parts. Exit status 0 only when every
        file is intact.
  analyze IN --type T [--column C] [--range LOW:HIGH] [-T THREADS] [--exact-lossy]
        Code IN with every method that applies to its type (ratio, speed, and
        whether it kept every bit or the largest error it made), then chunk by
        chunk as `encode` does with every candidate, and recommend what makes the
        data smaller, if anything does; when an entry of its tables is smaller
        than the frame it recommends, it says which and why not.
  bench [IN --type T] [--json] [--scale S] [--min-time SECONDS]
        Every method beside zlib levels 1, 6, 9 (and zstd, lz4 where built in) on
        the same buffers. Without IN, the bundled samples.
  methods
        List the methods and the sample types they take.
  view ARCHIVE... [--port N] [--host ADDR]
        Serve a trend viewer of the archives' tags to a browser: prints the URL
        to open (http://127.0.0.1:8750/ by default; --port 0 takes a free port).
        Only the archives named are served, and nothing is written. --host
        other than a loopback address lets other machines see the data.

Plant archives (many tags of time and value in one file; verify takes them too):
  import CSV... [-o ARCHIVE] [-f] [-T THREADS] [--long] [--time-column C]
         [--type COLUMN=KIND]... [--chunk RECORDS] [--tolerance T]
        CSV exports, wide (a time column, a column per tag; an empty cell is no
        record) or long (time, tag, value[, quality]), into a new archive. Kinds
        come from the values (whole: i32, decimals: f64, ON/OFF, 0/1: flag).
        Times that go back or repeat within a tag are refused, naming the line.
  append ARCHIVE CSV...      later records, and new tags, added to an archive
  tags ARCHIVE [--json]      one line a tag: kind, records, first/last time, bytes
  read ARCHIVE TAG... [--from T] [--to T] [--format csv|json|raw] [-o OUT] [--salvage]
        Records with FROM <= t < TO, as CSV aligned on time (an empty cell where
        a tag has no record), JSON, or raw (one tag: 8-byte times and values).
  stats ARCHIVE TAG... --every D [--from T] [--to T] [--json]
        Count, min, max, mean, first and last per bucket of D (10s, 15min, 1h, 1d).

Types (--type): time (u32 seconds + u16 milliseconds), u16, i32, f32, f64, flag.
Text input: one value per line, or fields separated by commas, semicolons, tabs or
blanks (the first of them in the first line, or --delimiter C); --column takes a
1-based number or a header name. A byte-order mark is dropped; lines starting with
'#' are skipped and counted in the summary. --decimal , reads decimal commas
("21,5"; the fields are then not split at commas). Flags are 0..255, on/off,
true/false or yes/no in any case. Timestamps (in text and for --time) are seconds
since 1970 (fractions allowed) or a date with an optional time, fraction and UTC
offset: 2026-12-11, 2026-12-11T08:30, 2026-12-11T08:30:00.250Z,
2026-12-11 09:30:00+01:00; without Z or an offset a time is UTC. E.g.
--time 2026-12-11T08:00/2026-12-11T09:30.

Options:
  -o OUT        output file ('-' for standard output)
  -f, --force   replace an existing output file
  -h, --help    this text
  --version     the tool's version

Exit status: 0 success, 1 a failure (the message names the file and the reason),
2 a usage error.
)";

namespace {

// Names are tried first; a text of digits only that matches none is a method number out of range,
// and anything else, the empty text included, gets the list of accepted forms.
int parseMethod(const std::string& s) {
    if (const auto codec = frame::codecByName(s)) return *codec;
    const std::string range = "0.." + std::to_string(MAX_METHOD);
    if (!s.empty() && s.find_first_not_of("0123456789") == std::string::npos)
        fail("method " + s + " does not exist (" + range + ")", USAGE_ERROR);
    fail("unknown method '" + s + "' (give auto, " + range +
             " or a name such as CM_DELTA16_LZW, decimal, integer, time, tolerance, zstd or "
             "stored)",
         USAGE_ERROR);
}

SampleKind parseKind(const std::string& s) {
    const SampleKindInfo* k = sampleKindByName(s);
    // An unknown type fails with every known type name, from kindNames.
    if (k == nullptr) fail("unknown type '" + s + "' (" + kindNames() + ")", USAGE_ERROR);
    return k->kind;
}

// A whole number in [low, high], or nothing.
template <typename T>
std::optional<T> wholeNumber(std::string_view s, T low, T high) {
    T v{};
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars takes no '+', no spaces and, for unsigned T, no '-'; the text must be used up and
    // lie in [low, high], so "12x", "" and "-1" for an unsigned type all give nothing, as does a
    // number too big for T.
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || v < low || v > high)
        return std::nullopt;
    return v;
}

// Two fields either side of the first `separator` after the first character
// (so that LOW may be negative).
std::optional<std::pair<std::string_view, std::string_view>> split(std::string_view s,
                                                                   char separator) {
    // ":5" has no separator after the first character and gives nothing; "5:" gives an empty
    // second field, which wholeNumber then refuses.
    const std::size_t at = s.find(separator, 1);
    if (at == std::string_view::npos) return std::nullopt;
    return std::pair{s.substr(0, at), s.substr(at + 1)};
}

// COL=KIND of --type for an import.
std::pair<std::string, std::string> columnKind(const std::string& text) {
    // The last '=' splits, so a column name may hold '=': "a=b=f32" gives column "a=b" and kind
    // "f32". An empty column ("=f32"), an unknown kind or time fails.
    const std::size_t at = text.rfind('=');
    const std::string kind = text.substr(at + 1);
    const SampleKindInfo* k = sampleKindByName(kind);
    if (at == 0 || k == nullptr || k->kind == SampleKind::Time)
        fail("--type wants COLUMN=KIND with KIND one of u16, i32, f32, f64, flag, not '" + text +
                 "'",
             USAGE_ERROR);
    return {text.substr(0, at), kind};
}

double tolerance(const std::string& text) {
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // Twice the tolerance is the grid's step, so it too must be finite.
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || !(v >= 0) ||
        !std::isfinite(v + v))
        fail("--tolerance wants a number of 0 or more, not '" + text + "'", USAGE_ERROR);
    return v;
}

char parseDelimiter(const std::string& s) {
    if (s == "tab" || s == "\\t" || s == "\t") return '\t';
    if (s == "space" || s == " ") return ' ';
    if (s == "comma") return ',';
    if (s == "semicolon") return ';';
    // Named delimiters come first; otherwise any single character except newline, carriage return,
    // double quote and '#'.
    if (s.size() == 1 && s[0] != '\n' && s[0] != '\r' && s[0] != '"' && s[0] != '#') return s[0];
    fail("--delimiter wants one character, tab or space, not '" + s + "'", USAGE_ERROR);
}

}  // namespace

Args parseArgs(int argc, char** argv, int first) {
    Args a;
    // Options and their values may stand anywhere among the positional arguments, which keep their
    // order.
    for (int i = first; i < argc; ++i) {
        const std::string s = argv[i];
        // value() advances i past the value it returns, so the loop does not read it again; an
        // option at the end with no value fails.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(s + " needs a value", USAGE_ERROR);
            return argv[++i];
        };
        // The bounds' type picks the parse: number(1, FRAME_MAX_THREADS, ...) parses an int, while
        // --chunk and --memory pass uint64_t bounds; malformed and out-of-range values both fail,
        // naming the range.
        auto number = [&](auto low, auto high, const char* what) {
            const std::string v = value();
            const auto n = wholeNumber<decltype(low)>(v, low, high);
            if (!n)
                fail(s + " wants " + what + " from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + v + "'",
                     USAGE_ERROR);
            return *n;
        };
        // Each argument is matched by the first branch that fits; a later repeat of an option
        // replaces the earlier value, except --type COLUMN=KIND, which collects. --type followed
        // by a value holding '=' is a column's kind for import, any other value the sample type. A
        // lone '-' is positional, so it can name standard input; any longer text starting with '-'
        // that matches nothing fails.
        if (s == "-m" || s == "--method")
            a.method = parseMethod(value());
        else if ((s == "--type" || s == "-t") && i + 1 < argc && std::strchr(argv[i + 1], '='))
            a.columnKinds.push_back(columnKind(value()));
        else if (s == "--type" || s == "-t")
            a.input.kind = parseKind(value());
        else if (s == "--long")
            a.longForm = true;
        else if (s == "--time-column")
            a.timeColumn = value();
        else if (s == "--from")
            a.from = value();
        else if (s == "--to")
            a.to = value();
        else if (s == "--every")
            a.every = value();
        else if (s == "--tolerance")
            a.tolerance = tolerance(value());
        else if (s == "--column" || s == "-c")
            a.input.column = value();
        else if (s == "--range")
            a.range = value();
        else if (s == "--time")
            a.time = value();
        else if (s == "--text")
            a.input.text = true;
        else if (s == "--delimiter" || s == "-d") {
            // Giving a delimiter or a decimal mark also makes the input text.
            a.input.format.delimiter = parseDelimiter(value());
            a.input.text = true;
        } else if (s == "--decimal") {
            const std::string v = value();
            if (v != "." && v != ",")
                fail("--decimal wants '.' or ',', not '" + v + "'", USAGE_ERROR);
            // v is "." or "," here, so its first character is the mark.
            a.input.format.decimal = v[0];
            a.input.text = true;
        } else if (s == "--format") {
            a.format = value();
            if (a.format != "csv" && a.format != "raw" && a.format != "json")
                fail("--format wants csv, json or raw, not '" + a.format + "'", USAGE_ERROR);
        } else if (s == "-o" || s == "--output")
            a.output = value();
        else if (s == "-f" || s == "--force")
            a.force = true;
        else if (s == "--raw")
            a.raw = true;
        else if (s == "--json")
            a.json = true;
        else if (s == "--salvage")
            a.salvage = true;
        else if (s == "--exact-lossy")
            a.exactLossy = true;
        else if (s == "-v" || s == "--verbose")
            a.verbose = true;
        else if (s == "-T" || s == "--threads")
            a.threads = number(1, FRAME_MAX_THREADS, "a number of threads");
        else if (s == "--chunk")
            a.chunkRecords = number(std::uint64_t{1}, std::uint64_t{FRAME_MAX_CHUNK_BYTES},
                                    "a number of records");
        else if (s == "--memory")
            a.memoryMiB = number(std::uint64_t{1}, std::uint64_t{1} << 30, "a number of MiB");
        else if (s == "--zstd-level")
            a.zstdLevel = number(1, FRAME_MAX_ZSTD_LEVEL, "a level");
        else if (s == "--scale")
            a.scale = std::atof(value().c_str());
        else if (s == "--min-time")
            a.minTime = std::atof(value().c_str());
        else if (s == "--host")
            a.host = value();
        else if (s == "--port")
            a.port = number(0, 65535, "a port");
        else if (s.size() > 1 && s[0] == '-')
            fail("unknown option " + s, USAGE_ERROR);
        else
            a.positional.push_back(s);
    }
    // Checks that need every option seen run after the loop; --range and --time both select
    // records, so at most one may be given.
    if (a.range && a.time) fail("give --range or --time, not both", USAGE_ERROR);
    // A delimiter of 0 means none was given and nothing is compared; --delimiter ';' --decimal ,
    // passes, while --delimiter comma --decimal , fails.
    if (a.input.format.delimiter != 0 && a.input.format.delimiter == a.input.format.decimal)
        fail("--delimiter and --decimal cannot both be '" + std::string(1, a.input.format.decimal) +
                 "'",
             USAGE_ERROR);
    return a;
}

std::string oneInput(const Args& a, const char* command) {
    // Exactly one positional argument; none or two both fail.
    if (a.positional.size() != 1) fail(std::string(command) + " takes one input file", USAGE_ERROR);
    return a.positional[0];
}

std::string kindNames() {
    // Type names joined by ", " in the order of SAMPLE_KINDS.
    std::string names;
    for (const SampleKindInfo& k : SAMPLE_KINDS) {
        if (!names.empty()) names += ", ";
        names += k.name;
    }
    return names;
}

std::pair<std::int32_t, std::int32_t> valueRange(const std::string& text) {
    if (const auto parts = split(text, ':')) {
        // "-50:150" gives {-50, 150}; "150:-50" is refused as reversed, and "-2147483648:1" as too
        // wide, since the difference, taken in 64 bits so it cannot itself overflow, is
        // 2147483649.
        const auto lo = wholeNumber<std::int32_t>(parts->first, INT32_MIN, INT32_MAX);
        const auto hi = wholeNumber<std::int32_t>(parts->second, INT32_MIN, INT32_MAX);
        // Method 6 quantises by HIGH - LOW as a 32-bit subtraction, so a
        // reversed range or one wider than that wraps and scrambles the data.
        if (lo && hi && (*lo > *hi || std::int64_t{*hi} - *lo > INT32_MAX))
            fail("--range " + text + ": method 6 wants LOW <= HIGH, at most " +
                     std::to_string(INT32_MAX) + " apart",
                 USAGE_ERROR);
        if (lo && hi) return {*lo, *hi};
    }
    // A field that is no whole number in the 32-bit range falls through to this message.
    fail("--range wants LOW:HIGH, two whole numbers, e.g. --range -50:150", USAGE_ERROR);
}

// Both fields must be whole numbers up to UINT64_MAX, and a COUNT of 0 passes here: "1000:500"
// gives {1000, 500}.
std::pair<std::uint64_t, std::uint64_t> recordRange(const std::string& text) {
    if (const auto parts = split(text, ':')) {
        const auto first = wholeNumber<std::uint64_t>(parts->first, 0, UINT64_MAX);
        const auto count = wholeNumber<std::uint64_t>(parts->second, 0, UINT64_MAX);
        if (first && count) return {*first, *count};
    }
    fail("--range wants FIRST:COUNT, two record numbers, e.g. --range 1000:500", USAGE_ERROR);
}

std::pair<std::uint64_t, std::uint64_t> timeRange(const std::string& text) {
    // Times are split at '/', since a date and time holds ':' and '-'; each side becomes seconds
    // and milliseconds, joined as milliseconds, so "10/20" gives {10000, 20000}.
    if (const auto parts = split(text, '/')) {
        std::uint32_t s1, s2;
        std::uint16_t m1, m2;
        if (parseTimestamp(parts->first, s1, m1) && parseTimestamp(parts->second, s2, m2))
            return {std::uint64_t{s1} * 1000 + m1, std::uint64_t{s2} * 1000 + m2};
    }
    fail(
        "--time wants FROM/TO, two times (seconds since 1970, or dates and times such as "
        "2026-12-11T08:00 in UTC or 2026-12-11T09:00+01:00), e.g. --time "
        "2026-12-11T08:00/2026-12-11T09:30",
        USAGE_ERROR);
}

}  // namespace reduct::tool

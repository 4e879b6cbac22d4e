// Throughput of every method beside zlib on the same buffers, in one run.
//
//   reduct-bench                      the bundled samples
//   reduct-bench --scale 0.25         smaller bundled samples
//   reduct-bench --shapes u16,f64-noisy   only these bundled samples
//   reduct-bench --file F --kind K    one file of samples of the shape K (u16, adc12, ...)
//   reduct-bench --methods 2,10       only these methods
//   reduct-bench --json               machine-readable results
//
// Every coded buffer is decoded again and compared with its source; a
// lossless method that does not give its source back makes the run fail.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <reduct/methods.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "measure.h"
#include "report.h"

namespace {

// Runs op until minTime has passed (at least twice) and returns the best
// time of one run, in seconds.
template <typename Op>
double bestTime(double minTime, Op&& op) {
    using Clock = std::chrono::steady_clock;
    // best starts far above any real time so the first run always replaces it, while total adds up
    // every run to decide when to stop.
    double best = 1e30, total = 0;
    int runs = 0;
    // At least two runs happen even when minTime is zero or one run already takes longer than
    // minTime; with minTime 0.1 and a 0.03 s op the loop runs four times (0.03, 0.06, 0.09, 0.12)
    // and keeps the fastest.
    while (runs < 2 || total < minTime) {
        const auto t0 = Clock::now();
        op();
        const double t = std::chrono::duration<double>(Clock::now() - t0).count();
        best = std::min(best, t);
        total += t;
        ++runs;
    }
    return best;
}

// Method 0 on one day of regular 1 s timestamps, in microseconds per call;
// prints one line and answers whether the round trip was exact.
bool timeRegularDay(std::FILE* out, double minTime) {
    // One record per second of a day, so 86400 records.
    constexpr std::uint32_t RECORDS = 86400;
    // Each record is 6 bytes: a 4-byte second count followed by 2 zero bytes.
    std::vector<std::uint8_t> day(RECORDS * 6);
    for (std::uint32_t i = 0; i < RECORDS; ++i) {
        // Consecutive seconds from one fixed start, so each record is exactly one more than the
        // one before it.
        const std::uint32_t seconds = 1'796'947'200u + i;
        // Copied in host byte order, the same order the round trip comparison uses.
        std::memcpy(day.data() + i * 6, &seconds, 4);
        std::memset(day.data() + i * 6 + 4, 0, 2);
    }
    const auto len = static_cast<std::int32_t>(day.size());
    // Encode gets only 12 bytes of output for the whole day, and Decode rebuilds all 518400 bytes
    // from those 12 bytes alone.
    std::uint8_t header[12];
    std::vector<std::uint8_t> back(day.size());
    // Both results are written inside the timed lambdas; only the last run's values are checked
    // afterwards.
    CodecResult e{}, d{};
    const double te =
        bestTime(minTime, [&] { e = Encode(day.data(), len, CM_REGULAR_TIME, 0, header, 12); });
    const double td =
        bestTime(minTime, [&] { d = Decode(header, 12, CM_REGULAR_TIME, back.data(), len); });
    // Exact only when both calls report CODEC_OK and every byte matches the source.
    const bool same = e.status == CODEC_OK && d.status == CODEC_OK && back == day;
    std::fprintf(
        out,
        "\n%2d %s, one day of 1 s timestamps (%u records): encode %.3f us, decode %.1f us  %s\n",
        CM_REGULAR_TIME, std::string(reduct::METHODS[CM_REGULAR_TIME].name).c_str(), RECORDS,
        te * 1e6, td * 1e6, same ? "exact" : "MISMATCH");
    return same;
}

// Splits at commas and drops empty items, so "u16,,f64," gives {"u16", "f64"}.
std::vector<std::string> splitList(const char* list) {
    std::vector<std::string> out;
    std::string item;
    for (const char* p = list;; ++p) {
        if (*p == ',' || *p == '\0') {
            if (!item.empty()) out.push_back(item);
            item.clear();
            if (*p == '\0') break;
        } else {
            item += *p;
        }
    }
    return out;
}

// Reads base-10 numbers separated by commas and stops at the first text that is not a number:
// "2,10" gives {2, 10}, "2,x" gives {2}.
std::vector<int> parseMethods(const char* list) {
    std::vector<int> out;
    const char* p = list;
    while (*p != '\0') {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p) break;
        out.push_back(static_cast<int>(v));
        // Skips one comma; at any other character the next strtol consumes nothing and the loop
        // ends.
        p = (*end == ',') ? end + 1 : end;
    }
    return out;
}

// Lists every bundled shape name joined by '|' and returns 2, which main passes on as the exit
// status.
int usage() {
    std::string shapes;
    for (const auto& s : reduct::samples::SHAPES) {
        if (!shapes.empty()) shapes += '|';
        shapes += s.name;
    }
    std::fprintf(
        stderr,
        "usage: reduct-bench [--scale S] [--min-time SECONDS] [--methods M,M...] [--json]\n"
        "                    [--shapes SHAPE,SHAPE...] [--file PATH --kind SHAPE]\n"
        "shapes: %s\n",
        shapes.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    double scale = 1.0;
    bool json = false;
    std::string file, kind;
    std::vector<std::string> shapes;
    reduct::bench::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // A flag that needs a value but comes last fails the checks below and falls through to
        // usage.
        const bool more = i + 1 < argc;
        if (a == "--scale" && more)
            scale = std::atof(argv[++i]);
        else if (a == "--min-time" && more)
            options.minTime = std::atof(argv[++i]);
        else if (a == "--methods" && more)
            options.methods = parseMethods(argv[++i]);
        else if (a == "--file" && more)
            file = argv[++i];
        else if (a == "--kind" && more)
            kind = argv[++i];
        else if (a == "--shapes" && more)
            shapes = splitList(argv[++i]);
        else if (a == "--json")
            json = true;
        else
            return usage();
    }

    std::vector<reduct::samples::Sample> work;
    // --file takes precedence over --shapes; its --kind must name a known shape, or the run stops
    // with usage.
    if (!file.empty()) {
        const reduct::samples::Shape* shape = reduct::samples::shapeByName(kind);
        if (shape == nullptr) return usage();
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "reduct-bench: cannot read %s\n", file.c_str());
            return 1;
        }
        // The whole file becomes one sample, with the shape's kind and value range.
        work.push_back({file, std::string(shape->name), shape->kind,
                        std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}),
                        shape->rangeLow, shape->rangeHigh});
    } else if (!shapes.empty()) {
        for (const std::string& name : shapes) {
            // An unknown name stops the run with usage, even after earlier names were already
            // generated.
            if (reduct::samples::shapeByName(name) == nullptr) return usage();
            work.push_back(reduct::samples::generate(name, scale));
        }
    } else {
        // With neither --file nor --shapes, every bundled sample at the given scale.
        work = reduct::samples::generateAll(scale);
    }

    // Text headers are printed only without --json, so JSON output contains nothing else on
    // stdout.
    if (!json) {
        std::printf(
            "Reduct beside zlib %s on the same buffers; MB/s of source (raw) data.\n"
            "enc/z1c and dec/z1c: encode and decode speed over zlib level 1 compress;\n"
            "dec/infl: decode speed over zlib inflate.\n",
            zlibVersion());
    }
    std::vector<reduct::bench::Report> reports;
    int failures = 0;
    for (const auto& s : work) {
        reports.push_back(reduct::bench::measure(s, options));
        // Failures are summed over all samples; any nonzero total makes the exit status 1.
        failures += reports.back().failures;
        if (!json) reduct::bench::printTable(stdout, reports.back());
    }
    // The one-day timing of method 0 runs only when --methods is absent or includes 0.
    const bool timeMethod =
        options.methods.empty() ||
        std::find(options.methods.begin(), options.methods.end(), 0) != options.methods.end();
    // It also needs --shapes to be absent or to include "time".
    const bool timeShape =
        shapes.empty() || std::find(shapes.begin(), shapes.end(), "time") != shapes.end();
    // Skipped in JSON mode and for --file; a mismatch counts as one more failure.
    if (!json && file.empty() && timeMethod && timeShape &&
        !timeRegularDay(stdout, options.minTime))
        ++failures;
    if (json) {
        reduct::bench::printJson(stdout, reports);
    } else if (failures == 0) {
        std::printf("\nall round trips verified\n");
    }
    // Failures still print to stderr and give exit status 1 in JSON mode.
    if (failures != 0) {
        std::fprintf(stderr, "\n%d method(s) failed the round trip\n", failures);
        return 1;
    }
    return 0;
}

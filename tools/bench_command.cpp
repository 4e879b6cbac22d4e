// `reduct bench`: every method beside general-purpose compressors, on a
// file or on the bundled samples.
#include <cstdio>
#include <vector>

#include "commands.h"
#include "failure.h"
#include "library_streams.h"
#include "measure.h"
#include "report.h"
#include "samples.h"

namespace reduct::tool {

// Benchmarks every method, or only the one -m names, beside zlib at levels 1, 6 and 9 and other
// codecs. It runs on the one input file, turned into a sample by sampleFromInput, or on the
// generated samples scaled by --scale. A table prints for each sample as it finishes; --json
// prints all the reports at the end.
int benchCommand(const Args& a) {
    std::vector<samples::Sample> work;
    if (a.positional.size() > 1) fail("bench takes at most one input file", USAGE_ERROR);
    if (a.positional.size() == 1)
        work.push_back(sampleFromInput(a.positional[0], a));
    else
        work = samples::generateAll(a.scale);
    bench::Options o;
    // minTime starts at -1, so 0.2 applies unless a time was given; a given 0 is kept.
    o.minTime = a.minTime >= 0 ? a.minTime : 0.2;
    o.zlibLevels = {1, 6, 9};
    o.otherCodecs = true;
    if (a.method) {
        if (methodInfo(*a.method) == nullptr)
            fail("bench -m takes a method 0.." + std::to_string(MAX_METHOD), USAGE_ERROR);
        o.methods = {*a.method};
    }
    std::vector<bench::Report> reports;
    int failures = 0;
    for (const auto& s : work) {
        reports.push_back(bench::measure(s, o));
        failures += reports.back().failures;
        if (!a.json) bench::printTable(stdout, reports.back());
    }
    if (a.json) bench::printJson(stdout, reports);
    return failures == 0 ? 0 : 1;
}

}  // namespace reduct::tool

// Measuring methods beside general-purpose compressors on the same buffer,
// shared by reduct-bench and the tool's `bench` and `analyze` commands.
#ifndef REDUCT_BENCH_MEASURE_H
#define REDUCT_BENCH_MEASURE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "samples.h"

namespace reduct::bench {

struct Options {
    double minTime = 0.2;      // seconds spent per measured operation
    std::vector<int> methods;  // only these methods (empty: every coder of the sample's kind)
    std::vector<int> zlibLevels{1, 6};
    bool otherCodecs = false;  // zstd and lz4 too, where built in
};

// One row of a table: a Reduct method or a yardstick codec.
struct Row {
    std::string codec;  // "2 CM_WORD16_RUN", "zlib level 1", "zstd level 3", ...
    int method = -1;    // the Reduct method, or -1 for a yardstick
    std::size_t codedBytes = 0;
    double ratio = 0, encMBs = 0, decMBs = 0;
    bool exact = false;    // decoding gave the source back bit for bit
    bool lossless = true;  // the method keeps every bit by design
    double maxError = 0;   // lossy: largest difference seen, in the sample's unit
    std::string check;     // "exact", "lossy", "MISMATCH", "not codable (value)", ...
};

struct Report {
    std::string name;
    std::string shape;
    std::size_t bytes = 0;
    std::vector<Row> rows;
    double zlib1EncMBs = 0, zlib1DecMBs = 0;
    int failures = 0;  // methods that did not give back what they should
};

Report measure(const reduct::samples::Sample& sample, const Options& options);

}  // namespace reduct::bench

#endif  // REDUCT_BENCH_MEASURE_H

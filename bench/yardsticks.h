// The general-purpose compressors every method is measured beside: zlib,
// and zstd and lz4 where the build found them.
#ifndef REDUCT_BENCH_YARDSTICKS_H
#define REDUCT_BENCH_YARDSTICKS_H

#include <cstdint>
#include <vector>

#include "job.h"
#include "measure.h"

namespace reduct::bench {

// Jobs for `src`: zlib at each of options.zlibLevels first, in that order,
// then the others when options.otherCodecs asks for them. Each job has
// coded and decoded `src` once and checked the round trip.
void addYardsticks(std::vector<Job>& jobs, const std::vector<std::uint8_t>& src,
                   const Options& options);

}  // namespace reduct::bench

#endif  // REDUCT_BENCH_YARDSTICKS_H

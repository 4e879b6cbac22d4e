// One row of a table whose encode and decode are still to be timed, as the
// measuring code and the yardsticks build it.
#ifndef REDUCT_BENCH_JOB_H
#define REDUCT_BENCH_JOB_H

#include <cstddef>
#include <functional>

#include "measure.h"

namespace reduct::bench {

// The buffers a job works on live in its closures, so jobs can be prepared
// first and timed together.
struct Job {
    Row row;
    std::size_t srcBytes = 0;
    std::function<void()> encode, decode;  // empty: nothing to time
    double bestEnc = 1e30, bestDec = 1e30;
};

}  // namespace reduct::bench

#endif  // REDUCT_BENCH_JOB_H

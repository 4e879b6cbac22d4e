// Measurements as a text table for people or as JSON for programs.
#ifndef REDUCT_BENCH_REPORT_H
#define REDUCT_BENCH_REPORT_H

#include <cstdio>
#include <vector>

#include "measure.h"

namespace reduct::bench {

void printTable(std::FILE* out, const Report& report);
void printJson(std::FILE* out, const std::vector<Report>& reports);

}  // namespace reduct::bench

#endif  // REDUCT_BENCH_REPORT_H

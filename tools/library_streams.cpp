/*
 * Builds what the whole-buffer library calls need: a range for float samples, one encode or decode
 * call that turns a refusal into a failure naming the file, and a Sample read from an input file.
 * sampleFromInput reads the samples first and only then, for Float32, sets rangeLow and rangeHigh
 * through floatRange, which prefers --range when given.
 */
#include "library_streams.h"

#include <cmath>
#include <cstring>
#include <reduct/codec.hpp>

#include "failure.h"

namespace reduct::tool {

std::pair<std::int32_t, std::int32_t> floatRange(const Bytes& samples, const Args& a) {
    if (a.range) return valueRange(*a.range);
    // The starting values put lo above hi, so a buffer with no finite sample fails the lo <= hi
    // test below; trailing bytes short of four are ignored.
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t i = 0; i + 4 <= samples.size(); i += 4) {
        float v;
        std::memcpy(&v, samples.data() + i, 4);
        if (std::isfinite(v)) {
            lo = std::fmin(lo, v);
            hi = std::fmax(hi, v);
        }
    }
    // No finite sample, including an empty buffer, falls back to the range 0..1.
    if (!(lo <= hi)) return {0, 1};
    lo = std::fmax(std::floor(lo), -2147483648.0);
    hi = std::fmin(std::ceil(hi), 2147483647.0);
    // Keeps the range at least one wide: samples that are all 3.0 give floor 3 and ceil 3, so hi
    // becomes 4.
    if (hi <= lo) hi = lo + 1;
    return {static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi)};
}

Bytes codeStream(bool encoding, const Bytes& src, int method, const std::string& path) {
    // A refusal makes r test false, and its status supplies the reason named in the failure
    // message.
    Coded r = encoding ? encode(src, method) : decode(src, method);
    if (!r)
        fail(path + ": " + std::string(statusName(r.status)) + " (method " +
             std::to_string(method) + ")");
    return std::move(r.bytes);
}

samples::Sample sampleFromInput(const std::string& in, const Args& a) {
    if (!a.input.kind) fail("give the sample type with --type (" + kindNames() + ")", USAGE_ERROR);
    const SampleKind kind = *a.input.kind;
    samples::Sample s{in, std::string(sampleKindInfo(kind).name), kind, readSamples(in, a.input)};
    if (kind == SampleKind::Float32) {
        const auto [lo, hi] = floatRange(s.bytes, a);
        s.rangeLow = lo;
        s.rangeHigh = hi;
    }
    return s;
}

}  // namespace reduct::tool

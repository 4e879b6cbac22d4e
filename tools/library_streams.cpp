#include "library_streams.h"

#include <reduct/codec.hpp>

#include "failure.h"

namespace reduct::tool {

FloatRange floatRange(const Bytes& samples, const Args& a) {
    if (!a.range) return floatRangeOf(samples);
    const auto [low, high] = valueRange(*a.range);
    return {low, high};
}

Bytes codeStream(bool encoding, const Bytes& src, int method, const std::string& path) {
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
        const FloatRange r = floatRange(s.bytes, a);
        s.rangeLow = r.low;
        s.rangeHigh = r.high;
    }
    return s;
}

}  // namespace reduct::tool

#include "commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <reduct/codec.hpp>

#include "container.h"
#include "failure.h"
#include "files.h"
#include "measure.h"
#include "progress.h"
#include "report.h"
#include "samples.h"

namespace reduct::tool {
namespace {

// Method 6's range: the one given, or the whole numbers around the finite
// samples.
std::pair<std::int32_t, std::int32_t> floatRange(const Bytes& samples, const Args& a) {
    if (a.range) return *a.range;
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t i = 0; i + 4 <= samples.size(); i += 4) {
        float v;
        std::memcpy(&v, samples.data() + i, 4);
        if (std::isfinite(v)) {
            lo = std::fmin(lo, v);
            hi = std::fmax(hi, v);
        }
    }
    if (!(lo <= hi)) return {0, 1};
    lo = std::fmax(std::floor(lo), -2147483648.0);
    hi = std::fmin(std::ceil(hi), 2147483647.0);
    if (hi <= lo) hi = lo + 1;
    return {static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi)};
}

template <typename T>
void append(Bytes& out, T v) {
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.insert(out.end(), b, b + sizeof(T));
}

// Codes or decodes `src` with `method`; a refusal fails naming `path`.
Bytes code(bool encoding, const Bytes& src, int method, const std::string& path) {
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

std::string methodName(int method) {
    return std::string(METHODS[static_cast<std::size_t>(method)].name);
}

}  // namespace

int encodeCommand(const Args& a) {
    const std::string in = oneInput(a, "encode");
    if (!a.method) fail("encode needs -m METHOD", USAGE_ERROR);
    const int method = *a.method;
    const MethodInfo& info = METHODS[static_cast<std::size_t>(method)];
    Bytes samples = readSamples(in, a.input);
    const std::string out = a.output.empty() ? defaultOutput(in, true) : a.output;

    Header h;
    h.method = static_cast<std::uint8_t>(method);
    h.kind = a.input.kind;
    Bytes source;
    const Bytes* src = &samples;
    if (method == CM_FLOAT_LZW && !a.raw) {
        // The library takes the range ahead of the samples; the file keeps
        // it inside the stream and decoding removes it again.
        if (a.input.kind && *a.input.kind != SampleKind::Float32)
            fail(in + ": method 6 codes f32 samples", USAGE_ERROR);
        const auto [lo, hi] = floatRange(samples, a);
        append<std::int32_t>(source, lo);
        append<std::int32_t>(source, hi);
        source.insert(source.end(), samples.begin(), samples.end());
        src = &source;
        h.flags = FLAG_RANGE_HEADER;
    }
    Bytes coded;
    {
        Progress p("encoding " + in);
        coded = code(true, *src, method, in);
    }
    if (a.raw) {
        writeFile(out, {&coded}, a.force);
        return 0;
    }
    // The checksum covers what decoding gives back, so lossy methods are
    // checked against their own output.
    Bytes decoded;
    if (!info.lossless) {
        decoded = code(false, coded, method, in);
        if (h.flags & FLAG_RANGE_HEADER) decoded.erase(decoded.begin(), decoded.begin() + 8);
    }
    const Bytes& back = info.lossless ? samples : decoded;
    h.rawLength = static_cast<std::uint32_t>(back.size());
    h.codedLength = static_cast<std::uint32_t>(coded.size());
    h.crc = crc32Of(back);
    const Bytes header = writeHeader(h);
    writeFile(out, {&header, &coded}, a.force);
    if (out != "-")
        std::fprintf(
            stderr, "%s: %zu -> %zu bytes (ratio %.2f), method %d %s%s\n", out.c_str(),
            samples.size(), coded.size() + header.size(),
            static_cast<double>(samples.size()) / static_cast<double>(coded.size() + header.size()),
            method, methodName(method).c_str(), info.lossless ? "" : " (lossy)");
    return 0;
}

int decodeCommand(const Args& a) {
    const std::string in = oneInput(a, "decode");
    const std::string out = a.output.empty() ? defaultOutput(in, false) : a.output;
    const Bytes file = readFile(in);
    if (file.empty()) fail(in + ": empty");
    if (a.raw) {
        if (!a.method) fail("decode --raw needs -m METHOD", USAGE_ERROR);
        Bytes decoded;
        {
            Progress p("decoding " + in);
            decoded = code(false, file, *a.method, in);
        }
        writeFile(out, {&decoded}, a.force);
        return 0;
    }
    std::string error;
    const auto h = readHeader(file, error);
    if (!h) fail(in + ": " + error);
    const Bytes coded(file.begin() + HEADER_SIZE, file.end());
    Bytes decoded;
    {
        Progress p("decoding " + in);
        decoded = code(false, coded, h->method, in);
    }
    if (h->flags & FLAG_RANGE_HEADER) {
        if (decoded.size() < 8) fail(in + ": damaged: the stream is too short");
        decoded.erase(decoded.begin(), decoded.begin() + 8);
    }
    if (decoded.size() != h->rawLength)
        fail(in + ": damaged: decoded " + std::to_string(decoded.size()) +
             " bytes, the header says " + std::to_string(h->rawLength));
    if (crc32Of(decoded) != h->crc) fail(in + ": damaged: CRC-32 mismatch");
    writeFile(out, {&decoded}, a.force);
    return 0;
}

int analyzeCommand(const Args& a) {
    const std::string in = oneInput(a, "analyze");
    const auto sample = sampleFromInput(in, a);
    bench::Options o;
    o.minTime = a.minTime >= 0 ? a.minTime : 0.05;
    o.zlibLevels = {1, 6};
    const MethodList coders = codersFor(sample.kind);
    o.methods.assign(coders.begin(), coders.end());
    // Word run length applies to any whole number of words.
    for (int extra : {CM_WORD16_RUN, CM_WORD32_RUN}) {
        const std::size_t word = METHODS[static_cast<std::size_t>(extra)].recordSize;
        if (sample.bytes.size() % word == 0 && sample.kind != SampleKind::Flag &&
            std::find(o.methods.begin(), o.methods.end(), extra) == o.methods.end())
            o.methods.push_back(extra);
    }
    bench::Report rep;
    {
        Progress p("analysing " + in);
        rep = bench::measure(sample, o);
    }
    if (sample.kind == SampleKind::Float32)
        std::printf("method 6 range: %d..%d%s\n", sample.rangeLow, sample.rangeHigh,
                    a.range ? "" : " (from the data; set it with --range)");
    bench::printTable(stdout, rep);

    // Recommend what keeps every bit by design; a lossy method is offered
    // beside it only when it is clearly smaller.
    const bench::Row* best = nullptr;
    const bench::Row* bestLossy = nullptr;
    for (const auto& r : rep.rows) {
        if (r.method < 0 || r.codedBytes == 0 || r.check == "DECODE FAILED" ||
            r.check == "MISMATCH")
            continue;
        if (r.lossless && r.exact) {
            if (best == nullptr || r.ratio > best->ratio) best = &r;
        } else if (!r.lossless && (bestLossy == nullptr || r.ratio > bestLossy->ratio)) {
            bestLossy = &r;
        }
    }
    std::printf("\n");
    if (best != nullptr)
        std::printf("recommended: method %d %s, ratio %.2f, lossless\n", best->method,
                    methodName(best->method).c_str(), best->ratio);
    if (bestLossy != nullptr && (best == nullptr || bestLossy->ratio > best->ratio * 1.2)) {
        char error[64];
        if (bestLossy->exact)
            std::snprintf(error, sizeof error, "exact on this data");
        else
            std::snprintf(error, sizeof error, "largest error %g", bestLossy->maxError);
        std::printf("%s: method %d %s, ratio %.2f, lossy method (%s)\n",
                    best == nullptr ? "recommended" : "smaller but lossy", bestLossy->method,
                    methodName(bestLossy->method).c_str(), bestLossy->ratio, error);
    }
    if (best == nullptr && bestLossy == nullptr) std::printf("no method could code this data\n");
    return rep.failures == 0 ? 0 : 1;
}

int benchCommand(const Args& a) {
    std::vector<samples::Sample> work;
    if (a.positional.size() > 1) fail("bench takes at most one input file", USAGE_ERROR);
    if (a.positional.size() == 1)
        work.push_back(sampleFromInput(a.positional[0], a));
    else
        work = samples::generateAll(a.scale);
    bench::Options o;
    o.minTime = a.minTime >= 0 ? a.minTime : 0.2;
    o.zlibLevels = {1, 6, 9};
    o.otherCodecs = true;
    if (a.method) o.methods = {*a.method};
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

int methodsCommand() {
    for (const MethodInfo& m : METHODS) {
        std::string kinds;
        for (const SampleKindInfo& k : SAMPLE_KINDS) {
            if (!methodTakes(m, k.kind)) continue;
            if (!kinds.empty()) kinds += ' ';
            kinds += k.name;
        }
        std::printf("%2d  %-20s %-12s %-9s %s\n", m.number, std::string(m.name).c_str(),
                    kinds.c_str(), m.lossless ? "lossless" : "lossy",
                    std::string(m.summary).c_str());
    }
    return 0;
}

}  // namespace reduct::tool

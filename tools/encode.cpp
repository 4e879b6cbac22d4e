// `reduct encode`: a series coded as a frame, or with --raw as one bare
// library stream.
#include <cstdio>
#include <cstring>
#include <reduct/codec.hpp>
#include <reduct/frame.hpp>

#include "commands.h"
#include "failure.h"
#include "files.h"
#include "frame_files.h"
#include "library_streams.h"
#include "progress.h"

namespace reduct::tool {
namespace {

std::string methodName(int method) {
    return std::string(METHODS[static_cast<std::size_t>(method)].name);
}

// encode --raw: one library stream of the whole input, as Encode makes it.
int encodeBare(const Args& a, const std::string& in) {
    if (!a.method || *a.method < 0 || *a.method > MAX_METHOD)
        fail("encode --raw needs -m METHOD, a method 0.." + std::to_string(MAX_METHOD),
             USAGE_ERROR);
    const int method = *a.method;
    Bytes samples = readSamples(in, a.input);
    if (method == CM_FLOAT_LZW) {
        // The library takes the range ahead of the samples.
        const auto [lo, hi] = floatRange(samples, a);
        Bytes source(8);
        std::memcpy(source.data(), &lo, 4);
        std::memcpy(source.data() + 4, &hi, 4);
        source.insert(source.end(), samples.begin(), samples.end());
        samples.swap(source);
    }
    Bytes coded;
    {
        Progress p("encoding " + in);
        coded = codeStream(true, samples, method, in);
    }
    writeFile(a.output.empty() ? defaultOutput(in, true) : a.output, {&coded}, a.force);
    return 0;
}

// The kind a frame of `codec` holds: --type, or a named method's own.
SampleKind frameKind(const Args& a, int codec) {
    const MethodInfo* m = methodInfo(codec);
    if (!a.input.kind && m == nullptr)
        fail(std::string("-m ") + FrameCodecName(codec) + " needs the sample type: --type (" +
                 kindNames() + ")",
             USAGE_ERROR);
    const SampleKind kind = a.input.kind.value_or(m != nullptr ? m->kind : SampleKind::Word16);
    if (m != nullptr && !methodTakes(*m, kind))
        fail("method " + std::to_string(codec) + " " + methodName(codec) + " does not code " +
                 std::string(sampleKindInfo(kind).name) + " samples",
             USAGE_ERROR);
    if (!FrameCodecAvailable(codec) && codec != FRAME_CODEC_AUTO)
        fail(std::string(FrameCodecName(codec)) + " is not built into this reduct", USAGE_ERROR);
    if (a.range && codec != CM_FLOAT_LZW)
        fail("--range LOW:HIGH goes with method 6 when encoding", USAGE_ERROR);
    if (a.exactLossy && codec != FRAME_CODEC_AUTO)
        fail("--exact-lossy goes with -m auto", USAGE_ERROR);
    return kind;
}

}  // namespace

int encodeCommand(const Args& a) {
    const std::string in = oneInput(a, "encode");
    if (a.raw) return encodeBare(a, in);
    const int codec = a.method.value_or(FRAME_CODEC_AUTO);
    const SampleKind kind = frameKind(a, codec);
    const FrameEncoderOptions options = encoderOptions(a, kind, codec);
    Input input(in);
    Output output(a.output.empty() ? defaultOutput(in, true) : a.output, a.force);
    FrameInfo info{};
    std::uint64_t bytes = 0;
    {
        Progress p("encoding " + in);
        frame::Encoder encoder(options, [&](std::span<const std::uint8_t> b) {
            return output.write(b.data(), b.size());
        });
        if (encoder.status() != CODEC_OK) frameFailure(in, encoder.status(), &input, &output);
        streamSamples(input, a.input, kind, [&](std::span<const std::uint8_t> piece) {
            bytes += piece.size();
            if (encoder.write(piece) != CODEC_OK)
                frameFailure(in, encoder.status(), &input, &output);
        });
        if (encoder.finish(&info) != CODEC_OK) {
            const SampleKindInfo& k = sampleKindInfo(kind);
            if (encoder.status() == CODEC_BAD_LENGTH)
                fail(in + ": " + std::to_string(bytes) + " bytes is not a whole number of " +
                     std::string(k.name) + " samples (" + std::to_string(k.recordSize) +
                     " bytes each)");
            frameFailure(in, encoder.status(), &input, &output);
        }
    }
    output.commit();
    std::fprintf(stderr, "%s: %llu -> %llu bytes (ratio %.2f): %llu %s records in %llu %s: %s\n",
                 outputName(output).c_str(), static_cast<unsigned long long>(bytes),
                 static_cast<unsigned long long>(info.frameBytes), ratio(bytes, info.frameBytes),
                 static_cast<unsigned long long>(info.records), kindName(info.kind).c_str(),
                 static_cast<unsigned long long>(info.chunks),
                 info.chunks == 1 ? "chunk" : "chunks", codecSummary(info).c_str());
    return 0;
}

}  // namespace reduct::tool

// `reduct analyze`: every method on the whole series for its speed and
// error, then the frame encoder's own automatic choice chunk by chunk, which
// is what the recommendation comes from, so that analyze recommends exactly
// what `encode -m auto` does and never a codec that makes the data larger.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <reduct/frame.hpp>
#include <string>

#include "commands.h"
#include "failure.h"
#include "frame_files.h"
#include "library_streams.h"
#include "measure.h"
#include "progress.h"
#include "report.h"

namespace reduct::tool {
namespace {

// The automatic choice over a whole series, with nothing written.
struct Choice {
    bool exactLossy = false;
    FrameInfo info{};
    FrameSurvey survey{};
};

// Runs the frame encoder in automatic mode over the whole sample and keeps only its totals and
// survey; the same call with exactLossy set gives the second run that analyzeCommand may ask for.
// If write fails, finish is not called, and frameFailure reports the encoder's status.
Choice chooseChunks(const Args& a, const samples::Sample& s, bool exactLossy) {
    Choice c;
    c.exactLossy = exactLossy;
    FrameEncoderOptions o = encoderOptions(a, s.kind, FRAME_CODEC_AUTO);
    o.exactLossy = exactLossy ? 1 : 0;
    // The sink accepts every piece and keeps none, so nothing is written and only the encoder's
    // counts are left.
    frame::Encoder e(o, [](std::span<const std::uint8_t>) { return true; });
    if (e.write(s.bytes) != CODEC_OK || e.finish(&c.info) != CODEC_OK)
        frameFailure(s.name, e.status());
    c.survey = e.survey();
    return c;
}

// True when at least one lossy method that is its own coder, other than CM_FLOAT_LZW, takes this
// kind; analyzeCommand runs a second, --exact-lossy choice only then.
bool hasLossyCandidates(SampleKind kind) {
    for (const MethodInfo& m : METHODS)
        if (!m.lossless && m.coder == m.number && m.number != CM_FLOAT_LZW && methodTakes(m, kind))
            return true;
    return false;
}

// A zero zstd level stands for the default, so the label shows FRAME_DEFAULT_ZSTD_LEVEL; other
// codecs print as their number and name.
std::string codecLabel(int codec, int zstdLevel) {
    if (codec == FRAME_CODEC_ZSTD)
        return "zstd level " +
               std::to_string(zstdLevel != 0 ? zstdLevel : FRAME_DEFAULT_ZSTD_LEVEL);
    return std::to_string(codec) + " " + FrameCodecName(codec);
}

// Rows with a negative method are the general-purpose compressors; this finds one by its label,
// such as "zlib level 1", or returns nullptr when the report has none.
const bench::Row* yardstick(const bench::Report& rep, const std::string& codec) {
    for (const bench::Row& r : rep.rows)
        if (r.method < 0 && r.codec == codec) return &r;
    return nullptr;
}

void printChoices(const Args& a, const Choice& plain, const std::optional<Choice>& lossy) {
    const FrameSurvey& s = plain.survey;
    std::printf(
        "\nChunk by chunk, as `reduct encode` codes it (%llu %s of up to %llu "
        "records; a chunk a codec refuses or does not shrink counts at its size):\n",
        static_cast<unsigned long long>(plain.info.chunks),
        plain.info.chunks == 1 ? "chunk" : "chunks",
        static_cast<unsigned long long>(plain.info.chunkRecords));
    std::printf("  %-30s %14s %9s\n", "codec", "bytes", "ratio");
    // Sizes and ratios here come from the survey, which counts each candidate on every chunk;
    // refused chunks are noted only when there are some.
    auto row = [&](const FrameSurvey& survey, int c, const std::string& note) {
        const auto refused = static_cast<unsigned long long>(survey.refusedChunks[c]);
        std::printf("  %-30s %14llu %9.2f%s", codecLabel(c, a.zstdLevel).c_str(),
                    static_cast<unsigned long long>(survey.candidateBytes[c]),
                    ratio(survey.rawBytes, survey.candidateBytes[c]), note.c_str());
        if (refused > 0) std::printf("  refused %llu chunk(s)", refused);
        std::printf("\n");
    };
    // Bit c of candidates means codec c was tried on the chunks.
    for (int c = 0; c < FRAME_CODECS; ++c)
        if (s.candidates & (1u << c)) row(s, c, "");
    // The lossy methods --exact-lossy adds: their sizes count every chunk,
    // exact or not; the choice takes one only where it is exact.
    if (lossy)
        for (int c = 0; c <= MAX_METHOD; ++c)
            if ((lossy->survey.candidates & ~s.candidates & (1u << c)) != 0)
                row(lossy->survey, c,
                    "  lossy; taken (exact) for " + std::to_string(lossy->info.codecChunks[c]) +
                        " of " + std::to_string(lossy->info.chunks) + " chunks");
    // Frame bytes include headers and index, so this ratio can fall below the best candidate's.
    auto choice = [](const char* label, const Choice& c) {
        std::printf("  %-30s %14llu %9.2f  %s\n", label,
                    static_cast<unsigned long long>(c.info.frameBytes),
                    ratio(c.survey.rawBytes, c.info.frameBytes), codecSummary(c.info).c_str());
    };
    choice("-m auto (the frame)", plain);
    if (lossy) choice("-m auto --exact-lossy", *lossy);
}

void recommend(const Args& a, const bench::Report& rep, const Choice& plain,
               const std::optional<Choice>& lossy) {
    // The lossy run wins only when strictly smaller; on a tie the plain frame is recommended.
    const Choice& best = lossy && lossy->info.frameBytes < plain.info.frameBytes ? *lossy : plain;
    const std::uint64_t raw = plain.survey.rawBytes;
    const double frameRatio = ratio(raw, best.info.frameBytes);
    bool methodShrinks = false;
    // A method counts as shrinking if the chosen frame gave it any chunk, or if a plain candidate
    // method came in under the raw size.
    for (int c = 0; c <= MAX_METHOD; ++c)
        methodShrinks =
            methodShrinks || best.info.codecChunks[c] > 0 ||
            ((plain.survey.candidates & (1u << c)) != 0 && plain.survey.candidateBytes[c] < raw);
    std::string others;
    // Collects the ratios that the "no method makes this smaller" line shows: zstd per chunk, then
    // the zlib yardsticks.
    if (plain.survey.candidates & (1u << FRAME_CODEC_ZSTD)) {
        char text[96];
        std::snprintf(text, sizeof text, "%s chunk by chunk %.2f",
                      codecLabel(FRAME_CODEC_ZSTD, a.zstdLevel).c_str(),
                      ratio(raw, plain.survey.candidateBytes[FRAME_CODEC_ZSTD]));
        others = text;
    }
    // Both labels match the zlib levels 1 and 6 that analyzeCommand asks the benchmark for; a
    // level missing from the report is skipped.
    for (const char* z : {"zlib level 1", "zlib level 6"})
        if (const bench::Row* r = yardstick(rep, z)) {
            char text[64];
            std::snprintf(text, sizeof text, "%s on the whole %.2f", z, r->ratio);
            others += (others.empty() ? "" : ", ") + std::string(text);
        }

    std::printf("\n");
    if (!methodShrinks)
        std::printf("no lossless Reduct method makes this data smaller (ratios: %s)\n",
                    others.c_str());
    // The test makes frameBytes - raw non-negative, so the unsigned difference is the frame's
    // overhead.
    if (best.info.frameBytes >= raw) {
        std::printf(
            "recommended: nothing shrinks this data; -m auto stores it, adding %llu bytes "
            "of frame (ratio %.2f)\n",
            static_cast<unsigned long long>(best.info.frameBytes - raw), frameRatio);
    } else {
        std::printf("recommended: -m auto%s, ratio %.2f as a frame (%s)\n",
                    best.exactLossy ? " --exact-lossy" : "", frameRatio,
                    codecSummary(best.info).c_str());
        // When one lossless method took every chunk, naming it with -m gives the same frame as
        // auto.
        for (int c = 0; c <= MAX_METHOD; ++c)
            if (best.info.codecChunks[c] == best.info.chunks &&
                METHODS[static_cast<std::size_t>(c)].lossless)
                std::printf("  (every chunk takes method %d %s: -m %d writes the same frame)\n", c,
                            FrameCodecName(c), c);
    }
    // The recommendation is a frame; when an entry of the tables is smaller
    // still, say which and why it is not the one recommended.
    const bench::Row* smallest = nullptr;
    // Only exact rows with a coded size are compared, so lossy rows that lose data never show up
    // as the smallest.
    for (const bench::Row& r : rep.rows)
        if (r.codedBytes > 0 && r.exact &&
            (smallest == nullptr || r.codedBytes < smallest->codedBytes))
            smallest = &r;
    // Only where the ratios shown differ: a few bytes less is no contradiction.
    const auto shown = [](double r) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", r);
        return std::string(text);
    };
    // Ratios are compared as printed: 2.004 and 2.001 both show as 2.00, so no note is printed for
    // them.
    if (smallest != nullptr && smallest->codedBytes < best.info.frameBytes &&
        smallest->codedBytes < raw && shown(smallest->ratio) != shown(frameRatio)) {
        // The frame's own overhead is the frame size minus the chunks' coded bytes, held at zero
        // by std::min when coded bytes exceed the frame.
        const auto own = static_cast<unsigned long long>(
            best.info.frameBytes - std::min(best.info.frameBytes, best.survey.codedBytes));
        std::printf(
            "the smallest entry above, %s on the whole series (ratio %.2f), is not "
            "recommended: ",
            smallest->codec.c_str(), smallest->ratio);
        // A row with a method number is a Reduct method on one stream; otherwise it is a
        // general-purpose compressor.
        if (smallest->method >= 0)
            std::printf(
                "it is one stream of the whole series, without a frame's chunks, checksums and "
                "reading in part (the frame adds %llu bytes of its own); `reduct encode --raw "
                "-m %d` writes it\n",
                own, smallest->method);
        else
            std::printf(
                "a general-purpose compressor over the whole series in one piece; a frame codes "
                "each chunk on its own, to be checked and read in part, takes zstd, not zlib, "
                "for a chunk, and adds %llu bytes of its own (header, chunk headers, index)%s\n",
                own, best.info.chunks > 1 ? "; larger chunks (--chunk) come closer" : "");
    }
    // Lossy methods are information only: the best of those that beat the
    // recommendation on the whole series, with the error it made.
    const bench::Row* smaller = nullptr;
    // A lossy row must beat both the frame ratio and 1.0: with frameRatio 0.98, a lossy ratio of
    // 0.99 is not shown, since it still makes the data larger.
    for (const bench::Row& r : rep.rows)
        if (r.method >= 0 && !r.lossless && r.codedBytes > 0 && !r.exact &&
            r.ratio > std::max(frameRatio, 1.0) && (smaller == nullptr || r.ratio > smaller->ratio))
            smaller = &r;
    if (smaller != nullptr)
        std::printf(
            "smaller but lossy (not recommended, information only): method %s, ratio "
            "%.2f on the whole series, largest error %g\n",
            smaller->codec.c_str(), smaller->ratio, smaller->maxError);
}

}  // namespace

// Measures every method, makes the plain choice and possibly an --exact-lossy choice, then prints
// the table, the chunk choices and the recommendation in that order. Exit status 1 means at least
// one benchmark measurement failed.
int analyzeCommand(const Args& a) {
    const std::string in = oneInput(a, "analyze");
    const samples::Sample sample = sampleFromInput(in, a);
    bench::Options o;
    // A negative minTime means unset, and 0.05 is used.
    o.minTime = a.minTime >= 0 ? a.minTime : 0.05;
    o.zlibLevels = {1, 6};
    // Only the methods that take the type: a method of other words would
    // code the bytes, not the values, and encode would refuse it.
    const MethodList coders = codersFor(sample.kind);
    o.methods.assign(coders.begin(), coders.end());
    bench::Report rep;
    Choice plain;
    std::optional<Choice> lossy;
    {
        // Progress lives only inside this block, so it is destroyed before any table is printed.
        Progress p("analysing " + in);
        rep = bench::measure(sample, o);
        plain = chooseChunks(a, sample, a.exactLossy);
        // With --exact-lossy already given, the plain run is the lossy one, so a second run is
        // needed only without it and only when lossy candidates exist.
        if (!a.exactLossy && hasLossyCandidates(sample.kind)) lossy = chooseChunks(a, sample, true);
    }
    // The range is shown only for 32-bit floats, and the note says whether it came from --range or
    // from the data.
    if (sample.kind == SampleKind::Float32)
        std::printf("method 6 range: %d..%d%s\n", sample.rangeLow, sample.rangeHigh,
                    a.range ? "" : " (from the data; set it with --range)");
    std::printf(
        "Each method on the whole series in one call (information: speed, and what a "
        "lossy method loses):");
    bench::printTable(stdout, rep);
    printChoices(a, plain, lossy);
    recommend(a, rep, plain, lossy);
    return rep.failures == 0 ? 0 : 1;
}

}  // namespace reduct::tool

// `reduct encode`: a series coded as a frame, or with --raw as one bare
// library stream.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <reduct/codec.hpp>
#include <reduct/frame.hpp>

#include "commands.h"
#include "failure.h"
#include "files.h"
#include "frame_files.h"
#include "library_streams.h"
#include "progress.h"
#include "text_input.h"

namespace reduct::tool {
namespace {

std::string methodName(int method) {
    return std::string(METHODS[static_cast<std::size_t>(method)].name);
}

// Reads a T from bytes that may not be aligned for it, through memcpy, in the host's byte order;
// every record field in this file is read this way.
template <typename T>
T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// How far the records a lossy method gives back are from the samples.
class Difference {
public:
    explicit Difference(SampleKind kind) : kind_(kind) {}

    // Compares `records` pairs of records of size recordSize, byte for byte first, so identical
    // bit patterns (a NaN kept exactly, or any equal value) never count as changed. Only differing
    // records are turned into numbers; a NaN difference, as from a NaN on either side, sets
    // nanChanged_ instead of raising largest_.
    void add(const std::uint8_t* samples, const std::uint8_t* decoded, std::uint64_t records) {
        const std::size_t size = sampleKindInfo(kind_).recordSize;
        for (std::uint64_t r = 0; r < records; ++r, samples += size, decoded += size) {
            ++records_;
            if (std::memcmp(samples, decoded, size) == 0) continue;
            ++changed_;
            const double e = error(samples, decoded);
            if (std::isnan(e))
                nanChanged_ = true;
            else if (e > largest_)
                largest_ = e;
        }
    }
    bool exact() const noexcept { return changed_ == 0; }
    // "3 of 5000 values changed, the largest by 0.0049"
    std::string text() const {
        std::string t =
            std::to_string(changed_) + " of " + std::to_string(records_) + " values changed";
        // largest_ stays 0 when every changed pair compared equal as numbers or came out NaN (for
        // example +0 and -0), so the clause is left out rather than printing "by 0".
        if (largest_ > 0) {
            char e[48];
            // Time values are milliseconds, so a whole number is printed; other kinds get nine
            // significant digits, as in "3 of 5000 values changed, the largest by 0.0049".
            if (kind_ == SampleKind::Time)
                std::snprintf(e, sizeof e, "%.0f ms", largest_);
            else
                std::snprintf(e, sizeof e, "%.9g", largest_);
            t += std::string(", the largest by ") + e;
        }
        if (nanChanged_) t += ", NaN or infinity changed";
        return t;
    }

private:
    double error(const std::uint8_t* a, const std::uint8_t* b) const {
        return std::fabs(value(a) - value(b));
    }
    // A record as a number (times in milliseconds).
    double value(const std::uint8_t* p) const {
        switch (kind_) {
            case SampleKind::Time:
                // A time record is 4 bytes of seconds then 2 bytes of milliseconds, as in
                // TimeOrder: 100 s and 250 ms give 100250.
                return load<std::uint32_t>(p) * 1000.0 + load<std::uint16_t>(p + 4);
            case SampleKind::Word16:
                return static_cast<double>(load<std::uint16_t>(p));
            case SampleKind::Int32:
                return static_cast<double>(load<std::int32_t>(p));
            case SampleKind::Float32:
                return static_cast<double>(load<float>(p));
            case SampleKind::Float64:
                return load<double>(p);
            case SampleKind::Flag:
                return static_cast<double>(p[0]);
        }
        // Reached only for a kind outside the cases above; such a record counts as 0.
        return 0;
    }

    SampleKind kind_;
    std::uint64_t records_ = 0, changed_ = 0;
    double largest_ = 0;
    bool nanChanged_ = false;
};

// What a lossy method did to the samples, for the summary line.
std::string lossyNote(const Difference& d) {
    if (d.exact()) return "; lossy method, but every value came back exactly";
    return "; LOSSY: " + d.text() + " (-m auto keeps every bit)";
}

// A frame grows by its own bytes at most (a chunk nothing shrinks is
// stored); a bare stream can grow by far more.
void sayLarger(const std::string& out, std::uint64_t coded, std::uint64_t source) {
    // Equal sizes are not reported; only a stream strictly larger than its source is.
    if (coded <= source) return;
    warn(out + ": the stream (" + std::to_string(coded) + " bytes) is larger than its source (" +
         std::to_string(source) +
         " bytes); a frame (encode without --raw) stores what no "
         "method shrinks");
}

// The first place timestamps go back, found as the records stream by (a
// piece may end inside a record).
class TimeOrder {
public:
    // Bytes are gathered into record_ until six are there, so a record split across pieces (4
    // bytes in one, 2 in the next) is still read whole. back_ is the 0-based number of the first
    // record earlier than the one before it. With times 10 s, 20 s and 15 s, back_ is 2, before_
    // is 20000 and after_ is 15000. Later drops are not recorded.
    void add(std::span<const std::uint8_t> piece) {
        for (std::uint8_t b : piece) {
            record_[filled_++] = b;
            if (filled_ < 6) continue;
            filled_ = 0;
            const std::uint64_t t = std::uint64_t{load<std::uint32_t>(record_)} * 1000 +
                                    load<std::uint16_t>(record_ + 4);
            // records_ > 0 keeps the first record from being compared with last_'s starting 0. It
            // also makes back_ at least 1.
            if (!back_ && records_ > 0 && t < last_) {
                back_ = records_;
                before_ = last_;
                after_ = t;
            }
            last_ = t;
            ++records_;
        }
    }
    // "times go back at record 7: 2026-...Z after 2026-...Z"
    std::optional<std::string> text() const {
        if (!back_) return std::nullopt;
        return "times go back at record " + std::to_string(*back_) + " (" +
               formatTimestamp(after_) + " after " + formatTimestamp(before_) + ")";
    }

private:
    std::uint8_t record_[6] = {};
    std::size_t filled_ = 0;
    std::uint64_t records_ = 0, last_ = 0, before_ = 0, after_ = 0;
    std::optional<std::uint64_t> back_;
};

// Warnings about what the text held: comment lines are counted in the
// summary instead.
void sayText(const std::string& in, const TextStats& stats) {
    if (stats.plainTimes > 0) {
        std::uint32_t s = 0;
        std::uint16_t ms = 0;
        parseTimestamp(stats.firstPlainTime, s, ms);
        warn(in + ": --type time read " + std::to_string(stats.plainTimes) +
             " plain numbers as seconds since 1970 (the first, " + stats.firstPlainTime + ", is " +
             formatTimestamp(std::uint64_t{s} * 1000 + ms) +
             "); give dates such as 2026-12-11T08:00:00Z, or code them as numbers with --type "
             "i32 or f64");
    }
}

std::string commentNote(const TextStats& stats) {
    // No comment lines give an empty note, so the summary line ends without a trailing "; ...".
    if (stats.commentLines == 0) return "";
    return "; " + std::to_string(stats.commentLines) +
           (stats.commentLines == 1 ? " comment line" : " comment lines") + " skipped";
}

// The records a frame file gives back beside the samples of `in` read
// again; none when either cannot be read a second time. Only regular files
// are read again: a pipe is spent, and opening a FIFO would wait.
std::optional<Difference> frameDifference(const std::string& in, const Args& a, SampleKind kind,
                                          const std::string& framePath) {
    std::error_code e1, e2;
    if (in == "-" || !std::filesystem::is_regular_file(in, e1) ||
        !std::filesystem::is_regular_file(framePath, e2))
        return std::nullopt;
    frame::Reader reader = frame::Reader::file(framePath.c_str());
    if (!reader) return std::nullopt;
    const std::size_t size = sampleKindInfo(kind).recordSize;
    Input input(in);
    Difference d(kind);
    Bytes pending, decoded;
    std::uint64_t done = 0;
    bool ok = true;
    try {
        // Pieces of the source arrive in any sizes. pending holds the bytes not yet compared, and
        // each whole record in it is matched against the same record numbers of the frame,
        // starting at done. For example, 10 bytes of 4-byte records compare 2 records and keep 2
        // bytes for the next piece.
        streamSamples(input, a.input, kind, [&](std::span<const std::uint8_t> piece) {
            // After one failed read the remaining pieces are ignored, and the result is none
            // rather than a partial comparison.
            if (!ok) return;
            pending.insert(pending.end(), piece.begin(), piece.end());
            const std::uint64_t n = pending.size() / size;
            if (n == 0) return;
            decoded.resize(n * size);
            if (FrameReadRecords(reader.get(), done, n, decoded.data(), decoded.size()) !=
                CODEC_OK) {
                ok = false;
                return;
            }
            d.add(pending.data(), decoded.data(), n);
            // Only the compared records are dropped; a trailing partial record stays at the front
            // of pending for the next piece.
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n * size));
            done += n;
        });
    } catch (const Failure&) {
        return std::nullopt;  // the file changed since it was coded
    }
    if (!ok) return std::nullopt;
    return d;
}

// encode --raw: one library stream of the whole input, as Encode makes it.
int encodeBare(const Args& a, const std::string& in) {
    if (!a.method || *a.method < 0 || *a.method > MAX_METHOD)
        fail("encode --raw needs -m METHOD, a method 0.." + std::to_string(MAX_METHOD),
             USAGE_ERROR);
    const int method = *a.method;
    Bytes samples = readSamples(in, a.input);
    // Taken before the range is put in front, so the ratio, the size warning and the comparison
    // all use the samples' own length.
    const std::uint64_t sourceBytes = samples.size();
    if (method == CM_FLOAT_LZW) {
        // The library takes the range ahead of the samples.
        const auto [lo, hi] = floatRange(samples, a);
        // Eight bytes: the low bound in the first four and the high bound in the next four, copied
        // from floatRange's values as they are.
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
    const std::string out = a.output.empty() ? defaultOutput(in, true) : a.output;
    writeFile(out, {&coded}, a.force);
    const std::string outName = out == "-" ? "standard output" : out;
    const MethodInfo& m = METHODS[static_cast<std::size_t>(method)];
    std::string note;
    if (!m.lossless) {
        const SampleKind kind = a.input.kind.value_or(m.kind);
        // The stream is decoded again from `coded` in memory, so the comparison does not depend on
        // the written file.
        const Bytes back = codeStream(false, coded, method, out);
        // Without whole records, or with fewer bytes back than went in, no comparison is made and
        // the summary carries no note.
        if (back.size() >= sourceBytes && sourceBytes % sampleKindInfo(kind).recordSize == 0) {
            // Method 6 gives its range back ahead of the samples.
            Difference d(kind);
            // Both sides are compared from their last sourceBytes bytes. This skips the 8-byte
            // range in front for method 6 (offset 8 of samples.size() = sourceBytes + 8) and
            // starts at offset 0 otherwise.
            d.add(samples.data() + (samples.size() - sourceBytes),
                  back.data() + (back.size() - sourceBytes),
                  sourceBytes / sampleKindInfo(kind).recordSize);
            note = lossyNote(d);
        }
    }
    std::fprintf(stderr, "%s: %llu -> %llu bytes (ratio %.2f): one %s stream%s\n", outName.c_str(),
                 static_cast<unsigned long long>(sourceBytes),
                 static_cast<unsigned long long>(coded.size()), ratio(sourceBytes, coded.size()),
                 std::string(m.name).c_str(), note.c_str());
    sayLarger(outName, coded.size(), sourceBytes);
    return 0;
}

// The kind a frame of `codec` holds: --type, or a named method's own.
SampleKind frameKind(const Args& a, int codec) {
    const MethodInfo* m = methodInfo(codec);
    // With no method info (such as auto) and no --type, the kind cannot be known, so the command
    // stops here before any file is opened.
    if (!a.input.kind && m == nullptr)
        fail(std::string("-m ") + FrameCodecName(codec) + " needs the sample type: --type (" +
                 kindNames() + ")",
             USAGE_ERROR);
    const SampleKind kind = a.input.kind.value_or(m != nullptr ? m->kind : SampleKind::Word16);
    // A named method must take the chosen kind; a method's own kind passes this check.
    if (m != nullptr && !methodTakes(*m, kind))
        fail("method " + std::to_string(codec) + " " + methodName(codec) + " does not code " +
                 std::string(sampleKindInfo(kind).name) + " samples",
             USAGE_ERROR);
    // Auto is exempt because it picks among the codecs available at encode time.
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
    // frameKind checks every option before the input and output are opened, so a usage error
    // leaves no output behind.
    const SampleKind kind = frameKind(a, codec);
    const FrameEncoderOptions options = encoderOptions(a, kind, codec);
    const std::size_t recordSize = sampleKindInfo(kind).recordSize;
    Input input(in);
    Output output(a.output.empty() ? defaultOutput(in, true) : a.output, a.force);
    FrameInfo info{};
    TextStats text;
    TimeOrder order;
    std::uint64_t bytes = 0;
    {
        Progress p("encoding " + in);
        // The encoder hands its bytes straight to the output, so a failed write shows as an
        // encoder status and not as a thrown error.
        frame::Encoder encoder(options, [&](std::span<const std::uint8_t> b) {
            return output.write(b.data(), b.size());
        });
        if (encoder.status() != CODEC_OK) frameFailure(in, encoder.status(), &input, &output);
        // Pieces are counted, checked for time order and coded as they arrive; the input is never
        // held whole, unlike in encodeBare.
        streamSamples(
            input, a.input, kind,
            [&](std::span<const std::uint8_t> piece) {
                bytes += piece.size();
                if (kind == SampleKind::Time) order.add(piece);
                if (encoder.write(piece) != CODEC_OK)
                    frameFailure(in, encoder.status(), &input, &output);
                p.done(bytes, bytes / recordSize);
            },
            &text);
        // finish flushes the last chunk; CODEC_BAD_LENGTH means the input ended inside a record,
        // which is reported with the byte count and record size.
        if (encoder.finish(&info) != CODEC_OK) {
            const SampleKindInfo& k = sampleKindInfo(kind);
            if (encoder.status() == CODEC_BAD_LENGTH)
                fail(in + ": " + std::to_string(bytes) + " bytes is not a whole number of " +
                     std::string(k.name) + " samples (" + std::to_string(k.recordSize) +
                     " bytes each)");
            frameFailure(in, encoder.status(), &input, &output);
        }
    }
    // Committed after the encoder's scope has ended and finish has succeeded, so a failure above
    // leaves no output in place.
    output.commit();
    const std::string out = outputName(output);
    std::string note = commentNote(text);
    if (const MethodInfo* m = methodInfo(codec); m != nullptr && !m->lossless) {
        // Runs after commit, since it opens the frame at output.path() and reads records from it
        // by number.
        const auto d = frameDifference(in, a, kind, output.path());
        note += d ? lossyNote(*d)
                  : "; LOSSY method: decoded values may differ (measured only when IN and OUT "
                    "are files)";
    }
    std::fprintf(stderr, "%s: %llu -> %llu bytes (ratio %.2f): %llu %s records in %llu %s: %s%s\n",
                 out.c_str(), static_cast<unsigned long long>(bytes),
                 static_cast<unsigned long long>(info.frameBytes), ratio(bytes, info.frameBytes),
                 static_cast<unsigned long long>(info.records), kindName(info.kind).c_str(),
                 static_cast<unsigned long long>(info.chunks),
                 info.chunks == 1 ? "chunk" : "chunks", codecSummary(info).c_str(), note.c_str());
    sayText(in, text);
    // Only time frames feed `order`, so for other kinds this never warns.
    if (const auto back = order.text())
        warn(in + ": " + *back + "; decode --time cannot search this frame");
    return 0;
}

}  // namespace reduct::tool

/*
 * Implements the encode, decode, info, bench and methods commands over two file shapes: a frame,
 * coded through the frame library's encoder, stream decoder or random-access Reader, and a .rdc
 * file holding one bare library stream behind a fixed header that readHeader checks. Decode and
 * info tell the shapes apart by their first four bytes, RDCF or RDCT. Coding runs inside a scoped
 * Progress, and any refusal leaves through fail or frameFailure. Frame output is kept only once it
 * is committed, which happens after the encoder finishes or in settleDecode after the decode
 * status is judged.
 */
#include "commands.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <reduct/codec.hpp>
#include <reduct/frame.hpp>

#include "container.h"
#include "failure.h"
#include "files.h"
#include "frame_files.h"
#include "measure.h"
#include "progress.h"
#include "report.h"
#include "samples.h"
#include "text_input.h"

namespace reduct::tool {
namespace {

// Method 6's range for a whole-buffer stream: the one given, or the whole
// numbers around the finite samples.
std::pair<std::int32_t, std::int32_t> floatRange(const Bytes& samples, const Args& a) {
    // An explicit --range wins and the samples are not scanned. Otherwise the buffer is read four
    // bytes at a time as floats, a trailing partial float is skipped, and NaN and infinities are
    // left out.
    if (a.range) return valueRange(*a.range);
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t i = 0; i + 4 <= samples.size(); i += 4) {
        float v;
        std::memcpy(&v, samples.data() + i, 4);
        if (std::isfinite(v)) {
            lo = std::fmin(lo, v);
            hi = std::fmax(hi, v);
        }
    }
    // When no sample is finite, lo stays at +infinity and hi at -infinity, so this test fails and
    // the default 0:1 is used.
    if (!(lo <= hi)) return {0, 1};
    // The range is rounded outwards and clamped to the int32 range, so samples -1.5 and 2.2 give
    // -2:3.
    lo = std::fmax(std::floor(lo), -2147483648.0);
    hi = std::fmin(std::ceil(hi), 2147483647.0);
    // Equal ends would make an empty range: samples that are all 3.0 give lo = hi = 3, which is
    // widened to 3:4.
    if (hi <= lo) hi = lo + 1;
    return {static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi)};
}

// Codes or decodes `src` with `method`; a refusal fails naming `path`.
Bytes code(bool encoding, const Bytes& src, int method, const std::string& path) {
    // r converts to false when the library refuses, and its status supplies the reason in the
    // message.
    Coded r = encoding ? encode(src, method) : decode(src, method);
    if (!r)
        fail(path + ": " + std::string(statusName(r.status)) + " (method " +
             std::to_string(method) + ")");
    return std::move(r.bytes);
}

std::string methodName(int method) {
    // This indexes METHODS directly, so method must already be a valid number; the only caller
    // passes a number that methodInfo has accepted.
    return std::string(METHODS[static_cast<std::size_t>(method)].name);
}

std::string kindName(std::int32_t kind) {
    // The frame reports its kind as an int32, which is cast back to SampleKind for the name
    // lookup.
    return std::string(sampleKindInfo(static_cast<SampleKind>(kind)).name);
}

std::string outputName(const Output& out) {
    return out.isStdout() ? "standard output" : out.path();
}

// encode --raw: one library stream of the whole input, as Encode makes it.
int encodeBare(const Args& a, const std::string& in) {
    // A bare stream has no frame codecs, so -m is required and only a library method number
    // 0..MAX_METHOD is accepted.
    if (!a.method || *a.method < 0 || *a.method > MAX_METHOD)
        fail("encode --raw needs -m METHOD, a method 0.." + std::to_string(MAX_METHOD),
             USAGE_ERROR);
    const int method = *a.method;
    Bytes samples = readSamples(in, a.input);
    if (method == CM_FLOAT_LZW) {
        // The library takes the range ahead of the samples.
        const auto [lo, hi] = floatRange(samples, a);
        // The prefix is eight bytes, LOW then HIGH, each an int32 in the host's byte order, so 100
        // floats (400 bytes) become a 408-byte source.
        Bytes source(8);
        std::memcpy(source.data(), &lo, 4);
        std::memcpy(source.data() + 4, &hi, 4);
        source.insert(source.end(), samples.begin(), samples.end());
        // swap leaves samples holding the prefixed source without a second copy.
        samples.swap(source);
    }
    Bytes coded;
    {
        // The Progress lives only inside this block, so it ends before the file is written.
        Progress p("encoding " + in);
        coded = code(true, samples, method, in);
    }
    writeFile(a.output.empty() ? defaultOutput(in, true) : a.output, {&coded}, a.force);
    return 0;
}

// The kind a frame of `codec` holds: --type, or a named method's own.
SampleKind frameKind(const Args& a, int codec) {
    // codec is either a method number or one of the FRAME_CODEC values; methodInfo answers null
    // for the latter, so only a named method brings a kind of its own.
    const MethodInfo* m = methodInfo(codec);
    if (!a.input.kind && m == nullptr)
        fail(std::string("-m ") + FrameCodecName(codec) + " needs the sample type: --type (" +
                 kindNames() + ")",
             USAGE_ERROR);
    // --type wins over the method's own kind, and the check below then refuses a kind that
    // methodTakes says the method cannot code.
    const SampleKind kind = a.input.kind.value_or(m != nullptr ? m->kind : SampleKind::Word16);
    if (m != nullptr && !methodTakes(*m, kind))
        fail("method " + std::to_string(codec) + " " + methodName(codec) + " does not code " +
                 std::string(sampleKindInfo(kind).name) + " samples",
             USAGE_ERROR);
    if (!FrameCodecAvailable(codec) && codec != FRAME_CODEC_AUTO)
        fail(std::string(FrameCodecName(codec)) + " is not built into this reduct", USAGE_ERROR);
    // These two options are each tied to one codec. They are checked after the kind, so a wrong
    // type is reported first.
    if (a.range && codec != CM_FLOAT_LZW)
        fail("--range LOW:HIGH goes with method 6 when encoding", USAGE_ERROR);
    if (a.exactLossy && codec != FRAME_CODEC_AUTO)
        fail("--exact-lossy goes with -m auto", USAGE_ERROR);
    return kind;
}

// decode of a .rdc file: one library stream behind the tool's old header.
int decodeContainer(const Args& a, Input& input) {
    const std::string& in = input.path();
    // Frame-only options are refused up front rather than ignored, because this file holds one
    // library stream and has no records to pick from.
    if (a.range || a.time || a.salvage)
        fail(in + " holds one library stream, not a frame: --range, --time and --salvage read "
                  "frames",
             USAGE_ERROR);
    const Bytes file = readAll(input);
    if (file.empty()) fail(in + ": empty");
    std::string error;
    // readHeader checks the magic, version, method, kind, flags and that the coded length fills
    // the file exactly, so the slice below is the whole stream.
    const auto h = readHeader(file, error);
    if (!h) fail(in + ": " + error);
    const Bytes coded(file.begin() + HEADER_SIZE, file.end());
    Bytes decoded;
    {
        Progress p("decoding " + in);
        decoded = code(false, coded, h->method, in);
    }
    // The flag marks the same 8-byte LOW:HIGH prefix that encodeBare puts ahead of method 6
    // samples. It is stripped before the length check, so rawLength counts only the samples.
    if (h->flags & FLAG_RANGE_HEADER) {
        if (decoded.size() < 8) fail(in + ": damaged: the stream is too short");
        decoded.erase(decoded.begin(), decoded.begin() + 8);
    }
    // The length and the CRC-32 are both checked before anything is written, so a file that fails
    // either check yields no output.
    if (decoded.size() != h->rawLength)
        fail(in + ": damaged: decoded " + std::to_string(decoded.size()) +
             " bytes, the header says " + std::to_string(h->rawLength));
    if (crc32Of(decoded) != h->crc) fail(in + ": damaged: CRC-32 mismatch");
    writeFile(a.output.empty() ? defaultOutput(in, false) : a.output, {&decoded}, a.force);
    return 0;
}

// The records --range or --time asks for, found through `reader`.
std::pair<std::uint64_t, std::uint64_t> wantedRecords(const Args& a, frame::Reader& reader,
                                                      const std::string& in) {
    const FrameInfo info = reader.info();
    // This is called only when --range or --time is set, and --range takes precedence when both
    // are given.
    if (a.range) {
        const auto [first, count] = recordRange(*a.range);
        // The test is written as a subtraction so that first + count cannot overflow. With 10
        // records, 8:2 passes, 8:3 fails and 10:0 passes as an empty range.
        if (first > info.records || count > info.records - first)
            fail(in + ": the frame holds " + std::to_string(info.records) + " records (0.." +
                 std::to_string(info.records == 0 ? 0 : info.records - 1) + "): --range " +
                 *a.range + " reaches past them");
        return {first, count};
    }
    const auto [from, to] = timeRange(*a.time);
    // findTimes returns the span of records whose times fall in [from, to) together with a status.
    // The first two refusals get messages that point to --range.
    const frame::Reader::Span s = reader.findTimes(from, to);
    if (s.status == CODEC_BAD_METHOD)
        fail(in + ": --time needs a frame of timestamps; this one holds " + kindName(info.kind) +
             " samples (--range FIRST:COUNT reads records by number)");
    if (s.status == CODEC_TIME_ORDER)
        fail(in +
             ": its timestamps go back, so --time cannot find a range (--range "
             "FIRST:COUNT reads records by number)");
    if (s.status != CODEC_OK) frameFailure(in, s.status);
    return {s.first, s.count};
}

// Puts the output of a frame decode in place, or says what went wrong.
void settleDecode(std::int32_t status, const Args& a, Input& input, Output& output,
                  const DamageLog& log) {
    const std::string& in = input.path();
    // An I/O failure is reported before the damage log, with both streams passed along to
    // frameFailure.
    if (status == FRAME_IO_ERROR) frameFailure(in, status, &input, &output);
    // The log is printed before the outcome is decided, so any recorded damage appears whichever
    // branch follows.
    log.print(in);
    if (status == CODEC_OK) {
        output.commit();
        return;
    }
    // Only these three statuses count as damage in the frame; any other status goes to
    // frameFailure instead.
    const bool damage =
        status == FRAME_DAMAGED || status == FRAME_TRUNCATED || status == FRAME_UNSUPPORTED;
    if (!damage) frameFailure(in, status);
    // With --salvage the records of the intact chunks are committed, yet the command still fails
    // so that the exit code shows the damage.
    if (a.salvage) {
        output.commit();
        fail(in + ": " + log.summary() + "; the records of every intact chunk are in " +
             outputName(output));
    }
    // Without --salvage the output is not committed. Bytes already sent to standard output cannot
    // be taken back, so that message says where decoding stopped.
    fail(in + ": " + log.summary() +
         (output.isStdout() ? "; decoding stopped there"
                            : "; no output written (--salvage writes every intact chunk)"));
}

int decodeFrame(const Args& a, Input& input) {
    const std::string& in = input.path();
    const std::string out = a.output.empty() ? defaultOutput(in, false) : a.output;
    DamageLog log;
    // The decode options come from log, which settleDecode or the reader-failure path prints
    // afterwards.
    const FrameDecodeOptions o = log.options(a, a.salvage);
    // Without --range or --time the frame is decoded front to back as a stream, which also works
    // on standard input.
    if (!a.range && !a.time) {
        Output output(out, a.force);
        std::int32_t status;
        {
            Progress p("decoding " + in);
            status = FrameDecodeStream(readInput, &input, writeOutput, &output, &o, nullptr);
        }
        settleDecode(status, a, input, output, log);
        return 0;
    }
    // Record ranges are located by a Reader opened on a path, which standard input cannot provide.
    if (input.isStdin())
        fail(
            "--range and --time read only the chunks that hold the records, so they need a "
            "file, not standard input",
            USAGE_ERROR);
    frame::Reader reader = frame::Reader::file(in.c_str(), &o);
    if (!reader) {
        log.print(in);
        // A damaged header or index leaves no way to locate records by number or time, so a whole
        // decode with --salvage is suggested instead.
        if (reader.status() == FRAME_DAMAGED || reader.status() == FRAME_TRUNCATED)
            fail(in + ": " + FrameStatusText(reader.status()) +
                 ": its header or index cannot be read, so records cannot be found by number "
                 "or time; decode all of it (with --salvage)");
        frameFailure(in, reader.status());
    }
    const auto [first, count] = wantedRecords(a, reader, in);
    // The output is opened only after the records are found, so a bad --range or --time fails
    // before any Output exists.
    Output output(out, a.force);
    std::int32_t status;
    {
        Progress p("decoding " + in);
        // reader.get() passes the underlying reader to the C-style call, and the decoded records
        // go straight to output through writeOutput.
        status = FrameDecodeRange(reader.get(), first, count, writeOutput, &output);
    }
    settleDecode(status, a, input, output, log);
    return 0;
}

void printContainerInfo(const std::string& in, const Header& h) {
    // readHeader has already rejected method numbers that methodInfo does not know, so this index
    // is in range.
    const MethodInfo& m = METHODS[h.method];
    std::printf("%s: one library stream (.rdc, version %u)\n", in.c_str(), h.version);
    std::printf("  method        %d %s (%s)\n", m.number, std::string(m.name).c_str(),
                m.lossless ? "lossless" : "lossy");
    std::printf("  type          %s\n",
                h.kind ? std::string(sampleKindInfo(*h.kind).name).c_str() : "raw bytes");
    // The file size is codedLength plus HEADER_SIZE, which readHeader has matched against the real
    // file length.
    std::printf("  bytes         %u decoded, %zu in the file (ratio %.2f)\n", h.rawLength,
                h.codedLength + HEADER_SIZE, ratio(h.rawLength, h.codedLength + HEADER_SIZE));
    std::printf("  CRC-32        %08x\n", h.crc);
}

void printFrameInfo(const std::string& in, const frame::Reader& reader, bool verbose) {
    const FrameInfo info = reader.info();
    const bool time = info.kind == FRAME_KIND_TIME;
    // The decoded size is records times the kind's record size, so 1000 records of 8 bytes each
    // give 8000 bytes.
    const std::uint64_t raw =
        info.records * sampleKindInfo(static_cast<SampleKind>(info.kind)).recordSize;
    std::printf("%s: frame of %s samples\n", in.c_str(), kindName(info.kind).c_str());
    std::printf("  records       %llu (%llu bytes)\n",
                static_cast<unsigned long long>(info.records),
                static_cast<unsigned long long>(raw));
    std::printf("  chunks        %llu of up to %llu records\n",
                static_cast<unsigned long long>(info.chunks),
                static_cast<unsigned long long>(info.chunkRecords));
    std::printf("  frame bytes   %llu (ratio %.2f)\n",
                static_cast<unsigned long long>(info.frameBytes), ratio(raw, info.frameBytes));
    std::printf("  codecs        %s\n", codecSummary(info).c_str());
    std::printf("  checksums     %s\n", (info.flags & FRAME_FLAG_LOSSY)
                                            ? "of the decoded records (a lossy method was named)"
                                            : "of the records as they were coded (lossless)");
    // Only time frames with at least one record have a first timestamp to show, along with whether
    // --time can search them.
    if (time && info.records > 0)
        std::printf("  first time    %s (%s)\n", formatTimestamp(info.firstTime).c_str(),
                    (info.flags & FRAME_FLAG_TIME_SORTED) ? "times never go back: --time works"
                                                          : "times go back: no --time");
    // Without --verbose only the summary prints. The chunk table needs one FrameReaderChunk query
    // per chunk.
    if (!verbose) return;
    const int codecWidth = time ? 20 : 0;  // no blanks at the ends of lines
    std::printf("\n  %8s %14s %12s %14s %10s  %-*s%s\n", "chunk", "offset", "bytes", "first record",
                "records", codecWidth, "codec", time ? "first time" : "");
    for (std::uint64_t c = 0; c < info.chunks; ++c) {
        // ci starts zeroed before each query.
        FrameChunkInfo ci{};
        FrameReaderChunk(reader.get(), c, &ci);
        std::printf("  %8llu %14llu %12llu %14llu %10llu  %-*s%s\n",
                    static_cast<unsigned long long>(c), static_cast<unsigned long long>(ci.offset),
                    static_cast<unsigned long long>(ci.bytes),
                    static_cast<unsigned long long>(ci.firstRecord),
                    static_cast<unsigned long long>(ci.records), codecWidth,
                    FrameCodecName(ci.codec), time ? formatTimestamp(ci.firstTime).c_str() : "");
    }
}

}  // namespace

int encodeCommand(const Args& a) {
    const std::string in = oneInput(a, "encode");
    // --raw leaves the frame path entirely.
    if (a.raw) return encodeBare(a, in);
    // Without -m the codec is FRAME_CODEC_AUTO, and frameKind then requires --type because AUTO
    // names no kind.
    const int codec = a.method.value_or(FRAME_CODEC_AUTO);
    const SampleKind kind = frameKind(a, codec);
    const FrameEncoderOptions options = encoderOptions(a, kind, codec);
    Input input(in);
    Output output(a.output.empty() ? defaultOutput(in, true) : a.output, a.force);
    FrameInfo info{};
    std::uint64_t bytes = 0;
    {
        Progress p("encoding " + in);
        // Each piece of frame the encoder produces goes straight to output, and the result of the
        // write is handed back to the encoder.
        frame::Encoder encoder(options, [&](std::span<const std::uint8_t> b) {
            return output.write(b.data(), b.size());
        });
        if (encoder.status() != CODEC_OK) frameFailure(in, encoder.status(), &input, &output);
        // bytes counts the sample bytes fed in before coding; it is used by the length message and
        // the summary.
        streamSamples(input, a.input, kind, [&](std::span<const std::uint8_t> piece) {
            bytes += piece.size();
            if (encoder.write(piece) != CODEC_OK)
                frameFailure(in, encoder.status(), &input, &output);
        });
        // finish fills info for the summary. CODEC_BAD_LENGTH means the input is not a whole
        // number of records: 10 bytes of 4-byte samples leave 2 bytes over.
        if (encoder.finish(&info) != CODEC_OK) {
            const SampleKindInfo& k = sampleKindInfo(kind);
            if (encoder.status() == CODEC_BAD_LENGTH)
                fail(in + ": " + std::to_string(bytes) + " bytes is not a whole number of " +
                     std::string(k.name) + " samples (" + std::to_string(k.recordSize) +
                     " bytes each)");
            frameFailure(in, encoder.status(), &input, &output);
        }
    }
    // Output is committed only after finish has succeeded and the Progress has ended, so any
    // failure above leaves it uncommitted.
    output.commit();
    // The summary goes to stderr so it never mixes with a frame written to standard output.
    std::fprintf(stderr, "%s: %llu -> %llu bytes (ratio %.2f): %llu %s records in %llu %s: %s\n",
                 outputName(output).c_str(), static_cast<unsigned long long>(bytes),
                 static_cast<unsigned long long>(info.frameBytes), ratio(bytes, info.frameBytes),
                 static_cast<unsigned long long>(info.records), kindName(info.kind).c_str(),
                 static_cast<unsigned long long>(info.chunks),
                 info.chunks == 1 ? "chunk" : "chunks", codecSummary(info).c_str());
    return 0;
}

int decodeCommand(const Args& a) {
    const std::string in = oneInput(a, "decode");
    // A bare stream has no header, so -m must name its method and there is no length or CRC to
    // check afterwards.
    if (a.raw) {
        if (!a.method || *a.method < 0 || *a.method > MAX_METHOD)
            fail("decode --raw needs -m METHOD, a method 0.." + std::to_string(MAX_METHOD),
                 USAGE_ERROR);
        const Bytes file = readFile(in);
        if (file.empty()) fail(in + ": empty");
        Bytes decoded;
        {
            Progress p("decoding " + in);
            decoded = code(false, file, *a.method, in);
        }
        writeFile(a.output.empty() ? defaultOutput(in, false) : a.output, {&decoded}, a.force);
        return 0;
    }
    Input input(in);
    // The first four bytes pick the decoder: RDCF for a frame, RDCT for a .rdc file. An empty peek
    // is reported as an empty input.
    const std::string_view magic = input.peek(4);
    if (magic == "RDCF") return decodeFrame(a, input);
    if (magic == "RDCT") return decodeContainer(a, input);
    input.check();
    fail(in + (magic.empty() ? ": empty"
                             : ": not a reduct file (neither a frame nor a .rdc file); use --raw "
                               "-m METHOD for bare library streams"));
}

int infoCommand(const Args& a) {
    const std::string in = oneInput(a, "info");
    // A frame's header and index are read through a Reader opened by path, so standard input is
    // refused.
    if (in == "-") fail("info reads a frame's header and index: give a file", USAGE_ERROR);
    Input input(in);
    const std::string_view magic = input.peek(4);
    if (magic == "RDCT") {
        const Bytes file = readAll(input);
        std::string error;
        const auto h = readHeader(file, error);
        if (!h) fail(in + ": " + error);
        printContainerInfo(in, *h);
        return 0;
    }
    input.check();
    if (magic != "RDCF") fail(in + ": not a reduct file (neither a frame nor a .rdc file)");
    DamageLog log;
    // The options are built with salvage set to true, so the log records damage as a salvaging
    // decode would.
    const FrameDecodeOptions o = log.options(a, true);
    const frame::Reader reader = frame::Reader::file(in.c_str(), &o);
    if (reader) {
        printFrameInfo(in, reader, a.verbose);
        return 0;
    }
    // Any failure other than a damaged or truncated frame is reported as it is.
    if (reader.status() != FRAME_DAMAGED && reader.status() != FRAME_TRUNCATED)
        frameFailure(in, reader.status());
    // The header or the index is damaged: read the frame front to back to
    // name every damaged part.
    const std::int32_t status = FrameDecodeStream(readInput, &input, nullptr, nullptr, &o, nullptr);
    if (status == FRAME_IO_ERROR) frameFailure(in, status, &input);
    log.print(in);
    // This path always fails, even when the scan finds no further damage, because the header or
    // the index itself could not be read.
    fail(in + ": its header or index is " + FrameStatusText(reader.status()) +
         "; read front to back: " + log.summary() +
         " (decode --salvage writes the records of the intact chunks)");
}

// Measures the one input (which needs --type) or the generated samples, with every method or only
// the one -m names, beside zlib at levels 1, 6 and 9 and other codecs. The exit code is 1 if any
// run reported failures.
int benchCommand(const Args& a) {
    std::vector<samples::Sample> work;
    if (a.positional.size() > 1) fail("bench takes at most one input file", USAGE_ERROR);
    if (a.positional.size() == 1)
        work.push_back(sampleFromInput(a.positional[0], a));
    else
        work = samples::generateAll(a.scale);
    bench::Options o;
    // minTime starts at -1, so 0.2 applies unless a time was given; a given 0 is kept.
    o.minTime = a.minTime >= 0 ? a.minTime : 0.2;
    o.zlibLevels = {1, 6, 9};
    o.otherCodecs = true;
    if (a.method) {
        if (methodInfo(*a.method) == nullptr)
            fail("bench -m takes a method 0.." + std::to_string(MAX_METHOD), USAGE_ERROR);
        o.methods = {*a.method};
    }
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
    // Prints one line per method: its number, its name, the kinds methodTakes accepts separated by
    // spaces, lossless or lossy, and its summary.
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

samples::Sample sampleFromInput(const std::string& in, const Args& a) {
    // A file carries no kind of its own, so --type is required.
    if (!a.input.kind) fail("give the sample type with --type (" + kindNames() + ")", USAGE_ERROR);
    const SampleKind kind = *a.input.kind;
    samples::Sample s{in, std::string(sampleKindInfo(kind).name), kind, readSamples(in, a.input)};
    // Float32 samples also get method 6's range, taken from --range or from the samples, which the
    // sample carries in rangeLow and rangeHigh.
    if (kind == SampleKind::Float32) {
        const auto [lo, hi] = floatRange(s.bytes, a);
        s.rangeLow = lo;
        s.rangeHigh = hi;
    }
    return s;
}

}  // namespace reduct::tool

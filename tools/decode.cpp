// `reduct decode`: a frame (all of it, or the records of --range or
// --time), a .rdc file of the tool's earlier versions, or with --raw a bare
// library stream.
#include <reduct/codec.hpp>
#include <reduct/frame.hpp>

#include "commands.h"
#include "container.h"
#include "failure.h"
#include "files.h"
#include "frame_files.h"
#include "library_streams.h"
#include "progress.h"

namespace reduct::tool {
namespace {

// decode of a .rdc file: one library stream behind the tool's old header.
int decodeContainer(const Args& a, Input& input) {
    const std::string& in = input.path();
    if (a.range || a.time || a.salvage)
        fail(in + " holds one library stream, not a frame: --range, --time and --salvage read "
                  "frames",
             USAGE_ERROR);
    const Bytes file = readAll(input);
    if (file.empty()) fail(in + ": empty");
    std::string error;
    const auto h = readHeader(file, error);
    if (!h) fail(in + ": " + error);
    const Bytes coded(file.begin() + HEADER_SIZE, file.end());
    Bytes decoded;
    {
        Progress p("decoding " + in);
        decoded = codeStream(false, coded, h->method, in);
    }
    if (h->flags & FLAG_RANGE_HEADER) {
        if (decoded.size() < 8) fail(in + ": damaged: the stream is too short");
        decoded.erase(decoded.begin(), decoded.begin() + 8);
    }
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
    if (a.range) {
        const auto [first, count] = recordRange(*a.range);
        if (first > info.records || count > info.records - first)
            fail(in + ": the frame holds " + std::to_string(info.records) + " records (0.." +
                 std::to_string(info.records == 0 ? 0 : info.records - 1) + "): --range " +
                 *a.range + " reaches past them");
        return {first, count};
    }
    const auto [from, to] = timeRange(*a.time);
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
    if (status == FRAME_IO_ERROR) frameFailure(in, status, &input, &output);
    log.print(in);
    if (status == CODEC_OK) {
        output.commit();
        return;
    }
    const bool damage =
        status == FRAME_DAMAGED || status == FRAME_TRUNCATED || status == FRAME_UNSUPPORTED;
    if (!damage) frameFailure(in, status);
    if (a.salvage) {
        output.commit();
        fail(in + ": " + log.summary() + "; the records of every intact chunk are in " +
             outputName(output));
    }
    fail(in + ": " + log.summary() +
         (output.isStdout() ? "; decoding stopped there"
                            : "; no output written (--salvage writes every intact chunk)"));
}

int decodeFrame(const Args& a, Input& input) {
    const std::string& in = input.path();
    const std::string out = a.output.empty() ? defaultOutput(in, false) : a.output;
    DamageLog log;
    const FrameDecodeOptions o = log.options(a, a.salvage);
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
    if (input.isStdin())
        fail(
            "--range and --time read only the chunks that hold the records, so they need a "
            "file, not standard input",
            USAGE_ERROR);
    frame::Reader reader = frame::Reader::file(in.c_str(), &o);
    if (!reader) {
        log.print(in);
        if (reader.status() == FRAME_DAMAGED || reader.status() == FRAME_TRUNCATED)
            fail(in + ": " + FrameStatusText(reader.status()) +
                 ": its header or index cannot be read, so records cannot be found by number "
                 "or time; decode all of it (with --salvage)");
        frameFailure(in, reader.status());
    }
    const auto [first, count] = wantedRecords(a, reader, in);
    Output output(out, a.force);
    std::int32_t status;
    {
        Progress p("decoding " + in);
        status = FrameDecodeRange(reader.get(), first, count, writeOutput, &output);
    }
    settleDecode(status, a, input, output, log);
    return 0;
}

}  // namespace

int decodeCommand(const Args& a) {
    const std::string in = oneInput(a, "decode");
    if (a.raw) {
        if (!a.method || *a.method < 0 || *a.method > MAX_METHOD)
            fail("decode --raw needs -m METHOD, a method 0.." + std::to_string(MAX_METHOD),
                 USAGE_ERROR);
        const Bytes file = readFile(in);
        if (file.empty()) fail(in + ": empty");
        Bytes decoded;
        {
            Progress p("decoding " + in);
            decoded = codeStream(false, file, *a.method, in);
        }
        writeFile(a.output.empty() ? defaultOutput(in, false) : a.output, {&decoded}, a.force);
        return 0;
    }
    Input input(in);
    const std::string_view magic = input.peek(4);
    if (magic == "RDCF") return decodeFrame(a, input);
    if (magic == "RDCT") return decodeContainer(a, input);
    input.check();
    fail(in + (magic.empty() ? ": empty"
                             : ": not a reduct file (neither a frame nor a .rdc file); use --raw "
                               "-m METHOD for bare library streams"));
}

}  // namespace reduct::tool

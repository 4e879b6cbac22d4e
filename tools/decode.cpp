// `reduct decode`: a frame (all of it, or the records of --range or
// --time), a .rdc file of the tool's earlier versions, or with --raw a bare
// library stream.
#include <cstdio>
#include <memory>
#include <optional>
#include <reduct/codec.hpp>
#include <reduct/frame.hpp>

#include "commands.h"
#include "container.h"
#include "failure.h"
#include "files.h"
#include "frame_files.h"
#include "library_streams.h"
#include "progress.h"
#include "text_input.h"
#include "text_output.h"

namespace reduct::tool {
namespace {

// The output's name: -o, or IN without .rdf (with .csv added when --format
// csv would otherwise write text under a name that does not say so).
std::string decodeOutput(const Args& a, const std::string& in) {
    if (!a.output.empty()) return a.output;
    std::string out = defaultOutput(in, false);
    if (a.format == "csv" && out != "-" && !isTextName(out)) out += ".csv";
    return out;
}

// Text or raw records: --format, else by the output's name, and text on a
// terminal. Raw bytes never go under a text file's name, where they would
// take the place of the CSV they came from.
bool textOutput(const Args& a, const std::string& out) {
    const bool textName = out != "-" && isTextName(out);
    if (a.format == "raw" && textName)
        fail(out +
                 " is a text file's name, and --format raw writes binary samples: give "
                 "another name, such as " +
                 out + ".bin",
             USAGE_ERROR);
    if (!a.format.empty()) return a.format == "csv";
    return textName || (out == "-" && stdoutIsTerminal());
}

// Where decoded records go: the output as they are, or as text lines; counted
// for the progress line and the summary.
class RecordSink {
public:
    RecordSink(Output& output, SampleKind kind, bool text)
        : output_(output), kind_(kind), recordSize_(sampleKindInfo(kind).recordSize) {
        if (text) text_ = std::make_unique<TextWriter>(kind, toOutput, &output_);
    }

    void show(Progress* progress) noexcept { progress_ = progress; }

    // A FrameWriteFn.
    static std::int32_t write(void* sink, const void* bytes, std::size_t len) {
        return static_cast<RecordSink*>(sink)->put(static_cast<const std::uint8_t*>(bytes), len)
                   ? 0
                   : 1;
    }
    bool put(const std::uint8_t* bytes, std::size_t len) noexcept {
        bytes_ += len;
        if (progress_ != nullptr) progress_->done(bytes_, bytes_ / recordSize_);
        return text_ ? text_->write(bytes, len) : output_.write(bytes, len);
    }
    // Before the output is put in place: the last lines of text.
    void finish() {
        if (text_ && !text_->finish()) output_.check();
    }
    // "energy.csv: 4320 i32 records written as text"
    void summary() const {
        const std::uint64_t records = bytes_ / recordSize_;
        std::fprintf(stderr, "%s: %llu %s %s written %s\n", outputName(output_).c_str(),
                     static_cast<unsigned long long>(records),
                     std::string(sampleKindInfo(kind_).name).c_str(),
                     records == 1 ? "record" : "records",
                     text_ ? "as text, one a line" : "as raw little-endian samples");
    }

private:
    static bool toOutput(void* output, const void* bytes, std::size_t len) {
        return static_cast<Output*>(output)->write(bytes, len);
    }

    Output& output_;
    SampleKind kind_;
    std::size_t recordSize_;
    std::unique_ptr<TextWriter> text_;  // none: raw
    Progress* progress_ = nullptr;
    std::uint64_t bytes_ = 0;
};

// Decoded bytes of a whole stream to `out`: raw, or as text when the kind is
// known.
void writeDecoded(const Args& a, const std::string& in, const std::string& out,
                  std::optional<SampleKind> kind, const Bytes& decoded) {
    const bool text = textOutput(a, out);
    if (!kind) {
        if (text)
            fail(in + " does not say what samples it holds, so they cannot be written as text: "
                      "give --type, or --format raw and an output name that is no text file's",
                 USAGE_ERROR);
        writeFile(out, {&decoded}, a.force);
        return;
    }
    if (decoded.size() % sampleKindInfo(*kind).recordSize != 0)
        fail(in + ": " + std::to_string(decoded.size()) + " bytes is not a whole number of " +
             std::string(sampleKindInfo(*kind).name) + " samples");
    Output output(out, a.force);
    RecordSink sink(output, *kind, text);
    sink.put(decoded.data(), decoded.size());
    sink.finish();
    output.commit();
    sink.summary();
}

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
    writeDecoded(a, in, decodeOutput(a, in), a.input.kind ? a.input.kind : h->kind, decoded);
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
    if (s.count == 0) {
        std::string there = "the frame holds no records";
        std::uint64_t last = 0;
        if (info.records > 0 && lastTime(reader.get(), info, last))
            there = "its times run from " + formatTimestamp(info.firstTime) + " to " +
                    formatTimestamp(last);
        warn(in + ": no records in " + formatTimestamp(from) + "/" + formatTimestamp(to) +
             (from >= to ? ", as FROM is not before TO" : "") + " (" + there + ")");
    }
    return {s.first, s.count};
}

// Puts the output of a frame decode in place, or says what went wrong.
void settleDecode(std::int32_t status, const Args& a, Input& input, Output& output,
                  RecordSink& sink, const DamageLog& log) {
    const std::string& in = input.path();
    if (status == FRAME_IO_ERROR) frameFailure(in, status, &input, &output);
    log.print(in);
    if (status == CODEC_OK) {
        sink.finish();
        output.commit();
        sink.summary();
        return;
    }
    const bool damage =
        status == FRAME_DAMAGED || status == FRAME_TRUNCATED || status == FRAME_UNSUPPORTED;
    if (!damage) frameFailure(in, status);
    if (a.salvage) {
        sink.finish();
        output.commit();
        sink.summary();
        fail(in + ": " + log.summary() + "; the records of every intact chunk are in " +
             outputName(output));
    }
    fail(in + ": " + log.summary() +
         (output.isStdout() ? "; decoding stopped there"
                            : "; no output written (--salvage writes every intact chunk)"));
}

int decodeFrame(const Args& a, Input& input) {
    const std::string& in = input.path();
    const std::string out = decodeOutput(a, in);
    const bool text = textOutput(a, out);
    DamageLog log;
    const FrameDecodeOptions o = log.options(a, a.salvage);
    if (!a.range && !a.time) {
        // The kind from the frame's header, which a stream gives first; a
        // damaged one is named by the decoder.
        const std::string_view head = input.peek(6);
        const auto kindByte = head.size() == 6 ? static_cast<unsigned char>(head[5]) : 0xFFu;
        if (kindByte >= std::size(SAMPLE_KINDS))
            fail(in +
                 ": the frame's header does not say what samples it holds; decode it with "
                 "--salvage --format raw");
        Output output(out, a.force);
        RecordSink sink(output, static_cast<SampleKind>(kindByte), text);
        std::int32_t status;
        {
            Progress p("decoding " + in);
            sink.show(&p);
            status = FrameDecodeStream(readInput, &input, RecordSink::write, &sink, &o, nullptr);
            sink.show(nullptr);
        }
        settleDecode(status, a, input, output, sink, log);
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
    RecordSink sink(output, static_cast<SampleKind>(reader.info().kind), text);
    std::int32_t status;
    {
        Progress p("decoding " + in);
        sink.show(&p);
        status = FrameDecodeRange(reader.get(), first, count, RecordSink::write, &sink);
        sink.show(nullptr);
    }
    settleDecode(status, a, input, output, sink, log);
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
        // The kind: --type, or the method's when it takes only one.
        const MethodInfo& m = METHODS[static_cast<std::size_t>(*a.method)];
        std::optional<SampleKind> kind = a.input.kind;
        for (const SampleKindInfo& k : SAMPLE_KINDS)
            if (!a.input.kind && methodTakes(m, k.kind))
                kind = kind ? std::nullopt : std::optional(k.kind);
        const std::string out = decodeOutput(a, in);
        // Text leaves out the range method 6 gives back ahead of its samples.
        if (*a.method == CM_FLOAT_LZW && textOutput(a, out) && decoded.size() >= 8)
            decoded.erase(decoded.begin(), decoded.begin() + 8);
        writeDecoded(a, in, out, kind, decoded);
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

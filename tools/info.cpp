// `reduct info`: what frames and .rdc files hold, from their headers and
// indexes, as text or as JSON.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <reduct/codec.hpp>
#include <reduct/frame.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "container.h"
#include "failure.h"
#include "files.h"
#include "frame_files.h"
#include "text_input.h"

namespace reduct::tool {
namespace {

using ull = unsigned long long;
using Json = nlohmann::ordered_json;

// File bytes include the fixed header, codedLength + HEADER_SIZE, and the ratio is the decoded
// bytes divided by that.
void printContainerInfo(const std::string& in, const Header& h) {
    const MethodInfo& m = METHODS[h.method];
    std::printf("%s: one library stream (.rdc, version %u)\n", in.c_str(), h.version);
    std::printf("  method        %d %s (%s)\n", m.number, std::string(m.name).c_str(),
                m.lossless ? "lossless" : "lossy");
    std::printf("  type          %s\n",
                h.kind ? std::string(sampleKindInfo(*h.kind).name).c_str() : "raw bytes");
    std::printf("  bytes         %u decoded, %zu in the file (ratio %.2f)\n", h.rawLength,
                h.codedLength + HEADER_SIZE, ratio(h.rawLength, h.codedLength + HEADER_SIZE));
    std::printf("  CRC-32        %08x\n", h.crc);
}

// Gives the same facts as printContainerInfo, with the CRC as an 8-digit lowercase hex string and
// a null kind for raw bytes.
Json containerJson(const std::string& in, const Header& h) {
    const MethodInfo& m = METHODS[h.method];
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", h.crc);
    return Json{{"file", in},
                {"format", "rdc"},
                {"version", h.version},
                {"method", m.number},
                {"method_name", m.name},
                {"lossless", m.lossless},
                {"kind", h.kind ? Json(sampleKindInfo(*h.kind).name) : Json(nullptr)},
                {"decoded_bytes", h.rawLength},
                {"file_bytes", h.codedLength + HEADER_SIZE},
                {"ratio", ratio(h.rawLength, h.codedLength + HEADER_SIZE)},
                {"crc32", crc}};
}

// What a time frame's times cover; none for other frames or no records.
struct TimeSpan {
    std::uint64_t first = 0, last = 0;
};
// first comes from the frame's info. last needs a read of the last record, and if that read fails
// there is no span.
std::optional<TimeSpan> timeSpan(const frame::Reader& reader, const FrameInfo& info) {
    TimeSpan t;
    t.first = info.firstTime;
    if (!lastTime(reader.get(), info, t.last)) return std::nullopt;
    return t;
}

void printFrameInfo(const std::string& in, const frame::Reader& reader, bool verbose) {
    const FrameInfo info = reader.info();
    const bool time = info.kind == FRAME_KIND_TIME;
    // Record count times the kind's record size: for example, 1000 records of a 2-byte kind make
    // 2000 bytes.
    const std::uint64_t raw =
        info.records * sampleKindInfo(static_cast<SampleKind>(info.kind)).recordSize;
    std::printf("%s: frame of %s samples\n", in.c_str(), kindName(info.kind).c_str());
    std::printf("  records       %llu (%llu bytes)\n", static_cast<ull>(info.records),
                static_cast<ull>(raw));
    std::printf("  chunks        %llu of up to %llu records\n", static_cast<ull>(info.chunks),
                static_cast<ull>(info.chunkRecords));
    std::printf("  frame bytes   %llu (ratio %.2f)\n", static_cast<ull>(info.frameBytes),
                ratio(raw, info.frameBytes));
    std::printf("  codecs        %s\n", codecSummary(info).c_str());
    std::printf("  checksums     %s\n", (info.flags & FRAME_FLAG_LOSSY)
                                            ? "of the decoded records (a lossy method was named)"
                                            : "of the records as they were coded (lossless)");
    if (time && info.records > 0) {
        std::printf("  first time    %s (%s)\n", formatTimestamp(info.firstTime).c_str(),
                    (info.flags & FRAME_FLAG_TIME_SORTED) ? "times never go back: --time works"
                                                          : "times go back: no --time");
        if (const auto span = timeSpan(reader, info)) {
            std::printf("  last time     %s\n", formatTimestamp(span->last).c_str());
            // Times that go back can end before they start, so the span is printed only when last
            // is not before first.
            if (span->last >= span->first)
                std::printf("  span          %s\n",
                            formatDuration(span->last - span->first).c_str());
        }
    }
    if (!verbose) return;
    // For frames other than time frames, codec is the last column, and a width of 0 keeps it
    // unpadded.
    const int codecWidth = time ? 20 : 0;  // no blanks at the ends of lines
    std::printf("\n  %8s %14s %12s %14s %10s  %-*s%s\n", "chunk", "offset", "bytes", "first record",
                "records", codecWidth, "codec", time ? "first time" : "");
    for (std::uint64_t c = 0; c < info.chunks; ++c) {
        FrameChunkInfo ci{};
        FrameReaderChunk(reader.get(), c, &ci);
        std::printf("  %8llu %14llu %12llu %14llu %10llu  %-*s%s\n", static_cast<ull>(c),
                    static_cast<ull>(ci.offset), static_cast<ull>(ci.bytes),
                    static_cast<ull>(ci.firstRecord), static_cast<ull>(ci.records), codecWidth,
                    FrameCodecName(ci.codec), time ? formatTimestamp(ci.firstTime).c_str() : "");
    }
}

Json frameJson(const std::string& in, const frame::Reader& reader, bool verbose) {
    const FrameInfo info = reader.info();
    const std::uint64_t raw =
        info.records * sampleKindInfo(static_cast<SampleKind>(info.kind)).recordSize;
    Json codecs = Json::object();
    for (std::int32_t c = 0; c < FRAME_CODECS; ++c)
        if (info.codecChunks[c] > 0 && FrameCodecName(c) != nullptr)
            codecs[FrameCodecName(c)] = info.codecChunks[c];
    Json o{{"file", in},
           {"format", "frame"},
           {"kind", kindName(info.kind)},
           {"records", info.records},
           {"record_bytes", raw},
           {"chunks", info.chunks},
           {"chunk_records", info.chunkRecords},
           {"frame_bytes", info.frameBytes},
           {"ratio", ratio(raw, info.frameBytes)},
           {"codecs", codecs},
           {"lossy", (info.flags & FRAME_FLAG_LOSSY) != 0}};
    if (info.kind == FRAME_KIND_TIME) {
        o["time_sorted"] = (info.flags & FRAME_FLAG_TIME_SORTED) != 0;
        if (const auto span = timeSpan(reader, info)) {
            o["first_time"] = formatTimestamp(span->first);
            o["last_time"] = formatTimestamp(span->last);
            // The difference is taken in double and divided by 1000, so a last time before the
            // first gives a negative span instead of wrapping around.
            o["span_seconds"] =
                (static_cast<double>(span->last) - static_cast<double>(span->first)) / 1000.0;
        }
    }
    if (verbose) {
        Json chunks = Json::array();
        for (std::uint64_t c = 0; c < info.chunks; ++c) {
            FrameChunkInfo ci{};
            FrameReaderChunk(reader.get(), c, &ci);
            Json j{{"offset", ci.offset},
                   {"bytes", ci.bytes},
                   {"first_record", ci.firstRecord},
                   {"records", ci.records},
                   {"codec", FrameCodecName(ci.codec)}};
            if (info.kind == FRAME_KIND_TIME) j["first_time"] = formatTimestamp(ci.firstTime);
            chunks.push_back(std::move(j));
        }
        o["chunk_list"] = std::move(chunks);
    }
    return o;
}

// One file: its text printed, or its JSON object answered.
std::optional<Json> infoOne(const std::string& in, const Args& a) {
    // Standard input is refused here because frames are opened by file name.
    if (in == "-") fail("info reads a frame's header and index: give a file", USAGE_ERROR);
    Input input(in);
    // peek() keeps the four magic bytes for readAll, so the .rdc header parse sees the whole file
    // from byte 0.
    const std::string_view magic = input.peek(4);
    if (magic == "RDCT") {
        const Bytes file = readAll(input);
        std::string error;
        const auto h = readHeader(file, error);
        if (!h) fail(in + ": " + error);
        if (a.json) return containerJson(in, *h);
        printContainerInfo(in, *h);
        return std::nullopt;
    }
    // A read error during the peek is reported before the magic is judged, so it is not called an
    // unknown format.
    input.check();
    if (magic != "RDCF") fail(in + ": not a reduct file (neither a frame nor a .rdc file)");
    DamageLog log;
    // Salvage is requested so that damaged parts are reported to the log.
    const FrameDecodeOptions o = log.options(a, true);
    const frame::Reader reader = frame::Reader::file(in.c_str(), &o);
    if (reader) {
        if (a.json) return frameJson(in, reader, a.verbose);
        printFrameInfo(in, reader, a.verbose);
        return std::nullopt;
    }
    // Only damage and truncation get the front-to-back pass; any other status fails at once.
    if (reader.status() != FRAME_DAMAGED && reader.status() != FRAME_TRUNCATED)
        frameFailure(in, reader.status());
    // The header or the index is damaged: read the frame front to back to
    // name every damaged part.
    const std::int32_t status = FrameDecodeStream(readInput, &input, nullptr, nullptr, &o, nullptr);
    if (status == FRAME_IO_ERROR) frameFailure(in, status, &input);
    log.print(in);
    // This path always ends in a failure, even when the log shows no records lost.
    fail(in + ": its header or index is " + FrameStatusText(reader.status()) +
         "; read front to back: " + log.summary() +
         " (decode --salvage writes the records of the intact chunks)");
}

}  // namespace

// Each file's Failure is caught, so the exit code is the largest code among the failed files, or 0
// when all succeed. With --json, one array holds an object for every file, errors included, and it
// is printed after all files are done.
int infoCommand(const Args& a) {
    if (a.positional.empty()) fail("info takes one or more files", USAGE_ERROR);
    int code = 0;
    Json objects = Json::array();
    for (std::size_t i = 0; i < a.positional.size(); ++i) {
        const std::string& in = a.positional[i];
        // Blank lines separate the text reports only.
        if (i > 0 && !a.json) std::printf("\n");
        try {
            if (auto o = infoOne(in, a)) objects.push_back(std::move(*o));
        } catch (const Failure& f) {
            // One bad file does not hide what the others hold.
            std::fprintf(stderr, "reduct: %s\n", f.message.c_str());
            if (f.code > code) code = f.code;
            if (a.json) objects.push_back(Json{{"file", in}, {"error", f.message}});
        }
    }
    if (a.json) std::printf("%s\n", objects.dump(2).c_str());
    return code;
}

}  // namespace reduct::tool

// `reduct info`: what a frame or a .rdc file holds, from its header and
// index.
#include <cstdio>
#include <reduct/codec.hpp>
#include <reduct/frame.hpp>

#include "commands.h"
#include "container.h"
#include "failure.h"
#include "files.h"
#include "frame_files.h"
#include "text_input.h"

namespace reduct::tool {
namespace {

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

void printFrameInfo(const std::string& in, const frame::Reader& reader, bool verbose) {
    const FrameInfo info = reader.info();
    const bool time = info.kind == FRAME_KIND_TIME;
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
    if (time && info.records > 0)
        std::printf("  first time    %s (%s)\n", formatTimestamp(info.firstTime).c_str(),
                    (info.flags & FRAME_FLAG_TIME_SORTED) ? "times never go back: --time works"
                                                          : "times go back: no --time");
    if (!verbose) return;
    const int codecWidth = time ? 20 : 0;  // no blanks at the ends of lines
    std::printf("\n  %8s %14s %12s %14s %10s  %-*s%s\n", "chunk", "offset", "bytes", "first record",
                "records", codecWidth, "codec", time ? "first time" : "");
    for (std::uint64_t c = 0; c < info.chunks; ++c) {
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

int infoCommand(const Args& a) {
    const std::string in = oneInput(a, "info");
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
    const FrameDecodeOptions o = log.options(a, true);
    const frame::Reader reader = frame::Reader::file(in.c_str(), &o);
    if (reader) {
        printFrameInfo(in, reader, a.verbose);
        return 0;
    }
    if (reader.status() != FRAME_DAMAGED && reader.status() != FRAME_TRUNCATED)
        frameFailure(in, reader.status());
    // The header or the index is damaged: read the frame front to back to
    // name every damaged part.
    const std::int32_t status = FrameDecodeStream(readInput, &input, nullptr, nullptr, &o, nullptr);
    if (status == FRAME_IO_ERROR) frameFailure(in, status, &input);
    log.print(in);
    fail(in + ": its header or index is " + FrameStatusText(reader.status()) +
         "; read front to back: " + log.summary() +
         " (decode --salvage writes the records of the intact chunks)");
}

}  // namespace reduct::tool

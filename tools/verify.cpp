// `reduct verify`: every chunk of every file read and every checksum
// checked, where `info` reads only headers and indexes. The exit status is 0
// only when every file is intact, so scripts can trust it.
#include <cstdio>
#include <reduct/codec.hpp>
#include <reduct/frame.hpp>

#include "archive_files.h"
#include "commands.h"
#include "container.h"
#include "failure.h"
#include "files.h"
#include "frame_files.h"
#include "library_streams.h"
#include "progress.h"

namespace reduct::tool {
namespace {

using ull = unsigned long long;

// The input of a frame read front to back, counted for the progress line.
struct CountedInput {
    Input& input;
    Progress& progress;
    std::uint64_t bytes = 0;

    static std::int32_t read(void* self, void* dst, std::size_t cap, std::size_t* got) {
        auto* c = static_cast<CountedInput*>(self);
        const std::int32_t status = readInput(&c->input, dst, cap, got);
        c->bytes += *got;
        c->progress.done(c->bytes, 0);
        return status;
    }
};

// True when the frame at `in` is intact; its damaged parts are named.
bool verifyFrame(const Args& a, Input& input) {
    const std::string& in = input.path();
    DamageLog log;
    const FrameDecodeOptions o = log.options(a, true);
    FrameInfo info{};
    std::int32_t status;
    {
        Progress p("verifying " + in);
        CountedInput counted{input, p};
        status = FrameDecodeStream(CountedInput::read, &counted, nullptr, nullptr, &o, &info);
    }
    if (status == FRAME_IO_ERROR) frameFailure(in, status, &input);
    const bool damage =
        status == FRAME_DAMAGED || status == FRAME_TRUNCATED || status == FRAME_UNSUPPORTED;
    if (status != CODEC_OK && !damage) frameFailure(in, status);
    if (status == CODEC_OK && log.lines().empty()) {
        std::printf("%s: intact: %llu %s records in %llu %s, every checksum matches\n", in.c_str(),
                    static_cast<ull>(info.records), kindName(info.kind).c_str(),
                    static_cast<ull>(info.chunks), info.chunks == 1 ? "chunk" : "chunks");
        return true;
    }
    for (const std::string& line : log.lines()) std::printf("%s: %s\n", in.c_str(), line.c_str());
    std::printf("%s: DAMAGED: %s\n", in.c_str(), log.summary().c_str());
    return false;
}

// True when the .rdc file's stream decodes to its length and CRC-32.
bool verifyContainer(Input& input) {
    const std::string& in = input.path();
    const Bytes file = readAll(input);
    std::string error;
    const auto h = readHeader(file, error);
    if (!h) {
        std::printf("%s: DAMAGED: %s\n", in.c_str(), error.c_str());
        return false;
    }
    const Coded r = decode(std::span(file).subspan(HEADER_SIZE), h->method);
    std::size_t length = r.bytes.size();
    if ((h->flags & FLAG_RANGE_HEADER) && length >= 8) length -= 8;
    const std::span<const std::uint8_t> samples =
        std::span(r.bytes).subspan(r.bytes.size() - length);
    if (!r || length != h->rawLength || crc32Of(samples) != h->crc) {
        std::printf("%s: DAMAGED: %s\n", in.c_str(),
                    !r ? std::string(statusName(r.status)).c_str()
                       : "the decoded samples do not match the header's length and CRC-32");
        return false;
    }
    std::printf("%s: intact: one library stream of %u bytes, CRC-32 matches\n", in.c_str(),
                h->rawLength);
    return true;
}

}  // namespace

int verifyCommand(const Args& a) {
    if (a.positional.empty()) fail("verify takes one or more files", USAGE_ERROR);
    int code = 0;
    for (const std::string& in : a.positional) {
        try {
            Input input(in);
            const FileKind what = fileKind(input);
            bool intact;
            if (what == FileKind::Frame)
                intact = verifyFrame(a, input);
            else if (what == FileKind::Container)
                intact = verifyContainer(input);
            else if (input.peek(4) == std::string_view(ARCHIVE_MAGIC, 4))
                intact = verifyArchive(a, in);
            else {
                input.check();
                fail(in + ": not a reduct file (neither an archive, a frame nor a .rdc file)");
            }
            if (!intact && code == 0) code = FAILED;
        } catch (const Failure& f) {
            // The other files are still checked.
            std::fprintf(stderr, "reduct: %s\n", f.message.c_str());
            if (f.code > code) code = f.code;
        }
    }
    return code;
}

}  // namespace reduct::tool

// `reduct verify`: every checksum of an archive or a frame checked, and
// what is lost named.
#include <cstdio>

#include "archive_files.h"
#include "commands.h"
#include "failure.h"

namespace reduct::tool {

bool isArchiveFile(const std::string& path) {
    ArchiveReader* reader = nullptr;
    const std::int32_t s = ArchiveOpen(path.c_str(), nullptr, &reader);
    if (s == CODEC_OK) ArchiveClose(reader);
    return s != ARCHIVE_NOT_AN_ARCHIVE && s != FRAME_IO_ERROR;
}

int verifyArchive(const Args& args) {
    const std::string path = oneInput(args, "verify");
    const ArchiveFile file(path, args);
    struct Lost {
        const ArchiveFile* file;
        std::vector<std::string> lines;
        static void note(void* context, const ArchiveDamage* d) {
            auto* l = static_cast<Lost*>(context);
            l->lines.push_back(damageText(*l->file, *d));
        }
    } lost{&file, {}};
    const std::int32_t s = ArchiveVerify(file.get(), &Lost::note, &lost);
    std::uint64_t records = 0, chunks = 0;
    for (const ArchiveTagInfo& t : file.tags()) {
        records += t.records;
        chunks += t.chunks;
    }
    if (s == CODEC_OK && lost.lines.empty()) {
        std::printf("%s: intact: %zu tag(s), %llu records in %llu chunks, every checksum good\n",
                    path.c_str(), file.tags().size(), static_cast<unsigned long long>(records),
                    static_cast<unsigned long long>(chunks));
        return 0;
    }
    for (const std::string& l : lost.lines) std::printf("%s: %s\n", path.c_str(), l.c_str());
    if (lost.lines.empty()) archiveFailure(path, s);
    std::fprintf(stderr,
                 "reduct: %s: %zu damaged part(s); `reduct read --salvage` reads every intact "
                 "record\n",
                 path.c_str(), lost.lines.size());
    return FAILED;
}

int verifyCommand(const Args& args) {
    const std::string path = oneInput(args, "verify");
    if (isArchiveFile(path)) return verifyArchive(args);
    // A frame: decoding it whole checks every checksum.
    Args frame = args;
    frame.output = "/dev/null";
    frame.force = true;
    return decodeCommand(frame);
}

}  // namespace reduct::tool

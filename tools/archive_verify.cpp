// `reduct verify` of an archive: every chunk of every tag read and every
// checksum checked, and each lost (tag, time range) named.
#include <cstdio>

#include "archive_files.h"
#include "commands.h"
#include "failure.h"

namespace reduct::tool {

bool verifyArchive(const Args& args, const std::string& path) {
    // Salvage rebuilds the tags from the chunks where the catalogue is
    // damaged, so that the chunks can still be checked.
    Args salvage = args;
    salvage.salvage = true;
    const ArchiveFile file(path, salvage);
    const bool rebuilt = ArchiveCatalogueRebuilt(file.get()) != 0;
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
    if (s == CODEC_OK && lost.lines.empty() && !rebuilt) {
        std::printf("%s: intact: %zu tag(s), %llu records in %llu chunks, every checksum good\n",
                    path.c_str(), file.tags().size(), static_cast<unsigned long long>(records),
                    static_cast<unsigned long long>(chunks));
        return true;
    }
    if (rebuilt)
        lost.lines.insert(lost.lines.begin(),
                          "the catalogue is damaged: the tags were rebuilt from the intact chunks");
    for (const std::string& l : lost.lines) std::printf("%s: %s\n", path.c_str(), l.c_str());
    if (lost.lines.empty()) archiveFailure(path, s);
    std::printf(
        "%s: DAMAGED: %zu part(s) lost; `reduct read --salvage` reads every intact "
        "record\n",
        path.c_str(), lost.lines.size());
    return false;
}

}  // namespace reduct::tool

// `reduct append`: more CSV exports added to an archive, after the last
// records of each tag; new tags are welcome.
#include <chrono>
#include <cstdio>

#include "archive_files.h"
#include "commands.h"
#include "csv_table.h"
#include "failure.h"

namespace reduct::tool {

int appendCommand(const Args& args) {
    if (args.positional.size() < 2)
        fail("append takes an archive and one or more CSV files", USAGE_ERROR);
    const std::string path = args.positional[0];
    const std::vector<std::string> inputs(args.positional.begin() + 1, args.positional.end());
    std::vector<ArchiveTagInfo> existing;
    std::vector<std::string> names;  // the texts of `existing`, which the reader owns
    {
        // The archive is opened with salvage off, so a damaged catalogue or index stops the append
        // with a message instead of tags being rebuilt and appended after.
        Args readArgs = args;
        readArgs.salvage = false;
        const ArchiveFile file(path, readArgs);
        existing = file.tags();
        for (const ArchiveTagInfo& t : existing) names.emplace_back(t.name);
    }
    // The reader closed when `file` left the block above, and the tag names it owned went with it;
    // each entry is pointed at its copy in `names`, which must not change while `existing` is in
    // use.
    for (std::size_t i = 0; i < existing.size(); ++i) existing[i].name = names[i].c_str();
    const auto start = std::chrono::steady_clock::now();
    const ArchiveWriterOptions options = writerOptions(args);
    ArchiveWriter* writer = nullptr;
    if (const std::int32_t s = ArchiveOpenAppend(path.c_str(), &options, &writer); s != CODEC_OK)
        archiveFailure(path, s);
    // A nonzero count means bytes from an unfinished earlier append; they are reported on standard
    // error and the append goes on.
    if (const std::uint64_t cut = ArchiveWriterCutBytes(writer))
        std::fprintf(stderr,
                     "reduct: %s: an earlier append was cut off before it finished; its %llu "
                     "bytes are dropped (the archive holds what it held before it)\n",
                     path.c_str(), static_cast<unsigned long long>(cut));
    ImportSummary summary;
    try {
        // Any exception from the import aborts the writer before it passes on, so a failed append
        // never reaches ArchiveWriterClose.
        summary = importFiles(writer, path, inputs, args, existing);
    } catch (...) {
        ArchiveWriterAbort(writer);
        throw;
    }
    if (const std::int32_t s = ArchiveWriterClose(writer); s != CODEC_OK) archiveFailure(path, s);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printSummary(path, summary, seconds, "added");
    for (const ImportCount& c : summary.tags)
        std::printf("  %-24s %-4s %10llu records%s\n", c.tag.c_str(), archiveKindName(c.kind),
                    static_cast<unsigned long long>(c.records), c.added ? "  (new tag)" : "");
    return 0;
}

}  // namespace reduct::tool

// `reduct import`: CSV exports of a plant (wide or long) into a new archive.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "archive_files.h"
#include "commands.h"
#include "csv_table.h"
#include "failure.h"

namespace reduct::tool {

namespace {

// The archive's name when -o is not given: the first input's, as .rdx.
std::string archiveName(const std::string& in) {
    // replace_extension changes only the last extension, so plant.csv becomes plant.rdx and a name
    // with no extension gets .rdx added.
    std::filesystem::path p(in);
    p.replace_extension(".rdx");
    return p.string();
}

}  // namespace

int importCommand(const Args& args) {
    if (args.positional.empty())
        fail("import takes one or more CSV files (and -o ARCHIVE)", USAGE_ERROR);
    const std::string out = args.output.empty() ? archiveName(args.positional[0]) : args.output;
    if (out == "-") fail("import writes an archive file, not standard output", USAGE_ERROR);
    std::error_code ec;
    // If exists() itself fails, the error is ignored and the path is treated as absent.
    if (!args.force && std::filesystem::exists(out, ec))
        fail(out + ": exists (-f replaces it; `reduct append` adds to it)");
    // Timing starts before the archive is created, so the seconds printed include creating and
    // closing it.
    const auto start = std::chrono::steady_clock::now();
    const ArchiveWriterOptions options = writerOptions(args);
    ArchiveWriter* writer = nullptr;
    if (const std::int32_t s = ArchiveCreate(out.c_str(), &options, &writer); s != CODEC_OK)
        archiveFailure(out, s);
    ImportSummary summary;
    // Any exception from the import, a Failure included, makes the writer abort before the
    // exception is rethrown; ArchiveWriterClose is reached only after an import that succeeded.
    try {
        summary = importFiles(writer, out, args.positional, args, {});
    } catch (...) {
        ArchiveWriterAbort(writer);
        throw;
    }
    if (const std::int32_t s = ArchiveWriterClose(writer); s != CODEC_OK) archiveFailure(out, s);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printSummary(out, summary, seconds, "imported");
    return 0;
}

}  // namespace reduct::tool

// Archives through the tool: the library's statuses as messages naming the
// file, tags found by name, times and values as text, and CSV exports
// taken into a writer (shared by import and append).
#ifndef REDUCT_TOOLS_ARCHIVE_FILES_H
#define REDUCT_TOOLS_ARCHIVE_FILES_H

#include <reduct/archive.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arguments.h"

namespace reduct::tool {

// The status of an archive call as a failure naming `path`.
[[noreturn]] void archiveFailure(const std::string& path, std::int32_t status);

// An archive open for reading.
class ArchiveFile {
public:
    ArchiveFile(std::string path, const Args& args);
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    ArchiveReader* get() const noexcept { return reader_; }
    const std::string& path() const noexcept { return path_; }
    const std::vector<ArchiveTagInfo>& tags() const noexcept { return tags_; }
    // The tag of that name; fails listing the tags there are.
    const ArchiveTagInfo& find(const std::string& name) const;
    // The tags named on the command line (after the archive), each once.
    std::vector<const ArchiveTagInfo*> named(const Args& args) const;

private:
    std::string path_;
    ArchiveReader* reader_ = nullptr;
    std::vector<ArchiveTagInfo> tags_;
};

// "tag 'flow': records from ... to ... lost (3600 records, damaged at byte N)".
std::string damageText(const ArchiveFile& file, const ArchiveDamage& damage);

// Checks every checksum of the archive at `path`, printing what is lost;
// true when it is intact (archive_verify.cpp, for `reduct verify`).
bool verifyArchive(const Args& args, const std::string& path);

// The first bytes of an archive.
inline constexpr char ARCHIVE_MAGIC[] = "RDXA";

// Milliseconds since 1970 as "2026-12-11T08:30:00.250Z" (and before 1970).
std::string timeText(std::int64_t millis);

// --from and --to as [FROM, TO); each defaults to the widest.
std::pair<std::int64_t, std::int64_t> timeBounds(const Args& args);

// Value i of `values` (of `kind`) as the shortest text that reads back to
// it; NaN as "nan" (JSON: null).
void appendValue(std::string& out, std::int32_t kind, const void* values, std::uint64_t i,
                 bool json);
std::size_t kindSize(std::int32_t kind);

// `text` as a JSON string, quotes included.
std::string jsonString(std::string_view text);

// Writer options from -m, -T, --chunk, --zstd-level and --tolerance.
ArchiveWriterOptions writerOptions(const Args& args);

// What was taken from CSV files into a writer.
struct ImportCount {
    std::string tag;
    std::int32_t kind = -1;
    std::uint64_t records = 0;
    bool added = false;  // a tag the archive did not hold
};
struct ImportSummary {
    std::vector<ImportCount> tags;
    std::uint64_t bytes = 0, records = 0;
};

// Reads the CSV files named in `args` into `writer`, whose archive at
// `path` holds `existing` tags already (none for a new archive).
ImportSummary importFiles(ArchiveWriter* writer, const std::string& path,
                          const std::vector<std::string>& inputs, const Args& args,
                          const std::vector<ArchiveTagInfo>& existing);

// "plant.rdx: imported 3600 records of 4 tag(s) from 0.1 MB of CSV in ...".
void printSummary(const std::string& path, const ImportSummary& summary, double seconds,
                  const char* verb);

}  // namespace reduct::tool

#endif  // REDUCT_TOOLS_ARCHIVE_FILES_H

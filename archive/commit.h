// Finding an archive's last commit: the last whole tail and the catalogue it
// names. Appends cut off before their tail leave bytes after the commit;
// they are looked past, counted and left for the next append to drop.
#ifndef REDUCT_ARCHIVE_COMMIT_H
#define REDUCT_ARCHIVE_COMMIT_H

#include <cstdint>
#include <vector>

#include "file.h"
#include "layout.h"

namespace reduct::archive {

struct Commit {
    Catalogue catalogue;
    std::uint64_t end = 0;        // bytes up to the end of its tail
    std::uint64_t fileBytes = 0;  // bytes in the file
    std::uint64_t bytesRead = 0;  // read to find it
    bool newestDamaged = false;   // a later commit was whole but its catalogue was not
};

// CODEC_OK; ARCHIVE_NOT_AN_ARCHIVE; FRAME_UNSUPPORTED (a later version);
// FRAME_DAMAGED (the newest whole tail names a damaged catalogue; with
// `olderWhenDamaged` an older intact commit is taken instead and
// newestDamaged says so); FRAME_TRUNCATED (no commit at all); FRAME_IO_ERROR.
std::int32_t findCommit(File& file, bool olderWhenDamaged, Commit& commit);

// When no intact catalogue names what the file holds: every chunk whose
// header and block summaries are intact, found by scanning the file, as
// the tags' indexes (in each tag, chunks in file order whose times do not
// go back). Names, units and descriptions come from `names` where it knows
// the tag with that kind; other tags are named "tag N". `commit` gets the
// rebuilt catalogue (without segments) and `entries` each tag's chunks.
std::int32_t rebuildFromChunks(File& file, const Catalogue* names, Commit& commit,
                               std::vector<std::vector<Entry>>& entries);

}  // namespace reduct::archive

#endif  // REDUCT_ARCHIVE_COMMIT_H

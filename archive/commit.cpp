/*
 * Finds the catalogue of the newest whole commit in an archive, or rebuilds a catalogue by
 * scanning the file for chunks. findCommit checks the header and tries the tail at the very end.
 * Failing that, it scans backwards in 1 MiB blocks for tail magic and takes the first tail whose
 * catalogue reads, and with olderWhenDamaged it looks further back past damaged ones.
 * rebuildFromChunks walks forward from the header for chunk headers and accepts each chunk whose
 * block summaries check out. It then adds names from an older catalogue. Both count every byte
 * they read in commit.bytesRead.
 */
#include "commit.h"

#include <algorithm>
#include <string>

#include "chunk.h"

namespace reduct::archive {
namespace {

// The catalogue named by a whole tail at `at`: CODEC_OK or FRAME_DAMAGED.
std::int32_t readCommitAt(File& file, std::uint64_t at, const Tail& tail, Commit& commit) {
    Bytes bytes(static_cast<std::size_t>(tail.catalogueBytes));
    // The catalogue's bytes are counted before the read, so a failed read still counts.
    commit.bytesRead += bytes.size();
    if (!file.readAt(tail.catalogueOffset, bytes.data(), bytes.size())) return FRAME_DAMAGED;
    const std::int32_t s = readCatalogue(bytes, tail.catalogueOffset, commit.catalogue);
    // end takes in the tail itself; bytes after it are uncommitted.
    if (s == CODEC_OK) commit.end = at + TAIL_BYTES;
    return s;
}

}  // namespace

std::int32_t findCommit(File& file, bool olderWhenDamaged, Commit& commit) {
    commit = Commit{};
    const std::uint64_t size = file.size();
    commit.fileBytes = size;
    std::uint8_t header[HEADER_BYTES];
    // A short file reads only what it has, so it comes out as not an archive or as truncated
    // rather than as an I/O error.
    const std::size_t headerRead =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, HEADER_BYTES));
    if (!file.readAt(0, header, headerRead)) return FRAME_IO_ERROR;
    commit.bytesRead += headerRead;
    // The magic needs 4 bytes, so fewer cannot be told apart from some other file.
    if (headerRead < 4) return ARCHIVE_NOT_AN_ARCHIVE;
    if (!frame::hasMagic(header, HEADER_MAGIC)) return ARCHIVE_NOT_AN_ARCHIVE;
    if (headerRead < HEADER_BYTES) return FRAME_TRUNCATED;
    const std::int32_t h = readHeader(header);
    if (h != CODEC_OK) return h;

    // The usual case: the file ends with its commit.
    if (size >= HEADER_BYTES + TAIL_BYTES) {
        std::uint8_t last[TAIL_BYTES];
        if (!file.readAt(size - TAIL_BYTES, last, TAIL_BYTES)) return FRAME_IO_ERROR;
        commit.bytesRead += TAIL_BYTES;
        Tail tail;
        if (readTail(last, size - TAIL_BYTES, tail)) {
            if (readCommitAt(file, size - TAIL_BYTES, tail, commit) == CODEC_OK) return CODEC_OK;
            commit.newestDamaged = true;
            if (!olderWhenDamaged) return FRAME_DAMAGED;
        }
    }

    // Whole tails from the end backwards: the first is the newest commit.
    // Blocks overlap by a tail less one byte so no tail is split unseen.
    constexpr std::size_t BLOCK = 1u << 20;
    Bytes block;
    // No tail found means FRAME_TRUNCATED; once a whole tail with a damaged catalogue has been
    // met, the answer is FRAME_DAMAGED.
    std::int32_t status = commit.newestDamaged ? FRAME_DAMAGED : FRAME_TRUNCATED;
    std::uint64_t blockEnd = size;
    while (blockEnd >= HEADER_BYTES + TAIL_BYTES) {
        const std::uint64_t blockStart =
            std::max<std::uint64_t>(HEADER_BYTES, blockEnd >= BLOCK ? blockEnd - BLOCK : 0);
        block.resize(static_cast<std::size_t>(blockEnd - blockStart));
        if (!file.readAt(blockStart, block.data(), block.size())) return FRAME_IO_ERROR;
        commit.bytesRead += block.size();
        // i starts at the last place where a whole tail fits and counts down to 0, so the tail
        // nearest the end is tried first.
        for (std::size_t i = block.size() - TAIL_BYTES + 1; i-- > 0;) {
            // The single-byte test skips most places before the full magic test runs.
            if (block[i] != 'R' || !frame::hasMagic(block.data() + i, TAIL_MAGIC)) continue;
            Tail tail;
            const std::uint64_t at = blockStart + i;
            if (!readTail(block.data() + i, at, tail)) continue;
            const std::int32_t s = readCommitAt(file, at, tail, commit);
            if (s == CODEC_OK) return CODEC_OK;
            if (status == FRAME_TRUNCATED) status = FRAME_DAMAGED;
            commit.newestDamaged = true;
            if (!olderWhenDamaged) return FRAME_DAMAGED;
        }
        if (blockStart == HEADER_BYTES) break;
        blockEnd = blockStart + TAIL_BYTES - 1;
    }
    return status;
}

std::int32_t rebuildFromChunks(File& file, const Catalogue* names, Commit& commit,
                               std::vector<std::vector<Entry>>& entries) {
    const std::uint64_t size = file.size();
    // With no commit to go by, the whole file counts as covered.
    commit.fileBytes = commit.end = size;
    commit.catalogue.tags.clear();
    entries.clear();
    // More tags than this are not a plant's: a damaged tag number.
    constexpr std::uint32_t MAX_TAGS = 1u << 20;
    constexpr std::size_t BLOCK = 1u << 20;
    Bytes block, summaries;
    std::vector<Summary> blocks;
    std::uint64_t at = HEADER_BYTES;
    while (at + CHUNK_HEADER_BYTES <= size) {
        const std::uint64_t len = std::min<std::uint64_t>(BLOCK, size - at);
        block.resize(static_cast<std::size_t>(len));
        if (!file.readAt(at, block.data(), block.size())) return FRAME_IO_ERROR;
        commit.bytesRead += block.size();
        // The next block starts CHUNK_HEADER_BYTES - 1 before this one ends, so a header cut by
        // the block edge is seen whole; the final block runs to the end of the file.
        std::uint64_t next = at + len - (CHUNK_HEADER_BYTES - 1);
        if (at + len == size) next = size;
        std::size_t i = 0;
        while (i + CHUNK_HEADER_BYTES <= block.size()) {
            ChunkHeader h;
            Entry e;
            if (block[i] != 'R' || readChunkHeader(block.data() + i, h) != CODEC_OK ||
                h.tag >= MAX_TAGS) {
                ++i;
                continue;
            }
            e.offset = at + i;
            e.timeBytes = h.timeBytes;
            e.valueBytes = h.valueBytes;
            e.blocks = h.blocks;
            e.summary.count = h.records;
            e.summary.firstTime = h.firstTime;
            e.summary.lastTime = h.lastTime;
            // Written as size - offset, the test cannot overflow, and it refuses a chunk that
            // would run past the end of the file.
            if (e.bytes() > size - e.offset) {
                ++i;
                continue;
            }
            summaries.resize(static_cast<std::size_t>(e.summaryBytes()));
            commit.bytesRead += summaries.size();
            // The summaries are read from the file itself, because they may lie beyond this block.
            if (!file.readAt(e.summaryOffset(), summaries.data(), summaries.size()) ||
                readBlockSummaries(summaries, e, blocks) != CODEC_OK) {
                ++i;
                continue;
            }
            // The header gives only count and times, so the entry's full statistics are rebuilt
            // from the checked block summaries.
            e.summary = Summary{};
            for (const Summary& b : blocks) e.summary.merge(b);
            if (h.tag >= entries.size()) {
                entries.resize(h.tag + 1);
                commit.catalogue.tags.resize(h.tag + 1);
            }
            TagRecord& r = commit.catalogue.tags[h.tag];
            std::vector<Entry>& list = entries[h.tag];
            // A tag's first chunk fixes its kind. A later chunk of another kind, or one that goes
            // back in time, is left out, but the scan still jumps past it.
            if (list.empty()) r.kind = h.kind;
            if (r.kind == h.kind &&
                (list.empty() || list.back().summary.lastTime <= e.summary.firstTime)) {
                if (list.empty()) r.firstTime = e.summary.firstTime;
                r.lastTime = e.summary.lastTime;
                r.records += e.summary.count;
                r.chunks += 1;
                r.codedBytes += e.bytes();
                list.push_back(e);
            }
            // The next chunk starts after this one: in this block or beyond.
            const std::uint64_t after = e.offset + e.bytes();
            // When the next header does not lie whole inside this block, reading resumes at that
            // chunk's start.
            if (after - at + CHUNK_HEADER_BYTES > block.size()) {
                next = after;
                break;
            }
            i = static_cast<std::size_t>(after - at);
        }
        // Moving at least one byte ensures the scan always makes progress.
        at = std::max(next, at + 1);
    }
    for (std::uint32_t t = 0; t < commit.catalogue.tags.size(); ++t) {
        TagRecord& r = commit.catalogue.tags[t];
        const TagRecord* known =
            names != nullptr && t < names->tags.size() ? &names->tags[t] : nullptr;
        // Names are copied where the older catalogue has the same kind, or where the tag kept no
        // chunk.
        if (known != nullptr && (entries[t].empty() || known->kind == r.kind)) {
            r.name = known->name;
            r.unit = known->unit;
            r.description = known->description;
            r.kind = known->kind;
        } else {
            r.name = "tag " + std::to_string(t);
        }
    }
    // Tags the older catalogue knew that have no chunk left.
    if (names != nullptr)
        for (std::size_t t = commit.catalogue.tags.size(); t < names->tags.size(); ++t) {
            // These tags keep their numbers and texts but lose every count, so tag numbers stay as
            // the older catalogue gave them.
            TagRecord r = names->tags[t];
            r.records = r.chunks = r.codedBytes = 0;
            r.firstTime = r.lastTime = 0;
            r.segments.clear();
            commit.catalogue.tags.push_back(std::move(r));
            entries.emplace_back();
        }
    return CODEC_OK;
}

}  // namespace reduct::archive

#include "commit.h"

#include <algorithm>

namespace reduct::archive {
namespace {

// The catalogue named by a whole tail at `at`: CODEC_OK or FRAME_DAMAGED.
std::int32_t readCommitAt(File& file, std::uint64_t at, const Tail& tail, Commit& commit) {
    Bytes bytes(static_cast<std::size_t>(tail.catalogueBytes));
    commit.bytesRead += bytes.size();
    if (!file.readAt(tail.catalogueOffset, bytes.data(), bytes.size())) return FRAME_DAMAGED;
    const std::int32_t s = readCatalogue(bytes, tail.catalogueOffset, commit.catalogue);
    if (s == CODEC_OK) commit.end = at + TAIL_BYTES;
    return s;
}

}  // namespace

std::int32_t findCommit(File& file, bool olderWhenDamaged, Commit& commit) {
    commit = Commit{};
    const std::uint64_t size = file.size();
    commit.fileBytes = size;
    std::uint8_t header[HEADER_BYTES];
    const std::size_t headerRead =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, HEADER_BYTES));
    if (!file.readAt(0, header, headerRead)) return FRAME_IO_ERROR;
    commit.bytesRead += headerRead;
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
    std::int32_t status = commit.newestDamaged ? FRAME_DAMAGED : FRAME_TRUNCATED;
    std::uint64_t blockEnd = size;
    while (blockEnd >= HEADER_BYTES + TAIL_BYTES) {
        const std::uint64_t blockStart =
            std::max<std::uint64_t>(HEADER_BYTES, blockEnd >= BLOCK ? blockEnd - BLOCK : 0);
        block.resize(static_cast<std::size_t>(blockEnd - blockStart));
        if (!file.readAt(blockStart, block.data(), block.size())) return FRAME_IO_ERROR;
        commit.bytesRead += block.size();
        for (std::size_t i = block.size() - TAIL_BYTES + 1; i-- > 0;) {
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

}  // namespace reduct::archive

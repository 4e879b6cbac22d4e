// Damage: a flipped byte anywhere is found by a checksum and reported as
// the (tag, time range) it costs; salvage reads every intact chunk; a file
// that is no archive, or a catalogue forged with a right checksum and wrong
// fields, is refused without reading out of bounds.
#include "archive_support.h"
#include "layout.h"

namespace {

using namespace archive_test;
namespace layout = reduct::archive;

// Keeps the source series next to the file's pristine bytes, so each test can corrupt a copy and
// still know which records the damage should cost.
struct Damaged {
    std::vector<Series> tags;
    std::vector<std::uint8_t> bytes;
};

// Writes an irregular f64 tag of 10000 records and a regular i32 tag of 6000 records, with chunks
// capped at 1000 records. So there are at least 10 + 6 = 16 chunks, which the flip test relies on
// when it indexes chunk 9.
Damaged makeArchive(const std::string& path) {
    Damaged d;
    d.tags = {makeSeries(ARCHIVE_KIND_F64, Shape::Irregular, 10000, 1),
              makeSeries(ARCHIVE_KIND_I32, Shape::Regular, 6000, 2)};
    ArchiveWriterOptions o = reduct::archive::writerOptions();
    o.chunkRecords = 1000;
    // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions that
    // return void.
    EXPECT_EQ(writeArchive(path, d.tags, &o), CODEC_OK);
    d.bytes = readFile(path);
    return d;
}

// Offsets of the chunk headers, found by their magic and checksum.
std::vector<std::size_t> chunkOffsets(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::size_t> out;
    // Every offset from the end of the file header is tried, as long as a whole chunk header still
    // fits. The cheap check of the first byte skips most offsets before the full parse. The result
    // is in file order, so chunks[k] is the k-th chunk written.
    for (std::size_t i = layout::HEADER_BYTES; i + layout::CHUNK_HEADER_BYTES <= bytes.size();
         ++i) {
        layout::ChunkHeader h;
        if (bytes[i] == 'R' && layout::readChunkHeader(bytes.data() + i, h) == CODEC_OK)
            out.push_back(i);
    }
    return out;
}

TEST(ArchiveDamage, AFlippedChunkByteIsReportedAndSalvageReadsTheRest) {
    ScratchFile file("flip");
    const Damaged d = makeArchive(file.path());
    const auto chunks = chunkOffsets(d.bytes);
    ASSERT_GE(chunks.size(), 16u);
    // Bytes of the header, the time payload, the value payload, the summaries.
    for (const std::size_t where : {std::size_t{9}, std::size_t{81}, std::size_t{300}}) {
        for (const std::size_t chunk : {std::size_t{0}, std::size_t{4}, std::size_t{9}}) {
            SCOPED_TRACE("chunk " + std::to_string(chunk) + " byte " + std::to_string(where));
            std::vector<std::uint8_t> bad = d.bytes;
            bad[chunks[chunk] + where] ^= 0x10;
            writeFile(file.path(), bad, bad.size());
            layout::ChunkHeader h;
            // The header is parsed from the undamaged bytes, since a flip at byte 9 breaks the
            // damaged copy's header. This gives the tag and the time span the damage must be
            // reported as.
            ASSERT_EQ(layout::readChunkHeader(d.bytes.data() + chunks[chunk], h), CODEC_OK);
            const std::size_t tag = h.tag;
            const Series& s = d.tags[tag];

            Reader plain = Reader::open(file.path());
            ASSERT_EQ(plain.status(), CODEC_OK);
            // Without salvage, a whole-tag read that crosses the damaged chunk fails as a whole.
            EXPECT_EQ(plain.read(static_cast<std::uint32_t>(tag)).status, FRAME_DAMAGED);
            // Ranges that do not touch the chunk still read.
            const Records before =
                plain.read(static_cast<std::uint32_t>(tag), ARCHIVE_TIME_MIN, h.firstTime);
            expectSeries(s.range(ARCHIVE_TIME_MIN, h.firstTime), before, "before the damage");

            // Salvage on the workers reports the same as on the calling thread.
            const ArchiveReadOptions o = reduct::archive::readOptions(chunk % 2 == 0 ? 1 : 2, true);
            Reader salvage = Reader::open(file.path(), &o);
            std::vector<ArchiveDamage> damages;
            const Records got = salvage.read(static_cast<std::uint32_t>(tag), ARCHIVE_TIME_MIN,
                                             ARCHIVE_TIME_MAX, &damages);
            EXPECT_EQ(got.status, CODEC_OK);
            // Exactly one damage entry is expected, and it names the chunk's tag, its time span,
            // its record count and its header offset.
            ASSERT_EQ(damages.size(), 1u);
            EXPECT_EQ(damages[0].tag, tag);
            EXPECT_EQ(damages[0].status, FRAME_DAMAGED);
            EXPECT_EQ(damages[0].from, h.firstTime);
            EXPECT_EQ(damages[0].to, h.lastTime);
            EXPECT_EQ(damages[0].records, h.records);
            EXPECT_EQ(damages[0].offset, chunks[chunk]);
            // Everything but the chunk's records.
            Series want = s.range(ARCHIVE_TIME_MIN, h.firstTime);
            const Series after = s.range(h.lastTime + 1, ARCHIVE_TIME_MAX);
            want.times.insert(want.times.end(), after.times.begin(), after.times.end());
            want.values.insert(want.values.end(), after.values.begin(), after.values.end());
            EXPECT_TRUE(got.times == want.times);
            EXPECT_TRUE(got.values == want.values);

            // verify() must find the same single chunk on its own, without the read that came
            // before it.
            const auto v = salvage.verify();
            EXPECT_EQ(v.status, FRAME_DAMAGED);
            ASSERT_EQ(v.damages.size(), 1u);
            EXPECT_EQ(v.damages[0].offset, chunks[chunk]);
        }
    }
}

// Flips a byte of the last catalogue.
void damageCatalogue(const std::string& path) {
    // The tail is read from the file's last 32 bytes, and its offset is passed along. Byte 20 of
    // the catalogue it points to is flipped, so that catalogue's checksum no longer matches.
    std::vector<std::uint8_t> bytes = readFile(path);
    layout::Tail tail;
    ASSERT_TRUE(layout::readTail(bytes.data() + bytes.size() - 32, bytes.size() - 32, tail));
    bytes[static_cast<std::size_t>(tail.catalogueOffset) + 20] ^= 1;
    writeFile(path, bytes, bytes.size());
}

TEST(ArchiveDamage, ADamagedCatalogueIsRefusedAndSalvageRebuildsTheTags) {
    ScratchFile file("catalogue");
    const Damaged d = makeArchive(file.path());
    // A second commit that adds a tag the first catalogue does not know.
    {
        // Appending writes a second catalogue, which is the one damageCatalogue breaks. Salvage
        // can then only learn of the new tag from its chunks, and of the first two tags from the
        // older catalogue.
        Writer w = Writer::append(file.path());
        const auto t = w.addTag("later", ARCHIVE_KIND_F64);
        const double v = 1;
        const std::int64_t time = 5;
        ASSERT_EQ(ArchiveAppend(w.get(), t.tag, &time, &v, 1), CODEC_OK);
        ASSERT_EQ(w.close(), CODEC_OK);
    }
    damageCatalogue(file.path());

    // Without salvage, both the reader and an appending writer refuse the file with the same
    // status.
    EXPECT_EQ(Reader::open(file.path()).status(), FRAME_DAMAGED);
    EXPECT_EQ(Writer::append(file.path()).status(), FRAME_DAMAGED);
    const ArchiveReadOptions o = reduct::archive::readOptions(1, true);
    Reader r = Reader::open(file.path(), &o);
    ASSERT_EQ(r.status(), CODEC_OK);
    // The reader reports that it rebuilt the catalogue, and it finds three tags.
    EXPECT_EQ(ArchiveCatalogueRebuilt(r.get()), 1);
    ASSERT_EQ(r.tagCount(), 3u);
    // Names from the older catalogue where it knows the tag.
    EXPECT_STREQ(r.tag(0)->name, "tag0");
    EXPECT_STREQ(r.tag(1)->unit, "bar");
    // The third tag, known only to the damaged catalogue, comes back as "tag 2" and not under the
    // name it was added with.
    EXPECT_STREQ(r.tag(2)->name, "tag 2");
    expectSeries(d.tags[0], r.read(0), "rebuilt tag 0");
    expectSeries(d.tags[1], r.read(1), "rebuilt tag 1");
    EXPECT_EQ(r.read(2).times, std::vector<std::int64_t>{5});
    // Day buckets over the rebuilt index are checked against a brute-force count of the source
    // records.
    const auto stats = r.stats(0, ARCHIVE_TIME_MIN, ARCHIVE_TIME_MAX, DAY);
    ASSERT_EQ(stats.status, CODEC_OK);
    for (const ArchiveBucket& b : stats.buckets)
        expectBucket(bruteBucket(d.tags[0], b.from, b.to), b, "rebuilt stats");
    EXPECT_EQ(r.verify().status, CODEC_OK);
}

TEST(ArchiveDamage, SalvageWithoutAnyCatalogueKeepsEveryIntactChunk) {
    ScratchFile file("nocatalogue");
    const Damaged d = makeArchive(file.path());
    std::vector<std::uint8_t> bytes = d.bytes;
    const auto chunks = chunkOffsets(bytes);
    layout::ChunkHeader h;
    ASSERT_EQ(layout::readChunkHeader(bytes.data() + chunks[3], h), CODEC_OK);
    // The header's checksum now fails, so the scan cannot recognise the chunk and has to skip it
    // as unknown bytes.
    bytes[chunks[3] + 5] ^= 0x40;  // the chunk's header, so the scan cannot know it
    // Dropping the last 10 bytes cuts into the tail, so no catalogue can be found and a plain open
    // reports the file as truncated.
    writeFile(file.path(), bytes, bytes.size() - 10);  // and no tail
    EXPECT_EQ(Reader::open(file.path()).status(), FRAME_TRUNCATED);
    const ArchiveReadOptions o = reduct::archive::readOptions(2, true);
    Reader r = Reader::open(file.path(), &o);
    ASSERT_EQ(r.status(), CODEC_OK);
    // Both tags are recovered from chunk headers alone.
    ASSERT_EQ(r.tagCount(), 2u);
    EXPECT_STREQ(r.tag(1)->name, "tag 1");
    // The damaged chunk's tag is short by exactly that chunk's records.
    EXPECT_EQ(r.tag(h.tag)->records, d.tags[h.tag].size() - h.records);
    const Series& s = d.tags[h.tag];
    Series want = s.range(ARCHIVE_TIME_MIN, h.firstTime);
    const Series after = s.range(h.lastTime + 1, ARCHIVE_TIME_MAX);
    want.times.insert(want.times.end(), after.times.begin(), after.times.end());
    want.values.insert(want.values.end(), after.values.begin(), after.values.end());
    expectSeries(want, r.read(h.tag), "around the lost chunk");
    // The tags are 0 and 1, so 1 - h.tag is the tag that was not hit.
    expectSeries(d.tags[1 - h.tag], r.read(1 - h.tag), "the other tag");
}

TEST(ArchiveDamage, VerifyFindsSummariesThatDisagreeWithTheRecords) {
    ScratchFile file("summary");
    const Damaged d = makeArchive(file.path());
    std::vector<std::uint8_t> bytes = d.bytes;
    // The third chunk in the file is used.
    const std::size_t at = chunkOffsets(bytes)[2];
    layout::ChunkHeader h;
    ASSERT_EQ(layout::readChunkHeader(bytes.data() + at, h), CODEC_OK);
    // A block maximum far above the records, with every checksum made right.
    std::uint8_t* summaries =
        bytes.data() + at + layout::CHUNK_HEADER_BYTES + h.timeBytes + h.valueBytes;
    // Overwrites the f64 at offset 24 of the first block's summary with 1e9.
    layout::putF64(summaries + 24, 1e9);
    // The summary checksum covers every block's summary and is stored right after them. The chunk
    // header is then rewritten because it also holds that checksum. Every checksum passes, so only
    // comparing the summaries with the decoded records can find the lie.
    const std::size_t len = layout::SUMMARY_BYTES * h.blocks;
    h.summaryChecksum = reduct::frame::checksum(summaries, len);
    reduct::frame::put64(summaries + len, h.summaryChecksum);
    layout::writeChunkHeader(h, bytes.data() + at);
    writeFile(file.path(), bytes, bytes.size());

    Reader r = Reader::open(file.path());
    ASSERT_EQ(r.status(), CODEC_OK);
    // A plain read uses the records and not the summaries, so it still returns the whole series.
    expectSeries(d.tags[h.tag], r.read(h.tag), "records are intact");
    const auto v = r.verify();
    EXPECT_EQ(v.status, FRAME_DAMAGED);
    ASSERT_EQ(v.damages.size(), 1u);
    EXPECT_EQ(v.damages[0].offset, at);
    EXPECT_EQ(v.damages[0].tag, h.tag);
}

TEST(ArchiveDamage, FilesThatAreNoArchiveAreNamedSo) {
    ScratchFile file("not");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int32_t status;
    };
    std::vector<std::uint8_t> header(layout::HEADER_BYTES);
    layout::writeHeader(header.data());
    // Byte 4 is raised to 2, and the checksum over the first 16 bytes is recomputed and stored at
    // byte 16. The header is therefore intact but of a version the reader refuses.
    std::vector<std::uint8_t> later = header;
    later[4] = 2;
    const std::uint64_t sum = reduct::frame::checksum(later.data(), 16);
    reduct::frame::put64(later.data() + 16, sum);
    // Bytes with a foreign start are "not an archive". The archive magic with too little after it
    // is "truncated". A well-formed header of another version is "unsupported".
    const Case cases[] = {
        {"empty", {}, ARCHIVE_NOT_AN_ARCHIVE},
        {"text", {'t', 'i', 'm', 'e', ';', 'v', 'a', 'l', 'u', 'e', '\n'}, ARCHIVE_NOT_AN_ARCHIVE},
        {"a frame", {'R', 'D', 'C', 'F', 1, 0, 0, 0}, ARCHIVE_NOT_AN_ARCHIVE},
        {"magic alone", {'R', 'D', 'X', 'A'}, FRAME_TRUNCATED},
        {"header alone", header, FRAME_TRUNCATED},
        {"a later version", later, FRAME_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        writeFile(file.path(), c.bytes, c.bytes.size());
        EXPECT_EQ(Reader::open(file.path()).status(), c.status) << c.name;
        // Opening for append must classify each file the same way a reader does.
        EXPECT_EQ(Writer::append(file.path()).status(), c.status) << c.name;
    }
    // A path that does not exist is an I/O error rather than "not an archive".
    EXPECT_EQ(Reader::open(file.path() + ".missing").status(), FRAME_IO_ERROR);
}

// Rewrites the last catalogue with `edit` applied and its checksum made
// right again, so only the structure checks stand between it and a reader.
std::vector<std::uint8_t> forgeCatalogue(const std::vector<std::uint8_t>& bytes,
                                         const std::function<void(layout::Catalogue&)>& edit) {
    layout::Tail tail;
    // The tail is the last TAIL_BYTES of the file, and its own offset is passed along.
    const std::size_t at = bytes.size() - layout::TAIL_BYTES;
    EXPECT_TRUE(layout::readTail(bytes.data() + at, at, tail));
    layout::Catalogue c;
    const std::span<const std::uint8_t> old(bytes.data() + tail.catalogueOffset,
                                            static_cast<std::size_t>(tail.catalogueBytes));
    EXPECT_EQ(layout::readCatalogue(old, tail.catalogueOffset, c), CODEC_OK);
    edit(c);
    const layout::Bytes fresh = layout::writeCatalogue(c);
    // Everything from the old catalogue onward is dropped. So the new catalogue may differ in
    // length, and the new tail records its offset and its new size.
    std::vector<std::uint8_t> out(
        bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(tail.catalogueOffset));
    out.insert(out.end(), fresh.begin(), fresh.end());
    std::uint8_t t[layout::TAIL_BYTES];
    layout::writeTail({tail.catalogueOffset, fresh.size()}, t);
    out.insert(out.end(), t, t + layout::TAIL_BYTES);
    return out;
}

TEST(ArchiveDamage, ForgedCataloguesAreRefusedOrReadAsDamage) {
    ScratchFile file("forged");
    const Damaged d = makeArchive(file.path());
    struct Case {
        const char* name;
        std::function<void(layout::Catalogue&)> edit;
        // The first four edits break the catalogue's own rules and must fail the open. The last
        // three leave it consistent, so it opens, but the index it holds disagrees with the
        // chunks.
        bool opens;  // the catalogue itself is consistent; the index is not
    };
    const Case cases[] = {
        {"segment beyond the file", [](auto& c) { c.tags[0].segments[0].offset = 1u << 30; },
         false},
        {"huge entry count", [](auto& c) { c.tags[0].segments[0].entries = UINT64_MAX / 2; },
         false},
        {"chunks not matching segments", [](auto& c) { c.tags[0].chunks += 1; }, false},
        {"a duplicate name", [](auto& c) { c.tags[1].name = c.tags[0].name; }, false},
        {"more records than the index", [](auto& c) { c.tags[0].records += 5; }, true},
        {"a segment of the other tag",
         [](auto& c) {
             // Segments and chunk counts are swapped together, so each tag stays self-consistent
             // and only the ownership of the chunks is wrong.
             std::swap(c.tags[0].segments, c.tags[1].segments);
             std::swap(c.tags[0].chunks, c.tags[1].chunks);
         },
         true},
        {"a segment pointing into a chunk",
         [](auto& c) { c.tags[1].segments[0].offset = layout::HEADER_BYTES; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto forged = forgeCatalogue(d.bytes, c.edit);
        writeFile(file.path(), forged, forged.size());
        Reader r = Reader::open(file.path());
        if (!c.opens) {
            EXPECT_EQ(r.status(), FRAME_DAMAGED);
            continue;
        }
        ASSERT_EQ(r.status(), CODEC_OK);
        // Which tag shows the damage depends on the case, so any tag failing its read is accepted.
        bool anyDamaged = false;
        for (std::uint32_t t = 0; t < r.tagCount(); ++t)
            anyDamaged = anyDamaged || r.read(t).status == FRAME_DAMAGED;
        EXPECT_TRUE(anyDamaged);
        EXPECT_NE(r.verify().status, CODEC_OK);
    }
}

TEST(ArchiveDamage, RandomBytesNeverCrashAReader) {
    ScratchFile file("random");
    const Damaged d = makeArchive(file.path());
    // A fixed seed makes the 200 rounds the same on every run.
    std::mt19937 rng(99);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> bad = d.bytes;
        // Four random positions get random values. A round may hit the same byte twice, or write
        // the value already there.
        for (int k = 0; k < 4; ++k) bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
        writeFile(file.path(), bad, bad.size());
        for (const int salvage : {0, 1}) {
            const ArchiveReadOptions o = reduct::archive::readOptions(1, salvage != 0);
            Reader r = Reader::open(file.path(), &o);
            // A failed open is acceptable. The reads, stats, envelopes and verify that follow have
            // their results discarded, because only their not crashing is tested.
            if (!r) continue;
            for (std::uint32_t t = 0; t < r.tagCount(); ++t) {
                r.read(t);
                r.stats(t, ARCHIVE_TIME_MIN, ARCHIVE_TIME_MAX, HOUR);
                // The envelope span comes from tag 0 for every tag, so other tags may be asked for
                // a span outside their own records.
                r.envelope(t, d.tags[0].times.front(), d.tags[0].times.back(), 50);
            }
            r.verify();
        }
    }
}

}  // namespace

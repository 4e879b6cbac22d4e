// Appending: records go after each tag's last ones, new tags join, what an
// append call may not take it refuses whole, and an append cut off at any
// byte leaves the archive as it was before it.
#include "archive_support.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace archive_test;

// Hands the series' times and values to the C append call with its record count and returns the
// call's status unchanged, so tests can compare it with the expected code.
std::int32_t appendSeries(Writer& w, std::uint32_t tag, const Series& s) {
    return ArchiveAppend(w.get(), tag, s.times.data(), s.values.data(), s.size());
}

// The series a reader should give after `b` is appended to `a`: times and values are both appended
// in the same order, so the record pairs stay aligned.
Series joined(const Series& a, const Series& b) {
    Series s = a;
    s.times.insert(s.times.end(), b.times.begin(), b.times.end());
    s.values.insert(s.values.end(), b.values.begin(), b.values.end());
    return s;
}

TEST(ArchiveAppend, RecordsFollowTheOldOnesAndNewTagsJoin) {
    ScratchFile file("append");
    const Series all = makeSeries(ARCHIVE_KIND_F64, Shape::Irregular, 30000, 3);
    const Series first = all.slice(0, 12345), second = all.slice(12345, 30000);
    const Series fresh = makeSeries(ARCHIVE_KIND_I32, Shape::Regular, 5000, 4);
    ArchiveWriterOptions o = reduct::archive::writerOptions();
    // With chunks of 1000, the split at 12345 falls inside a chunk (12 full chunks and 345
    // records), so the append has to continue a tag whose last chunk is partial. The same options
    // are passed to the append.
    o.chunkRecords = 1000;
    ASSERT_EQ(writeArchive(file.path(), {first}, &o), CODEC_OK);
    const auto before = readFile(file.path());
    {
        Writer w = Writer::append(file.path(), &o);
        ASSERT_EQ(w.status(), CODEC_OK);
        // The file was closed cleanly, so the append found no cut-off bytes to drop.
        EXPECT_EQ(w.cutBytes(), 0u);
        // Adding a name that already exists gives back that tag's number (0) with an OK status;
        // the unit given here is what the reader reports afterwards.
        const auto old = w.addTag("tag0", ARCHIVE_KIND_F64, "kPa");
        ASSERT_EQ(old.status, CODEC_OK);
        EXPECT_EQ(old.tag, 0u);
        ASSERT_EQ(appendSeries(w, old.tag, second), CODEC_OK);
        // A new name gets the next free number, 1.
        const auto added = w.addTag("new", ARCHIVE_KIND_I32);
        ASSERT_EQ(added.status, CODEC_OK);
        EXPECT_EQ(added.tag, 1u);
        ASSERT_EQ(appendSeries(w, added.tag, fresh), CODEC_OK);
        ASSERT_EQ(w.close(), CODEC_OK);
    }
    // The old bytes are untouched: the append only added.
    const auto after = readFile(file.path());
    ASSERT_GT(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));

    Reader r = Reader::open(file.path());
    ASSERT_EQ(r.status(), CODEC_OK);
    EXPECT_STREQ(r.tag(0)->unit, "kPa");
    EXPECT_STREQ(r.tag(0)->description, "a tag");
    expectSeries(all, r.read(0), "appended tag");
    expectSeries(fresh, r.read(1), "new tag");
    // The end bound is exclusive, so `back() + 1` includes the last record; every hourly bucket is
    // then checked against a brute-force count over the joined series.
    const auto stats = r.stats(0, all.times.front(), all.times.back() + 1, HOUR);
    ASSERT_EQ(stats.status, CODEC_OK);
    for (const ArchiveBucket& b : stats.buckets)
        expectBucket(bruteBucket(all, b.from, b.to), b, "after append");
    EXPECT_EQ(r.verify().status, CODEC_OK);
}

TEST(ArchiveAppend, ManySmallAppendsKeepAFewSegments) {
    ScratchFile file("small_appends");
    const Series all = makeSeries(ARCHIVE_KIND_F32, Shape::Regular, 64 * 100, 5);
    ArchiveWriterOptions o = reduct::archive::writerOptions();
    // One chunk per append: 64 appends of 100 records should leave exactly 64 chunks.
    o.chunkRecords = 100;
    ASSERT_EQ(writeArchive(file.path(), {all.slice(0, 100)}, &o), CODEC_OK);
    for (std::size_t k = 1; k < 64; ++k) {
        Writer w = Writer::append(file.path(), &o);
        ASSERT_EQ(appendSeries(w, 0, all.slice(k * 100, (k + 1) * 100)), CODEC_OK);
        ASSERT_EQ(w.close(), CODEC_OK);
    }
    Reader r = Reader::open(file.path());
    expectSeries(all, r.read(0), "after 64 appends");
    EXPECT_EQ(r.tag(0)->chunks, 64u);
    // Opening and reading the index costs a few segment reads, not 64.
    Reader fresh = Reader::open(file.path());
    // The bytes read by open are the baseline, so the difference counts only what finding the
    // single last record costs.
    const std::uint64_t opened = fresh.bytesRead();
    const auto tail = fresh.read(0, all.times.back(), all.times.back() + 1);
    ASSERT_EQ(tail.times.size(), 1u);
    const std::uint64_t indexBytes = fresh.bytesRead() - opened;
    // The bound is 64 * 96 * 3 = 18432 bytes.
    EXPECT_LT(indexBytes, 64u * 96u * 3u);
}

TEST(ArchiveAppend, RefusesWhatItCannotTakeAndKeepsTheRest) {
    ScratchFile file("refuse");
    const Series s = makeSeries(ARCHIVE_KIND_F64, Shape::Irregular, 1000, 6);
    ASSERT_EQ(writeArchive(file.path(), {s}), CODEC_OK);
    Writer w = Writer::append(file.path());
    ASSERT_EQ(w.status(), CODEC_OK);
    const double v[3] = {1, 2, 3};
    const std::int64_t last = s.times.back();
    // Each array breaks the order differently: `older` starts one tick before the tag's last time,
    // and `backwards` goes from +10 to +9 inside the call.
    const std::int64_t older[3] = {last - 1, last + 5, last + 6};
    const std::int64_t backwards[3] = {last + 10, last + 9, last + 11};
    const std::int64_t equal[3] = {last, last, last + 1};
    EXPECT_EQ(ArchiveAppend(w.get(), 0, older, v, 3), ARCHIVE_TIME_ORDER);
    EXPECT_EQ(ArchiveAppend(w.get(), 0, backwards, v, 3), ARCHIVE_TIME_ORDER);
    // `equal` is a valid batch, so the only fault here is tag 1, which does not exist.
    EXPECT_EQ(ArchiveAppend(w.get(), 1, equal, v, 3), ARCHIVE_NO_SUCH_TAG);
    EXPECT_EQ(ArchiveAppend(w.get(), 0, nullptr, v, 3), CODEC_NULL_POINTER);
    // A count of zero is accepted and adds nothing.
    EXPECT_EQ(ArchiveAppend(w.get(), 0, equal, v, 0), CODEC_OK);
    // Equal times are kept, in the order given.
    EXPECT_EQ(ArchiveAppend(w.get(), 0, equal, v, 3), CODEC_OK);
    EXPECT_EQ(w.addTag("tag0", ARCHIVE_KIND_I32).status, ARCHIVE_TAG_EXISTS);
    // The empty name and names holding control characters are refused.
    for (const char* bad : {"", "line\nbreak", "tab\there", "bell\x07"})
        EXPECT_EQ(w.addTag(bad, ARCHIVE_KIND_F64).status, ARCHIVE_BAD_NAME) << bad;
    EXPECT_EQ(w.addTag("kind", 0).status, FRAME_BAD_OPTION);
    EXPECT_EQ(w.addTag("kind", 9).status, FRAME_BAD_OPTION);
    // Non-ASCII UTF-8 text and spaces are accepted in a name.
    EXPECT_EQ(w.addTag("Grüße °C", ARCHIVE_KIND_FLAG).status, CODEC_OK);
    ASSERT_EQ(w.close(), CODEC_OK);

    Reader r = Reader::open(file.path());
    const Records got = r.read(0);
    // Only the three records of the accepted `equal` call were added; every refused call left the
    // tag untouched.
    ASSERT_EQ(got.times.size(), s.size() + 3);
    const auto values = got.valuesAs<double>();
    EXPECT_EQ(got.times[s.size()], last);
    EXPECT_EQ(values[s.size() - 1], s.value(s.size() - 1));
    EXPECT_EQ(values[s.size()], 1);
    EXPECT_EQ(values[s.size() + 1], 2);
    EXPECT_TRUE(r.find("Grüße °C").has_value());
}

TEST(ArchiveAppend, SortingTakesRecordsThatGoBackWithinACall) {
    ScratchFile file("sort");
    ArchiveWriterOptions o = reduct::archive::writerOptions();
    // With sorting on, a single call may go back in time, and the writer orders its records by
    // time.
    o.sortRecords = 1;
    Writer w = Writer::create(file.path(), &o);
    const auto tag = w.addTag("t", ARCHIVE_KIND_I32);
    const std::int64_t times[6] = {50, 10, 30, 10, 20, 30};
    const std::int32_t values[6] = {0, 1, 2, 3, 4, 5};
    // Equal times keep their given order: 10 takes values 1 then 3, and 30 takes 2 then 5.
    ASSERT_EQ(ArchiveAppend(w.get(), tag.tag, times, values, 6), CODEC_OK);
    // Still nothing older than what the tag already has.
    const std::int64_t late[1] = {49};
    // 49 is earlier than 50, the tag's last time after the sorted call, so sorting does not reach
    // across calls.
    EXPECT_EQ(ArchiveAppend(w.get(), tag.tag, late, values, 1), ARCHIVE_TIME_ORDER);
    ASSERT_EQ(w.close(), CODEC_OK);
    Reader r = Reader::open(file.path());
    const Records got = r.read(0);
    EXPECT_EQ(got.times, (std::vector<std::int64_t>{10, 10, 20, 30, 30, 50}));
    EXPECT_EQ(got.valuesAs<std::int32_t>(), (std::vector<std::int32_t>{1, 3, 4, 2, 5, 0}));
}

// The archive before an append, its bytes after, and what reading any cut
// of the append must give.
struct CutFixture {
    // The two tags written before the append; `moreOfFirst` goes onto tag 0 and `newTag` becomes
    // tag 2.
    std::vector<Series> before;  // two tags
    Series moreOfFirst, newTag;
    std::vector<std::uint8_t> oldBytes, newBytes;
};

// Writes the two-tag archive in chunks of 1000, keeps its bytes, appends to tag 0 and adds tag
// "late" in one append session, then keeps the bytes after the close.
CutFixture makeCutFixture(const std::string& path) {
    CutFixture f;
    f.before = {makeSeries(ARCHIVE_KIND_F64, Shape::Regular, 9000, 1),
                makeSeries(ARCHIVE_KIND_U16, Shape::Irregular, 4000, 2)};
    // A longer series made with the same kind, shape and seed; its records from 9000 on are what
    // the later tests join onto tag 0.
    const Series longer = makeSeries(ARCHIVE_KIND_F64, Shape::Regular, 15000, 1);
    f.moreOfFirst = longer.slice(9000, 15000);
    f.newTag = makeSeries(ARCHIVE_KIND_I32, Shape::Regular, 3000, 3);
    ArchiveWriterOptions o = reduct::archive::writerOptions();
    o.chunkRecords = 1000;
    EXPECT_EQ(writeArchive(path, f.before, &o), CODEC_OK);
    f.oldBytes = readFile(path);
    Writer w = Writer::append(path, &o);
    EXPECT_EQ(appendSeries(w, 0, f.moreOfFirst), CODEC_OK);
    const auto added = w.addTag("late", ARCHIVE_KIND_I32);
    EXPECT_EQ(appendSeries(w, added.tag, f.newTag), CODEC_OK);
    EXPECT_EQ(w.close(), CODEC_OK);
    f.newBytes = readFile(path);
    return f;
}

// Any cut of the append must read exactly as the old archive: only two tags, each with its old
// records, and no trace of "late".
void expectAsBefore(const CutFixture& f, const std::string& path, const std::string& where) {
    SCOPED_TRACE(where);
    Reader r = Reader::open(path);
    ASSERT_EQ(r.status(), CODEC_OK);
    ASSERT_EQ(r.tagCount(), 2u);
    for (std::uint32_t k = 0; k < 2; ++k) expectSeries(f.before[k], r.read(k), "tag");
}

TEST(ArchiveAppend, CutAtAnyByteReadsAsBefore) {
    ScratchFile file("cut"), copy("cut_copy");
    const CutFixture f = makeCutFixture(file.path());
    ASSERT_TRUE(std::equal(f.oldBytes.begin(), f.oldBytes.end(), f.newBytes.begin()));
    const std::size_t added = f.newBytes.size() - f.oldBytes.size();
    // Every byte of the last 200 (catalogue and tail), and every 97th before.
    for (std::size_t cut = f.oldBytes.size(); cut < f.newBytes.size();
         cut += cut + 200 >= f.newBytes.size() ? 1u : 97u) {
        writeFile(copy.path(), f.newBytes, cut);
        const std::string where =
            "cut at " + std::to_string(cut - f.oldBytes.size()) + " of " + std::to_string(added);
        expectAsBefore(f, copy.path(), where);
        Reader r = Reader::open(copy.path());
        // Every byte past the old end counts as uncommitted, whatever its content.
        EXPECT_EQ(r.uncommittedBytes(), cut - f.oldBytes.size()) << where;
        if (cut > f.oldBytes.size()) {
            const auto v = r.verify();
            // Verify reports a single damage, belonging to no tag, at the offset where the old
            // archive ended.
            EXPECT_EQ(v.status, FRAME_TRUNCATED) << where;
            ASSERT_EQ(v.damages.size(), 1u) << where;
            EXPECT_EQ(v.damages[0].tag, ARCHIVE_NO_TAG);
            EXPECT_EQ(v.damages[0].offset, f.oldBytes.size());
        }
    }
}

TEST(ArchiveAppend, TheNextAppendDropsACutAppendAndSaysSo) {
    ScratchFile file("recover"), copy("recover_copy");
    const CutFixture f = makeCutFixture(file.path());
    for (const std::size_t part : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        // Cuts at a quarter, a half and three quarters of the appended bytes.
        const std::size_t cut =
            f.oldBytes.size() + (f.newBytes.size() - f.oldBytes.size()) * part / 4;
        writeFile(copy.path(), f.newBytes, cut);
        Writer w = Writer::append(copy.path());
        ASSERT_EQ(w.status(), CODEC_OK);
        // Opening for append drops the cut-off bytes and reports how many it dropped.
        EXPECT_EQ(w.cutBytes(), cut - f.oldBytes.size());
        ASSERT_EQ(appendSeries(w, 0, f.moreOfFirst), CODEC_OK);
        ASSERT_EQ(w.close(), CODEC_OK);
        Reader r = Reader::open(copy.path());
        EXPECT_EQ(r.uncommittedBytes(), 0u);
        // The new append continues tag 0 right after its old records, as if the cut append had
        // never happened.
        expectSeries(joined(f.before[0], f.moreOfFirst), r.read(0), "recovered");
        expectSeries(f.before[1], r.read(1), "untouched");
        EXPECT_EQ(r.verify().status, CODEC_OK);
    }
}

TEST(ArchiveAppend, AbortLeavesTheArchiveAsItWas) {
    ScratchFile file("abort");
    const CutFixture f = makeCutFixture(file.path());
    Writer w = Writer::append(file.path());
    // The first 10 records of `newTag` are already in tag 2, so they are refused.
    ASSERT_EQ(appendSeries(w, 2, f.newTag.slice(0, 10)), ARCHIVE_TIME_ORDER);
    // These times start after `newTag`'s last one, so this batch is accepted and the writer holds
    // pending data when the abort comes.
    const Series more =
        makeSeries(ARCHIVE_KIND_I32, Shape::Regular, 50000, 9, f.newTag.times.back() + 1);
    ASSERT_EQ(appendSeries(w, 2, more), CODEC_OK);
    w.abort();
    // The file must match the committed bytes exactly, with nothing left from the aborted records.
    EXPECT_TRUE(readFile(file.path()) == f.newBytes);
}

#if !defined(_WIN32)
// A child process appends and is killed at some moment: whatever it managed
// to write, the archive reads as before or with the whole append.
TEST(ArchiveAppend, KilledAppendingProcessLeavesAReadableArchive) {
    ScratchFile file("killed");
    const Series base = makeSeries(ARCHIVE_KIND_F64, Shape::Regular, 2000, 1);
    const Series more =
        makeSeries(ARCHIVE_KIND_F64, Shape::Regular, 400000, 2, base.times.back() + SECOND);
    for (const int delayMs : {0, 2, 5, 10, 20, 40, 80}) {
        SCOPED_TRACE(delayMs);
        // The archive is written anew for each delay, so every round starts from `base` alone.
        ASSERT_EQ(writeArchive(file.path(), {base}), CODEC_OK);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ArchiveWriter* w = nullptr;
            // `_exit` ends the child without running the test framework's exit handlers; exit code
            // 2 means the open failed and 1 that the close failed.
            if (ArchiveOpenAppend(file.path().c_str(), nullptr, &w) != CODEC_OK) _exit(2);
            for (std::size_t at = 0; at < more.size(); at += 1000)
                ArchiveAppend(w, 0, more.times.data() + at, more.values.data() + at * 8, 1000);
            _exit(ArchiveWriterClose(w) == CODEC_OK ? 0 : 1);
        }
        usleep(static_cast<useconds_t>(delayMs * 1000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        Reader r = Reader::open(file.path());
        ASSERT_EQ(r.status(), CODEC_OK);
        const Records got = r.read(0);
        // Any count other than the base size must be the whole append: no partial append may ever
        // be readable.
        if (got.times.size() == base.size()) {
            expectSeries(base, got, "killed before commit");
        } else {
            expectSeries(joined(base, more), got, "committed before the kill");
        }
        // The archive verifies cleanly exactly when the kill left no uncommitted bytes behind.
        EXPECT_EQ(r.verify().status == CODEC_OK, r.uncommittedBytes() == 0);
    }
}
#endif

}  // namespace

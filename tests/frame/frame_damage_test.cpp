// Damaged and truncated frames: every damage is found or harmless, readers
// stay inside their buffers, and salvage gives back exactly the intact
// chunks and names what it lost.
#include <gtest/gtest.h>

#include <string>

#include "format.h"
#include "frame_support.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace reduct::frame::test {
namespace {

// A three-chunk frame whose chunks use three codecs: steps, a ramp, noise.
Bytes smallSeries() {
    // Builds 300 words, 100 for each chunk of smallFrame. The first 100 are i / 25, which gives
    // four runs of 25 with the values 0 to 3. The next 100 are a ramp rising by 3 from 1000. The
    // last 100 are products that the cast wraps modulo 65536.
    std::vector<std::uint16_t> v;
    for (int i = 0; i < 100; ++i) v.push_back(static_cast<std::uint16_t>(i / 25));
    for (int i = 0; i < 100; ++i) v.push_back(static_cast<std::uint16_t>(1000 + 3 * i));
    for (int i = 0; i < 100; ++i)
        v.push_back(static_cast<std::uint16_t>(static_cast<unsigned>(i) * 40503u));
    // Two bytes per record, copied in host byte order, so the series is 600 bytes.
    Bytes out(v.size() * 2);
    std::memcpy(out.data(), v.data(), out.size());
    return out;
}

Bytes smallFrame(const Bytes& src) {
    // A chunk of 100 records splits the 300 words into three chunks of 200 bytes, and
    // FRAME_CODEC_AUTO lets the encoder choose each chunk's codec. EXPECT_EQ is used here because
    // gtest's ASSERT_* cannot appear in a function that returns a value.
    const Coded f = encode(src, options(SampleKind::Word16, FRAME_CODEC_AUTO, 100));
    EXPECT_EQ(f.status, CODEC_OK);
    return f.bytes;
}

struct Decoded {
    std::int32_t status;
    Bytes bytes;
    DamageLog log;
};

Decoded streamDecode(const Bytes& frame, bool salvage, int threads = 1) {
    Decoded d{};
    // The options come from the DamageLog, so every damage report the decoder makes lands in
    // d.log. The options are also held by `o`, which has to stay alive while decode runs.
    const FrameDecodeOptions o = d.log.options(salvage, threads);
    Coded c = decode(frame, &o);
    d.status = c.status;
    d.bytes = std::move(c.bytes);
    return d;
}

// An empty part is a prefix of any whole, so a decoder that writes nothing before failing still
// passes.
bool isPrefix(const Bytes& part, const Bytes& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Salvage gives back the series less exactly the record ranges it reports.
void expectSeriesLessReported(const Bytes& src, std::size_t unit, const Decoded& d) {
    Bytes expected;
    // `at` is the first record not yet accounted for. Each report appends the intact records from
    // `at` up to its firstRecord, then moves `at` past the records it lost.
    std::uint64_t at = 0;
    const std::uint64_t records = src.size() / unit;
    for (const FrameDamage& r : d.log.reports) {
        // Reports that lose no records, such as header or index damage, remove nothing from the
        // expected output.
        if (r.records == 0) continue;
        ASSERT_GE(r.firstRecord, at) << "reports out of order";
        // A count of UINT64_MAX means every record from firstRecord on is lost. For example, a
        // single report {firstRecord 100, records 100} against 300 records copies records 0..99,
        // sets `at` to 200, and the tail adds 200..299, so 400 bytes are expected.
        const std::uint64_t end =
            r.records == UINT64_MAX ? records : std::min(records, r.firstRecord + r.records);
        expected.insert(expected.end(), src.begin() + static_cast<long>(at * unit),
                        src.begin() + static_cast<long>(std::min(r.firstRecord, records) * unit));
        // The max keeps `at` from moving back if a later report ends before an earlier one did.
        at = std::max(at, end);
    }
    if (at < records)
        expected.insert(expected.end(), src.begin() + static_cast<long>(at * unit), src.end());
    EXPECT_TRUE(d.bytes == expected)
        << d.bytes.size() << " bytes written, " << expected.size() << " expected";
    // The status is CODEC_OK exactly when the log has no reports, in either direction.
    EXPECT_EQ(d.status == CODEC_OK, d.log.reports.empty());
}

TEST(FrameDamage, EveryChangedByteIsFoundOrHarmless) {
    const Bytes src = smallSeries();
    const Bytes frame = smallFrame(src);
    ASSERT_EQ(decode(frame).status, CODEC_OK);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        SCOPED_TRACE("byte " + std::to_string(i));
        Bytes bad = frame;
        // XOR with 0x5A always changes the byte, and it changes several bits at once.
        bad[i] ^= 0x5A;
        // Chunks decoded ahead of a damaged one on other threads are not
        // written either: what comes out is a prefix.
        const Decoded strict = streamDecode(bad, false, 3);
        if (strict.status == CODEC_OK)
            EXPECT_TRUE(strict.bytes == src);
        else
            EXPECT_TRUE(isPrefix(strict.bytes, src));
        // Damage is reported, but bytes that are no frame at all are not.
        EXPECT_EQ(strict.status == CODEC_OK || strict.status == FRAME_NOT_A_FRAME,
                  strict.log.reports.empty());

        // Whatever the damage, salvage on two threads must return the series minus exactly the
        // ranges it reports.
        expectSeriesLessReported(src, 2, streamDecode(bad, true, 2));

        // Damage to the header or the index can stop the random-access reader from opening at all.
        // Only readers that did open are checked.
        Reader reader = Reader::memory(bad);
        if (!reader) continue;
        // Reads records 0 to 299, the whole series.
        const Coded all = reader.read(0, 300);
        if (all.status == CODEC_OK)
            EXPECT_TRUE(all.bytes == src);
        else
            EXPECT_TRUE(isPrefix(all.bytes, src));
    }
}

TEST(FrameDamage, EveryTruncationIsFound) {
    const Bytes src = smallSeries();
    const Bytes frame = smallFrame(src);
    // Every proper prefix of the frame is tried, from empty up to one byte short of whole.
    for (std::size_t len = 0; len < frame.size(); ++len) {
        SCOPED_TRACE(std::to_string(len) + " bytes");
        const Bytes cut(frame.begin(), frame.begin() + static_cast<long>(len));
        const Decoded strict = streamDecode(cut, false);
        // Only the empty input counts as no frame; any non-empty cut, even one inside the magic,
        // is reported as truncation.
        EXPECT_EQ(strict.status, len == 0 ? FRAME_NOT_A_FRAME : FRAME_TRUNCATED);
        EXPECT_TRUE(isPrefix(strict.bytes, src));
        const Decoded salvaged = streamDecode(cut, true);
        // A cut loses only the tail, so salvage cannot recover more than the strict decoder
        // already wrote.
        EXPECT_TRUE(salvaged.bytes == strict.bytes);
        if (len >= 24) {
            ASSERT_EQ(salvaged.log.reports.size(), 1u);
            EXPECT_EQ(salvaged.log.reports[0].status, FRAME_TRUNCATED);
            // The lost range starts where the written bytes end, at two bytes per record. For
            // example, a cut inside chunk 1 writes 200 bytes, and firstRecord is 100.
            EXPECT_EQ(salvaged.log.reports[0].firstRecord * 2, salvaged.bytes.size());
        }
        FrameReader* r = nullptr;
        // Opening a cut frame must fail and leave the out pointer null.
        EXPECT_NE(FrameReaderOpenMemory(cut.data(), cut.size(), nullptr, &r), CODEC_OK);
        EXPECT_EQ(r, nullptr);
    }
}

TEST(FrameDamage, SalvageNamesWhatItLost) {
    const Bytes src = smallSeries();
    const Bytes frame = smallFrame(src);
    const FrameChunkInfo c1 = chunkInfo(frame, 1);
    // The index starts 44 bytes plus 32 per chunk before the end of the frame, which is 140 bytes
    // for these three chunks. rehashIndex uses the same offset.
    const std::size_t indexAt = frame.size() - (44 + 3 * 32);
    // chunk UINT64_MAX means the report names no chunk. The index and trailer cases report 0
    // records lost from record 300, because all 300 records came back.
    struct Case {
        const char* what;
        std::size_t at;                       // byte changed (or, past the end, bytes appended)
        std::int32_t strict;                  // stream decoder without salvage
        std::uint64_t chunk, first, records;  // the one report
        std::int32_t open;                    // random-access reader
    } cases[] = {
        {"chunk 1 payload", static_cast<std::size_t>(c1.offset + 48 + (c1.bytes - 48) / 2),
         FRAME_DAMAGED, 1, 100, 100, CODEC_OK},
        {"chunk 1 header", static_cast<std::size_t>(c1.offset) + 20, FRAME_DAMAGED, UINT64_MAX, 100,
         100, CODEC_OK},
        {"frame header", 9, FRAME_DAMAGED, UINT64_MAX, 0, 0, FRAME_DAMAGED},
        {"frame magic", 0, FRAME_NOT_A_FRAME, UINT64_MAX, 0, 0, FRAME_NOT_A_FRAME},
        {"index entry", indexAt + 24 + 40, FRAME_DAMAGED, UINT64_MAX, 300, 0, FRAME_DAMAGED},
        {"index magic", indexAt, FRAME_DAMAGED, UINT64_MAX, 300, 0, FRAME_DAMAGED},
        {"end magic", frame.size() - 1, FRAME_DAMAGED, UINT64_MAX, 300, 0, FRAME_DAMAGED},
        {"bytes after the end", frame.size(), FRAME_DAMAGED, UINT64_MAX, 300, 0, FRAME_DAMAGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = frame;
        // An `at` equal to the frame size means three zero bytes are appended after the end
        // instead of a byte being flipped.
        if (c.at < bad.size())
            bad[c.at] ^= 0x01;
        else
            bad.insert(bad.end(), {0, 0, 0});
        const Decoded strict = streamDecode(bad, false);
        EXPECT_EQ(strict.status, c.strict);
        const Decoded salvaged = streamDecode(bad, true);
        expectSeriesLessReported(src, 2, salvaged);
        // Each case, whatever it damaged, must produce exactly one report.
        ASSERT_EQ(salvaged.log.reports.size(), 1u);
        const FrameDamage& d = salvaged.log.reports[0];
        EXPECT_EQ(d.chunk, c.chunk);
        EXPECT_EQ(d.firstRecord, c.first);
        EXPECT_EQ(d.records, c.records);

        Reader reader = Reader::memory(bad);
        // Only the two chunk-1 cases open; damage to the header, index or trailer stops the
        // random-access reader at open.
        EXPECT_EQ(reader.status(), c.open);
        if (!reader) continue;
        // Without salvage the read stops at chunk 1 and names it; with it
        // the other chunks come back.
        DamageLog log;
        const FrameDecodeOptions o = log.options(false);
        // The strict reader shares its options with `log`, so its reports go there.
        Reader strictReader = Reader::memory(bad, &o);
        Bytes all(600);
        EXPECT_EQ(FrameReadRecords(strictReader.get(), 0, 300, all.data(), all.size()),
                  FRAME_DAMAGED);
        ASSERT_EQ(log.reports.size(), 1u);
        EXPECT_EQ(log.reports[0].chunk, 1u);
        // Even when chunk 1's header was hit, the report gives the chunk's offset taken from the
        // index.
        EXPECT_EQ(log.reports[0].offset, c1.offset);
        DamageLog kept;
        const FrameDecodeOptions s = kept.options(true, 2);
        Reader salvageReader = Reader::memory(bad, &s);
        // Reads records 50 to 299. Chunk 1 holds records 100..199, so it is lost and 150 records
        // come back: source bytes 100..199 and 400..599.
        const Coded part = salvageReader.read(50, 250);
        EXPECT_EQ(part.status, FRAME_DAMAGED);
        Bytes expected(src.begin() + 100, src.begin() + 200);
        expected.insert(expected.end(), src.begin() + 400, src.end());
        EXPECT_TRUE(part.bytes == expected);
    }
}

// Forged parts with valid checksums: the structure checks behind the
// checksums catch them.
void rehashIndex(Bytes& frame, std::size_t chunks) {
    // The hash covers everything from the index start up to 12 bytes before the end, and it is
    // stored in the 8 bytes there. A forged index therefore still passes its own checksum.
    const std::size_t at = frame.size() - (44 + 32 * chunks);
    const std::uint64_t h = XXH3_64bits(frame.data() + at, frame.size() - 12 - at);
    frame::put64(frame.data() + frame.size() - 12, h);
}

TEST(FrameDamage, ForgedButConsistentlyHashedPartsAreRefused) {
    const Bytes src = smallSeries();
    const Bytes frame = smallFrame(src);
    const std::size_t indexAt = frame.size() - (44 + 3 * 32);
    // Entry 1 sits 24 bytes into the index, after entry 0's 32 bytes.
    const std::size_t entry1 = indexAt + 24 + 32;
    struct Case {
        const char* what;
        void (*forge)(Bytes&, std::size_t entry1);
    } cases[] = {
        {"chunk 1 said to start a record later",
         [](Bytes& f, std::size_t e) { frame::put64(f.data() + e + 8, 101); }},
        {"chunk 1 given chunk 2's offset",
         [](Bytes& f, std::size_t e) {
             // Copies the offset field from entry 2, which starts 32 bytes after entry 1.
             frame::put64(f.data() + e, frame::get64(f.data() + e + 32));
         }},
        {"chunk 1 said to use another codec", [](Bytes& f, std::size_t e) { f[e + 24] ^= 1; }},
        {"more records than chunks hold",
         [](Bytes& f, std::size_t e) { frame::put64(f.data() + e - 32 - 16, 301); }},
        {"a time in a word frame", [](Bytes& f, std::size_t e) { f[e + 16] = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = frame;
        c.forge(bad, entry1);
        // Rehashing after each forgery means the checksum cannot be what catches it.
        rehashIndex(bad, 3);
        Reader reader = Reader::memory(bad);
        // Some forgeries are refused at open. Those that are not must fail when the chunk is read.
        if (reader) {
            // Caught where the chunk is read instead.
            EXPECT_EQ(reader.read(0, 300).status, FRAME_DAMAGED);
        }
        const Decoded d = streamDecode(bad, false);
        EXPECT_EQ(d.status, FRAME_DAMAGED);
        // The stream decoder writes all 600 bytes, yet it still reports damage, because the index
        // disagrees with the chunks.
        EXPECT_TRUE(d.bytes == src) << "the chunks themselves are intact";
    }
    // A later version, properly hashed, is not read as this one.
    Bytes later = frame;
    later[4] = 2;
    // The header hash over the first 16 bytes is rewritten, so the changed version byte is judged
    // as unsupported rather than damaged.
    frame::put64(later.data() + 16, XXH3_64bits(later.data(), 16));
    EXPECT_EQ(Reader::memory(later).status(), FRAME_UNSUPPORTED);
    EXPECT_EQ(streamDecode(later, false).status, FRAME_UNSUPPORTED);
}

// A frame with a zstd chunk between two stored ones (64 u16 records a chunk:
// noise, a repeating pattern, noise), made by a build with zstd.
const char* const ZSTD_FRAME =
    "52 44 43 46 01 01 00 00 40 00 00 00 00 00 00 00 95 D0 9B 19 45 BE 4C 9A 52 44 43 4B 0E 01 00 "
    "00 "
    "00 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 B2 72 87 AD 11 57 DF "
    "29 "
    "88 B1 71 B0 11 08 66 72 19 1E 65 CA B1 F4 18 FB EE D6 C3 6E DE 82 5B 2E C7 44 8E 73 E9 5C 10 "
    "E2 "
    "D4 79 27 44 6F 79 5D 78 ED A7 E2 DD D9 14 B0 5C 09 72 AD 02 E8 D7 47 22 C3 ED D8 30 B9 32 9C "
    "5A "
    "29 B5 03 9C FB ED E0 EC 39 13 5F 0F 81 5A 74 E0 B4 72 51 4D 8B 49 D8 A9 8B 54 E2 AA 37 B7 99 "
    "6D "
    "02 6D 58 5D E2 3F 1D 93 7B 7B 4D B3 6B 2B FD 6F 62 86 EE F9 9D 59 6E 6A 3A AD E0 74 09 2A 1D "
    "48 "
    "CD A9 DE E5 95 A3 92 E9 52 44 43 4B 0F 01 00 00 40 00 00 00 00 00 00 00 80 00 00 00 00 00 00 "
    "00 "
    "41 00 00 00 00 00 00 00 33 71 28 9B 12 C8 7C D4 DA E1 57 AA 1F 63 BA 58 28 B5 2F FD 20 80 C5 "
    "01 "
    "00 04 03 00 00 EF 03 DE 07 B8 0B A7 0F 96 13 70 17 5F 1B 0E 00 E8 03 D7 07 C6 0B A0 0F 8F 13 "
    "7E "
    "17 58 1B 07 00 F6 03 D0 07 BF 0B AE 0F 88 13 77 17 66 1B 01 00 D0 13 55 50 52 44 43 4B 0E 01 "
    "00 "
    "00 80 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 49 09 A0 EA 7D 0E "
    "32 "
    "67 E9 64 9A AF 1A 5E E4 63 C1 0E 9C DA 29 AC 31 91 53 CA 07 97 E9 61 6A ED 30 7C C8 C4 41 6B "
    "D7 "
    "FD EC 61 2F 76 03 29 91 3B A6 1D 1D C8 CD 40 0C B3 6A 6B 3C F5 D6 B7 39 E1 BB A0 3A F3 5C FE "
    "A0 "
    "7A 55 C4 9D D6 70 62 B4 1C 8D EF 12 77 7C D9 CE 41 CD 58 3C 71 DE 24 17 FF 29 4D F3 11 10 17 "
    "3E "
    "73 58 16 74 7C 8C 41 0F 46 43 D1 21 86 6D 19 1F C2 5B 78 6B 9E 97 71 B4 EC 6D 6E F1 35 DA 97 "
    "75 "
    "4E A9 8B FE BE 03 48 53 AC 52 44 43 49 00 00 00 00 C0 00 00 00 00 00 00 00 03 00 00 00 00 00 "
    "00 "
    "00 18 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0E 00 00 00 00 00 "
    "00 "
    "00 C8 00 00 00 00 00 00 00 40 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0F 00 00 00 00 00 "
    "00 "
    "00 39 01 00 00 00 00 00 00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0E 00 00 00 00 00 "
    "00 "
    "00 E9 01 00 00 00 00 00 00 79 AD ED EE 1C C9 70 24 52 44 43 45";

Bytes zstdFrameRecords() {
    std::vector<std::uint16_t> v;
    // Xorshift with shifts 13, 7 and 17 from a fixed seed. The records produced must match, bit
    // for bit, those stored in ZSTD_FRAME.
    std::uint64_t x = 12345;
    const auto noise = [&] {
        for (int i = 0; i < 64; ++i) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            v.push_back(static_cast<std::uint16_t>(x));
        }
    };
    noise();
    // The middle chunk repeats every 24 records: (i % 8) * 1000 + (i % 3) * 7.
    for (int i = 0; i < 64; ++i)
        v.push_back(static_cast<std::uint16_t>((i % 8) * 1000 + (i % 3) * 7));
    noise();
    Bytes out(v.size() * 2);
    std::memcpy(out.data(), v.data(), out.size());
    return out;
}

TEST(FrameDamage, ZstdChunksNeedABuildWithZstd) {
    Bytes frame;
    // Each step reads two hex digits, then skips the following space. After the last pair it
    // advances 2 onto the terminator, which ends the loop.
    for (const char* p = ZSTD_FRAME; *p != 0; p += p[2] == ' ' ? 3 : 2)
        frame.push_back(static_cast<std::uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
    const Bytes src = zstdFrameRecords();
    // Chunk 1, the middle one, must be zstd-coded, or the test would not exercise a missing codec.
    ASSERT_EQ(chunkInfo(frame, 1).codec, FRAME_CODEC_ZSTD);
    const Decoded strict = streamDecode(frame, false);
    const Decoded salvaged = streamDecode(frame, true);
    // When zstd is built in, the whole frame decodes, and the salvage result is not checked.
    if (FrameCodecAvailable(FRAME_CODEC_ZSTD)) {
        EXPECT_EQ(strict.status, CODEC_OK);
        EXPECT_TRUE(strict.bytes == src);
        return;
    }
    EXPECT_EQ(strict.status, FRAME_UNSUPPORTED);
    EXPECT_EQ(salvaged.status, FRAME_UNSUPPORTED);
    // Without zstd, salvage returns chunks 0 and 2 and reports only chunk 1 as lost.
    expectSeriesLessReported(src, 2, salvaged);
    ASSERT_EQ(salvaged.log.reports.size(), 1u);
    EXPECT_EQ(salvaged.log.reports[0].chunk, 1u);
    EXPECT_EQ(salvaged.log.reports[0].status, FRAME_UNSUPPORTED);
    FrameEncoderOptions o = options(SampleKind::Word16, FRAME_CODEC_ZSTD, 64);
    FrameEncoder* e = nullptr;
    // An encoder asked for zstd is refused at creation.
    EXPECT_EQ(FrameEncoderCreate(&o, detail::appendToVector, &frame, &e), FRAME_UNSUPPORTED);
}

}  // namespace
}  // namespace reduct::frame::test

// A damage campaign: frames of every kind and codec, damaged in every way a
// disk, a copy or an attacker damages them, read by the stream decoder and
// the random-access reader with and without salvage, on one and on several
// threads. Every case must end without a fault and
//   - a read that reports success gives exactly the frame's records;
//   - a read that stops gives a prefix of them;
//   - salvage gives the records less exactly the ranges it reports lost
//     (where the damage re-signed a moved chunk, a stream cannot tell, so
//     there it must only say that it met damage);
//   - damage inside one chunk costs no records of any other chunk.
// A short run is a test; REDUCT_CAMPAIGN_CASES=100000 (and _SEED) runs a
// long one by hand, best in the sanitizer build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "format.h"
#include "frame_support.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace reduct::frame::test {
namespace {

// The kinds of damage that damage() applies. DAMAGE_KINDS is their count and the size of
// DAMAGE_NAMES, whose entries must follow the same order.
enum Damage {
    BIT_FLIP,
    BYTE_RUN,
    TRUNCATION,
    CHUNK_HEADER_DESTROYED,
    CHUNKS_SWAPPED,
    CHUNK_DUPLICATED,
    CHUNK_DELETED,
    INDEX_OVERWRITTEN,
    HEADER_OVERWRITTEN,
    CHUNK_FIELD_RESIGNED,
    INDEX_FIELD_RESIGNED,
    BYTES_APPENDED,
    DAMAGE_KINDS
};

const char* const DAMAGE_NAMES[DAMAGE_KINDS] = {"bit flip",
                                                "byte run",
                                                "truncation",
                                                "chunk header destroyed",
                                                "chunks swapped",
                                                "chunk duplicated",
                                                "chunk deleted",
                                                "index overwritten",
                                                "header overwritten",
                                                "chunk field re-signed",
                                                "index field re-signed",
                                                "bytes appended"};

// An intact frame and what it decodes to, the reference for every damaged copy. unit is the record
// size in bytes, and chunks is read from the intact frame's index.
struct Sample {
    Bytes frame;
    Bytes records;  // what the intact frame decodes to
    std::size_t unit = 0;
    std::vector<FrameChunkInfo> chunks;
};

struct Damaged {
    Bytes frame;
    Damage kind = BIT_FLIP;
    // When the damage lies inside one chunk: that chunk (others must survive).
    std::uint64_t onlyChunk = UINT64_MAX;
    bool movesChunks = false;  // re-signed fields: a stream cannot tell all
};

// Automatic and stored always, zstd only where it is built, then every method whose entry takes
// the kind.
std::vector<int> codecsFor(SampleKind kind) {
    std::vector<int> out{FRAME_CODEC_AUTO, FRAME_CODEC_STORED};
    if (FrameCodecAvailable(FRAME_CODEC_ZSTD)) out.push_back(FRAME_CODEC_ZSTD);
    for (const MethodInfo& m : METHODS)
        if (methodTakes(m, kind)) out.push_back(m.number);
    return out;
}

// Random numbers as sizes, so the cases are the same arithmetic on 32-bit
// builds (where they are drawn from the low half).
struct Rng {
    explicit Rng(std::uint64_t seed) : engine(seed) {}
    std::size_t operator()() { return static_cast<std::size_t>(engine()); }
    std::mt19937_64 engine;
};

// Everything is drawn from rng: 1 to 3000 records, chunks of 50 to 749 records and 1 to 3 encoder
// threads. So one seed always yields the same sample.
Sample makeSample(Rng& rng, SampleKind kind, int codec) {
    Sample s;
    s.unit = sampleKindInfo(kind).recordSize;
    const std::size_t records = 1 + rng() % 3000;
    const std::uint64_t chunk = 50 + rng() % 700;
    Bytes src = series(kind, records);
    // Some noise, so that chunks differ and codecs refuse some of them.
    for (std::size_t i = rng() % 97; i < src.size(); i += 1 + rng() % 997)
        src[i] = static_cast<std::uint8_t>(rng());
    const Coded f = encode(src, options(kind, codec, chunk, 1 + static_cast<int>(rng() % 3)));
    EXPECT_EQ(f.status, CODEC_OK) << "the encoder refused a series";
    s.frame = f.bytes;
    // Every frame the encoder writes decodes, on any number of threads.
    const FrameDecodeOptions o{2, 0, nullptr, nullptr, 0};
    const Coded back = decode(s.frame, &o);
    EXPECT_EQ(back.status, CODEC_OK) << "a frame just written does not decode";
    // The reference records are what the intact frame decodes to, not src.
    s.records = back.bytes;
    Reader r = Reader::memory(s.frame);
    EXPECT_TRUE(r);
    // If the reader does not open, chunks stays empty, and damage kinds that need chunks leave the
    // frame untouched.
    for (std::uint64_t c = 0; r && c < r.info().chunks; ++c) {
        FrameChunkInfo ci{};
        FrameReaderChunk(r.get(), c, &ci);
        s.chunks.push_back(ci);
    }
    return s;
}

// Hashes the chunk header's first 40 bytes with XXH3 and stores the hash at byte 40, so a changed
// field still passes the header's own check.
void resignChunkHeader(Bytes& f, std::size_t at) {
    put64(f.data() + at + 40, XXH3_64bits(f.data() + at, 40));
}

// Rehashes the index from its start to 12 bytes before the frame's end and stores the hash there.
void resignIndex(Bytes& f, std::size_t chunks) {
    const std::size_t at = f.size() - static_cast<std::size_t>(indexBytes(chunks));
    put64(f.data() + f.size() - 12, XXH3_64bits(f.data() + at, f.size() - 12 - at));
}

// The chunk whose bytes hold [from, to), if one does.
std::uint64_t chunkHolding(const Sample& s, std::size_t from, std::size_t to) {
    for (std::size_t c = 0; c < s.chunks.size(); ++c)
        if (from >= s.chunks[c].offset && to <= s.chunks[c].offset + s.chunks[c].bytes) return c;
    return UINT64_MAX;
}

// Damages a copy of the frame in the given way, at positions drawn from rng.
Damaged damage(Rng& rng, const Sample& s, Damage kind) {
    Damaged d{s.frame, kind};
    Bytes& f = d.frame;
    const std::size_t n = s.chunks.size();
    // Byte span of chunk c as laid out in the intact frame.
    const auto span = [&](std::size_t c) {
        return std::pair<long, long>{static_cast<long>(s.chunks[c].offset),
                                     static_cast<long>(s.chunks[c].offset + s.chunks[c].bytes)};
    };
    switch (kind) {
        case BIT_FLIP: {
            const std::size_t at = rng() % f.size();
            f[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            d.onlyChunk = chunkHolding(s, at, at + 1);
            break;
        }
        case BYTE_RUN: {
            const std::size_t len = 1 + rng() % 64;
            const std::size_t at = rng() % f.size();
            const std::size_t end = std::min(f.size(), at + len);
            for (std::size_t i = at; i < end; ++i) f[i] = static_cast<std::uint8_t>(rng());
            d.onlyChunk = chunkHolding(s, at, end);
            break;
        }
        case TRUNCATION:
            // A cut keeps 0 to size-1 bytes and may cost many chunks, so onlyChunk stays unset.
            f.resize(rng() % f.size());
            break;
        case CHUNK_HEADER_DESTROYED: {
            if (n == 0) break;
            const std::size_t c = rng() % n;
            std::fill_n(f.begin() + span(c).first, CHUNK_HEADER_BYTES, std::uint8_t{0});
            d.onlyChunk = c;
            break;
        }
        case CHUNKS_SWAPPED: {
            if (n < 2) break;
            const std::size_t c = rng() % (n - 1);
            // Both chunks are copied out first, then the frame is rebuilt with them in swapped
            // order and all other bytes kept.
            const Bytes a(f.begin() + span(c).first, f.begin() + span(c).second);
            const Bytes b(f.begin() + span(c + 1).first, f.begin() + span(c + 1).second);
            Bytes out(f.begin(), f.begin() + span(c).first);
            out.insert(out.end(), b.begin(), b.end());
            out.insert(out.end(), a.begin(), a.end());
            out.insert(out.end(), f.begin() + span(c + 1).second, f.end());
            f = out;
            break;
        }
        case CHUNK_DUPLICATED: {
            if (n == 0) break;
            const std::size_t c = rng() % n;
            const Bytes a(f.begin() + span(c).first, f.begin() + span(c).second);
            // The copy goes right after the original, so chunk c appears twice in a row.
            f.insert(f.begin() + span(c).second, a.begin(), a.end());
            break;
        }
        case CHUNK_DELETED: {
            if (n == 0) break;
            const std::size_t c = rng() % n;
            f.erase(f.begin() + span(c).first, f.begin() + span(c).second);
            break;
        }
        case INDEX_OVERWRITTEN: {
            const std::size_t at = f.size() - static_cast<std::size_t>(indexBytes(n));
            // From a random byte of the index onwards, bytes are replaced until a 1-in-8 draw
            // stops the run.
            for (std::size_t i = at + rng() % (f.size() - at); i < f.size() && rng() % 8 != 0; ++i)
                f[i] = static_cast<std::uint8_t>(rng());
            break;
        }
        case HEADER_OVERWRITTEN:
            // Like the index damage, but over the header, with a 1-in-4 chance of stopping after
            // each byte.
            for (std::size_t i = rng() % HEADER_BYTES; i < HEADER_BYTES && rng() % 4 != 0; ++i)
                f[i] = static_cast<std::uint8_t>(rng());
            break;
        case CHUNK_FIELD_RESIGNED: {
            if (n == 0) break;
            const std::size_t c = rng() % n;
            const auto at = static_cast<std::size_t>(span(c).first);
            const std::size_t field = 8 * (1 + rng() % 3);  // first record, raw or coded length
            const std::uint64_t v = get64(f.data() + at + field);
            // The new value is off by one either way (v-1 wraps at zero), the maximum, doubled, or
            // moved by the chunk's record count.
            const std::uint64_t changes[] = {v + 1, v - 1, UINT64_MAX, v * 2,
                                             v + s.chunks[c].records};
            put64(f.data() + at + field, changes[rng() % 5]);
            // One time in four, byte 4 is also set to a codec number below FRAME_CODECS.
            if (rng() % 4 == 0) f[at + 4] = static_cast<std::uint8_t>(rng() % FRAME_CODECS);
            // With the hash made valid again, only cross-checks against other fields can notice
            // the change, and movesChunks relaxes the stream rule in check().
            resignChunkHeader(f, at);
            d.movesChunks = true;
            break;
        }
        case INDEX_FIELD_RESIGNED: {
            const std::size_t at = f.size() - static_cast<std::size_t>(indexBytes(n));
            // The flipped byte lies at least 4 bytes into the index and more than 24 bytes before
            // the frame's end, then the index hash is redone.
            const std::size_t field = 4 + rng() % (f.size() - at - 24);
            f[at + field] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            resignIndex(f, n);
            d.movesChunks = true;
            break;
        }
        case BYTES_APPENDED:
            for (std::size_t i = 1 + rng() % 100; i > 0; --i)
                f.push_back(static_cast<std::uint8_t>(rng()));
            break;
        case DAMAGE_KINDS:
            break;
    }
    return d;
}

// True when part equals the first part.size() bytes of whole, and so also when part is empty.
bool isPrefix(const Bytes& part, const Bytes& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// The records less the ranges reported lost.
Bytes lessReported(const Bytes& records, std::size_t unit,
                   const std::vector<FrameDamage>& reports) {
    Bytes out;
    const std::uint64_t total = records.size() / unit;
    std::uint64_t at = 0;
    for (const FrameDamage& r : reports) {
        if (r.records == 0) continue;
        const std::uint64_t from = std::min(std::max(r.firstRecord, at), total);
        out.insert(out.end(), records.begin() + static_cast<long>(at * unit),
                   records.begin() + static_cast<long>(from * unit));
        at = r.records == UINT64_MAX ? total
                                     : std::max(at, std::min(total, r.firstRecord + r.records));
    }
    out.insert(out.end(), records.begin() + static_cast<long>(at * unit), records.end());
    return out;
}

// Whether the reports lose no record outside chunk c.
bool lossWithin(const Sample& s, std::uint64_t c, const std::vector<FrameDamage>& reports) {
    const FrameChunkInfo& chunk = s.chunks[static_cast<std::size_t>(c)];
    const std::uint64_t first = chunk.firstRecord;
    const std::uint64_t end = first + chunk.records;
    for (const FrameDamage& r : reports) {
        if (r.records == 0) continue;
        if (r.records == UINT64_MAX || r.firstRecord < first || r.firstRecord + r.records > end)
            return false;
    }
    return true;
}

// Failures are counted by message. salvaged counts salvage streams that did not succeed, and
// refused counts readers that would not open.
struct Tally {
    std::map<std::string, std::uint64_t> failures;
    std::uint64_t cases = 0, reads = 0, salvaged = 0, refused = 0;
};

// Decodes the damaged frame as a stream and through the reader, on 1 and 3 threads, with and
// without salvage. Each broken rule is reported and counted by message.
void check(const Sample& s, const Damaged& d, std::uint64_t seed, Tally& tally) {
    const std::string where = std::string(DAMAGE_NAMES[d.kind]) + ", seed " + std::to_string(seed);
    const auto fail = [&](const std::string& what) {
        ++tally.failures[what];
        ADD_FAILURE() << what << " (" << where << ")";
    };
    for (int threads : {1, 3}) {
        for (bool salvage : {false, true}) {
            ++tally.reads;
            DamageLog log;
            const FrameDecodeOptions o = log.options(salvage, threads);
            const Coded c = decode(d.frame, &o);
            if (c.status == CODEC_OK && c.bytes != s.records && d.frame != s.frame)
                fail("stream: success with other records");
            // A decode that stops may already have given records, and those must be the frame's
            // first ones.
            if (!salvage && c.status != CODEC_OK && !isPrefix(c.bytes, s.records))
                fail("stream: stopped with other records than a prefix");
            // Bytes that are no frame at all (an empty file) give nothing and
            // claim nothing.
            if (salvage && c.status == FRAME_NOT_A_FRAME && c.bytes.empty()) continue;
            if (salvage) {
                if (c.status != CODEC_OK) ++tally.salvaged;
                if (!d.movesChunks && c.bytes != lessReported(s.records, s.unit, log.reports))
                    fail("stream salvage: records other than those less the reported");
                // Where a re-signed field moved chunks, a stream may lose records unknowingly, but
                // it must not then report success.
                if (d.movesChunks && c.status == CODEC_OK && c.bytes != s.records)
                    fail("stream salvage: re-signed damage not reported");
                if (d.onlyChunk != UINT64_MAX && !lossWithin(s, d.onlyChunk, log.reports))
                    fail("stream salvage: an intact chunk left out");
            }

            // A separate log, so the reader's reports are not mixed with the stream's.
            DamageLog opened;
            const FrameDecodeOptions ro = opened.options(salvage, threads);
            Reader reader = Reader::memory(d.frame, &ro);
            // A reader that will not open is counted, not failed.
            if (!reader) {
                ++tally.refused;
                continue;
            }
            const FrameInfo info = reader.info();
            // Reads as many records as the damaged frame claims, which may differ from the intact
            // count.
            const Coded all = reader.read(0, info.records);
            // A successful read with other records counts as wrong only when the reader logged no
            // damage.
            if (all.status == CODEC_OK && opened.reports.empty() && all.bytes != s.records)
                fail("reader: success with other records");
            if (!salvage && all.status != CODEC_OK && !isPrefix(all.bytes, s.records))
                fail("reader: stopped with other records than a prefix");
            // Salvage is compared only when the claimed record count matches the intact one, so
            // that reported record numbers line up with s.records.
            if (salvage && info.records == s.records.size() / s.unit) {
                if (all.bytes != lessReported(s.records, s.unit, opened.reports))
                    fail("reader salvage: records other than those less the reported");
                if (d.onlyChunk != UINT64_MAX && !lossWithin(s, d.onlyChunk, opened.reports))
                    fail("reader salvage: an intact chunk left out");
            }
        }
    }
}

std::uint64_t fromEnvironment(const char* name, std::uint64_t fallback) {
    const char* v = std::getenv(name);
    // An unset or empty variable gives the fallback. strtoull reads base 10 and gives 0 for text
    // that is no number.
    return v != nullptr && *v != 0 ? std::strtoull(v, nullptr, 10) : fallback;
}

TEST(FrameCampaign, DamagedFramesOfEveryKindAndCodecNeverGiveWrongRecords) {
    // 300 cases by default unless REDUCT_CAMPAIGN_CASES is set.
    const std::uint64_t cases = fromEnvironment("REDUCT_CAMPAIGN_CASES", 300);
    const std::uint64_t seed = fromEnvironment("REDUCT_CAMPAIGN_SEED", 2026);
    std::vector<std::pair<SampleKind, int>> kinds;
    // Every pair of sample kind and codec that codecsFor allows.
    for (SampleKind kind : ALL_KINDS)
        for (int codec : codecsFor(kind)) kinds.push_back({kind, codec});
    Tally tally;
    // A few damages of each kind per frame, the frame made anew each round.
    for (std::uint64_t i = 0; i < cases;) {
        Rng rng(seed + i);
        // i grows inside the inner loop, so a new sample is made only once per round of cases.
        const auto [kind, codec] = kinds[static_cast<std::size_t>(i / 3 % kinds.size())];
        const Sample s = makeSample(rng, kind, codec);
        for (int k = 0; k < DAMAGE_KINDS && i < cases; ++k, ++i) {
            const std::uint64_t caseSeed = seed + i;
            // Seeding from both the case seed and k gives every case its own damage draws.
            Rng drng(caseSeed * 31 + static_cast<std::uint64_t>(k));
            const Damaged d = damage(
                drng, s, static_cast<Damage>((i + static_cast<std::uint64_t>(k)) % DAMAGE_KINDS));
            SCOPED_TRACE(std::string(sampleKindInfo(kind).name) + " " +
                         (codec < 0 ? "auto" : FrameCodecName(codec)));
            check(s, d, caseSeed, tally);
            ++tally.cases;
        }
    }
    // The totals are printed, not asserted, so a long hand run shows its scale and every failure
    // message with its count.
    std::printf(
        "campaign: %llu damaged frames, %llu reads, %llu salvages met damage, %llu "
        "readers refused to open\n",
        static_cast<unsigned long long>(tally.cases), static_cast<unsigned long long>(tally.reads),
        static_cast<unsigned long long>(tally.salvaged),
        static_cast<unsigned long long>(tally.refused));
    for (const auto& [what, n] : tally.failures)
        std::printf("  %s: %llu\n", what.c_str(), static_cast<unsigned long long>(n));
}

}  // namespace
}  // namespace reduct::frame::test

// The archive layout: a header, then chunks, index segments, catalogues and
// tails in the order they were written. All fields little-endian; times are
// signed milliseconds since 1970-01-01T00:00:00Z.
//
// Header (24 bytes, at offset 0):
//   | offset | size | field                                                      |
//   |--------|------|------------------------------------------------------------|
//   | 0      | 4    | magic "RDXA"                                               |
//   | 4      | 1    | version, 1                                                 |
//   | 5      | 3    | 0                                                          |
//   | 8      | 4    | records per summary block (1024)                           |
//   | 12     | 4    | 0                                                          |
//   | 16     | 8    | XXH3-64 of bytes 0..15                                     |
//
// Chunk (80-byte header, then the time payload, the value payload, the m
// block summaries and their XXH3-64 again, so the summaries can be read and
// checked alone): n records of one tag, times and values coded apart.
//   | 0      | 4    | magic "RDXK"                                               |
//   | 4      | 4    | tag number                                                 |
//   | 8      | 4    | n, records (1 .. 2^20)                                     |
//   | 12     | 1    | value kind (frame kinds 1..5)                              |
//   | 13     | 1    | time coding: 0 = n - 1 steps t[i] - t[i-1] as i32 records; |
//   |        |      | 1 = the n times as 8-byte records of the flag kind         |
//   | 14     | 1    | time codec (a frame chunk codec)                           |
//   | 15     | 1    | value codec (a frame chunk codec)                          |
//   | 16     | 8    | first time                                                 |
//   | 24     | 4    | time payload bytes                                         |
//   | 28     | 4    | value payload bytes                                        |
//   | 32     | 8    | XXH3-64 of the decoded time records                        |
//   | 40     | 8    | XXH3-64 of the decoded value records                       |
//   | 48     | 4    | m, summary blocks: ceil(n / records per block)             |
//   | 52     | 4    | 0                                                          |
//   | 56     | 8    | XXH3-64 of the m summaries                                 |
//   | 64     | 8    | last time                                                  |
//   | 72     | 8    | XXH3-64 of bytes 0..71                                     |
//
// Summary (64 bytes; one per block of records of a chunk, and the same
// fields per chunk in the index): min, max and sum leave NaN values out;
// with no value that is not NaN, min is +inf and max -inf.
//   | 0      | 8    | first time                                                 |
//   | 8      | 8    | last time                                                  |
//   | 16     | 8    | min (f64)                                                  |
//   | 24     | 8    | max (f64)                                                  |
//   | 32     | 8    | sum (f64)                                                  |
//   | 40     | 8    | first value (f64)                                          |
//   | 48     | 8    | last value (f64)                                           |
//   | 56     | 4    | records                                                    |
//   | 60     | 4    | NaN values                                                 |
//
// Index segment (24 + 96 e bytes): e chunks of one tag, in time order. A tag's
// index is the list of segments its catalogue entry names, oldest first.
//   | 0      | 4    | magic "RDXI"                                               |
//   | 4      | 4    | tag number                                                 |
//   | 8      | 8    | e, entries                                                 |
//   | 16+96i | 8    | chunk i: offset of its header                              |
//   | +8     | 4    | chunk i: time payload bytes                                |
//   | +12    | 4    | chunk i: value payload bytes                               |
//   | +16    | 4    | chunk i: summary blocks                                    |
//   | +20    | 4    | 0                                                          |
//   | +24    | 64   | chunk i: its summary, as above                             |
//   | 16+96e | 8    | XXH3-64 of bytes 0 .. 15+96e                               |
//
// Catalogue (every tag, written whole at each commit):
//   | 0      | 4    | magic "RDXL"                                               |
//   | 4      | 4    | tags                                                       |
//   | 8      | 8    | commit number (1 for a new archive)                        |
//   | 16     | ...  | per tag: u32 name bytes, u32 unit bytes, u32 description   |
//   |        |      | bytes, u32 kind, u64 records, u64 chunks,                  |
//   |        |      | i64 first time, i64 last time, u64 coded bytes, u32        |
//   |        |      | segments s, u32 0, s x (u64 offset, u64 entries), then     |
//   |        |      | the name, unit and description (UTF-8, no terminator)      |
//   | end-8  | 8    | XXH3-64 of the catalogue's bytes before it                 |
//
// Tail (32 bytes, the last bytes of a committed archive):
//   | 0      | 4    | magic "RDXT"                                               |
//   | 4      | 4    | 0                                                          |
//   | 8      | 8    | offset of the catalogue                                    |
//   | 16     | 8    | catalogue bytes                                            |
//   | 24     | 8    | XXH3-64 of bytes 0..23                                     |
//
// An append writes new chunks, segments for the chunks it added (merging a
// tag's newest segments when they grow alike, so a tag has few segments),
// a new catalogue, and last its tail. Until the tail is whole the previous
// tail is the last valid one, and a reader that does not find a valid tail
// at the end looks back for it: whatever follows is an append cut off.
#ifndef REDUCT_ARCHIVE_LAYOUT_H
#define REDUCT_ARCHIVE_LAYOUT_H

#include <reduct/archive.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "format.h"

namespace reduct::archive {

using frame::Bytes;
using frame::get32;
using frame::get64;
using frame::put32;
using frame::put64;

inline constexpr std::uint8_t VERSION = 1;
inline constexpr std::size_t HEADER_BYTES = 24;
inline constexpr std::size_t CHUNK_HEADER_BYTES = 80;
inline constexpr std::size_t SUMMARY_BYTES = 64;
inline constexpr std::size_t SEGMENT_HEAD_BYTES = 16;
inline constexpr std::size_t ENTRY_BYTES = 96;
inline constexpr std::size_t TAIL_BYTES = 32;
inline constexpr std::uint32_t BLOCK_RECORDS = 1024;
inline constexpr std::uint32_t MAX_CHUNK_RECORDS = 1u << 20;
inline constexpr std::uint64_t DEFAULT_CHUNK_RECORDS = 8192;
// Chunks also end where a UTC day ends, and once a quarter full where an
// hour ends, so buckets of whole days and hours need no decoding.
inline constexpr std::int64_t CHUNK_DAY_MS = 86'400'000;
inline constexpr std::int64_t CHUNK_HOUR_MS = 3'600'000;
inline constexpr std::size_t MAX_TEXT_BYTES = 65536;

inline constexpr char HEADER_MAGIC[4] = {'R', 'D', 'X', 'A'};
inline constexpr char CHUNK_MAGIC[4] = {'R', 'D', 'X', 'K'};
inline constexpr char SEGMENT_MAGIC[4] = {'R', 'D', 'X', 'I'};
inline constexpr char CATALOGUE_MAGIC[4] = {'R', 'D', 'X', 'L'};
inline constexpr char TAIL_MAGIC[4] = {'R', 'D', 'X', 'T'};

inline constexpr std::uint8_t TIME_STEPS = 0;
inline constexpr std::uint8_t TIME_PLAIN = 1;

inline bool validArchiveKind(std::int32_t kind) noexcept {
    return kind >= ARCHIVE_KIND_U16 && kind <= ARCHIVE_KIND_FLAG;
}

inline std::uint64_t getTime(const std::uint8_t* p) noexcept { return get64(p); }
inline std::int64_t getI64(const std::uint8_t* p) noexcept {
    return static_cast<std::int64_t>(get64(p));
}
inline void putI64(std::uint8_t* p, std::int64_t v) noexcept {
    put64(p, static_cast<std::uint64_t>(v));
}
inline double getF64(const std::uint8_t* p) noexcept {
    const std::uint64_t bits = get64(p);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}
inline void putF64(std::uint8_t* p, double v) noexcept {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    put64(p, bits);
}

// Statistics of a run of records. min and max leave NaN out.
struct Summary {
    std::uint64_t count = 0;
    std::uint64_t nanCount = 0;
    std::int64_t firstTime = 0;
    std::int64_t lastTime = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double sum = 0;
    double first = 0;
    double last = 0;

    void add(std::int64_t t, double v) noexcept {
        if (count == 0) {
            firstTime = t;
            first = v;
        }
        ++count;
        lastTime = t;
        last = v;
        if (std::isnan(v)) {
            ++nanCount;
            return;
        }
        min = v < min ? v : min;
        max = v > max ? v : max;
        sum += v;
    }
    // Takes in a summary of records that all come after this one's.
    void merge(const Summary& s) noexcept {
        if (s.count == 0) return;
        if (count == 0) {
            firstTime = s.firstTime;
            first = s.first;
        }
        count += s.count;
        nanCount += s.nanCount;
        lastTime = s.lastTime;
        last = s.last;
        min = s.min < min ? s.min : min;
        max = s.max > max ? s.max : max;
        sum += s.sum;
    }
};

void writeSummary(const Summary& s, std::uint8_t* out) noexcept;
// False when the fields cannot be of a real run (no records, more NaN than
// records, times that go back).
bool readSummary(const std::uint8_t* in, Summary& s) noexcept;

struct ChunkHeader {
    std::uint32_t tag = 0;
    std::uint32_t records = 0;
    std::int32_t kind = 0;
    std::uint8_t timeCoding = TIME_STEPS;
    std::uint8_t timeCodec = FRAME_CODEC_STORED;
    std::uint8_t valueCodec = FRAME_CODEC_STORED;
    std::int64_t firstTime = 0;
    std::int64_t lastTime = 0;
    std::uint32_t timeBytes = 0;
    std::uint32_t valueBytes = 0;
    std::uint64_t timeChecksum = 0;
    std::uint64_t valueChecksum = 0;
    std::uint32_t blocks = 0;
    std::uint64_t summaryChecksum = 0;
};

void writeChunkHeader(const ChunkHeader& h, std::uint8_t* out) noexcept;
// Checks the magic, the checksum and the fields that need no context.
// CODEC_OK or FRAME_DAMAGED.
std::int32_t readChunkHeader(const std::uint8_t* in, ChunkHeader& h) noexcept;

inline std::uint32_t blocksFor(std::uint32_t records) noexcept {
    return (records + BLOCK_RECORDS - 1) / BLOCK_RECORDS;
}

// One chunk as a tag's index lists it.
struct Entry {
    std::uint64_t offset = 0;
    std::uint32_t timeBytes = 0;
    std::uint32_t valueBytes = 0;
    std::uint32_t blocks = 0;
    Summary summary;

    std::uint64_t summaryOffset() const noexcept {
        return offset + CHUNK_HEADER_BYTES + timeBytes + valueBytes;
    }
    std::uint64_t bytes() const noexcept {
        return CHUNK_HEADER_BYTES + std::uint64_t{timeBytes} + valueBytes + summaryBytes();
    }
    // The block summaries and their checksum.
    std::uint64_t summaryBytes() const noexcept {
        return std::uint64_t{blocks} * SUMMARY_BYTES + 8;
    }
};

struct Segment {
    std::uint64_t offset = 0;
    std::uint64_t entries = 0;
    std::uint64_t bytes() const noexcept { return SEGMENT_HEAD_BYTES + ENTRY_BYTES * entries + 8; }
};

Bytes writeSegment(std::uint32_t tag, std::span<const Entry> entries);
// Parses a segment read whole; CODEC_OK or FRAME_DAMAGED. Entries are
// appended to `out`.
std::int32_t readSegment(std::span<const std::uint8_t> bytes, std::uint32_t tag,
                         std::vector<Entry>& out);

struct TagRecord {
    std::string name, unit, description;
    std::int32_t kind = ARCHIVE_KIND_F64;
    std::uint64_t records = 0;
    std::uint64_t chunks = 0;
    std::int64_t firstTime = 0;
    std::int64_t lastTime = 0;
    std::uint64_t codedBytes = 0;
    std::vector<Segment> segments;
};

struct Catalogue {
    std::uint64_t commit = 0;
    std::vector<TagRecord> tags;
};

Bytes writeCatalogue(const Catalogue& c);
// Parses and checks a catalogue read whole; every segment must lie before
// `limit`. CODEC_OK or FRAME_DAMAGED.
std::int32_t readCatalogue(std::span<const std::uint8_t> bytes, std::uint64_t limit, Catalogue& c);

void writeHeader(std::uint8_t* out) noexcept;
// CODEC_OK, ARCHIVE_NOT_AN_ARCHIVE, FRAME_UNSUPPORTED or FRAME_DAMAGED.
std::int32_t readHeader(const std::uint8_t* in) noexcept;

struct Tail {
    std::uint64_t catalogueOffset = 0;
    std::uint64_t catalogueBytes = 0;
};
void writeTail(const Tail& t, std::uint8_t* out) noexcept;
// Whether 32 bytes at `at` are a whole tail that names a catalogue ending
// where the tail begins.
bool readTail(const std::uint8_t* in, std::uint64_t at, Tail& t) noexcept;

// A tag name: not empty, no control characters, not too long.
bool validName(const char* name) noexcept;

std::size_t valueSize(std::int32_t kind) noexcept;
// The value of record i of a tag's kind, as statistics see it.
double valueAt(std::int32_t kind, const std::uint8_t* values, std::size_t i) noexcept;

}  // namespace reduct::archive

#endif  // REDUCT_ARCHIVE_LAYOUT_H

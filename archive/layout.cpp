/*
 * Encodes and decodes each fixed on-disk record of the archive as little-endian bytes: the header,
 * chunk header, block summary, index segment, catalogue and tail. It then checks that what it
 * reads could be real. Every writer except writeSummary ends its record with a frame::checksum
 * over the bytes before it. Every reader tests the magic, then that checksum, then the field
 * values, and reports FRAME_DAMAGED (or false) on any mismatch. readCatalogue walks its
 * variable-length tag records with a private Cursor that turns overruns into a sticky failed flag.
 * valueAt and valueSize let statistics see any kind's record as a double.
 */
#include "layout.h"

#include <algorithm>

namespace reduct::archive {

using frame::checksum;
using frame::hasMagic;

// count and nanCount are narrowed to 32 bits. readSummary accepts counts only up to
// MAX_CHUNK_RECORDS, which fits.
void writeSummary(const Summary& s, std::uint8_t* out) noexcept {
    putI64(out, s.firstTime);
    putI64(out + 8, s.lastTime);
    putF64(out + 16, s.min);
    putF64(out + 24, s.max);
    putF64(out + 32, s.sum);
    putF64(out + 40, s.first);
    putF64(out + 48, s.last);
    put32(out + 56, static_cast<std::uint32_t>(s.count));
    put32(out + 60, static_cast<std::uint32_t>(s.nanCount));
}

// Every field is filled before the check, so s holds the raw values even when false is returned.
// The count must also be at most MAX_CHUNK_RECORDS (1048576).
bool readSummary(const std::uint8_t* in, Summary& s) noexcept {
    s.firstTime = getI64(in);
    s.lastTime = getI64(in + 8);
    s.min = getF64(in + 16);
    s.max = getF64(in + 24);
    s.sum = getF64(in + 32);
    s.first = getF64(in + 40);
    s.last = getF64(in + 48);
    s.count = get32(in + 56);
    s.nanCount = get32(in + 60);
    return s.count > 0 && s.count <= MAX_CHUNK_RECORDS && s.nanCount <= s.count &&
           s.firstTime <= s.lastTime;
}

void writeChunkHeader(const ChunkHeader& h, std::uint8_t* out) noexcept {
    // Zeroing first leaves the reserved word at byte 52 as 0, which readChunkHeader requires. The
    // checksum over bytes 0..71 is written last, once every field is in place.
    std::memset(out, 0, CHUNK_HEADER_BYTES);
    std::memcpy(out, CHUNK_MAGIC, 4);
    put32(out + 4, h.tag);
    put32(out + 8, h.records);
    out[12] = static_cast<std::uint8_t>(h.kind);
    out[13] = h.timeCoding;
    out[14] = h.timeCodec;
    out[15] = h.valueCodec;
    putI64(out + 16, h.firstTime);
    put32(out + 24, h.timeBytes);
    put32(out + 28, h.valueBytes);
    put64(out + 32, h.timeChecksum);
    put64(out + 40, h.valueChecksum);
    put32(out + 48, h.blocks);
    put64(out + 56, h.summaryChecksum);
    putI64(out + 64, h.lastTime);
    put64(out + 72, checksum(out, 72));
}

std::int32_t readChunkHeader(const std::uint8_t* in, ChunkHeader& h) noexcept {
    // The magic is tested before the checksum. Builds defining
    // FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION skip the checksum comparison, leaving only the
    // field checks.
    if (!hasMagic(in, CHUNK_MAGIC)) return FRAME_DAMAGED;
#if !defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
    if (get64(in + 72) != checksum(in, 72)) return FRAME_DAMAGED;
#endif
    h.tag = get32(in + 4);
    h.records = get32(in + 8);
    h.kind = in[12];
    h.timeCoding = in[13];
    h.timeCodec = in[14];
    h.valueCodec = in[15];
    h.firstTime = getI64(in + 16);
    h.timeBytes = get32(in + 24);
    h.valueBytes = get32(in + 28);
    h.timeChecksum = get64(in + 32);
    h.valueChecksum = get64(in + 40);
    h.blocks = get32(in + 48);
    h.summaryChecksum = get64(in + 56);
    h.lastTime = getI64(in + 64);
    // These checks need no other record: records between 1 and 2^20, a valid kind, time coding and
    // codecs in range, blocks equal to ceil(records / 1024), a zero reserved word, and times that
    // do not go back. Example: 2049 records require 3 blocks.
    const bool ok = h.records >= 1 && h.records <= MAX_CHUNK_RECORDS && validArchiveKind(h.kind) &&
                    h.timeCoding <= TIME_PLAIN && h.timeCodec < FRAME_CODECS &&
                    h.valueCodec < FRAME_CODECS && h.blocks == blocksFor(h.records) &&
                    get32(in + 52) == 0 && h.firstTime <= h.lastTime;
    return frame::okOr(ok, FRAME_DAMAGED);
}

Bytes writeSegment(std::uint32_t tag, std::span<const Entry> entries) {
    // The buffer is sized exactly: a 16-byte head, 96 bytes per entry, and an 8-byte checksum, so
    // 3 entries give 312 bytes. Zero-filling leaves each entry's reserved word at +20 and its
    // unused last 8 bytes at 0.
    Bytes out(SEGMENT_HEAD_BYTES + ENTRY_BYTES * entries.size() + 8, 0);
    std::memcpy(out.data(), SEGMENT_MAGIC, 4);
    put32(out.data() + 4, tag);
    put64(out.data() + 8, entries.size());
    std::uint8_t* p = out.data() + SEGMENT_HEAD_BYTES;
    for (const Entry& e : entries) {
        put64(p, e.offset);
        put32(p + 8, e.timeBytes);
        put32(p + 12, e.valueBytes);
        put32(p + 16, e.blocks);
        writeSummary(e.summary, p + 24);
        p += ENTRY_BYTES;
    }
    // The checksum covers every byte before p, which is all but the last 8.
    put64(p, checksum(out.data(), static_cast<std::size_t>(p - out.data())));
    return out;
}

std::int32_t readSegment(std::span<const std::uint8_t> bytes, std::uint32_t tag,
                         std::vector<Entry>& out) {
    if (bytes.size() < SEGMENT_HEAD_BYTES + 8 || !hasMagic(bytes.data(), SEGMENT_MAGIC))
        return FRAME_DAMAGED;
    const std::uint64_t n = get64(bytes.data() + 8);
    // The entry count must agree with the span size both ways. The division bounds n before the
    // multiplication, so n * 96 cannot wrap, and the product then catches sizes that are not a
    // whole number of entries. Example: 216 bytes require n = 2.
    if (get32(bytes.data() + 4) != tag ||
        n != (bytes.size() - SEGMENT_HEAD_BYTES - 8) / ENTRY_BYTES ||
        SEGMENT_HEAD_BYTES + n * ENTRY_BYTES + 8 != bytes.size())
        return FRAME_DAMAGED;
#if !defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
    if (get64(bytes.data() + bytes.size() - 8) != checksum(bytes.data(), bytes.size() - 8))
        return FRAME_DAMAGED;
#endif
    const std::uint8_t* p = bytes.data() + SEGMENT_HEAD_BYTES;
    for (std::uint64_t i = 0; i < n; ++i, p += ENTRY_BYTES) {
        Entry e;
        e.offset = get64(p);
        e.timeBytes = get32(p + 8);
        e.valueBytes = get32(p + 12);
        e.blocks = get32(p + 16);
        // Each entry's summary must be plausible, and its block count must match its record count
        // as in a chunk header. Entries before a bad one are already pushed into out when
        // FRAME_DAMAGED returns.
        if (!readSummary(p + 24, e.summary) ||
            e.blocks != blocksFor(static_cast<std::uint32_t>(e.summary.count)) ||
            get32(p + 20) != 0)
            return FRAME_DAMAGED;
        out.push_back(e);
    }
    return CODEC_OK;
}

namespace {

// Reads fields from a buffer; every read past the end sets `failed` and
// gives zeros.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // Compares n with the bytes left rather than at_ + n with the size, so a huge n cannot
    // overflow. It does not advance; the readers do.
    bool take(std::size_t n) {
        if (n > bytes_.size() - at_) {
            failed = true;
            return false;
        }
        return true;
    }
    std::uint64_t u64() {
        if (!take(8)) return 0;
        at_ += 8;
        return get64(bytes_.data() + at_ - 8);
    }
    std::uint32_t u32() {
        if (!take(4)) return 0;
        at_ += 4;
        return get32(bytes_.data() + at_ - 4);
    }
    std::uint8_t u8() {
        if (!take(1)) return 0;
        return bytes_[at_++];
    }
    // On a short buffer it returns an empty string and sets failed, which readCatalogue checks
    // afterwards.
    std::string text(std::size_t n) {
        if (!take(n)) return {};
        at_ += n;
        return std::string(reinterpret_cast<const char*>(bytes_.data() + at_ - n), n);
    }
    std::size_t left() const noexcept { return bytes_.size() - at_; }
    // Never reset, so one overrun makes every later check on the cursor fail.
    bool failed = false;

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

void append32(Bytes& out, std::uint32_t v) {
    std::uint8_t b[4];
    put32(b, v);
    out.insert(out.end(), b, b + 4);
}
void append64(Bytes& out, std::uint64_t v) {
    std::uint8_t b[8];
    put64(b, v);
    out.insert(out.end(), b, b + 8);
}

// Smallest encoded tag record: three text lengths and the kind (16), five u64 fields (40), and the
// segment count with its reserved word (8), which is 64 bytes.
constexpr std::size_t TAG_FIXED_BYTES = 4 * 3 + 4 + 8 * 5 + 8;

}  // namespace

Bytes writeCatalogue(const Catalogue& c) {
    // Built by appending, so its size follows the tags' text and segments. The 0 written after the
    // segment count is the reserved word that readCatalogue requires.
    Bytes out(CATALOGUE_MAGIC, CATALOGUE_MAGIC + 4);
    append32(out, static_cast<std::uint32_t>(c.tags.size()));
    append64(out, c.commit);
    for (const TagRecord& t : c.tags) {
        append32(out, static_cast<std::uint32_t>(t.name.size()));
        append32(out, static_cast<std::uint32_t>(t.unit.size()));
        append32(out, static_cast<std::uint32_t>(t.description.size()));
        append32(out, static_cast<std::uint32_t>(t.kind));
        append64(out, t.records);
        append64(out, t.chunks);
        append64(out, static_cast<std::uint64_t>(t.firstTime));
        append64(out, static_cast<std::uint64_t>(t.lastTime));
        append64(out, t.codedBytes);
        append32(out, static_cast<std::uint32_t>(t.segments.size()));
        append32(out, 0);
        for (const Segment& s : t.segments) {
            append64(out, s.offset);
            append64(out, s.entries);
        }
        out.insert(out.end(), t.name.begin(), t.name.end());
        out.insert(out.end(), t.unit.begin(), t.unit.end());
        out.insert(out.end(), t.description.begin(), t.description.end());
    }
    append64(out, checksum(out.data(), out.size()));
    return out;
}

std::int32_t readCatalogue(std::span<const std::uint8_t> bytes, std::uint64_t limit, Catalogue& c) {
    // 24 bytes is an empty catalogue: magic, tag count, commit and checksum.
    if (bytes.size() < 24 || !hasMagic(bytes.data(), CATALOGUE_MAGIC)) return FRAME_DAMAGED;
#if !defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
    if (get64(bytes.data() + bytes.size() - 8) != checksum(bytes.data(), bytes.size() - 8))
        return FRAME_DAMAGED;
#endif
    // The Cursor sees everything except the checksum, so the final left() == 0 test rejects
    // trailing bytes. The first u32 read skips the magic.
    Cursor in(bytes.first(bytes.size() - 8));
    in.u32();
    const std::uint32_t tags = in.u32();
    c.commit = in.u64();
    // Each tag needs at least TAG_FIXED_BYTES, so a tag count the remaining bytes cannot hold is
    // rejected before reserve allocates. Example: 200 bytes left allow at most 3 tags.
    if (tags > in.left() / TAG_FIXED_BYTES) return FRAME_DAMAGED;
    c.tags.clear();
    c.tags.reserve(tags);
    for (std::uint32_t i = 0; i < tags; ++i) {
        TagRecord t;
        const std::uint32_t nameBytes = in.u32();
        const std::uint32_t unitBytes = in.u32();
        const std::uint32_t descriptionBytes = in.u32();
        t.kind = static_cast<std::int32_t>(in.u32());
        t.records = in.u64();
        t.chunks = in.u64();
        t.firstTime = static_cast<std::int64_t>(in.u64());
        t.lastTime = static_cast<std::int64_t>(in.u64());
        t.codedBytes = in.u64();
        const std::uint32_t segments = in.u32();
        const std::uint32_t zero = in.u32();
        // Each segment takes 16 bytes, so the segment count is bounded by the bytes left, like the
        // tag count.
        if (in.failed || zero != 0 || !validArchiveKind(t.kind) || segments > in.left() / 16 ||
            nameBytes > MAX_TEXT_BYTES || unitBytes > MAX_TEXT_BYTES ||
            descriptionBytes > MAX_TEXT_BYTES)
            return FRAME_DAMAGED;
        std::uint64_t entries = 0;
        for (std::uint32_t s = 0; s < segments; ++s) {
            Segment seg;
            seg.offset = in.u64();
            seg.entries = in.u64();
            // Each segment must lie wholly before limit. offset < limit is tested before limit -
            // offset so the subtraction cannot wrap, and entries <= limit / 96 keeps bytes() from
            // overflowing.
            if (seg.entries == 0 || seg.entries > limit / ENTRY_BYTES || seg.offset >= limit ||
                seg.bytes() > limit - seg.offset)
                return FRAME_DAMAGED;
            entries += seg.entries;
            t.segments.push_back(seg);
        }
        t.name = in.text(nameBytes);
        t.unit = in.text(unitBytes);
        t.description = in.text(descriptionBytes);
        // The segments' entries must add up to the chunk count, there must be at least one record
        // per chunk, and times must not go back when there are records. On FRAME_DAMAGED, c keeps
        // the commit and any tags parsed so far.
        if (in.failed || entries != t.chunks || t.records < t.chunks ||
            (t.records > 0 && t.firstTime > t.lastTime) || !validName(t.name.c_str()) ||
            t.name.size() != nameBytes)
            return FRAME_DAMAGED;
        c.tags.push_back(std::move(t));
    }
    // Success needs the cursor to stop exactly at the checksum.
    return frame::okOr(!in.failed && in.left() == 0, FRAME_DAMAGED);
}

void writeHeader(std::uint8_t* out) noexcept {
    // Zeroing leaves the version padding and the reserved word at 12 as 0, as readHeader requires.
    std::memset(out, 0, HEADER_BYTES);
    std::memcpy(out, HEADER_MAGIC, 4);
    out[4] = VERSION;
    put32(out + 8, BLOCK_RECORDS);
    put64(out + 16, checksum(out, 16));
}

std::int32_t readHeader(const std::uint8_t* in) noexcept {
    if (!hasMagic(in, HEADER_MAGIC)) return ARCHIVE_NOT_AN_ARCHIVE;
#if !defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
    if (get64(in + 16) != checksum(in, 16)) return FRAME_DAMAGED;
#endif
    // A newer version returns FRAME_UNSUPPORTED rather than FRAME_DAMAGED, and only after the
    // checksum has passed. The version must then match exactly, with zero padding and the same
    // block size.
    if (in[4] > VERSION) return FRAME_UNSUPPORTED;
    const bool ok = in[4] == VERSION && in[5] == 0 && in[6] == 0 && in[7] == 0 &&
                    get32(in + 8) == BLOCK_RECORDS && get32(in + 12) == 0;
    return frame::okOr(ok, FRAME_DAMAGED);
}

void writeTail(const Tail& t, std::uint8_t* out) noexcept {
    std::memset(out, 0, TAIL_BYTES);
    std::memcpy(out, TAIL_MAGIC, 4);
    put64(out + 8, t.catalogueOffset);
    put64(out + 16, t.catalogueBytes);
    put64(out + 24, checksum(out, 24));
}

// The tail at offset at must name a catalogue that starts after the header, is at least 24 bytes,
// and ends exactly where the tail begins. Example: at = 1000 with offset 900 requires 100
// catalogue bytes. offset <= at is tested before the subtraction, so it cannot wrap.
bool readTail(const std::uint8_t* in, std::uint64_t at, Tail& t) noexcept {
    if (!hasMagic(in, TAIL_MAGIC) || get32(in + 4) != 0) return false;
#if !defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
    if (get64(in + 24) != checksum(in, 24)) return false;
#endif
    t.catalogueOffset = get64(in + 8);
    t.catalogueBytes = get64(in + 16);
    return t.catalogueOffset >= HEADER_BYTES && t.catalogueBytes >= 24 && t.catalogueOffset <= at &&
           t.catalogueBytes == at - t.catalogueOffset;
}

// n counts the bytes before the current one, so names of up to 65536 bytes pass and the 65537th
// byte fails. Bytes above 0x7f pass unchecked.
bool validName(const char* name) noexcept {
    if (name == nullptr || *name == 0) return false;
    std::size_t n = 0;
    for (const char* p = name; *p != 0; ++p, ++n) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f || n >= MAX_TEXT_BYTES) return false;
    }
    return true;
}

std::size_t valueSize(std::int32_t kind) noexcept {
    // Kinds are checked where they come in; never a size of 0 to divide by.
    const std::size_t bytes = ArchiveValueBytes(kind);
    return bytes != 0 ? bytes : 1;
}

// Each case copies the value out with memcpy at i times its size, so the bytes need no alignment.
// Any other kind, the flag kind included, reads one byte per record as 0..255.
double valueAt(std::int32_t kind, const std::uint8_t* values, std::size_t i) noexcept {
    switch (kind) {
        case ARCHIVE_KIND_U16: {
            std::uint16_t v;
            std::memcpy(&v, values + 2 * i, 2);
            return v;
        }
        case ARCHIVE_KIND_I32: {
            std::int32_t v;
            std::memcpy(&v, values + 4 * i, 4);
            return v;
        }
        case ARCHIVE_KIND_F32: {
            float v;
            std::memcpy(&v, values + 4 * i, 4);
            return static_cast<double>(v);
        }
        case ARCHIVE_KIND_F64: {
            double v;
            std::memcpy(&v, values + 8 * i, 8);
            return v;
        }
        default:
            return values[i];
    }
}

}  // namespace reduct::archive

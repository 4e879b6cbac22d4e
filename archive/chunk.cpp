/*
 * Codes one tag's records into a chunk laid out as header, time payload, value payload, block
 * summaries and an 8-byte summary checksum, and decodes and checks such a chunk. encodeChunk turns
 * the times into steps or plain records and runs each stream through the frame codecs. It then
 * sizes the output from the entry, fills in the summaries and header, and copies the payloads in.
 * decodeChunk first checks the header against the index entry and the coded bounds, then decodes
 * both streams and rebuilds the times from them. readBlockSummaries checks the summary region
 * alone, so statistics can be read without decoding the payloads.
 */
#include "chunk.h"

#include <algorithm>
#include <limits>

namespace reduct::archive {
namespace {

// Steps between times fit an i32 record when no time goes back and no gap
// is longer than 24 days; otherwise the times are kept whole.
bool fitsSteps(std::span<const std::int64_t> times) noexcept {
    for (std::size_t i = 1; i < times.size(); ++i) {
        const std::int64_t a = times[i - 1], b = times[i];
        if (b < a) return false;
        // The unsigned difference cannot overflow, and with b >= a it equals the true gap. For
        // example, a = INT64_MIN and b = INT64_MAX give 2^64-1, which is above INT32_MAX, so the
        // times are kept whole.
        if (static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a) >
            static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return false;
    }
    // Zero or one time never enters the loop, so it always fits.
    return true;
}

void codeStream(std::int32_t kind, std::int32_t codec, std::int32_t zstdLevel,
                std::span<const std::uint8_t> records, frame::Scratch& scratch,
                frame::EncodedChunk& out) {
    out.payload.setLength(0);
    // An empty stream, such as the steps of a one-record chunk, is marked stored with the checksum
    // of zero bytes; decodeChunk's timeRaw == 0 branch checks exactly this.
    if (records.empty()) {
        out.codec = FRAME_CODEC_STORED;
        out.checksum = frame::checksum(records.data(), 0);
        return;
    }
    frame::CodecSettings s;
    s.kind = kind;
    s.codec = codec;
    s.zstdLevel = zstdLevel;
    frame::encodeChunk(s, records, scratch, out);
}

std::span<const std::uint8_t> payloadOf(const frame::EncodedChunk& c,
                                        std::span<const std::uint8_t> records) {
    // For a stored stream the records themselves are the payload.
    return c.codec == FRAME_CODEC_STORED ? records : c.payload.bytes();
}

}  // namespace

Summary summarize(std::int32_t kind, std::span<const std::int64_t> times,
                  const std::uint8_t* values, std::size_t first, std::size_t count) noexcept {
    Summary s;
    // The caller keeps first + count within times and values; nothing is checked here.
    for (std::size_t i = first; i < first + count; ++i) s.add(times[i], valueAt(kind, values, i));
    return s;
}

void encodeChunk(std::uint32_t tag, std::int32_t kind, std::span<const std::int64_t> times,
                 std::span<const std::uint8_t> values, const ChunkCoding& coding,
                 frame::Scratch& codec, ChunkBuffers& scratch, Bytes& out, Entry& entry) {
    // times must hold at least one record, because front() and back() are read unchecked.
    const auto n = static_cast<std::uint32_t>(times.size());
    ChunkHeader h;
    h.tag = tag;
    h.records = n;
    h.kind = kind;
    h.firstTime = times.front();
    h.lastTime = times.back();
    h.blocks = blocksFor(n);

    Bytes& tr = scratch.timeRecords;
    std::int32_t timeKind = FRAME_KIND_INT32;
    if (fitsSteps(times)) {
        h.timeCoding = TIME_STEPS;
        // n records give n-1 steps of 4 bytes each; times 1000, 1005, 1020 give steps 5 and 15,
        // which is 8 bytes.
        tr.resize(4 * (times.size() - 1));
        for (std::size_t i = 1; i < times.size(); ++i)
            put32(tr.data() + 4 * (i - 1),
                  static_cast<std::uint32_t>(static_cast<std::uint64_t>(times[i]) -
                                             static_cast<std::uint64_t>(times[i - 1])));
    } else {
        h.timeCoding = TIME_PLAIN;
        // Plain times are handed to the codec under the flag kind, and decodeChunk expects that
        // same kind for TIME_PLAIN.
        timeKind = FRAME_KIND_FLAG;
        tr.resize(8 * times.size());
        for (std::size_t i = 0; i < times.size(); ++i) putI64(tr.data() + 8 * i, times[i]);
    }
    codeStream(timeKind, coding.timeCodec, coding.zstdLevel, tr, codec, scratch.timeCoded);
    codeStream(kind, coding.valueCodec, coding.zstdLevel, values, codec, scratch.valueCoded);
    const auto timePayload = payloadOf(scratch.timeCoded, tr);
    const auto valuePayload = payloadOf(scratch.valueCoded, values);
    h.timeCodec = scratch.timeCoded.codec;
    h.valueCodec = scratch.valueCoded.codec;
    // Both payload sizes must be known before entry.bytes() can size the output, since the
    // summaries sit after both payloads.
    h.timeBytes = static_cast<std::uint32_t>(timePayload.size());
    h.valueBytes = static_cast<std::uint32_t>(valuePayload.size());
    h.timeChecksum = scratch.timeCoded.checksum;
    h.valueChecksum = scratch.valueCoded.checksum;

    entry = Entry{};
    entry.timeBytes = h.timeBytes;
    entry.valueBytes = h.valueBytes;
    entry.blocks = h.blocks;
    out.resize(static_cast<std::size_t>(entry.bytes()));
    std::uint8_t* summaries = out.data() + CHUNK_HEADER_BYTES + h.timeBytes + h.valueBytes;
    for (std::uint32_t b = 0; b < h.blocks; ++b) {
        // Block b starts at record b * BLOCK_RECORDS, and the last block takes only what remains,
        // n - first.
        const std::size_t first = std::size_t{b} * BLOCK_RECORDS;
        const Summary s = summarize(kind, times, values.data(), first,
                                    std::min<std::size_t>(BLOCK_RECORDS, n - first));
        writeSummary(s, summaries + SUMMARY_BYTES * b);
        // The entry's statistics are merged from the same block summaries that are written, so the
        // index and the chunk agree.
        entry.summary.merge(s);
    }
    const std::size_t summaryLen = SUMMARY_BYTES * h.blocks;
    // The checksum covers the summaries alone; it goes into the header and also right after the
    // summaries, where readBlockSummaries checks it.
    h.summaryChecksum = frame::checksum(summaries, summaryLen);
    put64(summaries + summaryLen, h.summaryChecksum);
    // The header is written only once the summary checksum is known.
    writeChunkHeader(h, out.data());
    if (!timePayload.empty())
        std::memcpy(out.data() + CHUNK_HEADER_BYTES, timePayload.data(), timePayload.size());
    if (!valuePayload.empty())
        std::memcpy(out.data() + CHUNK_HEADER_BYTES + h.timeBytes, valuePayload.data(),
                    valuePayload.size());
}

std::int32_t decodeChunk(std::span<const std::uint8_t> bytes, std::uint32_t tag, std::int32_t kind,
                         const Entry& entry, std::vector<std::int64_t>& times, Bytes& values,
                         frame::Scratch& codec, Bytes& tr) {
    if (bytes.size() < CHUNK_HEADER_BYTES) return FRAME_DAMAGED;
    ChunkHeader h;
    if (readChunkHeader(bytes.data(), h) != CODEC_OK) return FRAME_DAMAGED;
    const Summary& s = entry.summary;
    // Every header field that the index also records must match it. The size test widens to 64
    // bits, so adding the two lengths cannot overflow.
    if (h.tag != tag || h.kind != kind || h.records != s.count || h.firstTime != s.firstTime ||
        h.lastTime != s.lastTime || h.timeBytes != entry.timeBytes ||
        h.valueBytes != entry.valueBytes || h.blocks != entry.blocks ||
        bytes.size() < CHUNK_HEADER_BYTES + std::uint64_t{h.timeBytes} + h.valueBytes)
        return FRAME_DAMAGED;
    const std::size_t n = h.records;
    // Steps take 4 bytes per record after the first, and plain times take 8 bytes per record.
    const std::size_t timeRaw = h.timeCoding == TIME_STEPS ? 4 * (n - 1) : 8 * n;
    const std::int32_t timeKind = h.timeCoding == TIME_STEPS ? FRAME_KIND_INT32 : FRAME_KIND_FLAG;
    const std::size_t valueRaw = n * valueSize(kind);
    // A damaged length must not ask for memory no writer needed.
    if (h.timeBytes > frame::codedBound(h.timeCodec, timeKind, timeRaw) ||
        h.valueBytes > frame::codedBound(h.valueCodec, kind, valueRaw))
        return FRAME_DAMAGED;
    const auto timePayload = bytes.subspan(CHUNK_HEADER_BYTES, h.timeBytes);
    const auto valuePayload = bytes.subspan(CHUNK_HEADER_BYTES + h.timeBytes, h.valueBytes);

    tr.resize(timeRaw);
    std::int32_t status = CODEC_OK;
    // A one-record chunk in steps has no time bytes, so only the empty stored form written by
    // codeStream is accepted.
    if (timeRaw == 0) {
        status = frame::okOr(h.timeBytes == 0 && h.timeChecksum == frame::checksum(tr.data(), 0),
                             FRAME_DAMAGED);
    } else {
        status = frame::decodeChunk(h.timeCodec, timePayload, tr, h.timeChecksum, codec);
    }
    if (status != CODEC_OK) return status;
    values.resize(valueRaw);
    status = frame::decodeChunk(h.valueCodec, valuePayload, values, h.valueChecksum, codec);
    if (status != CODEC_OK) return status;

    times.resize(n);
    // The first time comes from the header, and each later time is it plus the steps so far.
    times[0] = h.firstTime;
    if (h.timeCoding == TIME_STEPS) {
        std::uint64_t t = static_cast<std::uint64_t>(h.firstTime);
        for (std::size_t i = 1; i < n; ++i) {
            const std::uint32_t step = get32(tr.data() + 4 * (i - 1));
            // fitsSteps never lets a step above INT32_MAX through, so such a step marks damage.
            if (step > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
                return FRAME_DAMAGED;
            // The sum is kept unsigned so it cannot overflow, and the comparison below catches a
            // result that wrapped.
            t += step;
            times[i] = static_cast<std::int64_t>(t);
            if (times[i] < times[i - 1]) return FRAME_DAMAGED;
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            times[i] = getI64(tr.data() + 8 * i);
            if (i > 0 && times[i] < times[i - 1]) return FRAME_DAMAGED;
        }
        // Plain times must begin at the header's first time.
        if (times[0] != h.firstTime) return FRAME_DAMAGED;
    }
    // In either coding, the last rebuilt time must equal the header's last time.
    return frame::okOr(times[n - 1] == h.lastTime, FRAME_DAMAGED);
}

std::int32_t readBlockSummaries(std::span<const std::uint8_t> bytes, const Entry& entry,
                                std::vector<Summary>& out) {
    const std::size_t len = SUMMARY_BYTES * entry.blocks;
    // The region must be exactly the summaries plus their 8-byte checksum.
    if (bytes.size() != len + 8) return FRAME_DAMAGED;
#if !defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
    // Fuzzing builds skip the checksum so that fuzzed input reaches the summary parsing.
    if (get64(bytes.data() + len) != frame::checksum(bytes.data(), len)) return FRAME_DAMAGED;
#endif
    out.clear();
    std::uint64_t records = 0;
    for (std::uint32_t b = 0; b < entry.blocks; ++b) {
        Summary s;
        if (!readSummary(bytes.data() + SUMMARY_BYTES * b, s) || s.count > BLOCK_RECORDS)
            return FRAME_DAMAGED;
        // Blocks must not go back in time; a block may start at the previous block's last time.
        if (!out.empty() && s.firstTime < out.back().lastTime) return FRAME_DAMAGED;
        records += s.count;
        out.push_back(s);
    }
    // The block counts must add up to the entry's count, and with at least one block the outer
    // times must match the entry's; with no blocks only the count is compared.
    return frame::okOr(records == entry.summary.count &&
                           (out.empty() || (out.front().firstTime == entry.summary.firstTime &&
                                            out.back().lastTime == entry.summary.lastTime)),
                       FRAME_DAMAGED);
}

}  // namespace reduct::archive

// Shared pieces of the frame tests: series of every kind, frames made in
// pieces, sources that count what is read, and a recorder of damage reports.
#ifndef REDUCT_TESTS_FRAME_SUPPORT_H
#define REDUCT_TESTS_FRAME_SUPPORT_H

#include <gtest/gtest.h>
#include <reduct/frame.h>

#include <cstdint>
#include <cstring>
#include <reduct/frame.hpp>
#include <vector>

#include "samples.h"

namespace reduct::frame::test {

using Bytes = std::vector<std::uint8_t>;

// The bundled sample series named after `kind`, cut to `records` records.
inline Bytes series(SampleKind kind, std::size_t records) {
    const std::size_t size = sampleKindInfo(kind).recordSize;
    Bytes b = samples::generate(sampleKindInfo(kind).name, 0.02).bytes;
    while (b.size() < records * size) b.insert(b.end(), b.begin(), b.end());
    b.resize(records * size);
    return b;
}

inline constexpr SampleKind ALL_KINDS[] = {SampleKind::Time,    SampleKind::Word16,
                                           SampleKind::Int32,   SampleKind::Float32,
                                           SampleKind::Float64, SampleKind::Flag};

inline FrameEncoderOptions options(SampleKind kind, int codec, std::uint64_t chunkRecords,
                                   int threads = 1) {
    FrameEncoderOptions o = encoderOptions(kind, codec, threads);
    o.chunkRecords = chunkRecords;
    return o;
}

// Encodes `series` handed over in pieces of `piece` bytes.
inline Coded encodeInPieces(const Bytes& series, const FrameEncoderOptions& o, std::size_t piece,
                            FrameInfo* info = nullptr) {
    Coded out;
    Encoder e(o, [&](std::span<const std::uint8_t> b) {
        out.bytes.insert(out.bytes.end(), b.begin(), b.end());
        return true;
    });
    for (std::size_t at = 0; at < series.size() && e.status() == CODEC_OK; at += piece)
        e.write({series.data() + at, std::min(piece, series.size() - at)});
    out.status = e.finish(info);
    return out;
}

// A frame in memory read at offsets, every read counted.
struct CountingSource {
    const Bytes* frame;
    std::uint64_t reads = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // offset, length

    static std::int32_t readAt(void* context, std::uint64_t offset, void* dst, std::size_t len) {
        auto* s = static_cast<CountingSource*>(context);
        ++s->reads;
        s->ranges.push_back({offset, len});
        if (offset > s->frame->size() || len > s->frame->size() - offset) return 1;
        std::memcpy(dst, s->frame->data() + offset, len);
        return 0;
    }
};

// Every damage report of a call.
struct DamageLog {
    std::vector<FrameDamage> reports;

    static void record(void* context, const FrameDamage* d) {
        static_cast<DamageLog*>(context)->reports.push_back(*d);
    }
    FrameDecodeOptions options(bool salvage, int threads = 1) {
        return FrameDecodeOptions{threads, salvage ? 1 : 0, record, this, 0};
    }
};

// Byte offsets of a frame's parts, found through its reader.
inline FrameChunkInfo chunkInfo(const Bytes& frame, std::uint64_t chunk) {
    Reader r = Reader::memory(frame);
    FrameChunkInfo c{};
    EXPECT_EQ(r.status(), CODEC_OK);
    if (r) {
        EXPECT_EQ(FrameReaderChunk(r.get(), chunk, &c), CODEC_OK);
    }
    return c;
}

}  // namespace reduct::frame::test

#endif  // REDUCT_TESTS_FRAME_SUPPORT_H

// The frame readers on hostile input. The first byte picks the mode:
//
// Even: the rest is taken as a frame and read every way there is: decoded as
// a stream with and without salvage, on one or two threads, and opened for
// random access, read whole and in part, and searched by time. (This build
// takes header and index checksums as right, so the fuzzer reaches the
// structure checks behind them.)
//
// Odd: the rest is a series of the kind the second byte picks, framed with a
// codec and chunk size from the third and fourth bytes; the frame is then
// changed at the places the last bytes name, or cut short, and decoded.
// A decode that answers CODEC_OK must give the series back exactly.
#include <reduct/frame.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <reduct/methods.hpp>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void check(bool ok) {
    if (!ok) std::abort();
}

bool knownStatus(std::int32_t s) {
    return (s >= CODEC_OK && s <= CODEC_BAD_VALUE) ||
           (s >= FRAME_NOT_A_FRAME && s <= FRAME_BAD_STATE);
}

struct Input {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t at = 0;
};

std::int32_t readInput(void* context, void* dst, std::size_t cap, std::size_t* got) {
    auto* in = static_cast<Input*>(context);
    // Short reads, to run the decoder's refills.
    *got = std::min({cap, in->size - in->at, std::size_t{97}});
    if (*got > 0) std::memcpy(dst, in->bytes + in->at, *got);
    in->at += *got;
    return 0;
}

std::int32_t append(void* context, const void* bytes, std::size_t len) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<const std::uint8_t*>(bytes),
                static_cast<const std::uint8_t*>(bytes) + len);
    return out->size() > (64u << 20) ? 1 : 0;  // no fuzz input holds that much
}

void ignoreDamage(void*, const FrameDamage* d) {
    check(d->status == FRAME_DAMAGED || d->status == FRAME_TRUNCATED ||
          d->status == FRAME_UNSUPPORTED);
}

std::int32_t streamDecode(const std::uint8_t* data, std::size_t size, bool salvage, int threads,
                          Bytes& out) {
    Input in{data, size};
    const FrameDecodeOptions o{threads, salvage ? 1 : 0, ignoreDamage, nullptr, 0};
    FrameInfo info{};
    const std::int32_t s = FrameDecodeStream(readInput, &in, append, &out, &o, &info);
    check(knownStatus(s));
    return s;
}

void readEveryWay(const std::uint8_t* data, std::size_t size) {
    for (int salvage = 0; salvage < 2; ++salvage) {
        Bytes out;
        streamDecode(data, size, salvage != 0, 1 + salvage, out);
    }
    const FrameDecodeOptions o{2, 1, ignoreDamage, nullptr, 0};
    FrameReader* reader = nullptr;
    const std::int32_t s = FrameReaderOpenMemory(data, size, &o, &reader);
    check(knownStatus(s));
    if (s != CODEC_OK) {
        check(reader == nullptr);
        return;
    }
    FrameInfo info{};
    check(FrameReaderInfo(reader, &info) == CODEC_OK);
    const std::size_t unit = reduct::SAMPLE_KINDS[static_cast<std::size_t>(info.kind)].recordSize;
    Bytes out;
    if (info.records <= (16u << 20) / unit) {
        check(knownStatus(FrameDecodeRange(reader, 0, info.records, append, &out)));
        check(out.size() <= info.records * unit);
        Bytes buffer(static_cast<std::size_t>(info.records / 2 * unit));
        check(knownStatus(FrameReadRecords(reader, info.records / 4, info.records / 2,
                                           buffer.data(), buffer.size())));
    }
    std::uint64_t first = 0, count = 0;
    if (FrameFindTimes(reader, info.firstTime + 1000, info.firstTime + 100000, &first, &count) ==
        CODEC_OK)
        check(first <= info.records && count <= info.records - first);
    FrameReaderClose(reader);
}

void frameAndDamage(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return;
    const std::int32_t kind = data[0] % 6;
    const std::size_t unit = reduct::SAMPLE_KINDS[static_cast<std::size_t>(kind)].recordSize;
    const std::int32_t codecs[] = {FRAME_CODEC_AUTO, FRAME_CODEC_STORED, FRAME_CODEC_ZSTD,
                                   data[1] % (MAX_METHOD + 1)};
    FrameEncoderOptions o;
    FrameEncoderOptionsInit(&o, kind);
    o.codec = codecs[data[1] % 4];
    o.chunkRecords = 1 + data[2] % 64;
    o.exactLossy = data[1] & 0x80 ? 1 : 0;
    const std::uint8_t change = data[3];
    const std::uint16_t where = static_cast<std::uint16_t>(data[4] | data[5] << 8);
    const Bytes series(data + 6, data + 6 + (size - 6) / unit * unit);
    Bytes frame;
    FrameEncoder* encoder = nullptr;
    if (FrameEncoderCreate(&o, append, &frame, &encoder) != CODEC_OK) return;
    check(FrameEncoderWrite(encoder, series.data(), series.size()) == CODEC_OK);
    check(FrameEncoderFinish(encoder, nullptr) == CODEC_OK);
    FrameEncoderDestroy(encoder);
    const bool lossy = o.codec >= 0 && o.codec <= MAX_METHOD &&
                       !reduct::METHODS[static_cast<std::size_t>(o.codec)].lossless;

    Bytes bad = frame;
    if (change == 0)
        bad.resize(where % bad.size());
    else
        bad[where % bad.size()] ^= change;
    for (int salvage = 0; salvage < 2; ++salvage) {
        Bytes out;
        const std::int32_t s = streamDecode(bad.data(), bad.size(), salvage != 0, 2, out);
        if (s == CODEC_OK && !lossy) check(out == series);
        check(out.size() <= series.size());
    }
    readEveryWay(bad.data(), bad.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    if (data[0] % 2 == 0)
        readEveryWay(data + 1, size - 1);
    else
        frameAndDamage(data + 1, size - 1);
    return 0;
}

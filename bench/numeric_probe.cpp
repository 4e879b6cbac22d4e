// Measures the frame layer's numeric codecs beside zstd (-3, -19) and xz -9
// on a folder of raw little-endian series listed in a MANIFEST.tsv (file,
// kind, values, source): ratio of each, MB/s of the frame codecs and zstd -3,
// and geometric means per kind. One thread, one chunk per series.
//
//   reduct-numeric-probe FOLDER [CODEC]     CODEC: auto (default), try-all,
//                                           decimal, integer, time
#include <lzma.h>
#include <reduct/frame.h>
#include <zstd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <reduct/frame.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Maps the manifest's kind column to a frame kind; a series whose kind is not listed is skipped.
struct Kind {
    const char* name;
    std::int32_t frameKind;
};
constexpr Kind KINDS[] = {{"time", FRAME_KIND_TIME},
                          {"u16", FRAME_KIND_WORD16},
                          {"i32", FRAME_KIND_INT32},
                          {"f32", FRAME_KIND_FLOAT32},
                          {"f64", FRAME_KIND_FLOAT64}};

Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file; a missing or unreadable file gives an empty buffer, which main skips.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Seconds a call takes, repeated for at least 60 ms.
template <typename F>
double timeOf(F&& call) {
    // Repeats the call until 60 ms have passed, then divides by the number of runs, so fast calls
    // are averaged over many runs. For example, 4 runs ending at 0.064 s give 0.016 s each. The
    // call always runs at least once.
    int runs = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        call();
        ++runs;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.06);
    return elapsed / runs;
}

// Sink callback for the frame encoder and decoder: appends each block to the Bytes passed as
// context and reports success with 0.
std::int32_t appendBytes(void* context, const void* bytes, std::size_t len) {
    auto* out = static_cast<Bytes*>(context);
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    out->insert(out->end(), p, p + len);
    return 0;
}

// chunkRecords is set to the whole record count, giving one chunk per series; 6000 bytes with a
// 6-byte record size gives 1000. An empty buffer means creation or finishing failed. info is
// filled by FrameEncoderFinish.
Bytes encodeFrame(std::int32_t kind, std::int32_t codec, const Bytes& src, FrameInfo& info) {
    FrameEncoderOptions o;
    FrameEncoderOptionsInit(&o, kind);
    o.codec = codec;
    o.chunkRecords =
        src.size() / reduct::sampleKindInfo(static_cast<reduct::SampleKind>(kind)).recordSize;
    Bytes out;
    FrameEncoder* e = nullptr;
    if (FrameEncoderCreate(&o, appendBytes, &out, &e) != CODEC_OK) return {};
    FrameEncoderWrite(e, src.data(), src.size());
    const std::int32_t s = FrameEncoderFinish(e, &info);
    FrameEncoderDestroy(e);
    return s == CODEC_OK ? out : Bytes{};
}

// Size of xz preset 9 output without an integrity check. If encoding fails, the raw size is
// returned, which reads as ratio 1.
std::size_t xzSize(const Bytes& src) {
    Bytes out(lzma_stream_buffer_bound(src.size()));
    std::size_t pos = 0;
    if (lzma_easy_buffer_encode(9, LZMA_CHECK_NONE, nullptr, src.data(), src.size(), out.data(),
                                &pos, out.size()) != LZMA_OK)
        return src.size();
    return pos;
}

// Running sums per kind. Dividing the summed log ratios by count and exponentiating gives
// geometric means. Summed bytes over summed seconds gives MB/s weighted by size rather than
// averaged per series.
struct Totals {
    double logFrame = 0, logZ3 = 0, logZ19 = 0, logXz = 0;
    double rawBytes = 0, encodeSeconds = 0, decodeSeconds = 0, z3Encode = 0, z3Decode = 0;
    int count = 0;
    void add(double frame, double z3, double z19, double xz) {
        logFrame += std::log(frame);
        logZ3 += std::log(z3);
        logZ19 += std::log(z19);
        logXz += std::log(xz);
        ++count;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: reduct-numeric-probe FOLDER [CODEC]\n");
        return 2;
    }
    const std::string folder = argv[1];
    // An argument matching no codec name leaves auto in place without a warning.
    std::int32_t codec = FRAME_CODEC_AUTO;
    if (argc > 2) {
        // Every codec number from FRAME_CODEC_TRY_ALL up is checked by name; codecs without a name
        // are passed over.
        for (std::int32_t c = FRAME_CODEC_TRY_ALL; c < FRAME_CODECS; ++c)
            if (FrameCodecName(c) != nullptr && std::strcmp(FrameCodecName(c), argv[2]) == 0)
                codec = c;
    }
    std::ifstream manifest(folder + "/MANIFEST.tsv");
    std::string line;
    // The first manifest line is a header and is discarded.
    std::getline(manifest, line);
    std::map<std::string, Totals> byKind;
    Totals all;
    std::printf("%-34s %5s %8s %8s %8s %8s %8s %8s %8s %8s  %s\n", "series", "kind", "frame",
                "zstd-3", "zstd-19", "xz-9", "encMB/s", "decMB/s", "z3enc", "z3dec", "codecs");
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string file, kindName;
        // Only the first two tab-separated fields, file and kind, are read; later columns are
        // ignored.
        std::getline(fields, file, '\t');
        std::getline(fields, kindName, '\t');
        std::int32_t kind = -1;
        for (const Kind& k : KINDS)
            if (kindName == k.name) kind = k.frameKind;
        const Bytes src = readAll(folder + "/" + file);
        // Unknown kinds and empty or missing files are skipped without any output line.
        if (kind < 0 || src.empty()) continue;
        FrameInfo info{};
        const Bytes frame = encodeFrame(kind, codec, src, info);
        Bytes back;
        // The frame must stream-decode back to src byte for byte before anything is timed. A
        // failed round trip is printed and the series is left out of the totals.
        if (frame.empty() ||
            FrameDecodeStream(
                [](void* c, void* dst, std::size_t cap, std::size_t* got) -> std::int32_t {
                    auto* in = static_cast<std::pair<const Bytes*, std::size_t>*>(c);
                    *got = std::min(cap, in->first->size() - in->second);
                    std::memcpy(dst, in->first->data() + in->second, *got);
                    in->second += *got;
                    return 0;
                },
                new std::pair<const Bytes*, std::size_t>(&frame, 0), appendBytes, &back, nullptr,
                nullptr) != CODEC_OK ||
            back != src) {
            std::printf("%-34s ROUND TRIP FAILED\n", file.c_str());
            continue;
        }
        // Each timed run re-creates, writes and finishes a whole encoder, so setup cost is
        // included in the encode speed.
        const double encode = timeOf([&] {
            FrameInfo i{};
            encodeFrame(kind, codec, src, i);
        });
        Bytes records(src.size());
        FrameReader* reader = nullptr;
        // Decode speed is measured by random-access reading all records from an in-memory reader,
        // not by the stream decoder checked above.
        FrameReaderOpenMemory(frame.data(), frame.size(), nullptr, &reader);
        const double decode = timeOf(
            [&] { FrameReadRecords(reader, 0, info.records, records.data(), records.size()); });
        FrameReaderClose(reader);
        Bytes z(ZSTD_compressBound(src.size()));
        std::size_t z3 = 0, z19 = 0;
        // z3 is reassigned on every timed run and then used as the input length for the zstd
        // decode. records, sized to src, serves as the decode target.
        const double z3Encode = timeOf(
            [&] { z3 = ZSTD_compressCCtx(cctx, z.data(), z.size(), src.data(), src.size(), 3); });
        const double z3Decode = timeOf(
            [&] { ZSTD_decompressDCtx(dctx, records.data(), records.size(), z.data(), z3); });
        // Level 19 is run once for size only, reusing z after the level-3 timings are done.
        z19 = ZSTD_compressCCtx(cctx, z.data(), z.size(), src.data(), src.size(), 19);
        const std::size_t xz = xzSize(src);
        const double raw = static_cast<double>(src.size());
        const double rFrame = raw / static_cast<double>(frame.size());
        std::string used;
        // Lists every codec that coded at least one chunk of this frame.
        for (std::int32_t c = 0; c < FRAME_CODECS; ++c)
            if (info.codecChunks[c] > 0) used += std::string(FrameCodecName(c)) + " ";
        std::printf("%-34s %5s %8.2f %8.2f %8.2f %8.2f %8.0f %8.0f %8.0f %8.0f  %s\n", file.c_str(),
                    kindName.c_str(), rFrame, raw / static_cast<double>(z3),
                    raw / static_cast<double>(z19), raw / static_cast<double>(xz),
                    raw / encode / 1e6, raw / decode / 1e6, raw / z3Encode / 1e6,
                    raw / z3Decode / 1e6, used.c_str());
        // Each series adds to both its own kind's totals and the overall ones.
        for (Totals* t : {&byKind[kindName], &all}) {
            t->add(rFrame, raw / static_cast<double>(z3), raw / static_cast<double>(z19),
                   raw / static_cast<double>(xz));
            t->rawBytes += raw;
            t->encodeSeconds += encode;
            t->decodeSeconds += decode;
            t->z3Encode += z3Encode;
            t->z3Decode += z3Decode;
        }
    }
    // The overall totals join the map under "all" so that they print in the same loop. std::map
    // orders keys by name, which puts "all" before the kind names.
    byKind["all"] = all;
    std::printf("\ngeometric mean ratio, total MB/s\n%-6s %4s %8s %8s %8s %8s %8s %8s %8s %8s\n",
                "kind", "n", "frame", "zstd-3", "zstd-19", "xz-9", "encMB/s", "decMB/s", "z3enc",
                "z3dec");
    for (const auto& [name, t] : byKind) {
        // Geometric mean: for example, ratios 2 and 8 give exp((ln 2 + ln 8) / 2) = 4.
        const double n = t.count;
        std::printf("%-6s %4d %8.2f %8.2f %8.2f %8.2f %8.0f %8.0f %8.0f %8.0f\n", name.c_str(),
                    t.count, std::exp(t.logFrame / n), std::exp(t.logZ3 / n),
                    std::exp(t.logZ19 / n), std::exp(t.logXz / n),
                    t.rawBytes / t.encodeSeconds / 1e6, t.rawBytes / t.decodeSeconds / 1e6,
                    t.rawBytes / t.z3Encode / 1e6, t.rawBytes / t.z3Decode / 1e6);
    }
    ZSTD_freeCCtx(cctx);
    ZSTD_freeDCtx(dctx);
    return 0;
}

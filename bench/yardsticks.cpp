/*
 * Wraps general-purpose compressors in one Yardstick shape: a name, a bound on the output size,
 * and compress and decompress functions that return bytes written, or 0 on failure. zlib is always
 * available. zstd, lz4, xz and blosc are added only when their REDUCT_HAVE_ macros are defined, so
 * the lists can be shorter or empty. fastYardsticks holds the quick codecs; peerYardsticks holds
 * the high-ratio ones plus Blosc, which is given the record size.
 */
#include "yardsticks.h"

#include <zlib.h>

#include <climits>

#if defined(REDUCT_HAVE_ZSTD)
#include <zstd.h>
#endif
#if defined(REDUCT_HAVE_LZ4)
#include <lz4.h>
#endif
#if defined(REDUCT_HAVE_LZMA)
#include <lzma.h>
#endif
#if defined(REDUCT_HAVE_BLOSC)
#include <blosc.h>
#endif

namespace reduct::bench {

Yardstick zlibYardstick(int level) {
    return {"zlib level " + std::to_string(level),
            [](std::size_t n) {
                return static_cast<std::size_t>(compressBound(static_cast<uLong>(n)));
            },
            [level](std::uint8_t* dst, std::size_t cap, const std::uint8_t* src,
                    std::size_t n) -> std::size_t {
                // The capacity goes in through len and the written length comes back in it; any
                // status other than Z_OK, such as a too-small buffer, yields 0.
                uLongf len = static_cast<uLongf>(cap);
                return compress2(dst, &len, src, static_cast<uLong>(n), level) == Z_OK ? len : 0;
            },
            [](std::uint8_t* dst, std::size_t cap, const std::uint8_t* src,
               std::size_t n) -> std::size_t {
                uLongf len = static_cast<uLongf>(cap);
                // uncompress reports a too-small dst or corrupt input as a status other than Z_OK,
                // which becomes 0.
                return uncompress(dst, &len, src, static_cast<uLong>(n)) == Z_OK ? len : 0;
            }};
}

namespace {

#if defined(REDUCT_HAVE_ZSTD)
std::size_t zstdDecompress(std::uint8_t* dst, std::size_t cap, const std::uint8_t* src,
                           std::size_t n) {
    // zstd returns errors as special size values, so ZSTD_isError must be checked before the
    // result is used as a length.
    const std::size_t r = ZSTD_decompress(dst, cap, src, n);
    return ZSTD_isError(r) ? 0 : r;
}

Yardstick zstdYardstick(int level, std::string name) {
    return {std::move(name), [](std::size_t n) { return ZSTD_compressBound(n); },
            [level](std::uint8_t* dst, std::size_t cap, const std::uint8_t* src, std::size_t n) {
                const std::size_t r = ZSTD_compress(dst, cap, src, n, level);
                return ZSTD_isError(r) ? std::size_t{0} : r;
            },
            zstdDecompress};
}
#endif

#if defined(REDUCT_HAVE_LZMA)
// As the xz command writes it: one .xz stream with a CRC64 check.
Yardstick xzYardstick(std::uint32_t preset) {
    return {"xz -" + std::to_string(preset),
            [](std::size_t n) { return lzma_stream_buffer_bound(n); },
            [preset](std::uint8_t* dst, std::size_t cap, const std::uint8_t* src, std::size_t n) {
                std::size_t pos = 0;
                // pos starts at 0 and is advanced past the written output, so on success it is the
                // compressed size.
                return lzma_easy_buffer_encode(preset, LZMA_CHECK_CRC64, nullptr, src, n, dst, &pos,
                                               cap) == LZMA_OK
                           ? pos
                           : std::size_t{0};
            },
            [](std::uint8_t* dst, std::size_t cap, const std::uint8_t* src, std::size_t n) {
                // With no memory limit and no flags, the whole stream is decoded in one call, and
                // out ends as the decoded size.
                std::uint64_t memlimit = UINT64_MAX;
                std::size_t in = 0, out = 0;
                return lzma_stream_buffer_decode(&memlimit, 0, nullptr, src, &in, n, dst, &out,
                                                 cap) == LZMA_OK
                           ? out
                           : std::size_t{0};
            }};
}
#endif

#if defined(REDUCT_HAVE_BLOSC)
// Blosc's own contexts, one internal thread, so that runs are alike and
// nothing global is set.
Yardstick bloscYardstick(int level, std::size_t recordSize) {
    return {"blosc zstd " + std::to_string(level),
            [](std::size_t n) { return n + BLOSC_MAX_OVERHEAD; },
            [level, recordSize](std::uint8_t* dst, std::size_t cap, const std::uint8_t* src,
                                std::size_t n) {
                // Inputs above Blosc's maximum buffer size are refused up front with 0.
                if (n > static_cast<std::size_t>(BLOSC_MAX_BUFFERSIZE)) return std::size_t{0};
                // The record size is passed as Blosc's type size, so shuffling groups matching
                // byte positions of each record. Block size 0 leaves the choice to Blosc; the last
                // argument sets one thread.
                const int r = blosc_compress_ctx(level, BLOSC_SHUFFLE, recordSize, n, src, dst, cap,
                                                 "zstd", 0, 1);
                return r > 0 ? static_cast<std::size_t>(r) : std::size_t{0};
            },
            [](std::uint8_t* dst, std::size_t cap, const std::uint8_t* src, std::size_t) {
                // Negative error codes and an empty result both become 0.
                const int r = blosc_decompress_ctx(src, dst, cap, 1);
                return r > 0 ? static_cast<std::size_t>(r) : std::size_t{0};
            }};
}
#endif

}  // namespace

// Only the codecs built in: zstd at levels 1 and 3, then lz4.
std::vector<Yardstick> fastYardsticks() {
    std::vector<Yardstick> all;
#if defined(REDUCT_HAVE_ZSTD)
    all.push_back(zstdYardstick(1, "zstd level 1"));
    all.push_back(zstdYardstick(3, "zstd level 3"));
#endif
#if defined(REDUCT_HAVE_LZ4)
    all.push_back(
        {"lz4",
         [](std::size_t n) {
             // The bound is 0 past LZ4's input limit, and compress refuses the same inputs.
             return n > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)
                        ? std::size_t{0}
                        : static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(n)));
         },
         [](std::uint8_t* dst, std::size_t cap, const std::uint8_t* src, std::size_t n) {
             if (n > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) return std::size_t{0};
             const int r = LZ4_compress_default(
                 reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dst),
                 static_cast<int>(n), static_cast<int>(std::min<std::size_t>(cap, INT_MAX)));
             return r > 0 ? static_cast<std::size_t>(r) : std::size_t{0};
         },
         [](std::uint8_t* dst, std::size_t cap, const std::uint8_t* src, std::size_t n) {
             // A compressed size above INT_MAX cannot be passed as an int, so it fails with 0.
             if (n > INT_MAX) return std::size_t{0};
             const int r = LZ4_decompress_safe(
                 reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dst),
                 static_cast<int>(n), static_cast<int>(std::min<std::size_t>(cap, INT_MAX)));
             return r > 0 ? static_cast<std::size_t>(r) : std::size_t{0};
         }});
#endif
    return all;
}

// recordSize is read only by the Blosc entries; without Blosc it goes unused.
std::vector<Yardstick> peerYardsticks([[maybe_unused]] std::size_t recordSize) {
    std::vector<Yardstick> all;
#if defined(REDUCT_HAVE_ZSTD)
    all.push_back(zstdYardstick(3, "zstd -3"));
    all.push_back(zstdYardstick(19, "zstd -19"));
#endif
#if defined(REDUCT_HAVE_LZMA)
    all.push_back(xzYardstick(9));
#endif
#if defined(REDUCT_HAVE_BLOSC)
    all.push_back(bloscYardstick(5, recordSize));
    all.push_back(bloscYardstick(9, recordSize));
#endif
    return all;
}

}  // namespace reduct::bench

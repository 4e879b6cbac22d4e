#include "yardsticks.h"

#include <zlib.h>

#include <memory>
#include <string>

#if defined(REDUCT_HAVE_ZSTD)
#include <zstd.h>
#endif
#if defined(REDUCT_HAVE_LZ4)
#include <lz4.h>
#endif

namespace reduct::bench {
namespace {

// Each compressor is an adapter of four calls: its row name, the largest
// output for n bytes, and one-shot compress and decompress answering the
// length produced, or 0 when the call failed.
struct Zlib {
    static std::string name(int level) { return "zlib level " + std::to_string(level); }
    static std::size_t bound(std::size_t n) { return compressBound(static_cast<uLong>(n)); }
    static std::size_t compress(std::uint8_t* dst, std::size_t cap, const std::uint8_t* src,
                                std::size_t n, int level) {
        uLongf len = static_cast<uLongf>(cap);
        return compress2(dst, &len, src, static_cast<uLong>(n), level) == Z_OK ? len : 0;
    }
    static std::size_t decompress(std::uint8_t* dst, std::size_t cap, const std::uint8_t* src,
                                  std::size_t n) {
        uLongf len = static_cast<uLongf>(cap);
        return uncompress(dst, &len, src, static_cast<uLong>(n)) == Z_OK ? len : 0;
    }
};

#if defined(REDUCT_HAVE_ZSTD)
struct Zstd {
    static std::string name(int level) { return "zstd level " + std::to_string(level); }
    static std::size_t bound(std::size_t n) { return ZSTD_compressBound(n); }
    static std::size_t compress(std::uint8_t* dst, std::size_t cap, const std::uint8_t* src,
                                std::size_t n, int level) {
        const std::size_t r = ZSTD_compress(dst, cap, src, n, level);
        return ZSTD_isError(r) ? 0 : r;
    }
    static std::size_t decompress(std::uint8_t* dst, std::size_t cap, const std::uint8_t* src,
                                  std::size_t n) {
        const std::size_t r = ZSTD_decompress(dst, cap, src, n);
        return ZSTD_isError(r) ? 0 : r;
    }
};
#endif

#if defined(REDUCT_HAVE_LZ4)
struct Lz4 {
    static std::string name(int) { return "lz4"; }
    static std::size_t bound(std::size_t n) {
        return static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(n)));
    }
    static std::size_t compress(std::uint8_t* dst, std::size_t cap, const std::uint8_t* src,
                                std::size_t n, int) {
        const int r =
            LZ4_compress_default(reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dst),
                                 static_cast<int>(n), static_cast<int>(cap));
        return r > 0 ? static_cast<std::size_t>(r) : 0;
    }
    static std::size_t decompress(std::uint8_t* dst, std::size_t cap, const std::uint8_t* src,
                                  std::size_t n) {
        const int r =
            LZ4_decompress_safe(reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dst),
                                static_cast<int>(n), static_cast<int>(cap));
        return r > 0 ? static_cast<std::size_t>(r) : 0;
    }
};
#endif

template <typename Codec>
Job yardstickJob(const std::vector<std::uint8_t>& src, int level) {
    struct Buffers {
        std::vector<std::uint8_t> packed, back;
        std::size_t packedLen = 0;
    };
    auto b = std::make_shared<Buffers>();
    b->packed.resize(Codec::bound(src.size()));
    b->back.resize(src.size());
    const std::uint8_t* s = src.data();
    const std::size_t n = src.size();

    Job job;
    job.srcBytes = n;
    job.row.codec = Codec::name(level);
    job.encode = [b, s, n, level] {
        b->packedLen = Codec::compress(b->packed.data(), b->packed.size(), s, n, level);
    };
    job.decode = [b] {
        Codec::decompress(b->back.data(), b->back.size(), b->packed.data(), b->packedLen);
    };
    job.encode();
    const std::size_t backLen =
        Codec::decompress(b->back.data(), b->back.size(), b->packed.data(), b->packedLen);
    job.row.codedBytes = b->packedLen;
    job.row.ratio = static_cast<double>(n) / static_cast<double>(b->packedLen);
    job.row.exact = backLen == n && b->back == src;
    job.row.check = job.row.exact ? "exact" : "MISMATCH";
    return job;
}

}  // namespace

void addYardsticks(std::vector<Job>& jobs, const std::vector<std::uint8_t>& src,
                   const Options& options) {
    for (int level : options.zlibLevels) jobs.push_back(yardstickJob<Zlib>(src, level));
    if (!options.otherCodecs) return;
#if defined(REDUCT_HAVE_ZSTD)
    jobs.push_back(yardstickJob<Zstd>(src, 1));
    jobs.push_back(yardstickJob<Zstd>(src, 3));
#endif
#if defined(REDUCT_HAVE_LZ4)
    jobs.push_back(yardstickJob<Lz4>(src, 0));
#endif
}

}  // namespace reduct::bench

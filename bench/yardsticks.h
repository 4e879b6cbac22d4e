// The general-purpose compressors Reduct is measured beside: zlib, and zstd,
// lz4, xz and Blosc where the build found them. A leaf: it knows nothing of
// the tables that use it.
#ifndef REDUCT_BENCH_YARDSTICKS_H
#define REDUCT_BENCH_YARDSTICKS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace reduct::bench {

// One compressor at one setting, as one-shot calls: the largest output for n
// bytes, and compress and decompress answering the length produced, or 0
// when the call failed (a destination too small included).
struct Yardstick {
    using Coder = std::function<std::size_t(std::uint8_t* dst, std::size_t cap,
                                            const std::uint8_t* src, std::size_t n)>;
    std::string name;  // "zlib level 6", "zstd -19", "xz -9", "blosc zstd 5", ...
    std::function<std::size_t(std::size_t n)> bound;
    Coder compress, decompress;
};

Yardstick zlibYardstick(int level);

// zstd at levels 1 and 3 and lz4, those this build has.
std::vector<Yardstick> fastYardsticks();

// What a user would reach for to store a series instead: zstd -3 and -19,
// xz -9, and Blosc's byte shuffle with `recordSize` as its type size before
// zstd at levels 5 and 9; those this build has.
std::vector<Yardstick> peerYardsticks(std::size_t recordSize);

}  // namespace reduct::bench

#endif  // REDUCT_BENCH_YARDSTICKS_H

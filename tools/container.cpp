/*
 * Checks and unpacks the header of a .rdc file, a single library stream behind a fixed header, and
 * computes the CRC-32 that decode compares with the header. readHeader reads the version from byte
 * 4, the method from byte 5, the kind byte from byte 6 and the flags from byte 7. It then reads
 * three little-endian 32-bit fields at bytes 8, 12 and 16: raw length, coded length and CRC. On
 * any mismatch it returns no Header and leaves a message in error.
 */
#include "container.h"

#include <zlib.h>

#include <cstring>

namespace reduct::tool {
namespace {

// Stored files name the kind by a byte: 0 for raw bytes, else 1 + the
// kind's place in SAMPLE_KINDS.
static_assert(SAMPLE_KINDS[0].kind == SampleKind::Time &&
                  SAMPLE_KINDS[1].kind == SampleKind::Word16 &&
                  SAMPLE_KINDS[2].kind == SampleKind::Int32 &&
                  SAMPLE_KINDS[3].kind == SampleKind::Float32 &&
                  SAMPLE_KINDS[4].kind == SampleKind::Float64 &&
                  SAMPLE_KINDS[5].kind == SampleKind::Flag,
              "stored files number the kinds this way");

// The value is read little-endian, so bytes 01 02 00 00 give 0x201, which is 513.
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::uint32_t crc32Of(std::span<const std::uint8_t> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // zlib's crc32 takes a uInt length, so large buffers are fed in pieces of at most 2^30
        // bytes, each continuing the running value.
        const std::size_t n = std::min<std::size_t>(bytes.size() - done, 1u << 30);
        crc = crc32(crc, bytes.data() + done, static_cast<uInt>(n));
        done += n;
    }
    return static_cast<std::uint32_t>(crc);
}

std::optional<Header> readHeader(std::span<const std::uint8_t> file, std::string& error) {
    if (file.size() < HEADER_SIZE || std::memcmp(file.data(), CONTAINER_MAGIC, 4) != 0) {
        error =
            "not a reduct file (neither a frame nor a .rdc file); use --raw -m METHOD for bare "
            "library streams";
        return std::nullopt;
    }
    Header h;
    h.version = file[4];
    h.method = file[5];
    h.flags = file[7];
    h.rawLength = get32(file.data() + 8);
    h.codedLength = get32(file.data() + 12);
    h.crc = get32(file.data() + 16);
    // The version is checked before the other fields, so a file of another version is not called
    // damaged.
    if (h.version != FORMAT_VERSION) {
        error = "format version " + std::to_string(h.version) +
                " is not supported (this tool reads version 1)";
        return std::nullopt;
    }
    // Kind byte 0 means raw bytes, and 1 up to the table size indexes SAMPLE_KINDS, so byte 4
    // means Float32. Any flag bit other than FLAG_RANGE_HEADER counts as damage.
    if (methodInfo(h.method) == nullptr || file[6] > SAMPLE_KINDS.size() ||
        (h.flags & ~FLAG_RANGE_HEADER) != 0) {
        error = "damaged header";
        return std::nullopt;
    }
    if (file[6] != 0) h.kind = SAMPLE_KINDS[file[6] - 1u].kind;
    // The coded length must fill the rest of the file exactly: a shorter file is truncated, and a
    // longer one has trailing bytes.
    if (file.size() - HEADER_SIZE != h.codedLength) {
        error = file.size() - HEADER_SIZE < h.codedLength
                    ? "truncated: the coded stream is shorter than its header says"
                    : "damaged: bytes follow the coded stream";
        return std::nullopt;
    }
    return h;
}

}  // namespace reduct::tool

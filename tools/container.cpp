#include "container.h"

#include <zlib.h>

#include <cstring>

namespace reduct::tool {
namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The kind byte: 0 for raw bytes, else 1 + the kind's place in SAMPLE_KINDS.
constexpr std::uint8_t kindByte(std::optional<SampleKind> kind) {
    return kind ? static_cast<std::uint8_t>(1 + static_cast<unsigned>(*kind)) : 0;
}
static_assert(kindByte(SampleKind::Time) == 1 && kindByte(SampleKind::Word16) == 2 &&
                  kindByte(SampleKind::Int32) == 3 && kindByte(SampleKind::Float32) == 4 &&
                  kindByte(SampleKind::Float64) == 5 && kindByte(SampleKind::Flag) == 6,
              "stored files number the kinds this way");
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::uint32_t crc32Of(std::span<const std::uint8_t> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t n = std::min<std::size_t>(bytes.size() - done, 1u << 30);
        crc = crc32(crc, bytes.data() + done, static_cast<uInt>(n));
        done += n;
    }
    return static_cast<std::uint32_t>(crc);
}

std::vector<std::uint8_t> writeHeader(const Header& h) {
    std::vector<std::uint8_t> out = {'R',    'D', 'C', 'T', h.version, h.method, kindByte(h.kind),
                                     h.flags};
    put32(out, h.rawLength);
    put32(out, h.codedLength);
    put32(out, h.crc);
    return out;
}

std::optional<Header> readHeader(std::span<const std::uint8_t> file, std::string& error) {
    if (file.size() < HEADER_SIZE || std::memcmp(file.data(), "RDCT", 4) != 0) {
        error = "not a reduct file (no RDCT header); use --raw for bare streams";
        return std::nullopt;
    }
    Header h;
    h.version = file[4];
    h.method = file[5];
    h.flags = file[7];
    h.rawLength = get32(file.data() + 8);
    h.codedLength = get32(file.data() + 12);
    h.crc = get32(file.data() + 16);
    if (h.version != FORMAT_VERSION) {
        error = "format version " + std::to_string(h.version) + " is not supported (this tool reads version 1)";
        return std::nullopt;
    }
    if (methodInfo(h.method) == nullptr || file[6] > SAMPLE_KINDS.size() ||
        (h.flags & ~FLAG_RANGE_HEADER) != 0) {
        error = "damaged header";
        return std::nullopt;
    }
    if (file[6] != 0) h.kind = SAMPLE_KINDS[file[6] - 1u].kind;
    if (file.size() - HEADER_SIZE != h.codedLength) {
        error = file.size() - HEADER_SIZE < h.codedLength ? "truncated: the coded stream is shorter than its header says"
                                                          : "damaged: bytes follow the coded stream";
        return std::nullopt;
    }
    return h;
}

}  // namespace reduct::tool

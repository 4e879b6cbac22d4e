// Names of codecs and statuses, and the sentence for a damaged part: the
// words every message, table and binding takes from the library.
#include <reduct/frame.h>

#include <algorithm>
#include <cstring>
#include <reduct/methods.hpp>
#include <reduct/statuses.hpp>
#include <string>

#include "chunk_codec.h"
#include "guarded.h"

namespace {

// The status table spells the frame codes as numbers; this holds each of
// its rows to the constant it names (the status test does so for archives).
constexpr bool rowIs(std::int32_t code, std::string_view name) {
    for (const reduct::StatusInfo& s : reduct::STATUSES)
        if (s.code == code) return s.name == name;
    return false;
}
static_assert(rowIs(FRAME_NOT_A_FRAME, "FRAME_NOT_A_FRAME") &&
              rowIs(FRAME_UNSUPPORTED, "FRAME_UNSUPPORTED") &&
              rowIs(FRAME_DAMAGED, "FRAME_DAMAGED") && rowIs(FRAME_TRUNCATED, "FRAME_TRUNCATED") &&
              rowIs(FRAME_IO_ERROR, "FRAME_IO_ERROR") &&
              rowIs(FRAME_NO_MEMORY, "FRAME_NO_MEMORY") &&
              rowIs(FRAME_OUT_OF_RANGE, "FRAME_OUT_OF_RANGE") &&
              rowIs(FRAME_BAD_OPTION, "FRAME_BAD_OPTION") &&
              rowIs(FRAME_BAD_STATE, "FRAME_BAD_STATE"));
constexpr std::uint64_t UNKNOWN = UINT64_MAX;

// What happened to a part, as the end of its sentence.
const char* damageWhat(std::int32_t status) {
    if (status == FRAME_UNSUPPORTED) return "coded with a codec this build lacks";
    if (status == FRAME_TRUNCATED) return "cut short";
    return "damaged";
}

std::string damageSentence(const FrameDamage& d) {
    const auto n = [](std::uint64_t v) { return std::to_string(v); };
    const bool cut = d.status == FRAME_TRUNCATED;
    const std::string what = damageWhat(d.status);
    const std::string chunk = d.chunk != UNKNOWN ? "chunk " + n(d.chunk) + " " : "";
    if (d.records == UNKNOWN) {
        return "records from " + n(d.firstRecord) + " on lost: " +
               (cut ? "the frame is cut short" +
                          (chunk.empty() ? " at byte " + n(d.offset)
                                         : " in " + chunk + "(from byte " + n(d.offset) + ")")
                    : chunk + what + " at byte " + n(d.offset));
    }
    if (d.records == 0) {
        return (d.offset == 0 ? "frame header " + what
                              : "index " + what + " (byte " + n(d.offset) + ")") +
               ", no records lost";
    }
    // The last record is first + records - 1, which a hostile count could
    // push past 2^64 - 1: cap it rather than wrap.
    const std::uint64_t last =
        d.records - 1 > UNKNOWN - d.firstRecord ? UNKNOWN : d.firstRecord + d.records - 1;
    return "records " + n(d.firstRecord) + ".." + n(last) +
           " lost: " + (chunk.empty() ? what + " bytes at byte " + n(d.offset) : chunk + what);
}

}  // namespace

extern "C" {

const char* FrameCodecName(int32_t codec) {
    if (codec == FRAME_CODEC_STORED) return "stored";
    if (codec == FRAME_CODEC_ZSTD) return "zstd";
    if (codec == FRAME_CODEC_AUTO) return "auto";
    if (codec == FRAME_CODEC_TRY_ALL) return "try-all";
    if (codec == FRAME_CODEC_DECIMAL) return "decimal";
    if (codec == FRAME_CODEC_INTEGER) return "integer";
    if (codec == FRAME_CODEC_TIME) return "time";
    if (codec == FRAME_CODEC_TOLERANCE) return "tolerance";
    const reduct::MethodInfo* m = reduct::methodInfo(codec);
    // The table's names are literals, so their views end in a zero.
    return m != nullptr ? m->name.data() : nullptr;
}

int32_t FrameCodecByName(const char* name, int32_t* codec) {
    if (name == nullptr || codec == nullptr) return CODEC_NULL_POINTER;
    const std::string_view s(name);
    // The frame's own codecs by their names; the methods by number or name below.
    for (std::int32_t special = FRAME_CODEC_TRY_ALL; special < FRAME_CODECS; ++special) {
        if (special >= 0 && special <= MAX_METHOD) continue;
        const char* known = FrameCodecName(special);
        if (known != nullptr && s == known) {
            *codec = special;
            return CODEC_OK;
        }
    }
    // A number is a method's, written plainly: "6", not "+6", "06" or " 6".
    if (!s.empty() && s.size() <= 2 &&
        std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        (s.size() == 1 || s[0] != '0')) {
        const std::int32_t n = s.size() == 1 ? s[0] - '0' : (s[0] - '0') * 10 + (s[1] - '0');
        if (n > MAX_METHOD) return CODEC_BAD_METHOD;
        *codec = n;
        return CODEC_OK;
    }
    const reduct::MethodInfo* m = reduct::methodByName(s);
    if (m == nullptr) return CODEC_BAD_METHOD;
    *codec = m->number;
    return CODEC_OK;
}

int32_t FrameCodecAvailable(int32_t codec) { return reduct::frame::codecAvailable(codec) ? 1 : 0; }

// The table's texts and names are literals, so their views end in a zero.
const char* FrameStatusText(int32_t status) { return reduct::statusText(status).data(); }

const char* FrameStatusName(int32_t status) {
    const reduct::StatusInfo* s = reduct::statusInfo(status);
    return s != nullptr ? s->name.data() : nullptr;
}

int32_t FrameStatusCodes(int32_t* codes, int32_t capacity) {
    const auto count = static_cast<int32_t>(reduct::STATUSES.size());
    if (codes != nullptr)
        for (int32_t i = 0; i < std::min(count, capacity); ++i)
            codes[i] = reduct::STATUSES[static_cast<std::size_t>(i)].code;
    return count;
}

size_t FrameDamageText(const FrameDamage* damage, char* dst, size_t cap) {
    if (cap > 0 && dst != nullptr) dst[0] = '\0';
    if (damage == nullptr) return 0;
    size_t length = 0;
    reduct::frame::guarded([&]() -> std::int32_t {
        const std::string s = damageSentence(*damage);
        length = s.size();
        if (cap > 0 && dst != nullptr) {
            const size_t n = std::min(length, cap - 1);
            std::memcpy(dst, s.data(), n);
            dst[n] = '\0';
        }
        return CODEC_OK;
    });
    return length;
}

}  // extern "C"

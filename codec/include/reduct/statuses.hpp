// Every status any Reduct library answers, as one constexpr table: the codec
// calls (0..7), the frame library (16..31) and archives (32..47). Each code
// has one name (its C constant) and one text, worded so that it reads right
// after "PATH: " whichever library answered it. Messages, the C++ layers and
// the Python bindings all read this table; nothing else words a status.
#ifndef REDUCT_STATUSES_HPP
#define REDUCT_STATUSES_HPP

#include <reduct/codec.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace reduct {

struct StatusInfo {
    std::int32_t code;
    std::string_view name;  // the C constant's name
    std::string_view text;  // for people
};

// The frame and archive codes are spelt as numbers here since this header
// sits below their libraries; frame/names.cpp and the status test hold each
// row to its enum constant.
inline constexpr std::array<StatusInfo, 23> STATUSES{{
    {CODEC_OK, "CODEC_OK", "ok"},
    {CODEC_NULL_POINTER, "CODEC_NULL_POINTER", "null pointer"},
    {CODEC_OUTPUT_OVERFLOW, "CODEC_OUTPUT_OVERFLOW", "output does not fit"},
    {CODEC_BAD_METHOD, "CODEC_BAD_METHOD", "unknown method, or one that does not take this kind"},
    {CODEC_BAD_LENGTH, "CODEC_BAD_LENGTH",
     "source length not taken (not whole records, or too few)"},
    {CODEC_TIME_ORDER, "CODEC_TIME_ORDER", "timestamps go back"},
    {CODEC_BAD_STREAM, "CODEC_BAD_STREAM", "damaged or foreign coded stream"},
    {CODEC_BAD_VALUE, "CODEC_BAD_VALUE", "a value the method cannot code"},
    {16, "FRAME_NOT_A_FRAME", "not a frame"},
    {17, "FRAME_UNSUPPORTED", "frame version or codec not supported by this build"},
    {18, "FRAME_DAMAGED", "damaged"},
    {19, "FRAME_TRUNCATED", "cut short"},
    {20, "FRAME_IO_ERROR", "read or write failed"},
    {21, "FRAME_NO_MEMORY", "out of memory or threads"},
    {22, "FRAME_OUT_OF_RANGE", "records beyond the end of the frame"},
    {23, "FRAME_BAD_OPTION", "option out of range"},
    {24, "FRAME_BAD_STATE", "encoder already finished or failed"},
    {32, "ARCHIVE_NOT_AN_ARCHIVE", "not an archive"},
    {33, "ARCHIVE_NO_SUCH_TAG", "no such tag"},
    {34, "ARCHIVE_TAG_EXISTS", "a tag of that name exists with another kind"},
    {35, "ARCHIVE_TIME_ORDER", "records older than the tag's last record"},
    {36, "ARCHIVE_BAD_RANGE", "FROM after TO, or a bucket narrower than 1 ms"},
    {37, "ARCHIVE_BAD_NAME", "tag name empty or with control characters"},
}};

static_assert(
    [] {
        for (std::size_t i = 1; i < STATUSES.size(); ++i)
            if (STATUSES[i].code <= STATUSES[i - 1].code) return false;
        return true;
    }(),
    "status rows run in rising code order, each code once");

// The row of `code`, or null for a code no library answers.
constexpr const StatusInfo* statusInfo(std::int32_t code) noexcept {
    for (const StatusInfo& s : STATUSES)
        if (s.code == code) return &s;
    return nullptr;
}

// The text of any status; "unknown status" for codes outside the table.
constexpr std::string_view statusText(std::int32_t code) noexcept {
    const StatusInfo* s = statusInfo(code);
    return s != nullptr ? s->text : "unknown status";
}

}  // namespace reduct

#endif  // REDUCT_STATUSES_HPP

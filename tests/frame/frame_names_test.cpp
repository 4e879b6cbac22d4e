// The words of the libraries: every status of every library has one row of
// one table, and the damage sentence is made whole, bounded and the same for
// every caller.
#include <gtest/gtest.h>
#include <reduct/archive.h>
#include <reduct/frame.h>

#include <cstring>
#include <reduct/codec.hpp>
#include <reduct/statuses.hpp>
#include <set>
#include <string>
#include <vector>

namespace {

struct Constant {
    std::int32_t code;
    const char* name;
};
#define CONSTANT(c) \
    Constant { c, #c }

// Every status constant the C headers declare.
const Constant DECLARED[] = {
    CONSTANT(CODEC_OK),
    CONSTANT(CODEC_NULL_POINTER),
    CONSTANT(CODEC_OUTPUT_OVERFLOW),
    CONSTANT(CODEC_BAD_METHOD),
    CONSTANT(CODEC_BAD_LENGTH),
    CONSTANT(CODEC_TIME_ORDER),
    CONSTANT(CODEC_BAD_STREAM),
    CONSTANT(CODEC_BAD_VALUE),
    CONSTANT(FRAME_NOT_A_FRAME),
    CONSTANT(FRAME_UNSUPPORTED),
    CONSTANT(FRAME_DAMAGED),
    CONSTANT(FRAME_TRUNCATED),
    CONSTANT(FRAME_IO_ERROR),
    CONSTANT(FRAME_NO_MEMORY),
    CONSTANT(FRAME_OUT_OF_RANGE),
    CONSTANT(FRAME_BAD_OPTION),
    CONSTANT(FRAME_BAD_STATE),
    CONSTANT(ARCHIVE_NOT_AN_ARCHIVE),
    CONSTANT(ARCHIVE_NO_SUCH_TAG),
    CONSTANT(ARCHIVE_TAG_EXISTS),
    CONSTANT(ARCHIVE_TIME_ORDER),
    CONSTANT(ARCHIVE_BAD_RANGE),
    CONSTANT(ARCHIVE_BAD_NAME),
};

TEST(StatusTable, EveryDeclaredStatusHasItsOwnRowAndOneWording) {
    std::set<std::string> texts;
    for (const Constant& c : DECLARED) {
        SCOPED_TRACE(c.name);
        const reduct::StatusInfo* row = reduct::statusInfo(c.code);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->name, c.name);
        EXPECT_FALSE(row->text.empty());
        // The codec layer, the frame library's C call and the table agree.
        EXPECT_EQ(reduct::statusName(c.code), row->text);
        EXPECT_STREQ(FrameStatusText(c.code), std::string(row->text).c_str());
        EXPECT_STREQ(FrameStatusName(c.code), c.name);
        EXPECT_TRUE(texts.insert(std::string(row->text)).second) << "text used twice";
    }
}

TEST(StatusTable, CodesCallListsExactlyTheTable) {
    const std::int32_t n = FrameStatusCodes(nullptr, 0);
    ASSERT_EQ(static_cast<std::size_t>(n), std::size(DECLARED));
    std::vector<std::int32_t> codes(static_cast<std::size_t>(n) + 2, -7);
    // A short buffer is filled to its capacity and no further.
    EXPECT_EQ(FrameStatusCodes(codes.data(), 3), n);
    EXPECT_EQ(codes[2], CODEC_OUTPUT_OVERFLOW);
    EXPECT_EQ(codes[3], -7);
    EXPECT_EQ(FrameStatusCodes(codes.data(), n), n);
    for (std::size_t i = 0; i < std::size(DECLARED); ++i) EXPECT_EQ(codes[i], DECLARED[i].code);
    EXPECT_EQ(codes[static_cast<std::size_t>(n)], -7);
}

TEST(StatusTable, CodesNoLibraryAnswersAreUnknown) {
    for (std::int32_t code : {-1, 8, 15, 25, 31, 38, 1000, INT32_MIN}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(reduct::statusName(code), "unknown status");
        EXPECT_STREQ(FrameStatusText(code), "unknown status");
        EXPECT_EQ(FrameStatusName(code), nullptr);
    }
}

constexpr std::uint64_t UNKNOWN = UINT64_MAX;

std::string sentence(const FrameDamage& d) {
    const std::size_t n = FrameDamageText(&d, nullptr, 0);
    std::string s(n + 1, '\0');
    EXPECT_EQ(FrameDamageText(&d, s.data(), s.size()), n);
    s.resize(n);
    return s;
}

TEST(DamageText, EachKindOfDamageReadsAsOneSentence) {
    struct Case {
        FrameDamage damage;
        const char* text;
    };
    const Case cases[] = {
        {{2, 2000, 1000, 4711, FRAME_DAMAGED, 0}, "records 2000..2999 lost: chunk 2 damaged"},
        {{0, 0, 1, 16, FRAME_TRUNCATED, 0}, "records 0..0 lost: chunk 0 cut short"},
        {{5, 50, 10, 900, FRAME_UNSUPPORTED, 0},
         "records 50..59 lost: chunk 5 coded with a codec this build lacks"},
        {{UNKNOWN, 300, 100, 1234, FRAME_DAMAGED, 0},
         "records 300..399 lost: damaged bytes at byte 1234"},
        {{UNKNOWN, 4000, UNKNOWN, 8000, FRAME_TRUNCATED, 0},
         "records from 4000 on lost: the frame is cut short at byte 8000"},
        {{4, 4000, UNKNOWN, 8000, FRAME_TRUNCATED, 0},
         "records from 4000 on lost: the frame is cut short in chunk 4 (from byte 8000)"},
        {{UNKNOWN, 10, UNKNOWN, 77, FRAME_DAMAGED, 0},
         "records from 10 on lost: damaged at byte 77"},
        {{UNKNOWN, 0, 0, 0, FRAME_DAMAGED, 0}, "frame header damaged, no records lost"},
        {{UNKNOWN, 0, 0, 5000, FRAME_DAMAGED, 0}, "index damaged (byte 5000), no records lost"},
        // A hostile count cannot wrap the last record round to a small number.
        {{1, UNKNOWN - 5, 100, 0, FRAME_DAMAGED, 0},
         "records 18446744073709551610..18446744073709551615 lost: chunk 1 damaged"},
    };
    for (const Case& c : cases) EXPECT_EQ(sentence(c.damage), c.text);
}

TEST(DamageText, ShortBuffersAreCutAndEndedWithoutWritingPastThem) {
    const FrameDamage d{2, 2000, 1000, 4711, FRAME_DAMAGED, 0};
    const std::string whole = "records 2000..2999 lost: chunk 2 damaged";
    for (std::size_t cap :
         {std::size_t{0}, std::size_t{1}, std::size_t{8}, whole.size(), whole.size() + 1}) {
        SCOPED_TRACE(cap);
        std::vector<char> buffer(cap + 4, '#');
        EXPECT_EQ(FrameDamageText(&d, buffer.data(), cap), whole.size());
        if (cap > 0) {
            const std::size_t kept = std::min(whole.size(), cap - 1);
            EXPECT_EQ(std::string(buffer.data()), whole.substr(0, kept));
        }
        for (std::size_t i = cap; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#');
    }
    char out[4] = "###";
    EXPECT_EQ(FrameDamageText(nullptr, out, sizeof out), 0u);
    EXPECT_EQ(out[0], '\0');
}

}  // namespace

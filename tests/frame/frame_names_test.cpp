// The words of the libraries: every status of every library has one row of
// one table, and the damage sentence is made whole, bounded and the same for
// every caller.
#include <gtest/gtest.h>
#include <reduct/archive.h>
#include <reduct/frame.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <reduct/codec.hpp>
#include <reduct/frame.hpp>
#include <reduct/statuses.hpp>
#include <set>
#include <string>
#include <vector>

#include "format.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

// Pairs a status value with the spelling of its identifier.
struct Constant {
    std::int32_t code;
    const char* name;
};
// #c stringizes the argument, so each name is exactly the identifier passed to CONSTANT.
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

// For each declared constant, the table row's name must match, its text must be non-empty, the
// three lookups must agree, and no two rows may share a text.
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
        // set::insert returns false in .second when the text was already seen.
        EXPECT_TRUE(texts.insert(std::string(row->text)).second) << "text used twice";
    }
}

TEST(StatusTable, CodesCallListsExactlyTheTable) {
    // With a null buffer and zero capacity, the call only returns how many codes there are.
    const std::int32_t n = FrameStatusCodes(nullptr, 0);
    ASSERT_EQ(static_cast<std::size_t>(n), std::size(DECLARED));
    // Two slots beyond the count hold the sentinel -7, so a write past the asked capacity shows
    // up.
    std::vector<std::int32_t> codes(static_cast<std::size_t>(n) + 2, -7);
    // A short buffer is filled to its capacity and no further.
    EXPECT_EQ(FrameStatusCodes(codes.data(), 3), n);
    // The third code is CODEC_OUTPUT_OVERFLOW because codes come back in the same order as
    // DECLARED.
    EXPECT_EQ(codes[2], CODEC_OUTPUT_OVERFLOW);
    EXPECT_EQ(codes[3], -7);
    EXPECT_EQ(FrameStatusCodes(codes.data(), n), n);
    for (std::size_t i = 0; i < std::size(DECLARED); ++i) EXPECT_EQ(codes[i], DECLARED[i].code);
    // Slot n keeps its sentinel, so a full-size buffer is not overrun.
    EXPECT_EQ(codes[static_cast<std::size_t>(n)], -7);
}

TEST(StatusTable, CodesNoLibraryAnswersAreUnknown) {
    // None of these values has a row, so the text lookups return the fixed "unknown status" and
    // the name lookup returns null.
    for (std::int32_t code : {-1, 8, 15, 25, 31, 38, 1000, INT32_MIN}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(reduct::statusName(code), "unknown status");
        EXPECT_STREQ(FrameStatusText(code), "unknown status");
        EXPECT_EQ(FrameStatusName(code), nullptr);
    }
}

// Marks a chunk number or a record count that the damage report does not know.
constexpr std::uint64_t UNKNOWN = UINT64_MAX;

std::string sentence(const FrameDamage& d) {
    // The first call, with no buffer, returns the sentence length without the terminator. One more
    // byte is allocated for the NUL, which resize then drops.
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
    // Fields run: chunk, firstRecord, records, offset, status. The last record shown is
    // firstRecord + records - 1, for example 2000 + 1000 - 1 = 2999. With zero records, offset 0
    // reads as header damage and any other offset as index damage.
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

// Capacities of 0, 1 and 8, the exact length, and one more than it.
TEST(DamageText, ShortBuffersAreCutAndEndedWithoutWritingPastThem) {
    const FrameDamage d{2, 2000, 1000, 4711, FRAME_DAMAGED, 0};
    const std::string whole = "records 2000..2999 lost: chunk 2 damaged";
    for (std::size_t cap :
         {std::size_t{0}, std::size_t{1}, std::size_t{8}, whole.size(), whole.size() + 1}) {
        SCOPED_TRACE(cap);
        // Four guard bytes of '#' follow the capacity, to catch writes past it.
        std::vector<char> buffer(cap + 4, '#');
        // The full length is returned whatever the capacity, so a caller can size a second call.
        EXPECT_EQ(FrameDamageText(&d, buffer.data(), cap), whole.size());
        if (cap > 0) {
            // Text is cut to cap - 1 bytes plus a NUL. For cap 8 that keeps "records".
            const std::size_t kept = std::min(whole.size(), cap - 1);
            EXPECT_EQ(std::string(buffer.data()), whole.substr(0, kept));
        }
        // Nothing at or past the capacity changes, so a capacity of 0 leaves the buffer entirely
        // untouched.
        for (std::size_t i = cap; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#');
    }
    char out[4] = "###";
    // A null report gives length 0 and still writes an empty string.
    EXPECT_EQ(FrameDamageText(nullptr, out, sizeof out), 0u);
    EXPECT_EQ(out[0], '\0');
}

TEST(CodecNames, NamesAsCommandLinesGiveThem) {
    struct Case {
        const char* name;
        std::int32_t status;
        std::int32_t codec;
    };
    // Keywords and snake-case names are accepted in lower case, and constant names in upper case.
    // Numbers must be plain decimal 0 to 13, with no sign or leading zero. On failure the codec
    // keeps its value of -99.
    const Case cases[] = {
        {"auto", CODEC_OK, FRAME_CODEC_AUTO},
        {"stored", CODEC_OK, FRAME_CODEC_STORED},
        {"zstd", CODEC_OK, FRAME_CODEC_ZSTD},
        {"0", CODEC_OK, 0},
        {"6", CODEC_OK, CM_FLOAT_LZW},
        {"13", CODEC_OK, CM_BYTE_PLANE_LZW},
        {"CM_DELTA16_LZW", CODEC_OK, CM_DELTA16_LZW},
        {"delta16_lzw", CODEC_OK, CM_DELTA16_LZW},
        {"cm_word32_run", CODEC_OK, CM_WORD32_RUN},
        {"14", CODEC_BAD_METHOD, -99},
        {"99", CODEC_BAD_METHOD, -99},
        {"06", CODEC_BAD_METHOD, -99},
        {"+6", CODEC_BAD_METHOD, -99},
        {"-1", CODEC_BAD_METHOD, -99},
        {"", CODEC_BAD_METHOD, -99},
        {"Auto", CODEC_BAD_METHOD, -99},
        {"CM_", CODEC_BAD_METHOD, -99},
        {"lzw", CODEC_BAD_METHOD, -99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int32_t codec = -99;
        EXPECT_EQ(FrameCodecByName(c.name, &codec), c.status);
        EXPECT_EQ(codec, c.codec);
    }
    std::int32_t codec = 0;
    // A null name or a null result pointer is refused before anything is looked up.
    EXPECT_EQ(FrameCodecByName(nullptr, &codec), CODEC_NULL_POINTER);
    EXPECT_EQ(FrameCodecByName("auto", nullptr), CODEC_NULL_POINTER);
}

TEST(Candidates, LossyMethodsOnlyWhenAskedAndNeverMethod6) {
    using reduct::SampleKind;
    for (const reduct::SampleKindInfo& k : reduct::SAMPLE_KINDS) {
        SCOPED_TRACE(std::string(k.name));
        const auto plain = reduct::frame::candidates(k.kind, false);
        const auto lossy = reduct::frame::candidates(k.kind, true);
        EXPECT_FALSE(plain.empty());
        for (std::int32_t c : plain)
            if (const reduct::MethodInfo* m = reduct::methodInfo(c)) {
                EXPECT_TRUE(m->lossless) << c;
            }
        // The lossy list is the plain one and more; method 6 is in neither.
        for (std::int32_t c : plain)
            EXPECT_NE(std::find(lossy.begin(), lossy.end(), c), lossy.end()) << c;
        // Since the plain list lies inside the lossy one, CM_FLOAT_LZW's absence here also covers
        // the plain list.
        EXPECT_EQ(std::find(lossy.begin(), lossy.end(), CM_FLOAT_LZW), lossy.end());
    }
    // The C call with a null buffer returns the count, which must equal the C++ list's size.
    EXPECT_EQ(FrameCandidates(FRAME_KIND_FLAG, 1, nullptr, 0),
              static_cast<std::int32_t>(
                  reduct::frame::candidates(reduct::SampleKind::Flag, true).size()));
    EXPECT_GT(FrameCandidates(FRAME_KIND_FLAG, 1, nullptr, 0),
              FrameCandidates(FRAME_KIND_FLAG, 0, nullptr, 0));
    // An unknown kind, 6 or -1, has no candidates at all.
    EXPECT_EQ(FrameCandidates(6, 0, nullptr, 0), 0);
    EXPECT_EQ(FrameCandidates(-1, 1, nullptr, 0), 0);
}

TEST(Probe, TellsAFrameFromOtherBytesWithoutReadingPastThem) {
    const reduct::Coded frame =
        reduct::frame::encode(std::vector<std::uint8_t>(64, 7),
                              reduct::frame::encoderOptions(reduct::SampleKind::Word16));
    ASSERT_EQ(frame.status, CODEC_OK);
    // Only the first FRAME_PROBE_BYTES of the frame, which is all a probe needs.
    const std::vector<std::uint8_t> head(frame.bytes.begin(),
                                         frame.bytes.begin() + FRAME_PROBE_BYTES);
    auto damaged = head;
    damaged[9] ^= 1;  // the chunk size, under the header checksum
    auto later = head;
    later[4] = 2;  // a version this build does not know, under a sound checksum
    reduct::frame::put64(later.data() + 16, XXH3_64bits(later.data(), 16));
    const std::string container = "RDCT and the rest of another file";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int32_t status;
    };
    // A short input that matches the frame so far is reported as truncated. Three bytes that
    // already differ are not a frame.
    const Case cases[] = {
        {"a whole header", head, CODEC_OK},
        {"a whole frame", frame.bytes, CODEC_OK},
        {"the magic alone", {head.begin(), head.begin() + 4}, FRAME_TRUNCATED},
        {"a header cut short", {head.begin(), head.end() - 1}, FRAME_TRUNCATED},
        {"three bytes of the magic", {head.begin(), head.begin() + 3}, FRAME_TRUNCATED},
        {"three other bytes", {'R', 'D', 'X'}, FRAME_NOT_A_FRAME},
        {"nothing", {}, FRAME_NOT_A_FRAME},
        {"another file", {container.begin(), container.end()}, FRAME_NOT_A_FRAME},
        {"a damaged header", damaged, FRAME_DAMAGED},
        {"a later version", later, FRAME_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied to a buffer of its own size, so a read past it is caught by
        // the sanitizer build.
        const auto copy = std::make_unique<std::uint8_t[]>(c.bytes.size());
        std::copy(c.bytes.begin(), c.bytes.end(), copy.get());
        // Empty input is passed as a null pointer with size 0.
        EXPECT_EQ(FrameProbe(c.bytes.empty() ? nullptr : copy.get(), c.bytes.size()), c.status);
    }
}

}  // namespace

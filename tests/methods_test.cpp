// The table of methods agrees with the library: each number's record in the
// dispatch table, the source each coder takes (record size, header, fewest
// records), and the look-ups over it. Which methods give every bit back of
// the samples they take is checked by the conformance sweep.
#include <gtest/gtest.h>

#include <cstdint>
#include <reduct/codec.hpp>
#include <string>
#include <vector>

#include "entry/dispatch.h"

namespace {

using reduct::MethodInfo;
using reduct::METHODS;
using Bytes = std::vector<std::uint8_t>;

// Encodes `srcLen` zero bytes with flags 0 into a fixed 4096-byte destination and keeps only the
// status, so each check can compare status codes alone.
std::int32_t encodeStatus(int method, std::size_t srcLen) {
    const Bytes src(srcLen, 0);  // zeros: ordered timestamps, equal samples
    Bytes dst(4096, 0);
    return Encode(src.data(), static_cast<std::int32_t>(src.size()), method, 0, dst.data(),
                  static_cast<std::int32_t>(dst.size()))
        .status;
}

// Each listed method number must have a non-null record in the dispatch table, and that record
// must run the method's own coder, which for an alias is another method's number.
TEST(MethodTable, EachNumberRunsTheRecordOfItsCoder) {
    for (const MethodInfo& m : METHODS) {
        SCOPED_TRACE(std::string(m.name));
        const reduct::MethodRecord* record =
            reduct::METHOD_TABLE[static_cast<std::size_t>(m.number)];
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->method, m.coder);
    }
}

TEST(MethodTable, CodersTakeTheSourcesTheTableStates) {
    for (const MethodInfo& m : METHODS) {
        SCOPED_TRACE(std::string(m.name));
        // The shortest source the table allows is the header plus the fewest whole records; with a
        // 4-byte header, 2 records and 4-byte records it is 4 + 2 * 4 = 12 bytes.
        const std::size_t fewest = m.headerBytes + m.minRecords * m.recordSize;
        EXPECT_EQ(encodeStatus(m.number, fewest), CODEC_OK);
        EXPECT_EQ(encodeStatus(m.number, fewest + 3 * m.recordSize), CODEC_OK);
        // Only when more than one record's worth is needed: this keeps the shorter source from
        // being empty.
        if (fewest > m.recordSize) {
            EXPECT_EQ(encodeStatus(m.number, fewest - m.recordSize), CODEC_BAD_LENGTH)
                << "one record short";
        }
        // With one-byte records every length is a whole number of records, so one extra byte could
        // not make a partial record.
        if (m.recordSize > 1) {
            EXPECT_EQ(encodeStatus(m.number, fewest + 1), CODEC_BAD_LENGTH) << "a partial record";
        }
    }
}

TEST(MethodTable, NamesAreFoundInAnyCaseWithOrWithoutThePrefix) {
    const struct {
        const char* name;
        int method;  // -1: no such method
    } cases[] = {
        {"CM_DELTA16_LZW", CM_DELTA16_LZW},
        {"delta16_lzw", CM_DELTA16_LZW},
        {"Cm_Bit_Pack", CM_BIT_PACK},
        {"BIT_PACK", CM_BIT_PACK},
        {"cm_delta16_lzw_2", CM_DELTA16_LZW_2},
        {"CM_BYTE_PLANE_LZW", CM_BYTE_PLANE_LZW},
        {"", -1},
        {"CM_", -1},
        {"DELTA16", -1},
        {"CM_DELTA16_LZW_3", -1},
        {"cm delta16 lzw", -1},
        {"CMDELTA16_LZW", -1},
    };
    // A null look-up maps to -1, so names that must not resolve are checked against the same
    // field.
    for (const auto& c : cases) {
        const MethodInfo* m = reduct::methodByName(c.name);
        EXPECT_EQ(m == nullptr ? -1 : m->number, c.method) << "'" << c.name << "'";
    }
}

TEST(MethodTable, EveryCoderIsListedForEachKindItTakesAndNoAliasIs) {
    std::vector<int> listed(METHODS.size(), 0);
    for (const auto& kind : reduct::SAMPLE_KINDS) {
        int previous = -1;
        // Each kind's list must rise strictly, which also rules out listing a coder twice for one
        // kind.
        for (int m : reduct::codersFor(kind.kind)) {
            EXPECT_GT(m, previous) << "in table order";
            EXPECT_TRUE(reduct::methodTakes(METHODS[static_cast<std::size_t>(m)], kind.kind));
            previous = m;
            ++listed[static_cast<std::size_t>(m)];
        }
    }
    for (const MethodInfo& m : METHODS) {
        int kinds = 0;
        for (const auto& kind : reduct::SAMPLE_KINDS)
            kinds += reduct::methodTakes(m, kind.kind) ? 1 : 0;
        // `listed` is indexed by method number. A coder must appear once for each sample kind it
        // takes, and an alias (a number whose coder differs) must appear in no list.
        EXPECT_EQ(listed[static_cast<std::size_t>(m.number)], m.coder == m.number ? kinds : 0)
            << m.name;
    }
}

}  // namespace

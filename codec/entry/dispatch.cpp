#include "entry/dispatch.h"

#include <reduct/methods.hpp>

namespace reduct {
namespace {

// The record of every method with a coder of its own, by method number.
constexpr const MethodRecord* OWN_RECORDS[MAX_METHOD + 1] = {
    &REGULAR_TIME_METHOD,     //  0 CM_REGULAR_TIME
    &INT32_DELTA_RUN_METHOD,  //  1 CM_INT32_DELTA_RUN
    &WORD16_RUN_METHOD,       //  2 CM_WORD16_RUN
    &DELTA16_LZW_METHOD,      //  3 CM_DELTA16_LZW
    &DELTA32_LZW_METHOD,      //  4 CM_DELTA32_LZW
    &BIT_PACK_METHOD,         //  5 CM_BIT_PACK
    &FLOAT_LZW_METHOD,        //  6 CM_FLOAT_LZW
    &DOUBLE_LZW_METHOD,       //  7 CM_DOUBLE_LZW
    nullptr,                  //  8 CM_DELTA16_LZW_2, an alias
    nullptr,                  //  9 CM_DELTA32_LZW_2, an alias
    &WORD32_RUN_METHOD,       // 10 CM_WORD32_RUN
    &SIGNED12_LZW_METHOD,     // 11 CM_SIGNED12_LZW
    &FLOAT_SPLIT_LZW_METHOD,  // 12 CM_FLOAT_SPLIT_LZW
    &BYTE_PLANE_LZW_METHOD,   // 13 CM_BYTE_PLANE_LZW
};

// Every number runs the record of the method the public table names as its
// coder, so the aliases are wired by that table alone.
constexpr std::array<const MethodRecord*, MAX_METHOD + 1> byNumber() {
    std::array<const MethodRecord*, MAX_METHOD + 1> table{};
    for (const MethodInfo& m : METHODS)
        table[static_cast<std::size_t>(m.number)] = OWN_RECORDS[m.coder];
    return table;
}

}  // namespace

constinit const std::array<const MethodRecord*, MAX_METHOD + 1> METHOD_TABLE = byNumber();

}  // namespace reduct

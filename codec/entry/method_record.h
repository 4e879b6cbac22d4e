// The library's record of one method: its encoder, decoder and bound, which
// the method's own source file defines beside its stream format. Each of
// those files exports its record and nothing else; the dispatch table lists
// the records by method number. What a method is to callers (name, sample
// kinds, record size, whether it is lossless) is in <reduct/methods.hpp>.
#ifndef REDUCT_METHOD_RECORD_H
#define REDUCT_METHOD_RECORD_H

#include <cstdint>

#include "entry/codec_context.h"

namespace reduct {

// The largest coded length a source of srcLen >= 1 bytes can need.
using CodecBound = std::int64_t (*)(std::int64_t srcLen) noexcept;

struct MethodRecord {
    std::int32_t method;  // the number of the method whose file defines it
    CodecCoder encode;
    CodecCoder decode;
    CodecBound bound;
};

extern const MethodRecord REGULAR_TIME_METHOD;     // word/regular_time.cpp
extern const MethodRecord INT32_DELTA_RUN_METHOD;  // word/delta_run.cpp
extern const MethodRecord WORD16_RUN_METHOD;       // word/run_length.cpp
extern const MethodRecord WORD32_RUN_METHOD;       // word/run_length.cpp
extern const MethodRecord BIT_PACK_METHOD;         // word/bit_pack.cpp
extern const MethodRecord DELTA16_LZW_METHOD;      // lzw/delta_bytes.cpp
extern const MethodRecord DELTA32_LZW_METHOD;      // lzw/delta_bytes.cpp
extern const MethodRecord FLOAT_LZW_METHOD;        // lzw/quantized_float.cpp
extern const MethodRecord DOUBLE_LZW_METHOD;       // lzw/double_difference.cpp
extern const MethodRecord SIGNED12_LZW_METHOD;     // lzw/signed12.cpp
extern const MethodRecord FLOAT_SPLIT_LZW_METHOD;  // lzw/float_split.cpp
extern const MethodRecord BYTE_PLANE_LZW_METHOD;   // lzw/byte_plane.cpp

}  // namespace reduct

#endif  // REDUCT_METHOD_RECORD_H

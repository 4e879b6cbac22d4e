// The integer chunk codec: hostile payloads decoded in bounds, any series
// coded and decoded back exactly.
#include "fuzz_frame_numeric.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::int32_t KINDS[] = {FRAME_KIND_WORD16, FRAME_KIND_INT32, FRAME_KIND_FLAG};
    return reduct::fuzz::fuzzNumeric(data, size, KINDS, std::size(KINDS),
                                     reduct::frame::numeric::encodeInteger,
                                     reduct::frame::numeric::decodeInteger);
}

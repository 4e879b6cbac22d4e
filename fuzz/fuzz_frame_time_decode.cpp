// The time chunk codec: hostile payloads decoded in bounds, any series
// coded and decoded back exactly.
#include "fuzz_frame_numeric.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::int32_t KINDS[] = {FRAME_KIND_TIME};
    return reduct::fuzz::fuzzNumeric(data, size, KINDS, std::size(KINDS),
                                     reduct::frame::numeric::encodeTime,
                                     reduct::frame::numeric::decodeTime);
}

// The run-item coders (methods 1, 2 and 10) against the word-by-word
// reference coders: any source or stream, into a destination of any size,
// must give the same result and store the same bytes, and nothing past them.
#include <reduct/codec.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "run_items_reference.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

reduct::reference::Result reference(int method, bool encoding, const std::vector<std::uint8_t>& src,
                                    std::int32_t cap) {
    namespace ref = reduct::reference;
    if (method == CM_INT32_DELTA_RUN)
        return encoding ? ref::encodeDeltaRuns(src, cap) : ref::decodeDeltaRuns(src, cap);
    if (method == CM_WORD16_RUN)
        return encoding ? ref::encodeRuns<std::uint16_t>(src, cap)
                        : ref::decodeRuns<std::uint16_t>(src, cap);
    return encoding ? ref::encodeRuns<std::uint32_t>(src, cap)
                    : ref::decodeRuns<std::uint32_t>(src, cap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static constexpr int METHODS[] = {CM_INT32_DELTA_RUN, CM_WORD16_RUN, CM_WORD32_RUN};
    const int method = METHODS[data[0] % 3];
    const bool encoding = (data[0] & 0x10) != 0;
    // Destinations from one byte to well past a block's room.
    const std::int32_t cap = 1 + ((data[1] | data[2] << 8) % 12000);
    const std::vector<std::uint8_t> src(data + 3, data + size);
    const auto len = static_cast<std::int32_t>(src.size());

    const reduct::reference::Result want = reference(method, encoding, src, cap);
    constexpr std::size_t GUARD = 64;
    std::vector<std::uint8_t> dst(static_cast<std::size_t>(cap) + GUARD, 0xA5);
    const CodecResult got = encoding ? Encode(src.data(), len, method, 0, dst.data(), cap)
                                     : Decode(src.data(), len, method, dst.data(), cap);
    check(got.status == want.result.status && got.length == want.result.length);
    if (got.status == CODEC_OK || got.status == CODEC_OUTPUT_OVERFLOW) {
        check(std::memcmp(dst.data(), want.stored.data(), want.stored.size()) == 0);
        for (std::size_t i = want.stored.size(); i < dst.size(); ++i) check(dst[i] == 0xA5);
    }
    return 0;
}

// The tolerance chunk codec: hostile payloads decoded in bounds, and any
// series coded with a tolerance taken from its first bytes comes back with
// every finite value within it and every other value bit for bit.
#include <cmath>

#include "fuzz_frame_numeric.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace reduct::frame::numeric;
    if (size < 9) return 0;
    const std::int32_t kind = data[0] % 2 ? FRAME_KIND_FLOAT64 : FRAME_KIND_FLOAT32;
    const std::span<const std::uint8_t> rest(data + 9, size - 9);
    std::vector<std::uint8_t> out(((std::size_t{data[0]} >> 4) * 97 + 1) * 8);
    const std::int32_t s = decodeTolerance(kind, rest, out);
    reduct::fuzz::check(s == CODEC_OK || s == FRAME_DAMAGED);

    double tolerance;
    std::memcpy(&tolerance, data + 1, 8);
    const std::size_t unit = kind == FRAME_KIND_FLOAT64 ? 8 : 4;
    const std::span<const std::uint8_t> series = rest.first(rest.size() / unit * unit);
    std::vector<std::uint8_t> payload;
    if (series.empty() || encodeTolerance(kind, series, tolerance, payload) != CODEC_OK) return 0;
    std::vector<std::uint8_t> back(series.size());
    reduct::fuzz::check(decodeTolerance(kind, payload, back) == CODEC_OK);
    for (std::size_t at = 0; at < series.size(); at += unit) {
        double a, b;
        if (unit == 8) {
            std::memcpy(&a, series.data() + at, 8);
            std::memcpy(&b, back.data() + at, 8);
        } else {
            float fa, fb;
            std::memcpy(&fa, series.data() + at, 4);
            std::memcpy(&fb, back.data() + at, 4);
            a = fa, b = fb;
        }
        if (std::isfinite(a))
            reduct::fuzz::check(std::fabs(a - b) <= tolerance);
        else
            reduct::fuzz::check(std::memcmp(series.data() + at, back.data() + at, unit) == 0);
    }
    return 0;
}

// Run-length coding of 16-bit (method 2) and 32-bit (method 10) words: words
// of any meaning, and runs around the marker boundary. Byte examples,
// refusals and the bundled samples of the methods' kinds are in the
// conformance tables and sweep.
#include <gtest/gtest.h>
#include <reduct/codec.h>

#include <reduct/methods.hpp>
#include <string>
#include <vector>

#include "conformance.h"
#include "samples.h"

namespace {

using reduct::test::words;

TEST(RunLength, RoundTripsWordsOfAnyMeaning) {
    // Bundled series of other kinds, taken as plain words.
    for (const char* shape : {"u16", "adc12", "i32", "flag", "f32"}) {
        const auto s = reduct::samples::generate(shape, 0.01);
        for (int method : {CM_WORD16_RUN, CM_WORD32_RUN}) {
            if (reduct::methodTakes(reduct::METHODS[static_cast<std::size_t>(method)], s.kind))
                continue;  // swept with the samples of its own kinds
            SCOPED_TRACE(s.name + " through method " + std::to_string(method));
            reduct::test::expectRoundTrip(method, s.bytes);
        }
    }
    // Extremes and alternating runs around the marker boundary.
    std::vector<std::uint16_t> w16;
    std::vector<std::uint32_t> w32;
    for (int i = 0; i < 5000; ++i) {
        const int len = 1 + (i * 7919) % 5;
        const std::uint16_t v = static_cast<std::uint16_t>(0x7FFE + (i % 5));
        for (int j = 0; j < len; ++j) {
            w16.push_back(v);
            w32.push_back(0x7FFFFFFEu + static_cast<std::uint32_t>(i % 5));
        }
    }
    reduct::test::expectRoundTrip(CM_WORD16_RUN, words(w16));
    reduct::test::expectRoundTrip(CM_WORD32_RUN, words(w32));
    reduct::test::expectRoundTrip(CM_WORD16_RUN, words(std::vector<std::uint16_t>(100000, 0xFFFF)));
}

}  // namespace

// The exported entry points: argument checks and their order, the overflow
// rule, the result layout, the maximum delta setting, and concurrent calls.
#include <gtest/gtest.h>
#include <reduct/codec.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <reduct/codec.hpp>
#include <thread>
#include <vector>

#include "conformance.h"
#include "samples.h"

namespace {

using reduct::test::Bytes;
using reduct::test::words;

// Each case shows which check comes first: a null pointer wins over a bad length or method, and a
// bad length, including a zero destination capacity, wins over a bad method. Every case goes
// through both Encode and Decode, and both must return a length of 0.
TEST(EntryChecks, RefusalsComeInOrderAndTouchNothing) {
    std::uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::uint8_t dst[8];
    struct Case {
        const void* src;
        std::int32_t srcLen;
        std::int32_t method;
        void* dst;
        std::int32_t dstCap;
        CodecResult want;
    } cases[] = {
        {nullptr, 8, 99, dst, 8, {CODEC_NULL_POINTER, 0}},
        {src, 8, 2, nullptr, 8, {CODEC_NULL_POINTER, 0}},
        {nullptr, 0, -1, nullptr, 0, {CODEC_NULL_POINTER, 0}},
        {src, 0, 99, dst, 8, {CODEC_BAD_LENGTH, 0}},
        {src, -5, 2, dst, 8, {CODEC_BAD_LENGTH, 0}},
        {src, 8, 2, dst, 0, {CODEC_BAD_LENGTH, 0}},
        {src, 8, 14, dst, 8, {CODEC_BAD_METHOD, 0}},
        {src, 8, -1, dst, 8, {CODEC_BAD_METHOD, 0}},
        {src, 8, std::numeric_limits<std::int32_t>::min(), dst, 8, {CODEC_BAD_METHOD, 0}},
    };
    for (const Case& c : cases) {
        // The destination is refilled before each case, so a byte written by any call shows up as
        // something other than 0x5A.
        std::memset(dst, 0x5A, sizeof dst);
        const CodecResult e = Encode(c.src, c.srcLen, c.method, 0, c.dst, c.dstCap);
        // Decode gets the same arguments even though src is not a coded stream, because every case
        // is expected to be refused before any input is read.
        const CodecResult d = Decode(c.src, c.srcLen, c.method, c.dst, c.dstCap);
        for (const CodecResult& r : {e, d}) {
            EXPECT_EQ(r.status, c.want.status) << "method " << c.method << " srcLen " << c.srcLen;
            EXPECT_EQ(r.length, 0);
        }
        for (std::uint8_t b : dst) EXPECT_EQ(b, 0x5A);
    }
}

// Two calls that differ only in the reserved argument must agree on status, length and all 32
// destination bytes. Both buffers start zeroed, so bytes past the written length are compared too.
TEST(EntryChecks, ReservedArgumentIsNotRead) {
    const Bytes src = words<std::uint16_t>({1, 2, 2, 0x9000});
    std::uint8_t a[32] = {}, b[32] = {};
    const CodecResult ra = Encode(src.data(), 8, CM_WORD16_RUN, 0, a, 32);
    const CodecResult rb = Encode(src.data(), 8, CM_WORD16_RUN, -1, b, 32);
    EXPECT_EQ(ra.status, rb.status);
    EXPECT_EQ(ra.length, rb.length);
    EXPECT_EQ(0, std::memcmp(a, b, 32));
}

// CodecResult must be 8 bytes, with status in the low 32 bits and length in the high 32. Six bytes
// into a 2-byte destination give an overflow status and a length of 4, which is larger than the
// destination.
TEST(EntryChecks, ResultReadAsOneInt64HasStatusLowLengthHigh) {
    // Hosts may declare the result as one 64-bit integer.
    static_assert(sizeof(CodecResult) == 8);
    using AsInt64 = std::int64_t (*)(const void*, std::int32_t, std::int32_t, std::int64_t, void*,
                                     std::int32_t);
    const Bytes src = words<std::uint16_t>({5, 5, 5});
    std::uint8_t dst[2];
    // The cast goes through a plain function pointer type so that Encode is called with a
    // signature returning one 64-bit integer.
    auto fn = reinterpret_cast<AsInt64>(reinterpret_cast<void (*)()>(&Encode));
    const std::int64_t v = fn(src.data(), 6, CM_WORD16_RUN, 0, dst, 2);
    EXPECT_EQ(static_cast<std::int32_t>(v & 0xFFFFFFFF), CODEC_OUTPUT_OVERFLOW);
    EXPECT_EQ(static_cast<std::int32_t>(v >> 32), 4);
}

// The maximum delta setting is process-wide, so its cases run in one test
// in a fixed order.
TEST(MaxDeltaSetting, StoresAcceptedValuesBitForBit) {
    // The target starts at 42.0 so that any write by GetMaxDeltaValue while the setting is unset
    // would be seen.
    double v = 42.0;
    EXPECT_EQ(GetMaxDeltaValue(&v), 0) << "unset at load";
    EXPECT_EQ(v, 42.0) << "untouched while unset";

    // Negative values other than -0.0 are refused, and so is NaN. Both infinities are tested: only
    // the positive one is accepted later.
    EXPECT_EQ(SetMaxDeltaValue(-0.5), 0);
    EXPECT_EQ(SetMaxDeltaValue(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(SetMaxDeltaValue(-std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(GetMaxDeltaValue(&v), 0) << "refusals leave it unset";

    // Coded bytes are the same before and after the setting changes.
    const Bytes src = words<std::uint16_t>({7, 7, 0x8001, 3});
    // These bytes are taken while the setting is still unset. At the end they are compared with
    // bytes coded after several accepted values.
    const auto before = reduct::encode(src, CM_WORD16_RUN);

    EXPECT_EQ(SetMaxDeltaValue(-0.0), 1);
    EXPECT_EQ(GetMaxDeltaValue(&v), 1);
    EXPECT_TRUE(std::signbit(v)) << "-0.0 keeps its sign";
    EXPECT_EQ(SetMaxDeltaValue(0.0), 1);
    EXPECT_EQ(GetMaxDeltaValue(&v), 1);
    EXPECT_FALSE(std::signbit(v));
    EXPECT_EQ(SetMaxDeltaValue(std::numeric_limits<double>::infinity()), 1);
    EXPECT_EQ(GetMaxDeltaValue(&v), 1);
    EXPECT_TRUE(std::isinf(v));

    // After 12.5 is accepted, a refused -1.0 leaves both the flag and 12.5 in place. A null target
    // still gets a return of 1.
    EXPECT_EQ(SetMaxDeltaValue(12.5), 1);
    EXPECT_EQ(SetMaxDeltaValue(-1.0), 0);
    EXPECT_EQ(GetMaxDeltaValue(&v), 1) << "a refusal does not reset the flag";
    EXPECT_EQ(v, 12.5) << "a refusal keeps the previous value";
    EXPECT_EQ(GetMaxDeltaValue(nullptr), 1) << "a null target is not written";

    EXPECT_EQ(reduct::encode(src, CM_WORD16_RUN).bytes, before.bytes);

    // Concurrent setters of two values and readers: a reader sees one of
    // them whole, never a mixture of their bits.
    const double a = 1.0000000000000002, b = 3.0e300;
    // a is one unit in the last place above 1.0 and b is near the top of the double range, so a
    // value mixed from their bits is very unlikely to equal either one. 12.5 is also allowed,
    // because a reader may run before either setter's first store.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (double x : {a, b})
        threads.emplace_back([&, x] {
            for (int i = 0; i < 200000; ++i) SetMaxDeltaValue(x);
        });
    threads.emplace_back([&] {
        while (!stop.load()) {
            double r = 0;
            if (GetMaxDeltaValue(&r) == 1 && r != a && r != b && r != 12.5) ++torn;
        }
    });
    // The two setters are joined before stop is raised, so the reader keeps reading for as long as
    // any writes happen.
    threads[0].join();
    threads[1].join();
    stop = true;
    threads[2].join();
    EXPECT_EQ(torn.load(), 0);
}

// The expected bytes come from one thread first. Each of 8 threads then runs 6 rounds on method (t
// + round) % methods.size(), so different methods run at the same time. When encoding succeeds,
// decoding the thread's bytes and the expected bytes must give the same status and output.
TEST(Concurrency, CallsOnManyThreadsGiveTheSingleThreadedBytes) {
    const auto sample = reduct::samples::generate("u16", 0.02);
    std::vector<int> methods;
    for (int m = 0; m <= MAX_METHOD; ++m) methods.push_back(m);
    std::vector<reduct::Coded> expected;
    for (int m : methods) expected.push_back(reduct::encode(sample.bytes, m));

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round) {
                const std::size_t k = static_cast<std::size_t>(t + round) % methods.size();
                const auto coded = reduct::encode(sample.bytes, methods[k]);
                if (coded.status != expected[k].status || coded.bytes != expected[k].bytes)
                    ++mismatches;
                if (coded) {
                    const auto back = reduct::decode(coded.bytes, methods[k]);
                    const auto again = reduct::decode(expected[k].bytes, methods[k]);
                    if (back.status != again.status || back.bytes != again.bytes) ++mismatches;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(CppLayer, SizesTheDestinationAndReportsErrors) {
    const Bytes src = words<std::uint16_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    const auto coded = reduct::encode(src, CM_WORD16_RUN);
    ASSERT_TRUE(coded);
    // Ten distinct words give no runs, so the coded stream is expected to be the source unchanged.
    EXPECT_EQ(coded.bytes, src);  // all literals
    const auto back = reduct::decode(coded.bytes, CM_WORD16_RUN);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.bytes, src);

    // A short stream that expands far beyond the first guess.
    const Bytes run = words<std::uint16_t>({0xFFFF, 9});
    const auto big = reduct::decode(run, CM_WORD16_RUN);
    ASSERT_TRUE(big);
    EXPECT_EQ(big.bytes.size(), 2u * 0x7FFF);

    // The C++ layer reports the same status codes as the C entry points: an empty source is a bad
    // length and method 14 is a bad method.
    EXPECT_EQ(reduct::encode({}, CM_WORD16_RUN).status, CODEC_BAD_LENGTH);
    EXPECT_EQ(reduct::encode(src, 14).status, CODEC_BAD_METHOD);
    EXPECT_EQ(reduct::statusName(CODEC_BAD_STREAM), "damaged or foreign coded stream");
}

}  // namespace

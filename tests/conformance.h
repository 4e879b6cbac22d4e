// Shared checks for codec tests: exact coded bytes, guard regions behind the
// destination, destinations that are not zero-filled or too small, round
// trips, and damaged streams.
#ifndef REDUCT_TESTS_CONFORMANCE_H
#define REDUCT_TESTS_CONFORMANCE_H

#include <gtest/gtest.h>
#include <reduct/codec.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <reduct/methods.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace reduct::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t GUARD = 64;
inline constexpr std::uint8_t GUARD_BYTE = 0xA5;

// Little-endian helpers for building sources.
template <typename T>
Bytes words(const std::vector<T>& values) {
    Bytes out(values.size() * sizeof(T));
    if (!values.empty()) std::memcpy(out.data(), values.data(), out.size());
    return out;
}
template <typename T>
Bytes words(std::initializer_list<T> values) {
    return words(std::vector<T>(values));
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Timestamps as method 0 takes them: u32 seconds, then u16 milliseconds.
struct Stamp {
    std::uint32_t seconds;
    std::uint16_t ms;
};

inline Bytes stamps(const std::vector<Stamp>& list) {
    Bytes out;
    for (const Stamp& t : list) {
        const Bytes s = words<std::uint32_t>({t.seconds}), ms = words<std::uint16_t>({t.ms});
        out.insert(out.end(), s.begin(), s.end());
        out.insert(out.end(), ms.begin(), ms.end());
    }
    return out;
}

// Method 0's stream: the first timestamp, the interval and the count.
inline Bytes regularHeader(std::uint32_t seconds, std::uint16_t ms, std::uint16_t interval,
                           std::uint32_t count) {
    return cat({words<std::uint32_t>({seconds}), words<std::uint16_t>({ms, interval}),
                words<std::uint32_t>({count})});
}

// Method 6's source: the two integer bounds of the range, then the samples.
inline Bytes floatSource(std::int32_t low, std::int32_t high,
                         std::initializer_list<float> samples) {
    return cat({words<std::int32_t>({low, high}), words<float>(samples)});
}

inline std::string hex(const Bytes& b) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i != 0) s += ' ';
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

// The bytes written as hex pairs with spaces between, as hex() writes them:
// "03 80 05 00".
inline Bytes fromHex(std::string_view text) {
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += text[i] == ' ' ? 1u : 2u)
        if (text[i] != ' ')
            out.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
    return out;
}

// A call's outcome with the bytes it produced (length bytes when OK) and
// whether the guard region behind dst + dstCap survived.
struct Outcome {
    CodecResult result;
    Bytes bytes;
    bool guardIntact;
};

// Calls Encode or Decode with a destination of `cap` bytes filled with
// `fill`, followed by a guard region.
inline Outcome call(bool encode, const Bytes& src, int method, std::int32_t cap,
                    std::uint8_t fill = 0) {
    Bytes dst(static_cast<std::size_t>(cap) + GUARD, GUARD_BYTE);
    std::memset(dst.data(), fill, static_cast<std::size_t>(cap));
    // Copy the source into its own allocation so that ASan sees a read past it.
    std::vector<std::uint8_t> source(src);
    const auto len = static_cast<std::int32_t>(source.size());
    CodecResult r = encode
                        ? Encode(source.data(), len, method, 0x0123456789ABCDEFLL, dst.data(), cap)
                        : Decode(source.data(), len, method, dst.data(), cap);
    Outcome o{r, {}, true};
    for (std::size_t i = static_cast<std::size_t>(cap); i < dst.size(); ++i)
        if (dst[i] != GUARD_BYTE) o.guardIntact = false;
    if (r.status == CODEC_OK && r.length >= 0) o.bytes.assign(dst.begin(), dst.begin() + r.length);
    return o;
}

inline Outcome encodeInto(const Bytes& src, int method, std::int32_t cap, std::uint8_t fill = 0) {
    return call(true, src, method, cap, fill);
}
inline Outcome decodeInto(const Bytes& src, int method, std::int32_t cap) {
    return call(false, src, method, cap, 0);
}

// Destination sizes short of `length` to try: every one up to 9 bytes, the
// half, and the last five, so that the end of the destination meets the
// header, the middle and the tail of the output.
inline std::vector<std::int32_t> shortCaps(std::size_t length) {
    const auto n = static_cast<std::int32_t>(length);
    std::vector<std::int32_t> caps;
    for (std::int32_t c = 1; c < n; ++c)
        if (c <= 9 || c == n / 2 || c >= n - 5) caps.push_back(c);
    return caps;
}

// Failures of a long run of calls, reported once with the first of them.
class Tally {
public:
    void fail(const std::string& what) {
        if (failures_++ == 0) first_ = what;
    }
    void expectNone(const std::string& what) const {
        EXPECT_EQ(failures_, 0) << what << "; the first: " << first_;
    }

private:
    int failures_ = 0;
    std::string first_;
};

// Destinations too small for the coded or the decoded bytes: each call
// reports CODEC_OUTPUT_OVERFLOW with the whole length and writes nothing
// behind the destination, whatever the destination held.
inline void expectShortDestinations(int method, const Bytes& src, const Bytes& coded,
                                    const Bytes& decoded) {
    Tally tally;
    auto check = [&](const Outcome& o, std::size_t length, const char* what, std::int32_t cap) {
        if (o.result.status != CODEC_OUTPUT_OVERFLOW ||
            o.result.length != static_cast<std::int32_t>(length) || !o.guardIntact)
            tally.fail(std::string(what) + " into " + std::to_string(cap) + " bytes gave status " +
                       std::to_string(o.result.status) + ", length " +
                       std::to_string(o.result.length) + (o.guardIntact ? "" : ", guard broken"));
    };
    for (std::int32_t cap : shortCaps(coded.size()))
        check(encodeInto(src, method, cap, 0xFF), coded.size(), "encode", cap);
    for (std::int32_t cap : shortCaps(decoded.size()))
        check(decodeInto(coded, method, cap), decoded.size(), "decode", cap);
    tally.expectNone("method " + std::to_string(method) + ": short destinations");
}

// The full check of one example: `src` codes to exactly `coded` with
// `method`, whatever the destination held; the coded bytes decode to
// `decoded`; and every destination too small for either reports the exact
// length without touching the guard region.
inline void expectExample(int method, const Bytes& src, const Bytes& coded, const Bytes& decoded) {
    const auto codedLen = static_cast<std::int32_t>(coded.size());
    const auto decodedLen = static_cast<std::int32_t>(decoded.size());
    for (std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
        SCOPED_TRACE("destination filled with " + std::to_string(fill));
        Outcome e = encodeInto(src, method, codedLen, fill);
        EXPECT_EQ(e.result.status, CODEC_OK);
        EXPECT_EQ(e.result.length, codedLen);
        EXPECT_EQ(hex(e.bytes), hex(coded));
        EXPECT_TRUE(e.guardIntact);
    }
    Outcome roomy = encodeInto(src, method, codedLen + 100);
    EXPECT_EQ(hex(roomy.bytes), hex(coded)) << "with spare room";

    Outcome d = decodeInto(coded, method, decodedLen);
    EXPECT_EQ(d.result.status, CODEC_OK);
    EXPECT_EQ(d.result.length, decodedLen);
    EXPECT_EQ(hex(d.bytes), hex(decoded));
    EXPECT_TRUE(d.guardIntact);
    Outcome roomyDecode = decodeInto(coded, method, decodedLen + 100);
    EXPECT_EQ(hex(roomyDecode.bytes), hex(decoded)) << "with spare room";

    expectShortDestinations(method, src, coded, decoded);
}

// Encodes and decodes `src` with room to spare and expects the source back.
inline void expectRoundTrip(int method, const Bytes& src) {
    const auto cap = static_cast<std::int32_t>(src.size() * 3 + 256);
    Outcome e = encodeInto(src, method, cap, 0xFF);
    ASSERT_EQ(e.result.status, CODEC_OK);
    ASSERT_TRUE(e.guardIntact);
    Outcome d = decodeInto(e.bytes, method, static_cast<std::int32_t>(src.size()));
    ASSERT_EQ(d.result.status, CODEC_OK);
    ASSERT_TRUE(d.guardIntact);
    ASSERT_EQ(d.bytes.size(), src.size());
    EXPECT_TRUE(d.bytes == src) << "round trip differs";
}

// Whether a stream of `method` cut short can itself be a whole stream. The
// streams of methods 1, 2, 5 and 10 end where their bytes end, so a cut at
// an item's edge decodes to the leading samples. Every other method's stream
// states its own end (a count, a stored length or an end code), and any cut
// of it is damage.
inline bool cutsCanBeWholeStreams(int method) {
    switch (methodInfo(method)->coder) {
        case CM_INT32_DELTA_RUN:
        case CM_WORD16_RUN:
        case CM_BIT_PACK:
        case CM_WORD32_RUN:
            return true;
        default:
            return false;
    }
}

// One damaged or foreign stream decoded into `roomy` bytes and into a
// single byte. It must stay inside both destinations, either decode or be
// refused as CODEC_BAD_STREAM with no length, and get the same verdict from
// both (a stream that decodes asks the small destination for its whole
// length). `problem` says what went wrong, empty when nothing did.
struct Verdict {
    Outcome roomy;
    std::string problem;
};

inline Verdict judgeStream(int method, const Bytes& stream, std::int32_t roomy) {
    Verdict v{decodeInto(stream, method, roomy), {}};
    const Outcome tiny = decodeInto(stream, method, 1);
    const CodecResult r = v.roomy.result;
    const bool decodes = r.status == CODEC_OK || r.status == CODEC_OUTPUT_OVERFLOW;
    const CodecResult want = !decodes || (r.status == CODEC_OK && r.length <= 1)
                                 ? r
                                 : CodecResult{CODEC_OUTPUT_OVERFLOW, r.length};
    if (!v.roomy.guardIntact || !tiny.guardIntact) {
        v.problem = "wrote behind the destination";
    } else if (!decodes && (r.status != CODEC_BAD_STREAM || r.length != 0)) {
        v.problem =
            "answered status " + std::to_string(r.status) + ", length " + std::to_string(r.length);
    } else if (tiny.result.status != want.status || tiny.result.length != want.length) {
        v.problem = "answered {" + std::to_string(r.status) + ", " + std::to_string(r.length) +
                    "} with room but {" + std::to_string(tiny.result.status) + ", " +
                    std::to_string(tiny.result.length) + "} in one byte";
    }
    return v;
}

// Damaged streams: every cut of `coded` short of its end and every single
// bit flip (or, with `step`, every step-th of them) decode inside the
// buffers with one verdict whatever the destination (judgeStream). A cut is
// refused, unless the method's streams end where their bytes end: then it
// decodes to leading samples of `decoded`, never to all of them.
inline void expectDamageContained(int method, const Bytes& coded, const Bytes& decoded,
                                  std::size_t step = 1) {
    const auto roomy = static_cast<std::int32_t>(decoded.size() + 64);
    const bool cutsMayDecode = cutsCanBeWholeStreams(method);
    Tally tally;
    for (std::size_t n = 1; n < coded.size(); n += step) {
        const Bytes cut(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(n));
        Verdict v = judgeStream(method, cut, roomy);
        if (v.problem.empty() && v.roomy.result.status != CODEC_BAD_STREAM) {
            const Bytes& out = v.roomy.bytes;
            const bool leading = v.roomy.result.status == CODEC_OK && out.size() < decoded.size() &&
                                 std::equal(out.begin(), out.end(), decoded.begin());
            if (!cutsMayDecode) v.problem = "was not refused";
            if (cutsMayDecode && !leading) v.problem = "decoded to more than leading samples";
        }
        if (!v.problem.empty()) tally.fail("cut to " + std::to_string(n) + " bytes " + v.problem);
    }
    for (std::size_t bit = 0; bit < coded.size() * 8; bit += step) {
        Bytes flipped = coded;
        flipped[bit / 8] = static_cast<std::uint8_t>(flipped[bit / 8] ^ (1u << (bit % 8)));
        const std::string problem = judgeStream(method, flipped, roomy).problem;
        if (!problem.empty()) tally.fail("bit " + std::to_string(bit) + " flipped " + problem);
    }
    tally.expectNone("method " + std::to_string(method) + ": damaged streams of " +
                     std::to_string(coded.size()) + " bytes");
}

// The numbers that run the coder of `method`: itself and its aliases.
inline std::vector<int> sameCoder(int method) {
    std::vector<int> out;
    for (const MethodInfo& m : METHODS)
        if (m.coder == methodInfo(method)->coder) out.push_back(m.number);
    return out;
}

// Codes `src`, then decodes every stream cut short of the whole, from one
// byte to all but the last: each must be refused as damaged, with no length
// and nothing written behind the destination, whether the destination has
// room for the samples or not (judgeStream).
inline void expectEveryCutRefused(int method, const Bytes& src) {
    const Outcome coded = encodeInto(src, method, static_cast<std::int32_t>(src.size() * 3 + 256));
    ASSERT_EQ(coded.result.status, CODEC_OK);
    const auto roomy = static_cast<std::int32_t>(src.size() + 64);
    for (std::size_t n = 1; n < coded.bytes.size(); ++n) {
        const Bytes cut(coded.bytes.begin(), coded.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        const Verdict v = judgeStream(method, cut, roomy);
        ASSERT_TRUE(v.problem.empty() && v.roomy.result.status == CODEC_BAD_STREAM)
            << "method " << method << ", cut to " << n << " of " << coded.bytes.size()
            << " bytes: " << (v.problem.empty() ? "not refused" : v.problem);
    }
}

}  // namespace reduct::test

#endif  // REDUCT_TESTS_CONFORMANCE_H

// Reference coders for the run-item methods (1, 2 and 10), written word by
// word from the stream format as plainly as possible: the library's block
// coders must give the same result, and store the same bytes, for every
// source, stream and destination size.
#ifndef REDUCT_TESTS_RUN_ITEMS_REFERENCE_H
#define REDUCT_TESTS_RUN_ITEMS_REFERENCE_H

#include <reduct/codec.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace reduct::reference {

// What a call gives: its result and the bytes it stored in a destination
// of `cap` bytes (the first min(length, cap) bytes of the whole output).
struct Result {
    CodecResult result{};
    std::vector<std::uint8_t> stored;
};

// Keeps only the first `cap` bytes of the output while counting every byte, so an overflowing call
// still reports the full length it would need.
class Writer {
public:
    explicit Writer(std::int32_t cap) : cap_(cap) {}
    template <typename Word>
    void put(Word v) {
        std::uint8_t b[sizeof(Word)];
        std::memcpy(b, &v, sizeof(Word));
        for (std::uint8_t x : b) {
            // Bytes past the capacity are counted but not stored.
            if (pos_ < cap_) bytes_.push_back(x);
            ++pos_;
        }
    }
    // Whether nothing more is stored: later output is only counted.
    bool full() const { return pos_ >= cap_; }
    void skip(std::int64_t n) { pos_ += n; }
    std::int64_t length() const { return pos_; }
    // A length past the largest `int32_t` is refused with `badStatus`, length 0 and no bytes.
    // Otherwise the length is the full output even when it exceeds `cap`, with status
    // `CODEC_OUTPUT_OVERFLOW`.
    Result finish(std::int32_t badStatus) {
        if (pos_ > 0x7FFFFFFF) return {{badStatus, 0}, {}};
        const auto n = static_cast<std::int32_t>(pos_);
        return {{n > cap_ ? CODEC_OUTPUT_OVERFLOW : CODEC_OK, n}, bytes_};
    }

private:
    std::int64_t cap_;
    std::int64_t pos_ = 0;
    std::vector<std::uint8_t> bytes_;
};

template <typename Word>
Word wordAt(const std::vector<std::uint8_t>& b, std::size_t i) {
    Word v;
    std::memcpy(&v, b.data() + i * sizeof(Word), sizeof(Word));
    return v;
}

// The top bit of a word: 0x8000 for 16-bit words, 0x80000000 for 32-bit words.
template <typename Word>
constexpr Word RUN_FLAG = static_cast<Word>(Word{1} << (8 * sizeof(Word) - 1));

// One run of n >= 1 equal words (or differences), split at the largest
// count a marker holds.
template <typename Word>
void putRun(Writer& out, Word v, std::int64_t n) {
    constexpr Word flag = RUN_FLAG<Word>;
    // A marker's count is the low bits, at most 0x7FFF for 16-bit words. A run of 70000 is split
    // into 32767, 32767 and 4466.
    constexpr std::int64_t most = static_cast<Word>(flag - 1);
    while (n > 0) {
        const std::int64_t take = n < most ? n : most;
        // A single word no greater than the flag is stored bare as a literal. A single word above
        // the flag would read as a marker, so it is escaped as a count-1 marker (flag | 1)
        // followed by the word.
        if (take == 1 && v <= flag) {
            out.put(v);
        } else {
            out.put(static_cast<Word>(flag | take));
            out.put(v);
        }
        n -= take;
    }
}

// Methods 2 and 10.
template <typename Word>
Result encodeRuns(const std::vector<std::uint8_t>& src, std::int32_t cap) {
    // Empty sources are refused like sources with a partial word.
    if (src.empty() || src.size() % sizeof(Word) != 0) return {{CODEC_BAD_LENGTH, 0}, {}};
    Writer out(cap);
    const std::size_t count = src.size() / sizeof(Word);
    for (std::size_t i = 0; i < count;) {
        const Word v = wordAt<Word>(src, i);
        std::size_t j = i + 1;
        while (j < count && wordAt<Word>(src, j) == v) ++j;
        putRun(out, v, static_cast<std::int64_t>(j - i));
        i = j;
    }
    return out.finish(CODEC_BAD_LENGTH);
}

template <typename Word>
Result decodeRuns(const std::vector<std::uint8_t>& src, std::int32_t cap) {
    if (src.empty() || src.size() % sizeof(Word) != 0) return {{CODEC_BAD_STREAM, 0}, {}};
    Writer out(cap);
    const std::size_t count = src.size() / sizeof(Word);
    for (std::size_t i = 0; i < count; ++i) {
        const Word w = wordAt<Word>(src, i);
        if (w <= RUN_FLAG<Word>) {
            out.put(w);
            continue;
        }
        // A marker in the last word has no value after it.
        if (++i == count) return {{CODEC_BAD_STREAM, 0}, {}};
        const Word v = wordAt<Word>(src, i);
        // The count is never 0, since a marker is greater than the flag.
        std::int64_t n = w & static_cast<Word>(RUN_FLAG<Word> - 1);
        for (; n > 0 && !out.full(); --n) out.put(v);
        // Once the destination is full, the rest of the run is counted in bytes instead of stored.
        // The check after it stops the total from passing the `int32_t` range part way through the
        // stream.
        out.skip(n * static_cast<std::int64_t>(sizeof(Word)));
        if (out.length() > 0x7FFFFFFF) return {{CODEC_BAD_STREAM, 0}, {}};
    }
    return out.finish(CODEC_BAD_STREAM);
}

// Method 1.
inline Result encodeDeltaRuns(const std::vector<std::uint8_t>& src, std::int32_t cap) {
    if (src.empty() || src.size() % 4 != 0) return {{CODEC_BAD_LENGTH, 0}, {}};
    Writer out(cap);
    const std::size_t count = src.size() / 4;
    // The first word is stored raw and the rest as runs of differences, which wrap modulo 2^32.
    // Values 10, 13, 16, 16 give 10, then the marker 0x80000002 with 3, then the literal 0.
    out.put(wordAt<std::uint32_t>(src, 0));
    const auto diff = [&](std::size_t i) {
        return wordAt<std::uint32_t>(src, i) - wordAt<std::uint32_t>(src, i - 1);
    };
    for (std::size_t i = 1; i < count;) {
        const std::uint32_t d = diff(i);
        std::size_t j = i + 1;
        while (j < count && diff(j) == d) ++j;
        putRun(out, d, static_cast<std::int64_t>(j - i));
        i = j;
    }
    return out.finish(CODEC_BAD_LENGTH);
}

inline Result decodeDeltaRuns(const std::vector<std::uint8_t>& src, std::int32_t cap) {
    // At least the raw first word is needed, which also refuses an empty stream.
    if (src.size() < 4 || src.size() % 4 != 0) return {{CODEC_BAD_STREAM, 0}, {}};
    Writer out(cap);
    const std::size_t count = src.size() / 4;
    std::uint32_t prev = wordAt<std::uint32_t>(src, 0);
    out.put(prev);
    for (std::size_t i = 1; i < count; ++i) {
        const std::uint32_t w = wordAt<std::uint32_t>(src, i);
        // The same threshold as `RUN_FLAG<std::uint32_t>`: 0x80000000 itself is a literal
        // difference.
        if (w <= 0x80000000u) {
            prev += w;
            out.put(prev);
            continue;
        }
        if (++i == count) return {{CODEC_BAD_STREAM, 0}, {}};
        const std::uint32_t d = wordAt<std::uint32_t>(src, i);
        std::int64_t n = w & 0x7FFFFFFF;
        for (; n > 0 && !out.full(); --n) {
            prev += d;
            out.put(prev);
        }
        // Advances `prev` by the skipped part of the run, modulo 2^32, so later items continue
        // from the value the skipped words end at.
        prev += static_cast<std::uint32_t>(n) * d;
        out.skip(n * 4);
        if (out.length() > 0x7FFFFFFF) return {{CODEC_BAD_STREAM, 0}, {}};
    }
    return out.finish(CODEC_BAD_STREAM);
}

}  // namespace reduct::reference

#endif  // REDUCT_TESTS_RUN_ITEMS_REFERENCE_H

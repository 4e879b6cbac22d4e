/*
 * Connects the tool's Input, Output and Args to the frame library's C interface, and turns what
 * the library reports into text. readInput and writeOutput are callbacks that get their Input or
 * Output through a void pointer and return 1 only on failure. DamageLog registers its static
 * note() as the decoder's damage callback, with itself as the context, and builds one line per
 * damaged part while counting lost records. frameFailure, codecSummary, lastTime and kindName put
 * library statuses and frame facts into words for messages.
 */
#include "frame_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "failure.h"

namespace reduct::tool {

// Starts from the library's defaults for the kind, then applies the command-line values. A value
// range is set only for CM_FLOAT_LZW, and only when --range was given.
FrameEncoderOptions encoderOptions(const Args& a, SampleKind kind, int codec) {
    FrameEncoderOptions o;
    FrameEncoderOptionsInit(&o, static_cast<std::int32_t>(kind));
    o.codec = codec;
    o.threads = a.threads;
    o.chunkRecords = a.chunkRecords;
    o.zstdLevel = a.zstdLevel;
    o.exactLossy = a.exactLossy ? 1 : 0;
    if (codec == CM_FLOAT_LZW && a.range) {
        const auto [low, high] = valueRange(*a.range);
        o.rangeGiven = 1;
        o.rangeLow = low;
        o.rangeHigh = high;
    }
    return o;
}

std::int32_t readInput(void* input, void* dst, std::size_t cap, std::size_t* got) {
    auto& in = *static_cast<Input*>(input);
    *got = in.read(dst, cap);
    // A 0-byte read counts as a failure only when the Input's error flag is set; otherwise it is
    // end of input.
    return *got == 0 && in.failed() ? 1 : 0;
}

std::int32_t writeOutput(void* output, const void* bytes, std::size_t len) {
    return static_cast<Output*>(output)->write(bytes, len) ? 0 : 1;
}

FrameDecodeOptions DamageLog::options(const Args& a, bool salvage) {
    FrameDecodeOptions o{};
    o.threads = a.threads;
    o.salvage = salvage ? 1 : 0;
    o.damage = note;
    // The options keep a pointer to this log, so the log must outlive any decode that uses them.
    o.damageContext = this;
    return o;
}

void DamageLog::note(void* context, const FrameDamage* d) {
    // Called from C: a message that cannot be made is dropped, not thrown.
    try {
        static_cast<DamageLog*>(context)->add(*d);
    } catch (const std::bad_alloc&) {
    }
}

// A record count of UINT64_MAX means everything from firstRecord on is lost, and lostFrom_ keeps
// the earliest such start. A count of 0 is a header part (offset 0) or an index part with no
// records lost; any other count adds to lost_. A chunk of UINT64_MAX names no chunk.
void DamageLog::add(const FrameDamage& damage) {
    const FrameDamage* d = &damage;
    const auto n = [](std::uint64_t v) { return std::to_string(v); };
    const bool cut = d->status == FRAME_TRUNCATED;
    const std::string what = d->status == FRAME_UNSUPPORTED ? "coded with a codec this build lacks"
                             : cut                          ? "cut short"
                                                            : "damaged";
    const std::string chunk = d->chunk != UINT64_MAX ? "chunk " + n(d->chunk) + " " : "";
    std::string line;
    if (d->records == UINT64_MAX) {
        line = "records from " + n(d->firstRecord) + " on lost: " +
               (cut ? "the frame is cut short" +
                          (chunk.empty() ? " at byte " + n(d->offset)
                                         : " in " + chunk + "(from byte " + n(d->offset) + ")")
                    : chunk + what + " at byte " + n(d->offset));
        lostFrom_ = std::min(lostFrom_, d->firstRecord);
    } else if (d->records == 0) {
        line = (d->offset == 0 ? "frame header " + what
                               : "index " + what + " (byte " + n(d->offset) + ")") +
               ", no records lost";
    } else {
        // For example, firstRecord 1048576 with 524288 records gives records 1048576..1572863.
        line = "records " + n(d->firstRecord) + ".." + n(d->firstRecord + d->records - 1) +
               " lost: " + (chunk.empty() ? what + " bytes at byte " + n(d->offset) : chunk + what);
        lost_ += d->records;
    }
    lines_.push_back(std::move(line));
}

// For example, two lines with 524288 records lost and lostFrom_ 3000 give "2 parts damaged: 524288
// records lost, and the records from 3000 on lost".
std::string DamageLog::summary() const {
    const std::size_t parts = lines_.size();
    std::string s = std::to_string(parts) + (parts == 1 ? " part" : " parts") + " damaged: ";
    if (lost_ == 0 && lostFrom_ == UINT64_MAX) return s + "no records lost";
    if (lost_ > 0) s += std::to_string(lost_) + " records lost";
    if (lostFrom_ != UINT64_MAX)
        s += (lost_ > 0 ? ", and " : "") + std::string("the records from ") +
             std::to_string(lostFrom_) + " on lost";
    return s;
}

void DamageLog::print(const std::string& path) const {
    for (const std::string& line : lines_)
        std::fprintf(stderr, "reduct: %s: %s\n", path.c_str(), line.c_str());
}

// For an I/O status, the Input or Output is given the first chance to throw, with its own file
// name and errno. If neither reports a failure, the library's text for the status is used with
// path, and memory failures get their own words.
void frameFailure(const std::string& path, std::int32_t status, const Input* input,
                  const Output* output) {
    if (status == FRAME_IO_ERROR) {
        if (input != nullptr) input->check();
        if (output != nullptr) output->check();
    }
    if (status == FRAME_NO_MEMORY) fail(path + ": out of memory or threads");
    fail(path + ": " + FrameStatusText(status));
}

std::string codecSummary(const FrameInfo& info) {
    std::string s;
    for (int c = 0; c < FRAME_CODECS; ++c) {
        if (info.codecChunks[c] == 0) continue;
        if (!s.empty()) s += ", ";
        s += std::string(FrameCodecName(c)) + " x" + std::to_string(info.codecChunks[c]);
    }
    return s.empty() ? "none" : s;
}

// A time record is 6 bytes: a 4-byte seconds count and then a 2-byte milliseconds count, copied in
// host byte order. For example, 1700 seconds and 250 milliseconds give 1700250.
bool lastTime(FrameReader* reader, const FrameInfo& info, std::uint64_t& millis) {
    std::uint8_t record[6];
    if (info.kind != FRAME_KIND_TIME || info.records == 0 ||
        FrameReadRecords(reader, info.records - 1, 1, record, sizeof record) != CODEC_OK)
        return false;
    std::uint32_t seconds;
    std::uint16_t ms;
    std::memcpy(&seconds, record, 4);
    std::memcpy(&ms, record + 4, 2);
    millis = std::uint64_t{seconds} * 1000 + ms;
    return true;
}

std::string kindName(std::int32_t kind) {
    return std::string(sampleKindInfo(static_cast<SampleKind>(kind)).name);
}

}  // namespace reduct::tool

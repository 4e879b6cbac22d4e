// Frames through the tool's files: the frame library's callbacks over Input
// and Output, its options from the command line, and the words for what a
// frame holds and what was lost from it.
#ifndef REDUCT_TOOLS_FRAME_FILES_H
#define REDUCT_TOOLS_FRAME_FILES_H

#include <reduct/frame.h>

#include <cstdint>
#include <string>
#include <vector>

#include "arguments.h"
#include "files.h"

namespace reduct::tool {

// Options for coding `kind` with `codec` as the command line asks (-T,
// --chunk, --zstd-level, --exact-lossy, --range for method 6).
FrameEncoderOptions encoderOptions(const Args& args, SampleKind kind, int codec);

// FrameReadFn over an Input; FrameWriteFn over an Output.
std::int32_t readInput(void* input, void* dst, std::size_t cap, std::size_t* got);
std::int32_t writeOutput(void* output, const void* bytes, std::size_t len);

// The damaged parts a decoder reports, kept for people to read.
class DamageLog {
public:
    // Decoder options with -T, --salvage (or `salvage`) and this log.
    FrameDecodeOptions options(const Args& args, bool salvage);

    // "records 1048576..1572863 lost: chunk 2 damaged", one line a part.
    const std::vector<std::string>& lines() const noexcept { return lines_; }
    // "1 part damaged: 524288 records lost", or "... and the records from 3000 on".
    std::string summary() const;
    // The lines to standard error, each after "reduct: PATH: ".
    void print(const std::string& path) const;

private:
    static void note(void* log, const FrameDamage* damage);
    void add(const FrameDamage& damage);

    std::vector<std::string> lines_;
    std::uint64_t lost_ = 0;
    std::uint64_t lostFrom_ = UINT64_MAX;  // records from here on are lost
};

// The status of a frame call as a failure naming `path`; a read or write
// failure names the file that failed.
[[noreturn]] void frameFailure(const std::string& path, std::int32_t status,
                               const Input* input = nullptr, const Output* output = nullptr);

// raw / coded, for tables; 0 for nothing coded.
inline double ratio(std::uint64_t raw, std::uint64_t coded) {
    return coded == 0 ? 0.0 : static_cast<double>(raw) / static_cast<double>(coded);
}

// Time frames: the last record's time (seconds * 1000 + milliseconds), read
// from the last chunk; false when it cannot be read.
bool lastTime(FrameReader* reader, const FrameInfo& info, std::uint64_t& millis);

// "u16", "time": the name of a frame's sample kind.
std::string kindName(std::int32_t kind);

// "CM_DELTA16_LZW x3, zstd x1": the codecs of a frame's chunks.
std::string codecSummary(const FrameInfo& info);

}  // namespace reduct::tool

#endif  // REDUCT_TOOLS_FRAME_FILES_H

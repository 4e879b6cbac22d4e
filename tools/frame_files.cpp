#include "frame_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <reduct/frame.hpp>

#include "container.h"
#include "failure.h"

namespace reduct::tool {

FrameEncoderOptions encoderOptions(const Args& a, SampleKind kind, int codec) {
    frame::EncoderSettings s{kind, codec, a.threads, a.chunkRecords, a.zstdLevel, a.exactLossy};
    s.tolerance = a.tolerance;
    if (codec == CM_FLOAT_LZW && a.range) {
        const auto [low, high] = valueRange(*a.range);
        s.range = FloatRange{low, high};
    }
    return frame::encoderOptions(s);
}

FileKind fileKind(Input& input) {
    const std::string_view start = input.peek(FRAME_PROBE_BYTES);
    if (start.empty()) return FileKind::Empty;
    if (FrameProbe(start.data(), start.size()) != FRAME_NOT_A_FRAME) return FileKind::Frame;
    if (start.size() >= 4 && std::memcmp(start.data(), CONTAINER_MAGIC, 4) == 0)
        return FileKind::Container;
    return FileKind::Other;
}

std::int32_t readInput(void* input, void* dst, std::size_t cap, std::size_t* got) {
    auto& in = *static_cast<Input*>(input);
    *got = in.read(dst, cap);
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
    o.damageContext = this;
    o.memoryBudget = a.memoryMiB << 20;
    return o;
}

void DamageLog::note(void* context, const FrameDamage* d) {
    // Called from C: a message that cannot be made is dropped, not thrown.
    try {
        static_cast<DamageLog*>(context)->add(*d);
    } catch (const std::bad_alloc&) {
    }
}

void DamageLog::add(const FrameDamage& damage) {
    if (damage.records == UINT64_MAX) {
        lostFrom_ = std::min(lostFrom_, damage.firstRecord);
    } else {
        lost_ += damage.records;
    }
    lines_.push_back(frame::damageText(damage));
}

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

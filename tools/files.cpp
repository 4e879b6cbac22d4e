#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#if defined(_WIN32)
#include <process.h>
#define REDUCT_GETPID _getpid
#else
#include <unistd.h>
#define REDUCT_GETPID getpid
#endif

#include "failure.h"
#include "text_input.h"

namespace reduct::tool {
namespace {

bool exists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

bool looksLikeText(const std::string& path) {
    for (const char* ext : {".csv", ".txt", ".tsv", ".CSV", ".TXT", ".TSV"}) {
        const std::size_t n = std::strlen(ext);
        if (path.size() >= n && path.compare(path.size() - n, n, ext) == 0) return true;
    }
    return false;
}

}  // namespace

Bytes readFile(const std::string& path) {
    std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) fail(path + ": cannot open: " + std::strerror(errno));
    Bytes data;
    std::uint8_t buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        data.insert(data.end(), buf, buf + n);
        if (data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            fail(path + ": too large: one stream holds at most 2147483647 bytes");
    }
    const bool bad = std::ferror(f) != 0;
    if (f != stdin) std::fclose(f);
    if (bad) fail(path + ": read error");
    return data;
}

Bytes readSamples(const std::string& path, const InputOptions& in) {
    Bytes data = readFile(path);
    const bool text = in.text || !in.column.empty() || looksLikeText(path);
    if (text) {
        if (!in.kind) fail(path + ": text input needs --type (" + kindNames() + ")", USAGE_ERROR);
        Bytes samples;
        std::string error;
        if (!parseText(path,
                       std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                       *in.kind, in.column, samples, error))
            fail(error);
        return samples;
    }
    if (data.empty()) fail(path + ": empty");
    if (!in.kind) return data;
    const SampleKindInfo& kind = sampleKindInfo(*in.kind);
    if (data.size() % kind.recordSize != 0)
        fail(path + ": " + std::to_string(data.size()) + " bytes is not a whole number of " +
             std::string(kind.name) + " samples (" + std::to_string(kind.recordSize) +
             " bytes each)");
    return data;
}

void writeFile(const std::string& path, const std::vector<const Bytes*>& parts, bool force) {
    if (path == "-") {
        for (const Bytes* p : parts)
            if (std::fwrite(p->data(), 1, p->size(), stdout) != p->size())
                fail("standard output: write error");
        std::fflush(stdout);
        return;
    }
    if (!force && exists(path)) fail(path + ": exists (use -f to replace it)");
    // Written beside the target and renamed, so a failed run leaves no
    // partial output file behind.
    const std::string temp = path + ".tmp" + std::to_string(REDUCT_GETPID());
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) fail(path + ": cannot create: " + std::strerror(errno));
    bool ok = true;
    for (const Bytes* p : parts) ok = ok && std::fwrite(p->data(), 1, p->size(), f) == p->size();
    ok = (std::fclose(f) == 0) && ok;
    if (ok) {
#if defined(_WIN32)
        if (force) std::remove(path.c_str());
#endif
        ok = std::rename(temp.c_str(), path.c_str()) == 0;
    }
    if (!ok) {
        const std::string why = std::strerror(errno);
        std::remove(temp.c_str());
        fail(path + ": cannot write: " + why);
    }
}

std::string defaultOutput(const std::string& in, bool encoding) {
    if (in == "-") return "-";
    if (encoding) return in + ".rdc";
    if (in.size() > 4 && in.compare(in.size() - 4, 4, ".rdc") == 0)
        return in.substr(0, in.size() - 4);
    return in + ".out";
}

}  // namespace reduct::tool

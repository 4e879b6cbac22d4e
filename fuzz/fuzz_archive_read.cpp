// The archive reader on hostile input. The first byte picks the mode:
//
// Even: the rest is taken as an archive file and read every way there is:
// opened with and without salvage, on one or two threads; every tag read
// whole and in part, its statistics and envelope asked, and the whole
// archive verified. (This build takes checksums as right, so the fuzzer
// reaches the structure checks behind them.)
//
// Odd: the rest gives up to three tags' records, written as an archive in
// small chunks; the file is then changed at the places the last bytes name,
// or cut short, and read every way. An unchanged archive must give its
// records back exactly.
//
// Whatever a read answers, records come in time order, inside the range
// asked, and statuses are ones the interface names.
#include <reduct/archive.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

void check(bool ok) {
    if (!ok) std::abort();
}

bool knownStatus(std::int32_t s) {
    return (s >= CODEC_OK && s <= CODEC_BAD_VALUE) ||
           (s >= FRAME_NOT_A_FRAME && s <= FRAME_BAD_STATE) ||
           (s >= ARCHIVE_NOT_AN_ARCHIVE && s <= ARCHIVE_BAD_NAME);
}

const std::string& scratchPath() {
    static const std::string path = [] {
        const char* dir = "/dev/shm";
        if (std::FILE* probe = std::fopen("/dev/shm/.reduct-probe", "wb")) {
            std::fclose(probe);
            std::remove("/dev/shm/.reduct-probe");
        } else {
            dir = "/tmp";
        }
        return std::string(dir) + "/fuzz_archive_read." + std::to_string(getpid()) + ".rdx";
    }();
    return path;
}

void writeFile(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(scratchPath().c_str(), "wb");
    check(f != nullptr);
    if (size > 0) check(std::fwrite(data, 1, size, f) == size);
    std::fclose(f);
}

Bytes readFile() {
    Bytes out;
    std::FILE* f = std::fopen(scratchPath().c_str(), "rb");
    check(f != nullptr);
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

struct Collected {
    std::int64_t from, to;
    std::size_t valueSize;
    std::vector<std::int64_t> times;
    Bytes values;
};

std::int32_t collect(void* context, const std::int64_t* times, const void* values,
                     std::uint64_t count) {
    auto* c = static_cast<Collected*>(context);
    check(count > 0);
    for (std::uint64_t i = 0; i < count; ++i) {
        check(times[i] >= c->from && times[i] < c->to);
        check(c->times.empty() || times[i] >= c->times.back());
        c->times.push_back(times[i]);
    }
    const auto* v = static_cast<const std::uint8_t*>(values);
    c->values.insert(c->values.end(), v, v + count * c->valueSize);
    return c->times.size() > (8u << 20) ? 1 : 0;
}

void checkDamage(void*, const ArchiveDamage* d) {
    check(d->status == FRAME_DAMAGED || d->status == FRAME_TRUNCATED ||
          d->status == FRAME_UNSUPPORTED || d->status == FRAME_NO_MEMORY);
}

std::size_t valueSize(std::int32_t kind) { return ArchiveValueBytes(kind); }

// Every question, on every tag; returns the records of each tag read whole
// when the archive opened without salvage and read cleanly.
std::vector<Collected> readEveryWay() {
    std::vector<Collected> whole;
    for (int mode = 0; mode < 4; ++mode) {
        ArchiveReadOptions o;
        ArchiveReadOptionsInit(&o);
        o.salvage = mode & 1;
        o.threads = mode & 2 ? 2 : 1;
        o.memoryBudget = 4096;
        ArchiveReader* r = nullptr;
        const std::int32_t s = ArchiveOpen(scratchPath().c_str(), &o, &r);
        check(knownStatus(s));
        if (s != CODEC_OK) {
            check(r == nullptr);
            continue;
        }
        const std::uint32_t tags = ArchiveTagCount(r);
        for (std::uint32_t t = 0; t < tags && t < 8; ++t) {
            ArchiveTagInfo info{};
            check(ArchiveTag(r, t, &info) == CODEC_OK);
            std::uint32_t found = 0;
            check(ArchiveFindTag(r, info.name, &found) == CODEC_OK && found == t);
            Collected all{ARCHIVE_TIME_MIN, ARCHIVE_TIME_MAX, valueSize(info.kind), {}, {}};
            const std::int32_t rs =
                ArchiveRead(r, t, all.from, all.to, collect, &all, checkDamage, nullptr);
            check(knownStatus(rs));
            if (mode == 0) whole.push_back(rs == CODEC_OK ? all : Collected{});
            const std::int64_t mid = info.firstTime / 2 + info.lastTime / 2;
            Collected part{mid, mid + 60000, valueSize(info.kind), {}, {}};
            check(knownStatus(
                ArchiveRead(r, t, part.from, part.to, collect, &part, checkDamage, nullptr)));
            ArchiveBucket buckets[16];
            std::uint64_t count = 0;
            const std::int64_t span = info.lastTime / 2 - info.firstTime / 2 + 1;
            check(knownStatus(ArchiveStats(r, t, info.firstTime, info.lastTime, span / 8 + 1,
                                           buckets, 16, &count)));
            check(knownStatus(ArchiveStats(r, t, ARCHIVE_TIME_MIN, ARCHIVE_TIME_MAX, 3600000,
                                           buckets, 16, &count)));
            std::int32_t exact = 0;
            check(knownStatus(
                ArchiveEnvelope(r, t, info.firstTime, info.lastTime, 16, buckets, &exact)));
        }
        check(knownStatus(ArchiveVerify(r, checkDamage, nullptr)));
        ArchiveClose(r);
    }
    return whole;
}

// Writes up to three tags from the input's bytes: each record a time step
// and a value of the tag's kind.
struct Written {
    std::vector<std::vector<std::int64_t>> times;
    std::vector<Bytes> values;
};

bool writeArchive(const std::uint8_t* data, std::size_t size, Written& w) {
    if (size < 2) return false;
    const int tags = 1 + data[0] % 3;
    ArchiveWriterOptions o;
    ArchiveWriterOptionsInit(&o);
    o.chunkRecords = 1 + data[1] % 64;
    o.threads = data[1] & 0x80 ? 2 : 1;
    ArchiveWriter* writer = nullptr;
    if (ArchiveCreate(scratchPath().c_str(), &o, &writer) != CODEC_OK) return false;
    data += 2;
    size -= 2;
    const std::size_t share = size / static_cast<std::size_t>(tags);
    for (int k = 0; k < tags; ++k) {
        const std::int32_t kind = ARCHIVE_KIND_U16 + k * 2 % 5;
        const std::size_t vs = valueSize(kind);
        const std::string name = "t" + std::to_string(k);
        const ArchiveTagSpec spec{name.c_str(), kind, nullptr, nullptr};
        std::uint32_t tag = 0;
        check(ArchiveAddTag(writer, &spec, &tag) == CODEC_OK);
        std::vector<std::int64_t> times;
        Bytes values;
        const std::uint8_t* p = data + share * static_cast<std::size_t>(k);
        std::int64_t t = -5000;
        for (std::size_t at = 0; at + 1 + vs <= share; at += 1 + vs) {
            // Steps from none to weeks, so both time codings appear.
            t += p[at] < 250 ? p[at] * 37 : std::int64_t{p[at]} << 24;
            times.push_back(t);
            values.insert(values.end(), p + at + 1, p + at + 1 + vs);
        }
        check(ArchiveAppend(writer, tag, times.data(), values.data(), times.size()) == CODEC_OK);
        w.times.push_back(std::move(times));
        w.values.push_back(std::move(values));
    }
    check(ArchiveWriterClose(writer) == CODEC_OK);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    if (data[0] % 2 == 0) {
        writeFile(data + 1, size - 1);
        readEveryWay();
        return 0;
    }
    // The last bytes name the changes: a count, then (position, xor) pairs.
    const std::size_t changes = size >= 2 ? data[size - 1] % 4 : 0;
    if (size < 2 + 3 * changes) return 0;
    const std::size_t body = size - 1 - 3 * changes;
    Written w;
    if (!writeArchive(data + 1, body - 1, w)) return 0;
    if (changes == 0) {
        const auto whole = readEveryWay();
        check(whole.size() == w.times.size());
        for (std::size_t k = 0; k < whole.size(); ++k) {
            check(whole[k].times == w.times[k]);
            check(whole[k].values == w.values[k]);
        }
        return 0;
    }
    Bytes file = readFile();
    for (std::size_t c = 0; c < changes; ++c) {
        const std::uint8_t* ch = data + body + 3 * c;
        const std::size_t at = (std::size_t{ch[0]} << 8 | ch[1]) * file.size() / 65536;
        if (ch[2] == 0) {
            file.resize(at);  // cut short
            break;
        }
        file[at] ^= ch[2];
    }
    writeFile(file.data(), file.size());
    readEveryWay();
    return 0;
}

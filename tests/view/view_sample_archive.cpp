// Writes an archive of eight plant-like tags for the viewer's browser test
// and its figures: a flow at 1 Hz (a year of it by default: 31.5 million
// records), temperatures, a pressure, a level with setpoint steps, a valve
// that opens now and then, a totaliser, a speed and an alarm count.
//
//   reduct-view-sample OUT [--days D] [--start MS]
//
// The data are made by a fixed generator, so every run writes the same
// records. Nothing here is a test by itself.
#include <reduct/archive.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A small fixed generator (SplitMix64): the same records on every machine.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }
};

constexpr double PI = 3.14159265358979323846;
constexpr std::int64_t DAY = 86400000;

int failed(const char* what, std::int32_t status) {
    std::fprintf(stderr, "reduct-view-sample: %s: %s\n", what, ArchiveStatusText(status));
    return 1;
}

// Appends a tag's records in pieces, so memory stays small for a year of
// 1 Hz data.
template <typename T, typename Make>
std::int32_t writeTag(ArchiveWriter* writer, const ArchiveTagSpec& spec, std::int64_t start,
                      std::int64_t end, Make make) {
    std::uint32_t tag = 0;
    std::int32_t status = ArchiveAddTag(writer, &spec, &tag);
    if (status != CODEC_OK) return status;
    std::vector<std::int64_t> times;
    std::vector<T> values;
    std::int64_t t = start;
    while (t < end) {
        times.clear();
        values.clear();
        while (t < end && times.size() < (1u << 16)) {
            T value;
            std::int64_t next;
            if (make(t, value, next)) {
                times.push_back(t);
                values.push_back(value);
            }
            t = next;
        }
        if (!times.empty() && (status = ArchiveAppend(writer, tag, times.data(), values.data(),
                                                      times.size())) != CODEC_OK)
            return status;
    }
    return CODEC_OK;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: reduct-view-sample OUT [--days D] [--start MS]\n");
        return 2;
    }
    double days = 365;
    std::int64_t start = 1767225600000;  // 2026-01-01T00:00:00Z
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--days") == 0) days = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--start") == 0) start = std::atoll(argv[i + 1]);
    }
    const std::int64_t end = start + static_cast<std::int64_t>(days * static_cast<double>(DAY));

    ArchiveWriterOptions options;
    ArchiveWriterOptionsInit(&options);
    options.threads = 2;
    ArchiveWriter* writer = nullptr;
    std::int32_t status = ArchiveCreate(argv[1], &options, &writer);
    if (status != CODEC_OK) return failed(argv[1], status);

    const auto dayPhase = [&](std::int64_t t) {
        return 2 * PI * static_cast<double>((t - start) % DAY) / static_cast<double>(DAY);
    };
    const auto yearPhase = [&](std::int64_t t) {
        return 2 * PI * static_cast<double>(t - start) / (365.25 * static_cast<double>(DAY));
    };

    // The flow: a daily cycle, a slow drift, noise at 1 Hz and, a few times a
    // month, a spike of a few seconds that only a min/max envelope keeps.
    Random flowRandom{1};
    double drift = 0;
    std::int64_t spikeUntil = 0;
    status = writeTag<double>(
        writer, {"FIC101.PV", ARCHIVE_KIND_F64, "m3/h", "Feed flow to reactor 1"}, start, end,
        [&](std::int64_t t, double& v, std::int64_t& next) {
            drift += (flowRandom.uniform() - 0.5) * 0.02;
            drift *= 0.9999;
            if (t >= spikeUntil && flowRandom.uniform() < 4e-6) spikeUntil = t + 5000;
            v = 120 + 15 * std::sin(dayPhase(t)) + 6 * std::sin(yearPhase(t)) + drift +
                (flowRandom.uniform() - 0.5) * 1.5 + (t < spikeUntil ? 45 : 0);
            v = std::round(v * 1000) / 1000;
            next = t + 1000;
            return true;
        });
    if (status != CODEC_OK) return failed("FIC101.PV", status);

    Random tempRandom{2};
    status = writeTag<float>(
        writer, {"TI204.PV", ARCHIVE_KIND_F32, "degC", "Reactor 1 outlet temperature"}, start, end,
        [&](std::int64_t t, float& v, std::int64_t& next) {
            v = static_cast<float>(182 + 4 * std::sin(dayPhase(t) - 0.6) +
                                   3 * std::sin(yearPhase(t)) + tempRandom.uniform() * 0.4);
            next = t + 60000;
            return true;
        });
    if (status != CODEC_OK) return failed("TI204.PV", status);

    // Pressure: irregular times, as a deadband recorder keeps them.
    Random pressureRandom{3};
    status = writeTag<float>(
        writer, {"PI110.PV", ARCHIVE_KIND_F32, "bar", "Reactor 1 pressure"}, start, end,
        [&](std::int64_t t, float& v, std::int64_t& next) {
            v = static_cast<float>(6.2 + 0.3 * std::sin(dayPhase(t) * 2) +
                                   pressureRandom.uniform() * 0.05);
            next = t + 20000 + static_cast<std::int64_t>(pressureRandom.uniform() * 100000);
            return true;
        });
    if (status != CODEC_OK) return failed("PI110.PV", status);

    // Level: held at a setpoint that an operator moves now and then.
    Random levelRandom{4};
    double setpoint = 55;
    status = writeTag<double>(
        writer, {"LIC120.PV", ARCHIVE_KIND_F64, "%", "Buffer tank level"}, start, end,
        [&](std::int64_t t, double& v, std::int64_t& next) {
            if (levelRandom.uniform() < 0.002)
                setpoint = 35 + std::floor(levelRandom.uniform() * 6) * 8;
            v = std::round((setpoint + (levelRandom.uniform() - 0.5) * 0.8) * 100) / 100;
            next = t + 60000;
            return true;
        });
    if (status != CODEC_OK) return failed("LIC120.PV", status);

    // A drain valve, recorded when it changes: open for minutes a few times
    // a day.
    Random valveRandom{5};
    bool open = false;
    status = writeTag<std::uint8_t>(
        writer, {"XV300.ZSO", ARCHIVE_KIND_FLAG, "", "Drain valve open"}, start, end,
        [&](std::int64_t t, std::uint8_t& v, std::int64_t& next) {
            v = open ? 1 : 0;
            open = !open;
            next = t + (open ? 3600000 + static_cast<std::int64_t>(valveRandom.uniform() * 2e7)
                             : 60000 + static_cast<std::int64_t>(valveRandom.uniform() * 9e5));
            return true;
        });
    if (status != CODEC_OK) return failed("XV300.ZSO", status);

    double total = 0;
    status =
        writeTag<double>(writer, {"FQ101.TOT", ARCHIVE_KIND_F64, "m3", "Feed total since start"},
                         start, end, [&](std::int64_t t, double& v, std::int64_t& next) {
                             total += (120 + 15 * std::sin(dayPhase(t))) / 60;
                             v = std::round(total * 10) / 10;
                             next = t + 60000;
                             return true;
                         });
    if (status != CODEC_OK) return failed("FQ101.TOT", status);

    Random speedRandom{7};
    status = writeTag<std::uint16_t>(
        writer, {"SI130.PV", ARCHIVE_KIND_U16, "rpm", "Agitator speed"}, start, end,
        [&](std::int64_t t, std::uint16_t& v, std::int64_t& next) {
            v = static_cast<std::uint16_t>(1450 + std::lround(speedRandom.uniform() * 12));
            next = t + 30000;
            return true;
        });
    if (status != CODEC_OK) return failed("SI130.PV", status);

    Random alarmRandom{8};
    status = writeTag<std::int32_t>(
        writer, {"AL900.CNT", ARCHIVE_KIND_I32, "", "Alarms in the hour before"}, start, end,
        [&](std::int64_t t, std::int32_t& v, std::int64_t& next) {
            const double u = alarmRandom.uniform();
            v = u < 0.7 ? 0 : static_cast<std::int32_t>(std::floor(-std::log(1 - u) * 3));
            next = t + 3600000;
            return true;
        });
    if (status != CODEC_OK) return failed("AL900.CNT", status);

    status = ArchiveWriterClose(writer);
    if (status != CODEC_OK) return failed(argv[1], status);
    return 0;
}

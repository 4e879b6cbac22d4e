// What the COM call costs over zlib: ICompress::Compress on an object made
// by CoCreateInstance against a direct compress2 on the same 64 KiB buffers,
// for each state the framework logger can be in:
//
//   logger absent        no "InstallPath" (the bare name is searched for),
//                        or "InstallPath" naming a folder without the library
//   logger, flag off     the stand-in logger loaded, storing nothing
//                        (TRACEWELL_LOG unset)
//   tracing on           the stand-in logger appending every line to a file
//
// The program registers the server beside it, sets the registry for each
// state in turn and prints one row per state. The server is unloaded between
// states (it keeps a loaded logger until then), so each starts afresh. The
// two calls alternate buffer by buffer, each timed on its own, so machine
// noise falls on both alike. A row gives each call's fastest and median time
// (the median of a busy machine drifts with its load) and the overhead as
// the median of the pairs' ratios.
//
//   reductcom-bench [--rounds N] [--buffers K]
// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compress_interface.h"

namespace {

using reductcom::CLSID_Reduct;
using reductcom::ICompress;
using reductcom::IID_ICompress;

constexpr size_t BUFFER_BYTES = 64 * 1024;
const wchar_t LOGGER_KEY[] = L"SOFTWARE\\Corvane\\Framework\\Logger";

struct Options {
    int rounds = 200;
    int buffers = 8;
};

struct Case {
    const char* label;
    // The folder "InstallPath" names, below this program's folder; null
    // for no value.
    const wchar_t* installPath;
    bool loggerLoaded;
    bool tracing;
};

const Case CASES[] = {
    {"logger absent, no InstallPath", nullptr, false, false},
    {"logger absent, folder without it", L"", false, false},
    {"logger present, flag off", L"logger", true, false},
    {"logger present, tracing on", L"logger", true, true},
};

std::wstring programDir() {
    wchar_t path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring text(path, n);
    return text.substr(0, text.find_last_of(L'\\') + 1);
}

std::wstring tracePath() { return programDir() + L"reductcom-bench-trace.log"; }

double nowMicroseconds() {
    static const double ticksPerMicrosecond = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1e6;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / ticksPerMicrosecond;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A recorded process value as 16-bit samples: a slow oscillation with a
// drifting offset, sensor noise and the odd step, like a historian's
// buffers (zeros or a plain ramp would compress unlike real data).
std::vector<BYTE> processSeries(unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 12.0);
    std::vector<BYTE> bytes(BUFFER_BYTES);
    double offset = 20000.0;
    for (size_t i = 0; i < BUFFER_BYTES / 2; ++i) {
        offset += noise(random) * 0.05;
        if (random() % 4096 == 0) offset += noise(random) * 40.0;
        double value = offset + 3000.0 * std::sin(static_cast<double>(i) / 700.0) + noise(random);
        auto sample = static_cast<std::uint16_t>(std::clamp(value, 0.0, 65535.0));
        bytes[2 * i] = static_cast<BYTE>(sample);
        bytes[2 * i + 1] = static_cast<BYTE>(sample >> 8);
    }
    return bytes;
}

// ---- one state -------------------------------------------------------------------

// The row of one state, or false when the server or a call failed.
bool runCase(const Case& state, const Options& options, std::vector<std::vector<BYTE>>& sources) {
    void* object = nullptr;
    if (FAILED(CoCreateInstance(CLSID_Reduct, nullptr, CLSCTX_INPROC_SERVER, IID_ICompress,
                                &object))) {
        std::fprintf(stderr, "%s: the server cannot be created\n", state.label);
        return false;
    }
    auto* compress = static_cast<ICompress*>(object);
    bool loaded = GetModuleHandleW(L"Tracewell.dll") != nullptr;
    if (loaded != state.loggerLoaded) {
        std::fprintf(stderr, "%s: the logger is %s\n", state.label, loaded ? "loaded" : "absent");
        compress->Release();
        return false;
    }

    const auto bound = compressBound(BUFFER_BYTES);
    std::vector<BYTE> direct(bound), viaCom(bound);
    auto callZlib = [&](size_t i, uLongf& len) {
        len = bound;
        return compress2(direct.data(), &len, sources[i].data(), BUFFER_BYTES, 6) == Z_OK;
    };
    auto callCom = [&](size_t i, ULONG& len) {
        len = static_cast<ULONG>(bound);
        return compress->Compress(viaCom.data(), &len, sources[i].data(), BUFFER_BYTES) == S_OK;
    };
    // Every call timed on its own; a buffer's two calls run back to back,
    // in turn first, and each pair gives one ratio. Round -1 warms up and
    // checks that both give the same stream, so they do the same work.
    std::vector<double> zlibCalls, comCalls, ratios;
    bool ok = true;
    for (int round = -1; ok && round < options.rounds; ++round) {
        for (size_t i = 0; ok && i < sources.size(); ++i) {
            bool zlibFirst = (static_cast<size_t>(round + 1) + i) % 2 == 0;
            double zlibTime = 0, comTime = 0;
            uLongf zlibLen = 0;
            ULONG comLen = 0;
            for (int call = 0; call < 2; ++call) {
                bool zlibNow = (call == 0) == zlibFirst;
                double start = nowMicroseconds();
                ok = ok && (zlibNow ? callZlib(i, zlibLen) : callCom(i, comLen));
                (zlibNow ? zlibTime : comTime) = nowMicroseconds() - start;
            }
            if (round >= 0) {
                zlibCalls.push_back(zlibTime);
                comCalls.push_back(comTime);
                ratios.push_back(comTime / zlibTime);
            } else if (ok && (zlibLen != comLen ||
                              std::memcmp(direct.data(), viaCom.data(), comLen) != 0)) {
                std::fprintf(stderr, "%s: Compress differs from compress2 at level 6\n",
                             state.label);
                ok = false;
            }
        }
    }
    compress->Release();
    if (!ok) {
        std::fprintf(stderr, "%s: a call failed\n", state.label);
        return false;
    }
    std::printf("| %-34s | %7.0f / %7.0f | %9.0f / %10.0f | %+10.1f |\n", state.label,
                *std::min_element(zlibCalls.begin(), zlibCalls.end()), median(zlibCalls),
                *std::min_element(comCalls.begin(), comCalls.end()), median(comCalls),
                (median(ratios) - 1.0) * 100.0);
    std::fflush(stdout);
    return true;
}

// ---- the states in turn ------------------------------------------------------------

// "InstallPath" as it was, put back at the end: the bench may share a Wine
// prefix or a machine with other users of the value.
class SavedInstallPath {
public:
    SavedInstallPath() {
        DWORD bytes = sizeof m_text;
        m_present = RegGetValueW(HKEY_LOCAL_MACHINE, LOGGER_KEY, L"InstallPath", RRF_RT_REG_SZ,
                                 nullptr, m_text, &bytes) == ERROR_SUCCESS;
    }
    ~SavedInstallPath() {
        if (m_present) {
            set(m_text);
        } else {
            RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, LOGGER_KEY, L"InstallPath");
        }
    }
    SavedInstallPath(const SavedInstallPath&) = delete;
    SavedInstallPath& operator=(const SavedInstallPath&) = delete;

    static void set(const wchar_t* text) {
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, LOGGER_KEY, L"InstallPath", REG_SZ, text,
                        static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t)));
    }

private:
    wchar_t m_text[1024] = {};
    bool m_present = false;
};

// Runs the server's DllRegisterServer or DllUnregisterServer.
bool updateRegistration(const char* exportName) {
    HMODULE server = LoadLibraryW((programDir() + L"ReductCom.dll").c_str());
    if (server == nullptr) return false;
    auto update = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void (*)()>(GetProcAddress(server, exportName)));
    bool done = update != nullptr && SUCCEEDED(update());
    FreeLibrary(server);
    return done;
}

// The server unloaded, and with it the logger it loaded.
bool unloadServer() {
    CoFreeUnusedLibrariesEx(0, 0);
    return GetModuleHandleW(L"ReductCom.dll") == nullptr;
}

int runAll(const Options& options) {
    if (!updateRegistration("DllRegisterServer")) {
        std::fprintf(stderr, "ReductCom.dll beside this program cannot be registered\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 2;
    std::vector<std::vector<BYTE>> sources;
    for (int i = 0; i < options.buffers; ++i) {
        sources.push_back(processSeries(1000u + static_cast<unsigned>(i)));
    }
    SavedInstallPath saved;
    std::printf(
        "ICompress::Compress against compress2, 64 KiB buffers, %d rounds of %d buffers;"
        " us: fastest / median call, overhead: median of the pairs' ratios\n\n",
        options.rounds, options.buffers);
    std::printf("| %-34s | %17s | %22s | %10s |\n", "case", "compress2 us",
                "ICompress::Compress us", "overhead %");
    std::printf("|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(19, '-').c_str(),
                std::string(24, '-').c_str(), std::string(12, '-').c_str());
    int failures = 0;
    for (const Case& state : CASES) {
        if (state.installPath == nullptr) {
            RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, LOGGER_KEY, L"InstallPath");
        } else {
            SavedInstallPath::set((programDir() + state.installPath).c_str());
        }
        SetEnvironmentVariableW(L"TRACEWELL_LOG", state.tracing ? tracePath().c_str() : nullptr);
        DeleteFileW(tracePath().c_str());
        bool ok = runCase(state, options, sources);
        if (!unloadServer()) {
            std::fprintf(stderr, "%s: the server stays loaded\n", state.label);
            ok = false;
        }
        if (state.tracing) {
            WIN32_FILE_ATTRIBUTE_DATA trace{};
            if (!GetFileAttributesExW(tracePath().c_str(), GetFileExInfoStandard, &trace) ||
                trace.nFileSizeLow == 0) {
                std::fprintf(stderr, "%s: nothing was traced\n", state.label);
                ok = false;
            }
            DeleteFileW(tracePath().c_str());
        }
        if (!ok) ++failures;
    }
    SetEnvironmentVariableW(L"TRACEWELL_LOG", nullptr);
    CoUninitialize();
    updateRegistration("DllUnregisterServer");
    return failures == 0 ? 0 : 1;
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        int value = std::atoi(argv[i + 1]);
        if (arg == "--rounds") {
            options.rounds = value;
        } else if (arg == "--buffers") {
            options.buffers = value;
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && options.rounds > 0 && options.buffers > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: reductcom-bench [--rounds N] [--buffers K]\n");
        return 2;
    }
    return runAll(options);
}

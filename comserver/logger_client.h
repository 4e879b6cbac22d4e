// The client of the framework's logger library, Tracewell.dll: finds and
// loads it at run time, registers this module as a logger client, names it,
// registers the flag "TraceOn" and hands it trace lines. When the library is
// absent every trace line is dropped and nothing else changes.
//
// While the library is absent every use looks for it again, and that look
// has to stay cheap beside a compression call. The folder "InstallPath"
// names is checked at every use, and the library in it is loaded at the
// first use after it got there. The registry, and the system's search for
// the bare file name (or a path that is not a full one), each far dearer,
// are consulted at most once per LOGGER_LOOKUP_INTERVAL_MS.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "text_buffer.h"

namespace reductcom {

// Number of the logger's entry points the client binds, in table order.
constexpr int LOGGER_ENTRY_POINTS = 40;
// While the library is absent, how long a reading of "InstallPath" (and a
// search by the system) stands before it is made again.
constexpr DWORD LOGGER_LOOKUP_INTERVAL_MS = 1000;

class LoggerClient {
public:
    // modulePath is this module's file; its name becomes the client's
    // identity when the client registers.
    explicit LoggerClient(const WCHAR* modulePath);
    ~LoggerClient();
    LoggerClient(const LoggerClient&) = delete;
    LoggerClient& operator=(const LoggerClient&) = delete;

    // The setup of the first DllGetClassObject: identity "Reduct", the flag
    // "TraceOn". Runs once, whichever thread gets there first; later callers
    // wait until it is done. It is not repeated when the logger was absent.
    void RunFirstCallSetup();
    // Id of the flag "TraceOn" as the logger handed it out at the first-call
    // setup; 0 before it and when that setup could not register the flag.
    std::int32_t TraceFlagId() const { return m_traceFlagId.load(std::memory_order_relaxed); }
    // The first-call setup has run; never cleared.
    bool LoggerSetupDone() const { return m_setupDone.load(std::memory_order_acquire); }

    // Formats one line (see trace_format.h; 8192 characters at most) and
    // hands it to the logger with the flag id. Without a registered client
    // it first retries the load and the registration.
    void TraceLine(std::int32_t flagId, const WCHAR* format, ...);

    // At detach: unregisters the client and unloads the library. When the
    // unload fails the handle and the bound entry points stay.
    void Release();

private:
    friend struct LoggerClientProbe;
    using EntryPoint = void (*)();

    bool LoadLoggerLibrary();
    bool LookUpLibraryPath();
    bool LibraryFileMayBeThere();
    bool EnsureRegistered();
    void SetLoggerIdentity(const WCHAR* name);
    void SetDefaultIdentity();

    // Each call site converts the slot to its own function type.
    template <typename Fn>
    Fn entryPoint(int slot) const {
        return reinterpret_cast<Fn>(m_entryPoints[slot]);
    }

    TextBuffer m_modulePath;
    // Serialises loading, registration and the first-call setup. Lines of a
    // registered client never take it.
    CRITICAL_SECTION m_lock;
    HMODULE m_module = nullptr;
    // Where the library was last looked for, and when: the file "InstallPath"
    // names, or the bare file name. Searched for: a path the loader resolves
    // through the system's search.
    TextBuffer m_libraryPath;
    bool m_searchedFor = false;
    bool m_lookedUp = false;
    DWORD m_lookedUpAt = 0;
    // The folder of m_libraryPath, and its last write time when the library
    // was last found missing in it; settled once that time lies further back
    // than file systems round their times.
    TextBuffer m_folderPath;
    ULONGLONG m_folderWritten = 0;
    bool m_folderWrittenSettled = false;
    // -1 while not registered. Written under the lock, read without it:
    // publishing the id publishes the bound entry points with it.
    std::atomic<std::int32_t> m_clientId{-1};
    EntryPoint m_entryPoints[LOGGER_ENTRY_POINTS] = {};
    std::atomic<std::int32_t> m_traceFlagId{0};
    std::atomic<bool> m_setupDone{false};
};

// The process's logger client lives from the module's attach to its
// detach, where it is released before it ends.
void AttachLoggerClient(const WCHAR* modulePath);
void DetachLoggerClient();
LoggerClient& GetLoggerClient();

}  // namespace reductcom

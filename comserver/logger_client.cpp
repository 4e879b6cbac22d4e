#include "logger_client.h"

#include <cstdarg>
#include <new>

#include "trace_format.h"

#if defined(_WIN32)
#define LOGGER_CALL __cdecl
#else
#define LOGGER_CALL
#endif

namespace reductcom {

namespace {

// The logger's entry points, bound in this order; the numbers below are
// the slots of the ones this module calls.
const char* const ENTRY_POINT_NAMES[LOGGER_ENTRY_POINTS] = {
    "LOGSTART",
    "LOGSTOP",
    "SETIDENTITYNAME",
    "ADDINSTANCENAME",
    "REMOVEINSTANCENAME",
    "REMOVEINSTANCENAME1",
    "REGISTERLOGFLAG",
    "REGISTERLOGFLAGEX",
    "LOGERROR",
    "LOGERROR1",
    "LOGWARNING",
    "LOGWARNING1",
    "LOGINFO",
    "LOGINFO1",
    "LOGTRACE",
    "LOGTRACE1",
    "LOGSTARTSTOP",
    "LOGSTARTSTOP1",
    "LOGENTRYEXIT",
    "LOGENTRYEXIT1",
    "LOGTHREADSTARTSTOP",
    "LOGTHREADSTARTSTOP1",
    "LOGSQL",
    "LOGSQL1",
    "LOGCONNECTION",
    "LOGCONNECTION1",
    "LOGCTORDTOR",
    "LOGCTORDTOR1",
    "LOGREFCOUNT",
    "LOGREFCOUNT1",
    "LOGCUSTOM",
    "LOGCUSTOM1",
    "LOGCUSTOM2",
    "LOGCUSTOM3",
    "GETLOGFLAG",
    "GETIDENTITYNAME",
    "GETINSTANCENAME",
    "REGISTERLOGGERCLIENT",
    "UNREGISTERLOGGERCLIENT",
    "LOGFLAGLOG",
};
constexpr int SLOT_SETIDENTITYNAME = 2;
constexpr int SLOT_REGISTERLOGFLAG = 6;
constexpr int SLOT_LOGCUSTOM2 = 32;
constexpr int SLOT_REGISTERLOGGERCLIENT = 37;
constexpr int SLOT_UNREGISTERLOGGERCLIENT = 38;

using RegisterLoggerClientFn = int(LOGGER_CALL*)(std::int32_t* clientId);
using SetIdentityNameFn = int(LOGGER_CALL*)(std::int32_t clientId, const WCHAR* name);
using RegisterLogFlagFn = std::int32_t(LOGGER_CALL*)(std::int32_t clientId, std::int32_t kind,
                                                     const WCHAR* name);
using LogCustom2Fn = int(LOGGER_CALL*)(std::int32_t clientId, std::int32_t flagId,
                                       const WCHAR* text);
using UnregisterLoggerClientFn = int(LOGGER_CALL*)(std::int32_t clientId);

constexpr size_t TRACE_TEXT_CHARS = 8192;
constexpr DWORD INSTALL_PATH_CHARS = 262;
const WCHAR LOGGER_KEY[] = UTF16("SOFTWARE\\Corvane\\Framework\\Logger");
const WCHAR LOGGER_FILE[] = UTF16("Tracewell.dll");

class ScopedLock {
public:
    explicit ScopedLock(CRITICAL_SECTION& section) : m_section(section) {
        EnterCriticalSection(&m_section);
    }
    ~ScopedLock() { LeaveCriticalSection(&m_section); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CRITICAL_SECTION& m_section;
};

// A text value under HKEY_LOCAL_MACHINE, read with KEY_READ; the key is
// closed again whenever it was opened.
bool ReadRegistryString(const WCHAR* subKey, const WCHAR* valueName, TextBuffer& text) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    // Offer the buffer less one character, so that text stored without its
    // terminating zero can always be ended inside it; a longer value is read
    // again into a buffer of the size it reports.
    bool done = false;
    DWORD chars = INSTALL_PATH_CHARS;
    for (int attempt = 0; attempt < 4 && text.reserve(chars); ++attempt) {
        DWORD bytes = (chars - 1) * 2;
        LONG result = RegQueryValueExW(key, valueName, nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(text.data()), &bytes);
        if (result == ERROR_SUCCESS) {
            text.data()[bytes / 2] = 0;
            text.setLength(TextLength(text.c_str()));
            done = true;
            break;
        }
        if (result != ERROR_MORE_DATA || bytes / 2 + 2 > 0x7FFFFFFF / 2) break;
        chars = bytes / 2 + 2;
    }
    RegCloseKey(key);
    if (!done) text.setLength(0);
    return done;
}

// Where the library is loaded from: the folder "InstallPath" names, joined
// by one backslash, or else the bare file name for the system's search.
// False when memory for the whole path runs out: a path cut short is never
// loaded.
bool LoggerLibraryPath(TextBuffer& path) {
    if (!ReadRegistryString(LOGGER_KEY, UTF16("InstallPath"), path) || path.length() == 0) {
        return path.assign(LOGGER_FILE);
    }
    if (path.c_str()[path.length() - 1] != UTF16('\\') && !path.append(UTF16("\\"))) return false;
    return path.append(LOGGER_FILE);
}

}  // namespace

LoggerClient::LoggerClient(const WCHAR* modulePath) {
    InitializeCriticalSection(&m_lock);
    // Without memory for the path the identity is built from an empty one.
    m_modulePath.assign(modulePath);
}

LoggerClient::~LoggerClient() { DeleteCriticalSection(&m_lock); }

bool LoggerClient::LoadLoggerLibrary() {
    ScopedLock lock(m_lock);
    if (m_module != nullptr) return true;
    TextBuffer path;
    if (!LoggerLibraryPath(path)) return false;
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) return false;
    m_module = module;
    for (int i = 0; i < LOGGER_ENTRY_POINTS; ++i) {
        m_entryPoints[i] =
            reinterpret_cast<EntryPoint>(GetProcAddress(module, ENTRY_POINT_NAMES[i]));
    }
    return true;
}

bool LoggerClient::EnsureRegistered() {
    // The one comparison a registered client pays per line.
    if (m_clientId.load(std::memory_order_acquire) != -1) return true;
    ScopedLock lock(m_lock);
    if (m_clientId.load(std::memory_order_relaxed) != -1) return true;
    if (m_module == nullptr) LoadLoggerLibrary();
    std::int32_t id = -1;
    if (m_module != nullptr) {
        if (auto registerClient = entryPoint<RegisterLoggerClientFn>(SLOT_REGISTERLOGGERCLIENT)) {
            registerClient(&id);
        }
    }
    if (id == -1) return false;
    m_clientId.store(id, std::memory_order_release);
    SetDefaultIdentity();
    return true;
}

void LoggerClient::SetLoggerIdentity(const WCHAR* name) {
    if (!EnsureRegistered()) return;
    if (auto setIdentity = entryPoint<SetIdentityNameFn>(SLOT_SETIDENTITYNAME)) {
        setIdentity(m_clientId.load(std::memory_order_relaxed), name);
    }
}

// The module's file name without its extension when the file is found,
// else its full path marked " - Invalid Name".
void LoggerClient::SetDefaultIdentity() {
    TextBuffer identity;
    bool built;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(m_modulePath.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        size_t length = TextLength(found.cFileName);
        size_t end = length;
        for (size_t i = 0; i < length; ++i) {
            if (found.cFileName[i] == UTF16('.')) end = i;
        }
        built = identity.append(found.cFileName, end);
        FindClose(search);
    } else {
        built = identity.append(m_modulePath.c_str(), m_modulePath.length()) &&
                identity.append(UTF16(" - Invalid Name"));
    }
    if (built) SetLoggerIdentity(identity.c_str());
}

void LoggerClient::RunFirstCallSetup() {
    if (LoggerSetupDone()) return;
    ScopedLock lock(m_lock);
    if (m_setupDone.load(std::memory_order_relaxed)) return;
    SetLoggerIdentity(UTF16("Reduct"));
    std::int32_t flagId = 0;
    if (EnsureRegistered()) {
        if (auto registerFlag = entryPoint<RegisterLogFlagFn>(SLOT_REGISTERLOGFLAG)) {
            flagId = registerFlag(m_clientId.load(std::memory_order_relaxed), 11, UTF16("TraceOn"));
        }
    }
    m_traceFlagId.store(flagId, std::memory_order_relaxed);
    m_setupDone.store(true, std::memory_order_release);
}

void LoggerClient::TraceLine(std::int32_t flagId, const WCHAR* format, ...) {
    if (!EnsureRegistered()) return;
    auto logCustom2 = entryPoint<LogCustom2Fn>(SLOT_LOGCUSTOM2);
    if (logCustom2 == nullptr) return;
    WCHAR text[TRACE_TEXT_CHARS];
    va_list args;
    va_start(args, format);
    FormatTraceTextV(text, TRACE_TEXT_CHARS, format, args);
    va_end(args);
    logCustom2(m_clientId.load(std::memory_order_relaxed), flagId, text);
}

void LoggerClient::Release() {
    std::int32_t id = m_clientId.load();
    if (id != -1) {
        if (auto unregisterClient =
                entryPoint<UnregisterLoggerClientFn>(SLOT_UNREGISTERLOGGERCLIENT)) {
            unregisterClient(id);
        }
        m_clientId.store(-1);
    }
    if (m_module != nullptr && FreeLibrary(m_module)) {
        m_module = nullptr;
        for (auto& slot : m_entryPoints) slot = nullptr;
    }
}

namespace {

// Room for the process's client, made at attach and ended at detach.
alignas(LoggerClient) unsigned char g_clientStore[sizeof(LoggerClient)];
LoggerClient* g_client = nullptr;

}  // namespace

void AttachLoggerClient(const WCHAR* modulePath) {
    g_client = new (g_clientStore) LoggerClient(modulePath);
}

void DetachLoggerClient() {
    if (g_client == nullptr) return;
    g_client->Release();
    g_client->~LoggerClient();
    g_client = nullptr;
}

LoggerClient& GetLoggerClient() { return *g_client; }

}  // namespace reductcom

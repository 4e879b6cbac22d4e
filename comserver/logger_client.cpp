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
// How far back a folder's last write time must lie before it is trusted to
// change with the folder's next entry: file systems round their times, FAT
// to 2 seconds. In 100-nanosecond units.
constexpr ULONGLONG FOLDER_TIME_SETTLED = 3 * 10000000ull;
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

// The length of the root of a full path: "C:\" or "\\host\share\". Zero for
// any other path, the bare file name among them, which the loader resolves
// through the system's search.
size_t FullPathRoot(const WCHAR* path) {
    if (path[0] != 0 && path[1] == UTF16(':') && path[2] == UTF16('\\')) return 3;
    if (path[0] != UTF16('\\') || path[1] != UTF16('\\')) return 0;
    size_t separators = 2;
    for (size_t i = 2; path[i] != 0; ++i) {
        if (path[i] == UTF16('\\') && ++separators == 4) return i + 1;
    }
    return 0;
}

ULONGLONG FileTimeValue(const FILETIME& time) {
    return static_cast<ULONGLONG>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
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
    // Under Wine a registry read is a round trip to the wineserver, as a failed
    // LoadLibraryW is, and the search for a bare name reads every folder of
    // the search path: on a busy machine each costs up to milliseconds. A
    // query of the attributes of an existing path costs microseconds.
    // The tick count wraps after 49 days; the difference stays right.
    DWORD now = GetTickCount();
    bool lookedUpNow = !m_lookedUp || now - m_lookedUpAt >= LOGGER_LOOKUP_INTERVAL_MS;
    if (lookedUpNow) {
        m_lookedUpAt = now;
        m_lookedUp = LookUpLibraryPath();
        if (!m_lookedUp) return false;
    }
    bool worthLoading = m_searchedFor ? lookedUpNow : LibraryFileMayBeThere();
    if (!worthLoading) return false;
    HMODULE module = LoadLibraryW(m_libraryPath.c_str());
    if (module == nullptr) return false;
    m_module = module;
    for (int i = 0; i < LOGGER_ENTRY_POINTS; ++i) {
        m_entryPoints[i] =
            reinterpret_cast<EntryPoint>(GetProcAddress(module, ENTRY_POINT_NAMES[i]));
    }
    return true;
}

bool LoggerClient::LookUpLibraryPath() {
    // A folder time is trusted again only after the file itself was looked
    // for: the folder may be another one now, or one whose time never changes.
    m_folderWrittenSettled = false;
    if (!LoggerLibraryPath(m_libraryPath)) return false;
    const WCHAR* path = m_libraryPath.c_str();
    size_t root = FullPathRoot(path);
    m_searchedFor = root == 0;
    // The folder without its closing backslash (quicker to look up under
    // Wine), which only a root keeps.
    size_t folderEnd = m_libraryPath.length();
    while (folderEnd > 0 && path[folderEnd - 1] != UTF16('\\')) --folderEnd;
    if (folderEnd > root) --folderEnd;
    m_folderPath.setLength(0);
    return m_folderPath.append(path, folderEnd);
}

// Adding the library to its folder changes the folder's last write time, so
// while that time stands the file need not be looked for: a query of an
// existing folder costs a fraction of a query that misses (which makes Wine
// read the whole folder for the name in another case).
bool LoggerClient::LibraryFileMayBeThere() {
    WIN32_FILE_ATTRIBUTE_DATA folder;
    if (!GetFileAttributesExW(m_folderPath.c_str(), GetFileExInfoStandard, &folder)) return false;
    ULONGLONG written = FileTimeValue(folder.ftLastWriteTime);
    if (m_folderWrittenSettled && written == m_folderWritten) return false;
    if (GetFileAttributesW(m_libraryPath.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    // The folder's time was read before the file was missed: an entry added
    // since gets a later time, one that differs from this as soon as this
    // lies further back than the file system rounds.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    m_folderWritten = written;
    m_folderWrittenSettled =
        FileTimeValue(now) > written && FileTimeValue(now) - written >= FOLDER_TIME_SETTLED;
    return false;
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

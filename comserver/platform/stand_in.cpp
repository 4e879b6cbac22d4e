// Native stand-in for the Windows services of stand_in.h. One lock guards
// all of its state, so the server may call it from several threads at once.
#include "stand_in.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "stand_in_control.h"

// The record behind an HMODULE that LoadLibraryW hands out. references counts the successful loads
// of the same path, and FreeLibrary deletes the record when the count reaches zero.
struct StandInModule {
    std::u16string path;
    int references = 0;
    standin::Library library;
};

// One registry key. path is the full path from "HKCR" or "HKLM", with each part in the case it was
// first created with. A deleted key can outlive its removal while handles still share it; deleted
// makes their calls fail. denied refuses any open or create that asks for one of its bits.
struct StandInKey {
    std::u16string path;
    bool deleted = false;
    REGSAM denied = 0;
    // Keyed by the lower-case name; the stored pair keeps the name's own case.
    std::map<std::u16string, std::pair<std::u16string, std::shared_ptr<StandInKey>>> subkeys;
    std::map<std::u16string, std::pair<std::u16string, standin::RegValue>> values;
};

// An opened HKEY points to one of these. It is valid while State::handles holds it, so a handle's
// validity is a set lookup.
struct StandInKeyHandle {
    std::shared_ptr<StandInKey> key;
    REGSAM access = 0;
};

namespace {

// Folds ASCII letters only: "InstallPath" and "INSTALLPATH" both become "installpath". Other
// characters stay as they are, so names that differ in case outside ASCII count as different.
std::u16string lower(std::u16string text) {
    for (auto& c : text) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

// All state shared by the calls below; each public call takes lock first. The mutex is recursive,
// so a thread that holds it may take it again.
struct State {
    std::recursive_mutex lock;
    std::shared_ptr<StandInKey> classesRoot;
    std::shared_ptr<StandInKey> machineRoot;
    std::set<StandInKeyHandle*> handles;
    standin::RegistryFault fault;
    std::map<std::u16string, standin::Library> installed;
    std::map<std::u16string, void*> sharedObjects;
    std::set<StandInModule*> loaded;
    std::vector<std::u16string> loadAttempts;
    int freeCalls = 0;
    std::u16string modulePath;
    std::set<std::u16string> files;
    int findHandles = 0;

    // A new state and a reset one start out the same.
    State() { clear(); }

    // New roots drop the whole tree. Handles and module records from before the call are freed, so
    // later calls on them fail as unknown handles. installed is emptied, so a library must be
    // installed again to load. Only the server's own file exists afterwards.
    void clear() {
        classesRoot = std::make_shared<StandInKey>();
        classesRoot->path = u"HKCR";
        machineRoot = std::make_shared<StandInKey>();
        machineRoot->path = u"HKLM";
        for (auto* h : handles) delete h;
        handles.clear();
        fault = nullptr;
        installed.clear();
        for (auto* m : loaded) delete m;
        loaded.clear();
        // Shared objects stay open: closing one would drop the memory its
        // statics still point to, and tests load the same ones again.
        loadAttempts.clear();
        freeCalls = 0;
        modulePath = u"C:\\Program Files\\Corvane\\Reduct\\ReductCom.dll";
        files = {lower(modulePath)};
        findHandles = 0;
    }
};

// Made at the first call, so a call made while other statics are being built still finds it.
State& state() {
    static State* s = new State;  // lives to process exit, like the system's services
    return *s;
}

// Its address is the server's own HMODULE. It is never put into loaded, so GetModuleFileNameW
// matches it by address, and FreeLibrary and GetProcAddress treat it as unknown.
StandInModule& serverModuleRecord() {
    static StandInModule module;
    return module;
}

// Per thread, as the system keeps it. Only the failing paths below set it.
thread_local DWORD lastError = 0;

// Splits at backslashes and drops empty parts: "A\\\\B\\" gives {"A", "B"}. Null or empty text
// gives no parts, which makes an open or create name the key itself.
std::vector<std::u16string> splitPath(const char16_t* path) {
    std::vector<std::u16string> parts;
    if (path == nullptr) return parts;
    std::u16string part;
    for (const char16_t* p = path;; ++p) {
        if (*p == u'\\' || *p == 0) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
            if (*p == 0) break;
        } else {
            part.push_back(*p);
        }
    }
    return parts;
}

// Only the two predefined keys resolve here. Any other HKEY must come from newHandle.
std::shared_ptr<StandInKey> rootFor(HKEY key) {
    State& s = state();
    if (key == HKEY_CLASSES_ROOT) return s.classesRoot;
    if (key == HKEY_LOCAL_MACHINE) return s.machineRoot;
    return nullptr;
}

// The key a handle names, and the access the handle was opened with.
std::shared_ptr<StandInKey> resolveHandle(HKEY key, REGSAM* access) {
    if (auto root = rootFor(key)) {
        *access = KEY_ALL_ACCESS;
        return root;
    }
    State& s = state();
    // Checks membership before key is dereferenced: a closed or made-up handle is never read.
    if (s.handles.count(key) == 0) return nullptr;
    *access = key->access;
    return key->key;
}

// Case-insensitive, because subkeys is keyed by the lower-case name.
std::shared_ptr<StandInKey> child(const std::shared_ptr<StandInKey>& parent,
                                  const std::u16string& name) {
    auto it = parent->subkeys.find(lower(name));
    return it == parent->subkeys.end() ? nullptr : it->second.second;
}

// A test's callback may return any error for a call, path and access; without one every call
// passes.
LONG checkFault(standin::RegCall call, const std::u16string& path, REGSAM access) {
    State& s = state();
    return s.fault ? s.fault(call, path, access) : ERROR_SUCCESS;
}

// The checks every value call makes on its key, in the order the system
// makes them: a valid handle, a key not deleted, the access right the call
// needs, then any fault a test injected for the call.
LONG valueCallTarget(HKEY key, REGSAM needed, standin::RegCall call,
                     std::shared_ptr<StandInKey>& target) {
    REGSAM access = 0;
    target = resolveHandle(key, &access);
    if (!target) return ERROR_INVALID_HANDLE;
    if (target->deleted) return ERROR_KEY_DELETED;
    // One matching bit of the needed right is enough.
    if ((access & needed) == 0) return ERROR_ACCESS_DENIED;
    return checkFault(call, target->path, access);
}

// The set owns the handle until RegCloseKey or a reset frees it.
HKEY newHandle(std::shared_ptr<StandInKey> key, REGSAM access) {
    auto* handle = new StandInKeyHandle{std::move(key), access};
    state().handles.insert(handle);
    return handle;
}

// The first part names the hive in any case ("hklm" works too). With create set, missing keys are
// made along the way, each with its parent's path plus its own part.
std::shared_ptr<StandInKey> keyAt(const std::u16string& path, bool create) {
    State& s = state();
    auto parts = splitPath(path.c_str());
    if (parts.empty()) return nullptr;
    std::shared_ptr<StandInKey> key;
    if (lower(parts[0]) == u"hkcr")
        key = s.classesRoot;
    else if (lower(parts[0]) == u"hklm")
        key = s.machineRoot;
    else
        return nullptr;
    for (size_t i = 1; i < parts.size(); ++i) {
        auto next = child(key, parts[i]);
        if (!next) {
            if (!create) return nullptr;
            next = std::make_shared<StandInKey>();
            next->path = key->path + u"\\" + parts[i];
            key->subkeys[lower(parts[i])] = {parts[i], next};
        }
        key = next;
    }
    return key;
}

}  // namespace

// The well-known ids of IUnknown and IClassFactory.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Compares field by field, Data4 as eight bytes.
bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::equal(a.Data4, a.Data4 + 8, b.Data4);
}

// Both return the new value, as the system's interlocked calls do.
LONG InterlockedIncrement(LONG volatile* target) {
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
LONG InterlockedDecrement(LONG volatile* target) {
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}

// The section holds a heap-allocated recursive mutex, so the thread that holds it may enter again,
// as with a system critical section.
void InitializeCriticalSection(CRITICAL_SECTION* section) {
    section->lock = new std::recursive_mutex;
}
void EnterCriticalSection(CRITICAL_SECTION* section) {
    static_cast<std::recursive_mutex*>(section->lock)->lock();
}
void LeaveCriticalSection(CRITICAL_SECTION* section) {
    static_cast<std::recursive_mutex*>(section->lock)->unlock();
}
// Frees the mutex and clears the pointer; entering afterwards is not allowed.
void DeleteCriticalSection(CRITICAL_SECTION* section) {
    delete static_cast<std::recursive_mutex*>(section->lock);
    section->lock = nullptr;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

// The parent handle's own access is not checked. A fault is checked before the key's denied bits,
// so a test fault on an open takes precedence over a denial.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
    State& s = state();
    std::lock_guard guard(s.lock);
    *result = nullptr;
    REGSAM parentAccess = 0;
    auto target = resolveHandle(key, &parentAccess);
    if (!target) return ERROR_INVALID_HANDLE;
    if (target->deleted) return ERROR_KEY_DELETED;
    for (const auto& part : splitPath(subKey)) {
        target = child(target, part);
        if (!target) return ERROR_FILE_NOT_FOUND;
    }
    if (LONG e = checkFault(standin::RegCall::Open, target->path, access)) return e;
    if ((target->denied & access) != 0) return ERROR_ACCESS_DENIED;
    *result = newHandle(target, access);
    return ERROR_SUCCESS;
}

// The fault is checked against the full path before any key is made, so a faulted create leaves
// the tree as it was. Denied bits are checked only after the keys exist, so a denied create still
// leaves them in place.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, void*,
                        PHKEY result, LPDWORD) {
    State& s = state();
    std::lock_guard guard(s.lock);
    *result = nullptr;
    REGSAM parentAccess = 0;
    auto target = resolveHandle(key, &parentAccess);
    if (!target) return ERROR_INVALID_HANDLE;
    if (target->deleted) return ERROR_KEY_DELETED;
    auto parts = splitPath(subKey);
    std::u16string path = target->path;
    for (const auto& part : parts) path += u"\\" + part;
    if (LONG e = checkFault(standin::RegCall::Create, path, access)) return e;
    for (const auto& part : parts) {
        auto next = child(target, part);
        if (!next) {
            next = std::make_shared<StandInKey>();
            next->path = target->path + u"\\" + part;
            target->subkeys[lower(part)] = {part, next};
        }
        target = next;
    }
    if ((target->denied & access) != 0) return ERROR_ACCESS_DENIED;
    *result = newHandle(target, access);
    return ERROR_SUCCESS;
}

// With data null only the size is reported. When the buffer is too small, ERROR_MORE_DATA comes
// back with the size needed: a string of 4 characters stored with its terminator is 10 bytes, and
// a dataSize of 8 returns 10. The bytes are copied as stored and no terminator is added, so a
// reader must end the text itself.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, BYTE* data,
                         LPDWORD dataSize) {
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<StandInKey> target;
    if (LONG e = valueCallTarget(key, KEY_QUERY_VALUE, standin::RegCall::Query, target)) return e;
    auto it = target->values.find(lower(valueName ? valueName : u""));
    if (it == target->values.end()) return ERROR_FILE_NOT_FOUND;
    const auto& value = it->second.second;
    if (type) *type = value.type;
    auto needed = static_cast<DWORD>(value.data.size());
    if (data == nullptr) {
        if (dataSize) *dataSize = needed;
        return ERROR_SUCCESS;
    }
    if (dataSize == nullptr) return ERROR_INVALID_PARAMETER;
    if (*dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    std::copy(value.data.begin(), value.data.end(), data);
    *dataSize = needed;
    return ERROR_SUCCESS;
}

// Replaces any value with the same name in another case, and keeps the name's new case.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD dataSize) {
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<StandInKey> target;
    if (LONG e = valueCallTarget(key, KEY_SET_VALUE, standin::RegCall::Set, target)) return e;
    std::u16string name = valueName ? valueName : u"";
    target->values[lower(name)] = {
        name, standin::RegValue{type, std::vector<BYTE>(data, data + dataSize)}};
    return ERROR_SUCCESS;
}

// Index order is the order of the lower-case names, not the order of creation. nameChars counts
// characters: it includes the terminator on the way in and excludes it on success. "Reduct" needs
// at least 7; with 6 the call returns ERROR_MORE_DATA and 7.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPWSTR,
                      LPDWORD, void*) {
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<StandInKey> target;
    if (LONG e = valueCallTarget(key, KEY_ENUMERATE_SUB_KEYS, standin::RegCall::Enumerate, target))
        return e;
    if (index >= target->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    auto it = target->subkeys.begin();
    std::advance(it, index);
    const std::u16string& found = it->second.first;
    if (*nameChars <= found.size()) {
        *nameChars = static_cast<DWORD>(found.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::copy(found.begin(), found.end(), name);
    name[found.size()] = 0;
    *nameChars = static_cast<DWORD>(found.size());
    return ERROR_SUCCESS;
}

// The parent handle's access and deleted state are not checked. Only a key without subkeys is
// removed. Open handles to it keep the node but get ERROR_KEY_DELETED afterwards.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    State& s = state();
    std::lock_guard guard(s.lock);
    REGSAM access = 0;
    auto parent = resolveHandle(key, &access);
    if (!parent) return ERROR_INVALID_HANDLE;
    auto parts = splitPath(subKey);
    if (parts.empty()) return ERROR_INVALID_PARAMETER;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        parent = child(parent, parts[i]);
        if (!parent) return ERROR_FILE_NOT_FOUND;
    }
    auto target = child(parent, parts.back());
    if (!target) return ERROR_FILE_NOT_FOUND;
    // Delete calls reach the fault callback with an access of 0.
    if (LONG e = checkFault(standin::RegCall::Delete, target->path, 0)) return e;
    if (!target->subkeys.empty()) return ERROR_ACCESS_DENIED;
    target->deleted = true;
    parent->subkeys.erase(lower(parts.back()));
    return ERROR_SUCCESS;
}

// Closing a root always succeeds and frees nothing. A second close of the same handle returns
// ERROR_INVALID_HANDLE.
LSTATUS RegCloseKey(HKEY key) {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (rootFor(key)) return ERROR_SUCCESS;
    if (s.handles.erase(key) == 0) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

// Every attempt is recorded, failed ones too. The name is compared with the installed and loaded
// paths whole, ignoring case, so a library installed under a full path is not found by its bare
// file name. A library that is already loaded gains a reference and returns the same handle.
HMODULE LoadLibraryW(LPCWSTR fileName) {
    State& s = state();
    std::lock_guard guard(s.lock);
    std::u16string path = fileName;
    s.loadAttempts.push_back(path);
    for (auto* module : s.loaded) {
        if (lower(module->path) == lower(path)) {
            ++module->references;
            return module;
        }
    }
    auto it = s.installed.find(lower(path));
    if (it == s.installed.end()) {
        lastError = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    auto* module = new StandInModule{path, 1, it->second};
    s.loaded.insert(module);
    return module;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    State& s = state();
    std::lock_guard guard(s.lock);
    // Also null for a library installed without a resolver.
    if (s.loaded.count(module) == 0 || !module->library.resolve) return nullptr;
    return reinterpret_cast<FARPROC>(module->library.resolve(name));
}

// Every call is counted, failed ones included. A refusal set on either the loaded record or the
// installed entry fails the call and leaves the reference count alone. Once the count reaches zero
// the handle becomes unknown.
BOOL FreeLibrary(HMODULE module) {
    State& s = state();
    std::lock_guard guard(s.lock);
    ++s.freeCalls;
    if (s.loaded.count(module) == 0) {
        lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    auto it = s.installed.find(lower(module->path));
    if (module->library.failFree || (it != s.installed.end() && it->second.failFree)) {
        lastError = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    if (--module->references == 0) {
        s.loaded.erase(module);
        delete module;
    }
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    State& s = state();
    std::lock_guard guard(s.lock);
    std::u16string path;
    // Null, like the server's own record, names the server file.
    if (module == &serverModuleRecord() || module == nullptr)
        path = s.modulePath;
    else if (s.loaded.count(module))
        path = module->path;
    else {
        lastError = ERROR_MOD_NOT_FOUND;
        return 0;
    }
    if (size == 0) {
        lastError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    // Like current systems: a path that does not fit is cut, terminated, and
    // the full size is returned with ERROR_INSUFFICIENT_BUFFER.
    if (path.size() >= size) {
        // For a 20-character path and a size of 10: 9 characters, then the terminator, and 10 is
        // returned.
        std::copy(path.begin(), path.begin() + (size - 1), fileName);
        fileName[size - 1] = 0;
        lastError = ERROR_INSUFFICIENT_BUFFER;
        return size;
    }
    std::copy(path.begin(), path.end(), fileName);
    fileName[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}

// Accepts any handle and does nothing.
BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }

// Only paths in files exist, compared in lower case. The name handed back is the part after the
// last backslash, cut to MAX_PATH - 1 characters.
HANDLE FindFirstFileW(LPCWSTR fileName, WIN32_FIND_DATAW* found) {
    State& s = state();
    std::lock_guard guard(s.lock);
    std::u16string path = fileName;
    if (s.files.count(lower(path)) == 0) {
        lastError = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    auto slash = path.find_last_of(u'\\');
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    name.resize(std::min<size_t>(name.size(), MAX_PATH - 1));
    found->dwFileAttributes = 0x80;
    std::copy(name.begin(), name.end(), found->cFileName);
    found->cFileName[name.size()] = 0;
    ++s.findHandles;
    // Each search gets a distinct value counting up from 0x1001, while findHandles counts the
    // searches still open.
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x1000 + s.findHandles));
}

// Does not check which search it ends; it only counts one down.
BOOL FindClose(HANDLE search) {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (search == INVALID_HANDLE_VALUE || s.findHandles == 0) return FALSE;
    --s.findHandles;
    return TRUE;
}

// Looks the id up in StandInModuleStrings, which ends at a null text. It copies at most
// bufferChars - 1 characters and terminates: an 8-character text in a 5-character buffer gives 4.
// An unknown id gives an empty string and 0.
int LoadStringW(HINSTANCE, unsigned id, LPWSTR buffer, int bufferChars) {
    for (const StandInString* row = StandInModuleStrings; row->text != nullptr; ++row) {
        if (row->id != id) continue;
        if (bufferChars <= 0) return 0;
        int n = 0;
        while (row->text[n] != 0 && n < bufferChars - 1) {
            buffer[n] = row->text[n];
            ++n;
        }
        buffer[n] = 0;
        return n;
    }
    if (bufferChars > 0) buffer[0] = 0;
    return 0;
}

// Braced form with upper-case hex: 38 characters plus the terminator makes 39, and 40 bytes hold
// them narrow. The caller frees the result with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID clsid, LPWSTR* text) {
    char narrow[40];
    std::snprintf(narrow, sizeof narrow, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(clsid.Data1), static_cast<unsigned>(clsid.Data2),
                  static_cast<unsigned>(clsid.Data3), clsid.Data4[0], clsid.Data4[1],
                  clsid.Data4[2], clsid.Data4[3], clsid.Data4[4], clsid.Data4[5], clsid.Data4[6],
                  clsid.Data4[7]);
    auto* out = new (std::nothrow) char16_t[39];
    if (out == nullptr) return E_OUTOFMEMORY;
    for (int i = 0; i < 39; ++i) out[i] = static_cast<char16_t>(narrow[i]);
    *text = out;
    return S_OK;
}

// Only StringFromCLSID hands out task memory in the stand-in.
void CoTaskMemFree(void* memory) { delete[] static_cast<char16_t*>(memory); }

namespace standin {

void reset() {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.clear();
}

// The handle the server's code uses for its own module.
HMODULE serverModule() { return &serverModuleRecord(); }

// Replaces any earlier fault; an empty function removes it.
void setRegistryFault(RegistryFault fault) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.fault = std::move(fault);
}

// Creates the key, and any keys above it, when missing, and replaces its earlier denied bits.
void denyAccess(const std::u16string& path, REGSAM bits) {
    State& s = state();
    std::lock_guard guard(s.lock);
    keyAt(path, true)->denied = bits;
}

void setValue(const std::u16string& path, const std::u16string& name, DWORD type,
              std::vector<BYTE> data) {
    State& s = state();
    std::lock_guard guard(s.lock);
    keyAt(path, true)->values[lower(name)] = {name, RegValue{type, std::move(data)}};
}

// UTF-16 little-endian with its terminator, as REG_SZ is stored: "ab" becomes 61 00 62 00 00 00,
// six bytes.
void setString(const std::u16string& path, const std::u16string& name, const std::u16string& text) {
    std::vector<BYTE> bytes;
    for (char16_t c : text + u'\0') {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    setValue(path, name, REG_SZ, std::move(bytes));
}

// Little-endian: 0x12345678 is stored as 78 56 34 12.
void setDword(const std::u16string& path, const std::u16string& name, std::uint32_t value) {
    setValue(path, name, REG_DWORD,
             {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
              static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)});
}

bool keyExists(const std::u16string& path) {
    State& s = state();
    std::lock_guard guard(s.lock);
    return keyAt(path, false) != nullptr;
}

void createKey(const std::u16string& path) {
    State& s = state();
    std::lock_guard guard(s.lock);
    keyAt(path, true);
}

namespace {
// One line per value, "path|name|type|data", then the subkeys in turn. REG_SZ data is decoded and
// its terminator dropped; text without one gets "[unterminated]" after it, and an odd last byte is
// ignored. Other types show as lower-case hex.
void dumpKey(const StandInKey& key, std::vector<std::string>& out) {
    for (const auto& entry : key.values) {
        const auto& [name, value] = entry.second;
        std::string data;
        if (value.type == REG_SZ) {
            std::u16string text;
            for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
                text.push_back(static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8)));
            }
            if (!text.empty() && text.back() == 0)
                text.pop_back();
            else
                data = "[unterminated]";
            data = toUtf8(text) + data;
        } else {
            char hex[3];
            for (BYTE b : value.data) {
                std::snprintf(hex, sizeof hex, "%02x", b);
                data += hex;
            }
        }
        std::string type = value.type == REG_SZ      ? "REG_SZ"
                           : value.type == REG_DWORD ? "REG_DWORD"
                                                     : std::to_string(value.type);
        out.push_back(toUtf8(key.path) + "|" + toUtf8(name) + "|" + type + "|" + data);
    }
    for (const auto& entry : key.subkeys) dumpKey(*entry.second.second, out);
}
}  // namespace

// Sorted as whole lines; empty when the root key does not exist.
std::vector<std::string> dumpRegistry(const std::u16string& root) {
    State& s = state();
    std::lock_guard guard(s.lock);
    std::vector<std::string> out;
    if (auto key = keyAt(root, false)) dumpKey(*key, out);
    std::sort(out.begin(), out.end());
    return out;
}

int openKeyHandles() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return static_cast<int>(s.handles.size());
}

void installLibrary(const std::u16string& path, Library library) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.installed[lower(path)] = std::move(library);
}

// Each shared object is opened once and its handle kept for later installs; symbols resolve
// through dlsym. When the open fails, an error is printed and nothing is installed.
void installSharedObject(const std::u16string& path, const std::string& soPath) {
    State& s = state();
    std::lock_guard guard(s.lock);
    std::u16string key = toUtf16(soPath);
    void* handle = s.sharedObjects.count(key) ? s.sharedObjects[key]
                                              : dlopen(soPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "stand-in: cannot open %s: %s\n", soPath.c_str(), dlerror());
        return;
    }
    s.sharedObjects[key] = handle;
    s.installed[lower(path)] =
        Library{[handle](const char* name) { return dlsym(handle, name); }, false};
}

// Modules already loaded keep the library they were loaded with.
void uninstallLibrary(const std::u16string& path) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.installed.erase(lower(path));
}

// Sets the refusal both on the installed entry and on every loaded record of the same path, so a
// library that is already loaded is affected as well.
void setFreeLibraryFails(const std::u16string& path, bool fails) {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (auto it = s.installed.find(lower(path)); it != s.installed.end())
        it->second.failFree = fails;
    for (auto* module : s.loaded) {
        if (lower(module->path) == lower(path)) module->library.failFree = fails;
    }
}

std::vector<std::u16string> loadAttempts() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.loadAttempts;
}

int freeCalls() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.freeCalls;
}

int loadedLibraries() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return static_cast<int>(s.loaded.size());
}

void setModulePath(const std::u16string& path) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.modulePath = path;
}

void addFile(const std::u16string& path) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.files.insert(lower(path));
}

void removeFile(const std::u16string& path) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.files.erase(lower(path));
}

int openFindHandles() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.findHandles;
}

// A high and low surrogate pair is joined first: D800 DC00 gives 0x10000, which is written as F0
// 90 80 80. A lone surrogate is written as three bytes.
std::string toUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Widens each byte to its own unit, so a multi-byte UTF-8 character becomes several units.
std::u16string toUtf16(const std::string& text) {
    std::u16string out;
    for (char c : text)
        out.push_back(
            static_cast<char16_t>(static_cast<unsigned char>(c)));  // the tests' texts are ASCII
    return out;
}

}  // namespace standin

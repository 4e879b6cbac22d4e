// How tests set up and inspect the stand-in's services.
#include "stand_in_control.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>

#include "stand_in_clock.h"
#include "stand_in_files.h"
#include "stand_in_modules.h"
#include "stand_in_registry.h"
#include "stand_in_state.h"

namespace standin {

namespace {

// reset() uses this one path both as the server's module file name and as a present file, so a
// lookup of the server's own file succeeds after a reset.
const char16_t DEFAULT_MODULE_PATH[] = u"C:\\Program Files\\Corvane\\Reduct\\ReductCom.dll";

// Builds the data column of a dump line. Non-string types become lowercase hex of each stored byte
// in order, so REG_DWORD 5, stored as 05 00 00 00, prints as "05000000".
std::string dumpData(const RegValue& value) {
    if (value.type != REG_SZ) {
        std::string hex;
        char digits[3];
        for (BYTE b : value.data) {
            std::snprintf(digits, sizeof digits, "%02x", b);
            hex += digits;
        }
        return hex;
    }
    std::u16string text;
    // Each pair of bytes is read low byte first. An odd trailing byte is dropped, because the loop
    // needs i + 1 to be in range.
    for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
        text.push_back(static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8)));
    }
    // Only one trailing NUL is stripped. A string stored without one, including empty data, is
    // marked "[unterminated]", so a test can tell it apart from a properly ended string.
    bool terminated = !text.empty() && text.back() == 0;
    if (terminated) text.pop_back();
    return toUtf8(text) + (terminated ? "" : "[unterminated]");
}

// Writes one "path|name|type|data" line for each value, then recurses depth-first into each
// subkey. Types other than REG_SZ and REG_DWORD print as their number, so REG_BINARY shows as "3".
// The caller sorts the lines.
void dumpKey(const StandInKey& key, std::vector<std::string>& out) {
    for (const auto& entry : key.values) {
        const auto& [name, value] = entry.second;
        std::string type = value.type == REG_SZ      ? "REG_SZ"
                           : value.type == REG_DWORD ? "REG_DWORD"
                                                     : std::to_string(value.type);
        out.push_back(toUtf8(key.path) + "|" + toUtf8(name) + "|" + type + "|" + dumpData(value));
    }
    for (const auto& entry : key.subkeys) dumpKey(*entry.second.second, out);
}

}  // namespace

// Each locked<>() temporary releases its lock at the end of its statement, so these calls never
// hold two locks at once. The clock is not reset, so times keep moving forward across resets.
void reset() {
    locked<Registry>()->clear();
    locked<Modules>()->clear();
    locked<Files>()->clear();
    setModulePath(DEFAULT_MODULE_PATH);
    addFile(DEFAULT_MODULE_PATH);
}

// ---- registry ----------------------------------------------------------------

void setRegistryFault(RegistryFault fault) { locked<Registry>()->fault = std::move(fault); }

// Creates the key if it is missing. The new mask replaces any earlier one rather than adding to
// it.
void denyAccess(const std::u16string& path, REGSAM bits) {
    locked<Registry>()->keyAt(path, true)->denied = bits;
}

// Values are keyed by their lowercased name, so lookups ignore case, while the original spelling
// is kept for dumps. Setting the same name again replaces both the data and the spelling.
void setValue(const std::u16string& path, const std::u16string& name, DWORD type,
              std::vector<BYTE> data) {
    locked<Registry>()->keyAt(path, true)->values[lower(name)] = {name,
                                                                  RegValue{type, std::move(data)}};
}

// Stores the text as little-endian UTF-16 with one terminating NUL, so u"ab" becomes 61 00 62 00
// 00 00, six bytes.
void setString(const std::u16string& path, const std::u16string& name, const std::u16string& text) {
    std::vector<BYTE> bytes;
    for (char16_t c : text + u'\0') {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    setValue(path, name, REG_SZ, std::move(bytes));
}

// Stores the value little-endian, so 0x01020304 becomes the bytes 04 03 02 01.
void setDword(const std::u16string& path, const std::u16string& name, std::uint32_t value) {
    setValue(path, name, REG_DWORD,
             {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
              static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)});
}

void deleteValue(const std::u16string& path, const std::u16string& name) {
    if (auto key = locked<Registry>()->keyAt(path, false)) key->values.erase(lower(name));
}

bool keyExists(const std::u16string& path) {
    return locked<Registry>()->keyAt(path, false) != nullptr;
}

void createKey(const std::u16string& path) { locked<Registry>()->keyAt(path, true); }

// A path with no backslash is treated as a root and is left alone, and a missing parent or child
// is ignored. Only the named key is flagged deleted, just before its parent's entry is erased.
void deleteKey(const std::u16string& path) {
    auto registry = locked<Registry>();
    auto slash = path.find_last_of(u'\\');
    if (slash == std::u16string::npos) return;
    if (auto parent = registry->keyAt(path.substr(0, slash), false)) {
        auto found = parent->subkeys.find(lower(path.substr(slash + 1)));
        if (found == parent->subkeys.end()) return;
        found->second.second->deleted = true;
        parent->subkeys.erase(found);
    }
}

// Sorting makes the result independent of map order. An unknown root gives an empty list.
std::vector<std::string> dumpRegistry(const std::u16string& root) {
    auto registry = locked<Registry>();
    std::vector<std::string> out;
    if (auto key = registry->keyAt(root, false)) dumpKey(*key, out);
    std::sort(out.begin(), out.end());
    return out;
}

int openKeyHandles() { return static_cast<int>(locked<Registry>()->handles.size()); }

// ---- libraries -----------------------------------------------------------------

HMODULE serverModule() { return &locked<Modules>()->server; }

void installLibrary(const std::u16string& path, Library library) {
    locked<Modules>()->installed[lower(path)] = std::move(library);
    addFile(path);
}

// Each shared object is opened once and cached by its path. After a failed open, the null entry
// stays in the map and the next call tries again. On failure nothing is installed and no file is
// added.
void installSharedObject(const std::u16string& path, const std::string& soPath) {
    auto modules = locked<Modules>();
    void*& handle = modules->sharedObjects[soPath];
    if (handle == nullptr) handle = dlopen(soPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "stand-in: cannot open %s: %s\n", soPath.c_str(), dlerror());
        return;
    }
    void* opened = handle;
    modules->installed[lower(path)] =
        Library{[opened](const char* name) { return dlsym(opened, name); }, false};
    addFile(path);
}

void uninstallLibrary(const std::u16string& path) {
    locked<Modules>()->installed.erase(lower(path));
    removeFile(path);
}

// Sets the flag on the installed entry and on every loaded module whose path matches, ignoring
// case, because loaded modules hold their own flag.
void setFreeLibraryFails(const std::u16string& path, bool fails) {
    auto modules = locked<Modules>();
    if (auto it = modules->installed.find(lower(path)); it != modules->installed.end()) {
        it->second.failFree = fails;
    }
    for (auto* module : modules->loaded) {
        if (lower(module->path) == lower(path)) module->library.failFree = fails;
    }
}

std::vector<std::u16string> loadAttempts() { return locked<Modules>()->loadAttempts; }
int freeCalls() { return locked<Modules>()->freeCalls; }
int loadedLibraries() { return static_cast<int>(locked<Modules>()->loaded.size()); }

// ---- module file name and files ------------------------------------------------

void setModulePath(const std::u16string& path) { locked<Modules>()->serverPath = path; }
std::u16string modulePath() { return locked<Modules>()->serverPath; }
// The clock is read in its own statement, so its lock is released before Files is locked. The
// folder's time changes only when the file is newly added, so adding a file that is already
// present leaves the times alone.
void addFile(const std::u16string& path) {
    auto now = locked<Clock>()->systemTime();
    auto files = locked<Files>();
    if (files->present.insert(lower(path)).second) files->touchFolderOf(lower(path), now);
}
void removeFile(const std::u16string& path) {
    auto now = locked<Clock>()->systemTime();
    auto files = locked<Files>();
    if (files->present.erase(lower(path)) != 0) files->touchFolderOf(lower(path), now);
}
// Appending a backslash makes touchFolderOf treat the given path itself as the folder.
void addFolder(const std::u16string& path) {
    auto now = locked<Clock>()->systemTime();
    locked<Files>()->touchFolderOf(lower(path) + u"\\", now);
}
void setFolderTimesUpdated(bool updated) { locked<Files>()->folderTimesUpdated = updated; }
int openFindHandles() { return locked<Files>()->openSearches; }

// ---- time ------------------------------------------------------------------------

void advanceClock(std::uint64_t milliseconds) { locked<Clock>()->milliseconds += milliseconds; }

}  // namespace standin

// Loading libraries by path and binding their entry points, module file
// names, and the module's string table.
#include "stand_in_modules.h"

#include <algorithm>

#include "stand_in_state.h"

using standin::lower;
using standin::Modules;

// Every call is recorded in loadAttempts, including the ones that fail. A path already loaded,
// compared without case, gets one more reference and the same handle. Otherwise the installed
// Library is copied into a new module with one reference, so later changes to the installed entry
// do not reach that module's resolve.
HMODULE LoadLibraryW(LPCWSTR fileName) {
    auto modules = standin::locked<Modules>();
    std::u16string path = fileName;
    modules->loadAttempts.push_back(path);
    for (auto* module : modules->loaded) {
        if (lower(module->path) == lower(path)) {
            ++module->references;
            return module;
        }
    }
    auto it = modules->installed.find(lower(path));
    if (it == modules->installed.end()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto* module = new StandInModule{path, 1, it->second};
    modules->loaded.insert(module);
    return module;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    auto modules = standin::locked<Modules>();
    // A handle not in loaded resolves nothing, such as one already freed down to zero references.
    if (modules->loaded.count(module) == 0 || !module->library.resolve) return nullptr;
    return reinterpret_cast<FARPROC>(module->library.resolve(name));
}

BOOL FreeLibrary(HMODULE module) {
    auto modules = standin::locked<Modules>();
    // freeCalls counts every call, including the ones that fail.
    ++modules->freeCalls;
    if (modules->loaded.count(module) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto it = modules->installed.find(lower(module->path));
    // Failure is asked of both the module's own copy and the current installed entry, so
    // setFreeLibraryFails also affects modules that are already loaded. A refused free keeps its
    // reference.
    if (module->library.failFree || (it != modules->installed.end() && it->second.failFree)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (--module->references == 0) {
        modules->loaded.erase(module);
        delete module;
    }
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    auto modules = standin::locked<Modules>();
    std::u16string path;
    // A null module means the server's own file.
    if (module == &modules->server || module == nullptr) {
        path = modules->serverPath;
    } else if (modules->loaded.count(module)) {
        path = module->path;
    } else {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Like current systems: a path that does not fit is cut, terminated, and
    // the full size is returned with ERROR_INSUFFICIENT_BUFFER.
    if (path.size() >= size) {
        std::copy(path.begin(), path.begin() + (size - 1), fileName);
        fileName[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::copy(path.begin(), path.end(), fileName);
    fileName[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}

BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }

// Looks the id up in the StandInModuleStrings table, which ends at a row with null text. It copies
// at most bufferChars - 1 characters plus a terminator: for "Hello" with bufferChars 3, the buffer
// gets "He" and 2 is returned. An unknown id leaves an empty string and returns 0.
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

// Looking a file or folder up by its full path: its attributes, or a search
// for it.
#include "stand_in_files.h"

#include <algorithm>
#include <cstdint>

#include "stand_in.h"
#include "stand_in_state.h"

using standin::Files;

// Only the set of present paths is consulted, in lower case. A path found there always reports
// FILE_ATTRIBUTE_NORMAL, whatever it names.
DWORD GetFileAttributesW(LPCWSTR fileName) {
    if (standin::locked<Files>()->present.count(standin::lower(fileName)) == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return FILE_ATTRIBUTE_NORMAL;
}

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS, void* information) {
    auto files = standin::locked<Files>();
    std::u16string path = standin::lower(fileName);
    // Folders are stored without their closing backslash, so "C:\App\" and "C:\App" find the same
    // folder.
    if (!path.empty() && path.back() == u'\\') path.pop_back();
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
    *data = WIN32_FILE_ATTRIBUTE_DATA{};
    // Folders are looked for before files. A folder gets FILE_ATTRIBUTE_DIRECTORY, and its 64-bit
    // time is split into the low and high halves of the last write time. A file keeps the zeroed
    // time.
    if (auto folder = files->folders.find(path); folder != files->folders.end()) {
        data->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        data->ftLastWriteTime.dwLowDateTime = static_cast<DWORD>(folder->second);
        data->ftLastWriteTime.dwHighDateTime = static_cast<DWORD>(folder->second >> 32);
        return TRUE;
    }
    if (files->present.count(path) != 0) {
        data->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
        return TRUE;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}

HANDLE FindFirstFileW(LPCWSTR fileName, WIN32_FIND_DATAW* found) {
    auto files = standin::locked<Files>();
    std::u16string path = fileName;
    if (files->present.count(standin::lower(path)) == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The found name is the part after the last backslash, in the case the caller gave. It is cut
    // so that it fits cFileName with its terminator.
    auto slash = path.find_last_of(u'\\');
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    name.resize(std::min<size_t>(name.size(), MAX_PATH - 1));
    found->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    std::copy(name.begin(), name.end(), found->cFileName);
    found->cFileName[name.size()] = 0;
    // The handle is made from the count of open searches, not from any object. FindClose only
    // checks that some search is still open.
    ++files->openSearches;
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x1000 + files->openSearches));
}

BOOL FindClose(HANDLE search) {
    auto files = standin::locked<Files>();
    if (search == INVALID_HANDLE_VALUE || files->openSearches == 0) return FALSE;
    --files->openSearches;
    return TRUE;
}

// Looking a file up by its full path.
#include "stand_in_files.h"

#include <algorithm>
#include <cstdint>

#include "stand_in.h"
#include "stand_in_state.h"

using standin::Files;

HANDLE FindFirstFileW(LPCWSTR fileName, WIN32_FIND_DATAW* found) {
    auto files = standin::locked<Files>();
    std::u16string path = fileName;
    if (files->present.count(standin::lower(path)) == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto slash = path.find_last_of(u'\\');
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    name.resize(std::min<size_t>(name.size(), MAX_PATH - 1));
    found->dwFileAttributes = 0x80;
    std::copy(name.begin(), name.end(), found->cFileName);
    found->cFileName[name.size()] = 0;
    ++files->openSearches;
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x1000 + files->openSearches));
}

BOOL FindClose(HANDLE search) {
    auto files = standin::locked<Files>();
    if (search == INVALID_HANDLE_VALUE || files->openSearches == 0) return FALSE;
    --files->openSearches;
    return TRUE;
}

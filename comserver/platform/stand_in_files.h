// Inside the stand-in: which files and folders exist, the folders' last
// write times, and the searches left open.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace standin {

struct Files {
    // Lower-case full paths; folders without their closing backslash.
    std::set<std::u16string> present;
    std::map<std::u16string, std::uint64_t> folders;
    // A file system that keeps no folder times (as FAT does not) leaves a
    // folder's time alone when its entries change.
    bool folderTimesUpdated = true;
    int openSearches = 0;

    void clear() {
        present.clear();
        folders.clear();
        folderTimesUpdated = true;
        openSearches = 0;
    }

    // An entry of the folder at path was added or removed at time now; the
    // folder and those above it exist from then on.
    void touchFolderOf(const std::u16string& path, std::uint64_t now) {
        auto slash = path.find_last_of(u'\\');
        if (slash == std::u16string::npos) return;
        std::u16string folder = path.substr(0, slash);
        auto [entry, made] = folders.emplace(folder, now);
        if (!made && folderTimesUpdated) entry->second = now;
        if (made) touchFolderOf(folder, now);
    }
};

}  // namespace standin

// Inside the stand-in: which files exist, and the searches left open.
#pragma once

#include <set>
#include <string>

namespace standin {

struct Files {
    // Lower-case full paths.
    std::set<std::u16string> present;
    int openSearches = 0;

    void clear() {
        present.clear();
        openSearches = 0;
    }
};

}  // namespace standin

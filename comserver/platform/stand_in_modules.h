// Inside the stand-in: the libraries that can be loaded, the ones that are,
// and the server module's own file name.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "stand_in_control_types.h"

struct StandInModule {
    std::u16string path;
    int references = 0;
    standin::Library library;
};

namespace standin {

struct Modules {
    // Keyed by the lower-case path.
    std::map<std::u16string, Library> installed;
    std::set<StandInModule*> loaded;
    // Shared objects stay open once opened: closing one would drop the
    // memory its statics still point to, and tests load the same ones again.
    std::map<std::string, void*> sharedObjects;
    std::vector<std::u16string> loadAttempts;
    int freeCalls = 0;
    std::u16string serverPath;
    StandInModule server;

    ~Modules() { unloadAll(); }
    void clear() {
        installed.clear();
        unloadAll();
        loadAttempts.clear();
        freeCalls = 0;
        serverPath.clear();
    }

private:
    void unloadAll() {
        for (auto* module : loaded) delete module;
        loaded.clear();
    }
};

}  // namespace standin

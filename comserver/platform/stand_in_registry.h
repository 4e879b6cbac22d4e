// Inside the stand-in: the in-memory registry. Keys keep their subkeys and
// values by lower-case name, each with the name in its own case; handles
// carry the access they were opened with.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "stand_in_control_types.h"

struct StandInKey {
    std::u16string path;
    bool deleted = false;
    REGSAM denied = 0;
    std::map<std::u16string, std::pair<std::u16string, std::shared_ptr<StandInKey>>> subkeys;
    std::map<std::u16string, std::pair<std::u16string, standin::RegValue>> values;
};

struct StandInKeyHandle {
    std::shared_ptr<StandInKey> key;
    REGSAM access = 0;
};

namespace standin {

struct Registry {
    std::shared_ptr<StandInKey> classesRoot = newRoot(u"HKCR");
    std::shared_ptr<StandInKey> machineRoot = newRoot(u"HKLM");
    std::set<StandInKeyHandle*> handles;
    RegistryFault fault;

    ~Registry() { closeAll(); }
    void clear() {
        closeAll();
        classesRoot = newRoot(u"HKCR");
        machineRoot = newRoot(u"HKLM");
        fault = nullptr;
    }

    // The key at a path "HKCR\..." or "HKLM\...", made with its parents when
    // create is set; null when it is not there.
    std::shared_ptr<StandInKey> keyAt(const std::u16string& path, bool create);

private:
    static std::shared_ptr<StandInKey> newRoot(const char16_t* name) {
        auto root = std::make_shared<StandInKey>();
        root->path = name;
        return root;
    }
    void closeAll() {
        for (auto* handle : handles) delete handle;
        handles.clear();
    }
};

}  // namespace standin

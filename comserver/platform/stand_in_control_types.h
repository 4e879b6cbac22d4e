// What tests and the stand-in's services hand each other: a registry value,
// a registry fault to inject, a library that can be loaded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "stand_in.h"

namespace standin {

enum class RegCall { Open, Create, Query, Set, Enumerate, Delete };

// Called before every registry operation with the key's full path (root
// "HKLM" or "HKCR", then "\"-separated names) and, for opens and creates,
// the access asked for. Returning anything but ERROR_SUCCESS fails the call
// with that error.
using RegistryFault = std::function<LONG(RegCall call, const std::u16string& path, REGSAM access)>;

struct RegValue {
    DWORD type;
    std::vector<BYTE> data;
};

// A loadable library: how it resolves entry point names, and whether
// unloading it fails.
struct Library {
    std::function<void*(const char* name)> resolve;
    bool failFree = false;
};

}  // namespace standin

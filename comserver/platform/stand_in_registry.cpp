// The registry calls of the stand-in, checked the way the system checks
// them: valid handles, keys not deleted, the access each call needs, and
// any fault a test injects.
#include "stand_in_registry.h"

#include <algorithm>
#include <vector>

#include "stand_in_state.h"

using standin::lower;
using standin::Registry;

namespace {

// Splits at backslashes and drops empty parts, so doubled or trailing backslashes add nothing:
// "Software\\App\" gives Software and App. A null or empty path gives no parts, which the open and
// create calls take as the key itself.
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

// Only the two predefined roots are recognized here; any other value has to be a handle listed in
// handles.
std::shared_ptr<StandInKey> rootFor(Registry& registry, HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return registry.classesRoot;
    if (key == HKEY_LOCAL_MACHINE) return registry.machineRoot;
    return nullptr;
}

// The key a handle names, and the access the handle was opened with.
std::shared_ptr<StandInKey> resolveHandle(Registry& registry, HKEY key, REGSAM* access) {
    // The predefined roots always act as if opened with KEY_ALL_ACCESS.
    if (auto root = rootFor(registry, key)) {
        *access = KEY_ALL_ACCESS;
        return root;
    }
    // Membership is checked before key is dereferenced, so a closed or made-up handle is refused
    // rather than read.
    if (registry.handles.count(key) == 0) return nullptr;
    *access = key->access;
    return key->key;
}

std::shared_ptr<StandInKey> child(const std::shared_ptr<StandInKey>& parent,
                                  const std::u16string& name) {
    // Subkeys are looked up by lower-case name; the stored pair keeps the spelling the key was
    // made with.
    auto it = parent->subkeys.find(lower(name));
    return it == parent->subkeys.end() ? nullptr : it->second.second;
}

std::shared_ptr<StandInKey> addChild(const std::shared_ptr<StandInKey>& parent,
                                     const std::u16string& name) {
    auto made = std::make_shared<StandInKey>();
    // Called only where child found nothing, so it never replaces a key. The path keeps the name
    // as given, so fault callbacks see paths in their creation case.
    made->path = parent->path + u"\\" + name;
    parent->subkeys[lower(name)] = {name, made};
    return made;
}

LONG checkFault(Registry& registry, standin::RegCall call, const std::u16string& path,
                REGSAM access) {
    return registry.fault ? registry.fault(call, path, access) : ERROR_SUCCESS;
}

// The checks every value call makes on its key, in the order the system
// makes them: a valid handle, a key not deleted, the access right the call
// needs, then any fault a test injected for the call.
LONG valueCallTarget(Registry& registry, HKEY key, REGSAM needed, standin::RegCall call,
                     std::shared_ptr<StandInKey>& target) {
    REGSAM access = 0;
    target = resolveHandle(registry, key, &access);
    if (!target) return ERROR_INVALID_HANDLE;
    if (target->deleted) return ERROR_KEY_DELETED;
    // Any overlap between the handle's access and the needed bits passes.
    if ((access & needed) == 0) return ERROR_ACCESS_DENIED;
    return checkFault(registry, call, target->path, access);
}

HKEY newHandle(Registry& registry, std::shared_ptr<StandInKey> key, REGSAM access) {
    auto* handle = new StandInKeyHandle{std::move(key), access};
    registry.handles.insert(handle);
    return handle;
}

}  // namespace

// The first part chooses the root, ignoring case; any other first part gives null. With create
// false, the walk stops with null at the first missing key.
std::shared_ptr<StandInKey> Registry::keyAt(const std::u16string& path, bool create) {
    auto parts = splitPath(path.c_str());
    if (parts.empty()) return nullptr;
    std::shared_ptr<StandInKey> key;
    if (lower(parts[0]) == u"hkcr")
        key = classesRoot;
    else if (lower(parts[0]) == u"hklm")
        key = machineRoot;
    else
        return nullptr;
    for (size_t i = 1; i < parts.size(); ++i) {
        auto next = child(key, parts[i]);
        if (!next) {
            if (!create) return nullptr;
            next = addChild(key, parts[i]);
        }
        key = next;
    }
    return key;
}

// *result is nulled first, so it is null after every failure. Each part must already exist; a
// missing one returns ERROR_FILE_NOT_FOUND before the fault is asked.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
    auto registry = standin::locked<Registry>();
    *result = nullptr;
    REGSAM parentAccess = 0;
    auto target = resolveHandle(*registry, key, &parentAccess);
    if (!target) return ERROR_INVALID_HANDLE;
    if (target->deleted) return ERROR_KEY_DELETED;
    for (const auto& part : splitPath(subKey)) {
        target = child(target, part);
        if (!target) return ERROR_FILE_NOT_FOUND;
    }
    // The fault sees the found key's stored path and the access asked for. Its error takes
    // precedence over a refusal set with denyAccess.
    if (LONG e = checkFault(*registry, standin::RegCall::Open, target->path, access)) return e;
    if ((target->denied & access) != 0) return ERROR_ACCESS_DENIED;
    *result = newHandle(*registry, target, access);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, void*,
                        PHKEY result, LPDWORD) {
    auto registry = standin::locked<Registry>();
    *result = nullptr;
    REGSAM parentAccess = 0;
    auto target = resolveHandle(*registry, key, &parentAccess);
    if (!target) return ERROR_INVALID_HANDLE;
    if (target->deleted) return ERROR_KEY_DELETED;
    auto parts = splitPath(subKey);
    std::u16string path = target->path;
    for (const auto& part : parts) path += u"\\" + part;
    // The fault is asked with the path built from the parent's path and the parts as given, before
    // any key is made, so a refused create leaves the tree unchanged.
    if (LONG e = checkFault(*registry, standin::RegCall::Create, path, access)) return e;
    // Existing keys are reused and missing ones are made in turn.
    for (const auto& part : parts) {
        auto next = child(target, part);
        target = next ? next : addChild(target, part);
    }
    // Keys made here start with no denied bits, so only a key that already existed can refuse.
    // Keys made on the way stay even then.
    if ((target->denied & access) != 0) return ERROR_ACCESS_DENIED;
    *result = newHandle(*registry, target, access);
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, BYTE* data,
                         LPDWORD dataSize) {
    auto registry = standin::locked<Registry>();
    std::shared_ptr<StandInKey> target;
    if (LONG e = valueCallTarget(*registry, key, KEY_QUERY_VALUE, standin::RegCall::Query, target))
        return e;
    // A null name means the default value, which is stored under "". Names compare without regard
    // to case.
    auto it = target->values.find(lower(valueName ? valueName : u""));
    if (it == target->values.end()) return ERROR_FILE_NOT_FOUND;
    const auto& value = it->second.second;
    if (type) *type = value.type;
    auto needed = static_cast<DWORD>(value.data.size());
    // Without a buffer, the call only reports the size, for example 4 for a value holding 4 bytes.
    if (data == nullptr) {
        if (dataSize) *dataSize = needed;
        return ERROR_SUCCESS;
    }
    if (dataSize == nullptr) return ERROR_INVALID_PARAMETER;
    // A buffer that is too small gets nothing copied: for 4 bytes of data and *dataSize 2,
    // *dataSize becomes 4 and ERROR_MORE_DATA is returned.
    if (*dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    std::copy(value.data.begin(), value.data.end(), data);
    *dataSize = needed;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD dataSize) {
    auto registry = standin::locked<Registry>();
    std::shared_ptr<StandInKey> target;
    if (LONG e = valueCallTarget(*registry, key, KEY_SET_VALUE, standin::RegCall::Set, target))
        return e;
    std::u16string name = valueName ? valueName : u"";
    // Replaces any value of the same name, whatever its case; the stored name takes this call's
    // spelling.
    target->values[lower(name)] = {
        name, standin::RegValue{type, std::vector<BYTE>(data, data + dataSize)}};
    return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPWSTR,
                      LPDWORD, void*) {
    auto registry = standin::locked<Registry>();
    std::shared_ptr<StandInKey> target;
    if (LONG e = valueCallTarget(*registry, key, KEY_ENUMERATE_SUB_KEYS,
                                 standin::RegCall::Enumerate, target))
        return e;
    // The index counts subkeys in order of their lower-case names, not in order of creation.
    // Deleting a key shifts the index of every subkey after it.
    if (index >= target->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    auto it = target->subkeys.begin();
    std::advance(it, index);
    const std::u16string& found = it->second.first;
    // *nameChars comes in as the buffer size with the terminator and goes out as the name's length
    // without it. For "Sub", 3 gives ERROR_MORE_DATA and sets 4; 4 copies the name and sets 3.
    if (*nameChars <= found.size()) {
        *nameChars = static_cast<DWORD>(found.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::copy(found.begin(), found.end(), name);
    name[found.size()] = 0;
    *nameChars = static_cast<DWORD>(found.size());
    return ERROR_SUCCESS;
}

// Walks all but the last part from the handle, then removes the last part; an empty path is
// refused with ERROR_INVALID_PARAMETER.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    auto registry = standin::locked<Registry>();
    REGSAM access = 0;
    auto parent = resolveHandle(*registry, key, &access);
    if (!parent) return ERROR_INVALID_HANDLE;
    auto parts = splitPath(subKey);
    if (parts.empty()) return ERROR_INVALID_PARAMETER;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        parent = child(parent, parts[i]);
        if (!parent) return ERROR_FILE_NOT_FOUND;
    }
    auto target = child(parent, parts.back());
    if (!target) return ERROR_FILE_NOT_FOUND;
    // Deletes pass access 0 to the fault.
    if (LONG e = checkFault(*registry, standin::RegCall::Delete, target->path, 0)) return e;
    // A key that still has subkeys is refused, so a tree has to be removed from the bottom up.
    if (!target->subkeys.empty()) return ERROR_ACCESS_DENIED;
    // Handles still open on the key keep it alive through their shared pointer. The flag makes
    // their later calls fail with ERROR_KEY_DELETED.
    target->deleted = true;
    parent->subkeys.erase(lower(parts.back()));
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    auto registry = standin::locked<Registry>();
    // Closing a predefined root succeeds and has no effect.
    if (rootFor(*registry, key)) return ERROR_SUCCESS;
    // Erasing first tells a live handle from one already closed, so a second close returns
    // ERROR_INVALID_HANDLE instead of deleting twice.
    if (registry->handles.erase(key) == 0) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

// The registry entries of the served class under HKEY_CLASSES_ROOT: the two
// ProgIDs and the CLSID key with its ProgID, version-independent ProgID and
// InprocServer32 ("both"). Nine values in all, written and removed here.
#include "registration.h"

#include "compress_interface.h"
#include "module_state.h"
#include "text_buffer.h"

namespace reductcom {

namespace {

const WCHAR PROG_ID[] = UTF16("Halvorn.Reduct.Compress.1");
const WCHAR VERSION_INDEPENDENT_PROG_ID[] = UTF16("Halvorn.Reduct.Compress");
constexpr unsigned DESCRIPTION_ID = 100;
// Instances may be made and called in any apartment, without marshalling.
const WCHAR THREADING_MODEL[] = UTF16("both");
constexpr REGSAM READ_WRITE = KEY_READ | KEY_WRITE;

// The byte count includes the terminating zero: "ab" gives (2 + 1) * 2 = 6 bytes. A null valueName
// writes the key's default value.
LONG setText(HKEY key, const WCHAR* valueName, const WCHAR* text) {
    auto bytes = static_cast<DWORD>((TextLength(text) + 1) * sizeof(WCHAR));
    return RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
}

// Opens subKey if it already exists, so the two InprocServer32 writes in Register land in the same
// key. The key is closed on both outcomes, and the create or write status is returned.
LONG WriteSubkeyValue(HKEY parent, const WCHAR* subKey, const WCHAR* text, const WCHAR* valueName) {
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(parent, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) return result;
    result = setText(key, valueName, text);
    RegCloseKey(key);
    return result;
}

// Answers S_OK once the ProgID key exists: its default value takes the description, and its CLSID
// subkey's default value takes the class's CLSID text.
HRESULT RegisterProgIdKey(const WCHAR* clsidText, const WCHAR* progId, const WCHAR* description) {
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(HKEY_CLASSES_ROOT, progId, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) return HResultFromWin32(result);
    setText(key, nullptr, description);
    WriteSubkeyValue(key, UTF16("CLSID"), clsidText, nullptr);
    RegCloseKey(key);
    return S_OK;
}

// Subkeys are removed depth-first before the key itself, because RegDeleteKeyW removes only a key
// that has no subkeys. The first failure is returned and whatever remains is left in place.
LONG DeleteKeyTree(HKEY parent, const WCHAR* name) {
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(parent, name, 0, READ_WRITE, &key);
    if (result != ERROR_SUCCESS) return result;
    // Each pass removes the subkey it found, so index 0 is always the next.
    WCHAR subKey[256];
    DWORD size = 256;
    while (RegEnumKeyExW(key, 0, subKey, &size, nullptr, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS) {
        result = DeleteKeyTree(key, subKey);
        if (result != ERROR_SUCCESS) {
            RegCloseKey(key);
            return result;
        }
        // RegEnumKeyExW overwrites size with the name's length, so it is reset to the buffer's 256
        // characters before the next call.
        size = 256;
    }
    RegCloseKey(key);
    return RegDeleteKeyW(parent, name);
}

// The two ProgID keys, then the CLSID root and the class key, are made in order, and the first
// failure skips the rest. Once StringFromCLSID succeeds, every path closes the opened keys and
// frees clsidText.
HRESULT Register() {
    WCHAR description[256];
    // When the string resource is missing, the description is made empty rather than left
    // unterminated.
    if (LoadStringW(ModuleInstance(), DESCRIPTION_ID, description, 256) <= 0) description[0] = 0;
    // The full module path, however long: a cut path would register a file
    // that does not exist.
    TextBuffer modulePath;
    if (!GetModulePath(ModuleInstance(), modulePath)) {
        DWORD error = GetLastError();
        // A last error of zero names no cause, so E_FAIL stands in for it.
        return error != 0 ? HResultFromWin32(static_cast<LONG>(error)) : E_FAIL;
    }
    WCHAR* clsidText = nullptr;
    // The braced CLSID text comes from the COM task allocator, which is why it is released with
    // CoTaskMemFree below.
    HRESULT hr = StringFromCLSID(CLSID_Reduct, &clsidText);
    if (FAILED(hr)) return hr;

    HKEY clsidRoot = nullptr;
    HKEY classKey = nullptr;
    hr = RegisterProgIdKey(clsidText, PROG_ID, description);
    if (SUCCEEDED(hr)) hr = RegisterProgIdKey(clsidText, VERSION_INDEPENDENT_PROG_ID, description);
    if (SUCCEEDED(hr)) {
        LONG result = RegOpenKeyExW(HKEY_CLASSES_ROOT, UTF16("CLSID"), 0, READ_WRITE, &clsidRoot);
        if (result == ERROR_SUCCESS) {
            result = RegCreateKeyExW(clsidRoot, clsidText, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     READ_WRITE, nullptr, &classKey, nullptr);
        }
        // hr carries the first failing open or create status; classKey stays null unless both
        // calls succeeded.
        hr = HResultFromWin32(result);
    }
    if (SUCCEEDED(hr)) {
        setText(classKey, nullptr, description);
        WriteSubkeyValue(classKey, UTF16("ProgID"), PROG_ID, nullptr);
        WriteSubkeyValue(classKey, UTF16("VersionIndependentProgID"), VERSION_INDEPENDENT_PROG_ID,
                         nullptr);
        WriteSubkeyValue(classKey, UTF16("InprocServer32"), modulePath.c_str(), nullptr);
        WriteSubkeyValue(classKey, UTF16("InprocServer32"), THREADING_MODEL,
                         UTF16("ThreadingModel"));
    }
    // Either key may never have been opened if an earlier step failed.
    if (classKey != nullptr) RegCloseKey(classKey);
    if (clsidRoot != nullptr) RegCloseKey(clsidRoot);
    CoTaskMemFree(clsidText);
    return hr;
}

// Failures are not reported: whatever is left was not there to remove.
HRESULT Unregister() {
    // The ProgID trees go first, then the class key under CLSID; the shared CLSID root is only
    // opened, never deleted.
    DeleteKeyTree(HKEY_CLASSES_ROOT, PROG_ID);
    DeleteKeyTree(HKEY_CLASSES_ROOT, VERSION_INDEPENDENT_PROG_ID);
    WCHAR* clsidText = nullptr;
    if (SUCCEEDED(StringFromCLSID(CLSID_Reduct, &clsidText))) {
        HKEY clsidRoot = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, UTF16("CLSID"), 0, READ_WRITE, &clsidRoot) ==
            ERROR_SUCCESS) {
            DeleteKeyTree(clsidRoot, clsidText);
            RegCloseKey(clsidRoot);
        }
        CoTaskMemFree(clsidText);
    }
    return S_OK;
}

}  // namespace

HRESULT RegisterClassKeys(BOOL doRegister) { return doRegister ? Register() : Unregister(); }

}  // namespace reductcom

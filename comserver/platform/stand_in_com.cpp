// GUIDs and the COM helpers: the two system interface ids, comparison, the
// text form of a CLSID and the task memory it comes in.
#include <algorithm>
#include <cstdio>
#include <new>

#include "stand_in.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::equal(a.Data4, a.Data4 + 8, b.Data4);
}

HRESULT StringFromCLSID(REFCLSID clsid, LPWSTR* text) {
    char narrow[40];
    std::snprintf(narrow, sizeof narrow, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(clsid.Data1), static_cast<unsigned>(clsid.Data2),
                  static_cast<unsigned>(clsid.Data3), clsid.Data4[0], clsid.Data4[1],
                  clsid.Data4[2], clsid.Data4[3], clsid.Data4[4], clsid.Data4[5], clsid.Data4[6],
                  clsid.Data4[7]);
    auto* out = new (std::nothrow) char16_t[39];
    if (out == nullptr) return E_OUTOFMEMORY;
    for (int i = 0; i < 39; ++i) out[i] = static_cast<char16_t>(narrow[i]);
    *text = out;
    return S_OK;
}

// Only StringFromCLSID hands out task memory in the stand-in.
void CoTaskMemFree(void* memory) { delete[] static_cast<char16_t*>(memory); }

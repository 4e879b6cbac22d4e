// The module: the table of served classes and the routines that walk it
// (initialisation, termination, class-object lookup, registration), the
// entry point and the four exports.
#include "module.h"

#include "class_factory.h"
#include "compress_interface.h"
#include "logger_client.h"
#include "module_state.h"
#include "reduct.h"
#include "registration.h"
#include "text_buffer.h"

namespace reductcom {

namespace {

// One served class: how to register it, make its class object and its
// instances, and the class object once made (held with one reference).
struct ClassEntry {
    const CLSID* clsid;
    HRESULT (*registerKeys)(BOOL doRegister);
    HRESULT (*createClassObject)(InstanceCreator creator, REFIID riid, void** ppvObject);
    InstanceCreator createInstance;
    IUnknown* classObject;
};

ClassEntry ClassTable[] = {
    {&CLSID_Reduct, RegisterClassKeys, CreateClassFactory, CreateReductInstance, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Serialises making the class objects.
CRITICAL_SECTION g_classObjectLock;

void InitializeModule(HINSTANCE instance) {
    AttachModuleState(instance);
    InitializeCriticalSection(&g_classObjectLock);
    for (ClassEntry* entry = ClassTable; entry->clsid != nullptr; ++entry) {
        entry->classObject = nullptr;
    }
}

void TerminateModule() {
    for (ClassEntry* entry = ClassTable; entry->clsid != nullptr; ++entry) {
        if (IUnknown* object = entry->classObject) {
            entry->classObject = nullptr;
            object->Release();
        }
    }
    DeleteCriticalSection(&g_classObjectLock);
}

HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    for (ClassEntry* entry = ClassTable; entry->clsid != nullptr; ++entry) {
        if (!IsEqualGUID(*entry->clsid, rclsid)) continue;
        HRESULT hr = S_OK;
        if (__atomic_load_n(&entry->classObject, __ATOMIC_ACQUIRE) == nullptr) {
            EnterCriticalSection(&g_classObjectLock);
            if (entry->classObject == nullptr) {
                void* made = nullptr;
                hr = entry->createClassObject(entry->createInstance, IID_IUnknown, &made);
                if (SUCCEEDED(hr))
                    __atomic_store_n(&entry->classObject, static_cast<IUnknown*>(made),
                                     __ATOMIC_RELEASE);
            }
            LeaveCriticalSection(&g_classObjectLock);
        }
        if (IUnknown* object = __atomic_load_n(&entry->classObject, __ATOMIC_ACQUIRE)) {
            return object->QueryInterface(riid, ppv);
        }
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT UpdateRegistry(BOOL doRegister) {
    for (ClassEntry* entry = ClassTable; entry->clsid != nullptr; ++entry) {
        HRESULT hr = entry->registerKeys(doRegister);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace

}  // namespace reductcom

using namespace reductcom;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeModule(instance);
        // The logger client names the module after its file.
        TextBuffer modulePath;
        GetModulePath(instance, modulePath);
        AttachLoggerClient(modulePath.c_str());
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        // The class objects go first; the logger is released after them, so
        // their teardown may still trace.
        TerminateModule();
        DetachLoggerClient();
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    GetLoggerClient().RunFirstCallSetup();
    return GetClassObject(rclsid, riid, ppv);
}

STDAPI DllCanUnloadNow() { return ModuleLockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() { return UpdateRegistry(TRUE); }

STDAPI DllUnregisterServer() { return UpdateRegistry(FALSE); }

/*
 * Implements a COM class factory that creates objects through a stored creator function and ties
 * the module's lock count to its own reference count. CreateClassFactory allocates the factory at
 * count 0 and gets the requested interface through QueryInterface, whose AddRef gives the caller
 * the first reference. Only references beyond the first lock the module: AddRef locks it when the
 * count reaches 2, and Release unlocks it when the count falls back to 1. LockServer locks and
 * unlocks the module directly.
 */
#include "class_factory.h"

#include <new>

#include "module_state.h"

namespace reductcom {

namespace {

class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(InstanceCreator creator) : m_creator(creator) {
        InitializeCriticalSection(&m_cacheLock);
    }
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (ppvObject == nullptr) return E_POINTER;
        *ppvObject = nullptr;
        // Only IClassFactory and IUnknown are answered; the out pointer was cleared first, so a
        // refused interface leaves it null.
        if (!IsEqualGUID(riid, IID_IClassFactory) && !IsEqualGUID(riid, IID_IUnknown))
            return E_NOINTERFACE;
        auto* factory = static_cast<IClassFactory*>(this);
        factory->AddRef();
        *ppvObject = factory;
        return S_OK;
    }

    // The cache lock ties the test of the new count to the change that
    // made it: 2 after AddRef and 1 after Release mark the cache's own
    // reference being joined or left alone.
    ULONG STDMETHODCALLTYPE AddRef() override {
        EnterCriticalSection(&m_cacheLock);
        LONG count = InterlockedIncrement(&m_refCount);
        if (count == 2) LockModule();
        LeaveCriticalSection(&m_cacheLock);
        return static_cast<ULONG>(count);
    }

    ULONG STDMETHODCALLTYPE Release() override {
        EnterCriticalSection(&m_cacheLock);
        LONG count = InterlockedDecrement(&m_refCount);
        // The lock is left before any delete, because the destructor deletes this same critical
        // section.
        LeaveCriticalSection(&m_cacheLock);
        if (count == 0)
            delete this;
        else if (count == 1)
            UnlockModule();
        return static_cast<ULONG>(count);
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                             void** ppvObject) override {
        if (ppvObject == nullptr) return E_POINTER;
        *ppvObject = nullptr;
        // An outer object may only ask for IUnknown, as COM aggregation requires; every other
        // request goes to the creator unchanged.
        if (pUnkOuter != nullptr && !IsEqualGUID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        return m_creator(pUnkOuter, riid, ppvObject);
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override {
        if (fLock)
            LockModule();
        else
            UnlockModule();
        return S_OK;
    }

private:
    ~ClassFactory() { DeleteCriticalSection(&m_cacheLock); }

    // Starts at 0; the AddRef inside QueryInterface, called from CreateClassFactory, brings it to
    // 1 without locking the module.
    LONG m_refCount = 0;
    InstanceCreator m_creator;
    CRITICAL_SECTION m_cacheLock;
};

}  // namespace

HRESULT CreateClassFactory(InstanceCreator creator, REFIID riid, void** ppvObject) {
    // The nothrow form turns a failed allocation into E_OUTOFMEMORY instead of an exception.
    auto* factory = new (std::nothrow) ClassFactory(creator);
    if (factory == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(riid, ppvObject);
    // Count 0 -> 1 -> 0 destroys it without touching the lock count.
    if (FAILED(hr)) factory->Release();
    return hr;
}

}  // namespace reductcom

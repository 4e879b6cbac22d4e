/*
 * Keeps the instance handle and the lock count in file-scope globals that attach resets. The count
 * moves only by interlocked add and subtract, and is read with a sequentially consistent load.
 */
#include "module_state.h"

namespace reductcom {

namespace {

HINSTANCE g_instance = nullptr;
LONG volatile g_lockCount = 0;

}  // namespace

void AttachModuleState(HINSTANCE instance) {
    g_instance = instance;
    g_lockCount = 0;
}

HINSTANCE ModuleInstance() { return g_instance; }
void LockModule() { InterlockedIncrement(&g_lockCount); }
void UnlockModule() { InterlockedDecrement(&g_lockCount); }
LONG ModuleLockCount() { return __atomic_load_n(&g_lockCount, __ATOMIC_SEQ_CST); }

HRESULT HResultFromWin32(LONG error) {
    if (error > 0) return static_cast<HRESULT>(0x80070000u | (static_cast<DWORD>(error) & 0xFFFFu));
    return static_cast<HRESULT>(error);
}

}  // namespace reductcom

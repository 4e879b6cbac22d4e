// What the loaded module knows of itself: its instance handle and the count
// of reasons it must stay loaded; and how a Win32 error reads as an HRESULT.
// A leaf: everything else of the server may include it, it includes nothing
// of theirs.
#pragma once

#include "platform/platform.h"

namespace reductcom {

// At attach: the DLL's own handle, and a lock count of zero.
void AttachModuleState(HINSTANCE instance);
HINSTANCE ModuleInstance();

// The count of reasons the module must stay loaded. Only interlocked
// changes; nothing keeps it from going below zero.
void LockModule();
void UnlockModule();
LONG ModuleLockCount();

// A Win32 error as an HRESULT: 0 stays S_OK, e > 0 becomes
// 0x80070000 | (e & 0xFFFF), anything else passes unchanged.
HRESULT HResultFromWin32(LONG error);

}  // namespace reductcom

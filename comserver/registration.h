// The registry entries of the served class under HKEY_CLASSES_ROOT.
#pragma once

#include "platform/platform.h"

namespace reductcom {

// doRegister TRUE writes the nine values of the class, FALSE removes the
// class's keys with every subkey and always answers S_OK.
HRESULT RegisterClassKeys(BOOL doRegister);

}  // namespace reductcom

// The class object of a served class: a class factory that makes instances
// through the class's instance creator.
#pragma once

#include "platform/platform.h"

namespace reductcom {

// Makes an instance: stand-alone when outer is null, aggregated otherwise.
using InstanceCreator = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppvObject);

// Makes a class factory over creator and answers riid from it. The first
// reference, the one the class table keeps, does not hold the module;
// every further one does.
HRESULT CreateClassFactory(InstanceCreator creator, REFIID riid, void** ppvObject);

}  // namespace reductcom

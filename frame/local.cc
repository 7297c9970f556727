// The frame outside a module image: a header block without commands whose
// dispatcher the owner sets, so the allocator and the storage kit can serve
// the host program itself and the unit tests.
#include "frame/module.h"

ModuleHeader gModuleHeader = {
    kModuleSignature, nullptr, nullptr, nullptr, nullptr, 0, &gModuleHeader,
};

void FrameUseDispatcher(Dispatcher d) { gModuleHeader.dispatcher = d; }

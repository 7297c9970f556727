// The kxdump image: its one command KxDumpData, and its start and stop
// routines.
#include "dump/dump.h"
#include "frame/allocator.h"
#include "frame/module.h"
#include "frame/result.h"
#include "frame/services.h"
#include "storage/kit.h"

namespace {

constexpr int16_t kDumpArgs = 3;  // base name, output path, overwrite flag

// Not-initialised is tested before the argument count.
int16_t KxDumpData(int16_t count, const ValueRef *args) {
  if (ExternInit == 0) {
    WriteError("%c%d KxDumpData: extern not init err", '#', 14);
  } else if (count != kDumpArgs) {
    WriteError("%c%d KxDumpData: arg cnt err", '#', 13);
  } else {
    const uint8_t overwrite = static_cast<uint8_t>(HostToBool(args[2]) & 0xFF);
    KxDump(ValueText(args[0]), ValueText(args[1]), overwrite);
  }
  return CommandReturn(ResultBuf);
}

}  // namespace

const CommandEntry ModuleCommands[] = {
    {"KxDumpData", KxDumpData, kCommandFirstWord, kCommandSecondWord},
    {nullptr, nullptr, 0, 0},
};

// The kit is started at load and never shut down: its memory goes back in
// the sweep at unload.
int ModuleStart(void) { return intree(kKitNodeBuffers, kKitFileCount, kKitSectors) == 0 ? 1 : 0; }

void ModuleStop(void) { myFreeAll(); }

// The kxlook image: its one command KxLookupPg, and its start and stop
// routines.
#include "frame/module.h"
#include "frame/result.h"
#include "lookup/query_run.h"
#include "lookup/state.h"

namespace {

constexpr int16_t kLookupArgs = 2;  // base name, query

// Not-initialised is tested before the argument count.
int16_t KxLookupPg(int16_t count, const ValueRef *args) {
  const char *text = ResultBuf;
  if (ExternInit == 0) {
    WriteError("%c%d KxLookupPg: extern not init err", '#', 20);
  } else if (count != kLookupArgs) {
    WriteError("%c%d KxLookupPg: arg cnt err", '#', 19);
  } else {
    text = KLookUp(ValueText(args[0]), ValueText(args[1]));
  }
  return CommandReturn(text);
}

}  // namespace

const CommandEntry ModuleCommands[] = {
    {"KxLookupPg", KxLookupPg, kCommandFirstWord, kCommandSecondWord},
    {nullptr, nullptr, 0, 0},
};

int ModuleStart(void) { return KxLkLoaded(); }

void ModuleStop(void) { KlkTerm(); }

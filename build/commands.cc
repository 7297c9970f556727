// The kxbuild image: its command table, start and stop routines, and the
// frame of its three commands (argument count, reading the arguments, handing
// ResultBuf to the host).
#include "build/lifecycle.h"
#include "build/page_lists.h"
#include "frame/module.h"
#include "frame/result.h"
#include "frame/services.h"

namespace {

constexpr int16_t kBeginArgs = 3;
constexpr int16_t kNextArgs = 3;
constexpr int16_t kEndArgs = 0;

// KxBegin base stop-file replace. Does nothing before the start routine has
// succeeded; the replace flag is converted first, then the texts are read.
int16_t KxBegin(int16_t count, const ValueRef *args) {
  if (ExternInit != 0) {
    if (count != kBeginArgs) {
      WriteError("%c%d KxBegin: arg cnt err", '#', 16);
    } else {
      const uint8_t replace = static_cast<uint8_t>(HostToBool(args[2]) & 0xFF);
      KxCrBegin(ValueText(args[0]), ValueText(args[1]), replace);
    }
  }
  return CommandReturn(ResultBuf);
}

// KxNext page source flag. The flag tells the host how to fetch the page
// text from the source.
int16_t KxNext(int16_t count, const ValueRef *args) {
  if (count != kNextArgs) {
    WriteError("%c%d KxNext: arg cnt err", '#', 16);
  } else {
    const uint16_t flag = HostToBool(args[2]);
    const ValueRef page_text = HostFetchText(flag, args[1]);
    // A host that answers with no value, or a value without text, has given
    // an empty page; there is then nothing to give back.
    const char *text = ValueText(page_text);
    const int32_t page = HostToLong(args[0]);
    KxCrNext(page, text);
    if (page_text != nullptr) HostRelease(page_text);
  }
  return CommandReturn(ResultBuf);
}

// KxEnd, without arguments.
int16_t KxEnd(int16_t count, const ValueRef *) {
  if (count != kEndArgs) {
    WriteError("%c%d KxEnd: arg cnt err", '#', 16);
  } else {
    KxCrEnd();
  }
  return CommandReturn(ResultBuf);
}

}  // namespace

const CommandEntry ModuleCommands[] = {
    {"KxBegin", KxBegin, kCommandFirstWord, kCommandSecondWord},
    {"KxNext", KxNext, kCommandFirstWord, kCommandSecondWord},
    {"KxEnd", KxEnd, kCommandFirstWord, kCommandSecondWord},
    {nullptr, nullptr, 0, 0},
};

// Nothing to prepare at load: every build takes what it needs in KxBegin.
int ModuleStart(void) { return 1; }

// Nothing to give back at unload: every build gives its memory back in KxEnd.
void ModuleStop(void) {}

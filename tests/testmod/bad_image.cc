// Shared objects that are not valid module images, one fault each (chosen by
// a KX_BAD_* definition), for the host's loader checks:
//   plain     no entry point at all
//   badsig    header block signature 0
//   badself   self field not pointing at the block
//   farlink   the 8 bytes before the entry point lead outside the image
//   badwords  a command entry whose two words are not 0 and 2
//   noname    a command entry whose name lies outside the image
//   badinit   an init entry that points at data
//   nointerp  no program interpreter (.interp), else whole
//   otherinterp  a program interpreter other than the system's
// Each has a constructor that makes the file ran-NAME in the working
// directory: the host must refuse plain, farlink, nointerp and otherinterp
// from the file alone, before dlopen would run it; the others look whole
// until they are loaded.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "frame/module.h"

namespace {

int16_t Entry(void) { return 0; }
int16_t Command(int16_t, const ValueRef *) { return 1; }
int16_t NotCode[4];

#if defined(KX_BAD_badwords)
const CommandEntry kCommands[] = {{"KtOne", Command, 1, 1}, {nullptr, nullptr, 0, 0}};
#elif defined(KX_BAD_noname)
const CommandEntry kCommands[] = {{reinterpret_cast<const char *>(16), Command, 0, 2},
                                  {nullptr, nullptr, 0, 0}};
#else
const CommandEntry kCommands[] = {{"KtOne", Command, 0, 2}, {nullptr, nullptr, 0, 0}};
#endif

__attribute__((constructor)) void LeaveATrace() {
  const int fd = open("ran-" KX_BAD_NAME, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

}  // namespace

#if defined(KX_BAD_otherinterp)
extern "C" __attribute__((used, section(".interp"))) const char kBadInterp[] =
    "/lib/no-such-loader.so";
#elif !defined(KX_BAD_plain) && !defined(KX_BAD_nointerp)
extern "C" __attribute__((used, section(".interp"))) const char kBadInterp[] = KX_INTERP;
#endif

extern "C" {
__attribute__((visibility("hidden"))) extern ModuleHeader gBadHeader;
}
__attribute__((visibility("hidden"))) ModuleHeader gBadHeader = {
#if defined(KX_BAD_badsig)
    0,
#else
    kModuleSignature,
#endif
    nullptr,
    kCommands,
#if defined(KX_BAD_badinit)
    reinterpret_cast<EntryFn>(NotCode),
#else
    Entry,
#endif
    Entry,
    0,
#if defined(KX_BAD_badself)
    nullptr,
#else
    &gBadHeader,
#endif
};

extern "C" int KeepTable() { return kCommands[0].first_word + NotCode[0]; }

#if !defined(KX_BAD_plain)
asm(R"(
    .text
    .p2align 4
)"
#if defined(KX_BAD_farlink)
    "    .quad 0x4000000000\n"
#else
    "    .quad gBadHeader - .\n"
#endif
    R"(
    .globl BadEntry
    .hidden BadEntry
BadEntry:
    hlt
)");
#endif

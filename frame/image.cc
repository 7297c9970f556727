// The parts of the frame that only a module image has: its header block, the
// init and term entries, and the program entry that refuses to run alone.
//
// Layout of the entry point (in .text):
//   entry - 8: int64 distance from this word to gModuleHeader
//   entry:     stub that aligns the stack and calls KxProgramMain
// The host finds the entry through the ELF header's e_entry.
#include <unistd.h>

#include "frame/module.h"
#include "frame/result.h"

#ifndef KX_INTERP
#error "KX_INTERP must name the system's dynamic loader"
#endif

// Makes the shared object runnable as a program.
extern "C" __attribute__((used, section(".interp"))) const char kImageInterp[] = KX_INTERP;

namespace {

typedef void (*Initialiser)(void);

// The initialiser table: empty in every module, its two bounds equal.
Initialiser const kInitialisers[1] = {nullptr};
Initialiser const *const kInitStart = kInitialisers;
Initialiser const *const kInitEnd = kInitialisers;

void WalkInitialisers() {
  for (Initialiser const *p = kInitEnd; p != kInitStart;) {
    --p;
    if (*p != nullptr) (*p)();
  }
}

int16_t InitEntry(void) {
  WalkInitialisers();
  if (ModuleStart() != 0) ExternInit = 1;
  return 0;
}

int16_t TermEntry(void) {
  WalkInitialisers();
  ModuleStop();
  ExternInit = 0;
  return 0;
}

}  // namespace

__attribute__((visibility("hidden"))) ModuleHeader gModuleHeader = {
    kModuleSignature, nullptr, ModuleCommands, InitEntry, TermEntry, 0, &gModuleHeader,
};

extern "C" __attribute__((visibility("hidden"), noreturn, used)) void KxProgramMain(void) {
  static const char kRequires[] = "This program requires Corvane.\r\n";
  ssize_t ignored = write(1, kRequires, sizeof kRequires - 1);
  (void)ignored;
  _exit(8);
}

// The 8-byte link to the header block, then the entry stub.
asm(R"(
    .text
    .p2align 4
    .quad gModuleHeader - .
    .globl KxImageEntry
    .hidden KxImageEntry
    .type KxImageEntry, @function
KxImageEntry:
    xorl %ebp, %ebp
    andq $-16, %rsp
    call KxProgramMain
    hlt
    .size KxImageEntry, . - KxImageEntry
)");

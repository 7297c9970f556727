// kxtest: a module image for testing the frame and the host end to end. Its
// commands reach every host service and every part of the allocator, and
// some misbehave on purpose so that the host's checks can be seen.
//
// Start routine: takes one 16-byte block (so a refused allocation at load
// leaves the module not initialised). Stop routine: gives back everything
// still held and says how many blocks that was, unless KtKeep asked it not to.
#include <unistd.h>

#include <csignal>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "frame/allocator.h"
#include "frame/console.h"
#include "frame/module.h"
#include "frame/result.h"
#include "frame/services.h"
#include "frame/stream.h"

namespace {

constexpr int16_t kAnyCount = -1;
constexpr int16_t kFinished = -1;  // the worker leaves the last steps to the frame
constexpr int kMaxHeld = 64;
constexpr int kLongTextSize = 8192;

void *StartBlock;              // taken by the start routine
void *Held[kMaxHeld];          // blocks by the number KtAlloc reported; kept after a free
int HeldCount;                 // numbers handed out so far
bool KeepAtStop;               // the stop routine leaves the blocks alone
char LongText[kLongTextSize];  // results longer than ResultBuf
const char *Result;            // the text the frame hands over

// A host value cell the host never made.
ValueCell ForgedCell = {"forged"};
char ForgedBlock[16];

void Append(size_t *at, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Append(size_t *at, const char *format, ...) {
  if (*at >= sizeof LongText - 1) return;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(LongText + *at, sizeof LongText - *at, format, args);
  va_end(args);
  if (n > 0) *at += static_cast<size_t>(n);
  if (*at > sizeof LongText - 1) *at = sizeof LongText - 1;
}

// Reports a block as "block N slot S zero|dirty", or "null".
void ReportBlock(void *block, size_t bytes) {
  if (block == nullptr || HeldCount == kMaxHeld) {
    snprintf(ResultBuf, sizeof ResultBuf, "null");
    return;
  }
  int slot = -1;
  for (int i = 0; i < kAllocSlots; ++i) {
    if (AllocSlot(i) == block) slot = i;
  }
  bool zero = true;
  for (size_t i = 0; i < bytes; ++i) zero = zero && static_cast<unsigned char *>(block)[i] == 0;
  Held[HeldCount] = block;
  snprintf(ResultBuf, sizeof ResultBuf, "block %d slot %d %s", HeldCount++, slot,
           zero ? "zero" : "dirty");
}

// KtEcho ARG...: the count and each argument in brackets.
int16_t Echo(int16_t count, const ValueRef *args) {
  size_t at = 0;
  Append(&at, "%d", count);
  for (int i = 0; i < count; ++i) Append(&at, " [%s]", ValueText(args[i]));
  Result = LongText;
  return kFinished;
}

// KtAlloc COUNT SIZE: myCalloc.
int16_t Alloc(int16_t, const ValueRef *args) {
  uint16_t count = static_cast<uint16_t>(HostToLong(args[0]));
  uint16_t size = static_cast<uint16_t>(HostToLong(args[1]));
  ReportBlock(myCalloc(count, size), static_cast<size_t>(count) * size);
  return kFinished;
}

// KtMalloc SIZE: myMalloc.
int16_t Malloc(int16_t, const ValueRef *args) {
  uint16_t size = static_cast<uint16_t>(HostToLong(args[0]));
  ReportBlock(myMalloc(size), size);
  return kFinished;
}

// KtFree N|null: myFree of the block KtAlloc numbered N, or of null.
int16_t Free(int16_t, const ValueRef *args) {
  const char *which = ValueText(args[0]);
  int32_t n = HostToLong(args[0]);
  if (strcmp(which, "null") == 0) {
    myFree(nullptr);
  } else if (n >= 0 && n < HeldCount) {
    myFree(Held[n]);
  } else {
    WriteError("%c%d KtFree: no block %s", '#', 18, which);
    return kFinished;
  }
  ClearResult();
  return kFinished;
}

// KtFreeAll: myFreeAll's count.
int16_t FreeAll(int16_t, const ValueRef *) {
  snprintf(ResultBuf, sizeof ResultBuf, "%u", myFreeAll());
  return kFinished;
}

// KtLong V: service 11.
int16_t Long(int16_t, const ValueRef *args) {
  snprintf(ResultBuf, sizeof ResultBuf, "%ld", static_cast<long>(HostToLong(args[0])));
  return kFinished;
}

// KtBool V: service 21.
int16_t Bool(int16_t, const ValueRef *args) {
  snprintf(ResultBuf, sizeof ResultBuf, "%u", HostToBool(args[0]));
  return kFinished;
}

// KtFetch SOURCE FLAG: service 24 with the boolean of FLAG, then service 1.
int16_t Fetch(int16_t, const ValueRef *args) {
  ValueRef text = HostFetchText(HostToBool(args[1]), args[0]);
  if (text == nullptr) {
    WriteError("%c%d KtFetch: no value", '#', 19);
    return kFinished;
  }
  size_t at = 0;
  Append(&at, "%s", ValueText(text));
  HostRelease(text);
  Result = LongText;
  return kFinished;
}

// KtPoll N: polls N times; each poll as KIND/CHAR.
int16_t Poll(int16_t, const ValueRef *args) {
  int32_t polls = HostToLong(args[0]);
  size_t at = 0;
  for (int32_t i = 0; i < polls && i < 100; ++i) {
    uint8_t event[kEventRecordSize];
    memset(event, 0xEE, sizeof event);
    HostPollEvent(event);
    Append(&at, "%s%u/%u", i == 0 ? "" : " ", event[kEventKindOffset], event[kEventCharOffset]);
  }
  Result = LongText;
  return kFinished;
}

// KtPrint TEXT: the text on the console.
int16_t Print(int16_t, const ValueRef *args) {
  ConsolePrint("%s", ValueText(args[0]));
  ClearResult();
  return kFinished;
}

// KtFlood N: N console lines of 64 characters, to show that a large console
// output cannot stall the host.
int16_t Flood(int16_t, const ValueRef *args) {
  int32_t lines = HostToLong(args[0]);
  for (int32_t i = 0; i < lines; ++i) ConsolePrint("%063d\n", static_cast<int>(i));
  ClearResult();
  return kFinished;
}

// KtWait READY SECONDS POLL: creates the file READY, then waits up to
// SECONDS, polling for an event every 10 ms when POLL is true; says what
// ended the wait. Lets a test send a signal while a command runs.
int16_t Wait(int16_t, const ValueRef *args) {
  TextStream ready;
  if (StreamOpen(&ready, ValueText(args[0]), kStreamWrite)) StreamClose(&ready);
  const int32_t steps = HostToLong(args[1]) * 100;
  const bool poll = HostToBool(args[2]) != 0;
  for (int32_t i = 0; i < steps; ++i) {
    if (poll) {
      uint8_t event[kEventRecordSize] = {};
      HostPollEvent(event);
      if (event[kEventKindOffset] != 0) {
        snprintf(ResultBuf, sizeof ResultBuf, "event %u/%u", event[kEventKindOffset],
                 event[kEventCharOffset]);
        return kFinished;
      }
    }
    usleep(10000);
  }
  snprintf(ResultBuf, sizeof ResultBuf, "timeout");
  return kFinished;
}

// KtRaise: a Ctrl-C (SIGINT) raised inside the command, then one poll, as
// KIND/CHAR: the host's view of a Ctrl-C that came while a command ran.
int16_t Raise(int16_t, const ValueRef *) {
  raise(SIGINT);
  uint8_t event[kEventRecordSize] = {};
  HostPollEvent(event);
  snprintf(ResultBuf, sizeof ResultBuf, "%u/%u", event[kEventKindOffset], event[kEventCharOffset]);
  return kFinished;
}

// KtError CODE DETAIL: an error text, cut to what ResultBuf holds.
int16_t Error(int16_t, const ValueRef *args) {
  WriteError("%c%d KtError: %s", '#', static_cast<int>(HostToLong(args[0])), ValueText(args[1]));
  return kFinished;
}

// KtKeep: the stop routine will not give the blocks back.
int16_t Keep(int16_t, const ValueRef *) {
  KeepAtStop = true;
  ClearResult();
  return kFinished;
}

// KtMisbehave WHAT: breaks one rule of the host's services.
int16_t Misbehave(int16_t, const ValueRef *args) {
  const char *what = ValueText(args[0]);
  ClearResult();
  if (strcmp(what, "result") == 0) {  // hands over a value the host never made
    HostSetResult(&ForgedCell);
    return 1;
  }
  if (strcmp(what, "noresult") == 0) return 1;
  if (strcmp(what, "return") == 0) {
    CommandReturn(ResultBuf);
    return 7;
  }
  if (strcmp(what, "twice") == 0) {  // the second result stands
    HostSetResult(HostMakeValue("first"));
    HostSetResult(HostMakeValue("second"));
    return 1;
  }
  if (strcmp(what, "release") == 0) {
    HostRelease(&ForgedCell);
  } else if (strcmp(what, "release-arg") == 0) {
    HostRelease(args[0]);
  } else if (strcmp(what, "release-twice") == 0) {
    ValueRef v = HostFetchText(0, args[0]);
    HostRelease(v);
    HostRelease(v);
  } else if (strcmp(what, "free") == 0) {
    HostFree(ForgedBlock);
  } else if (strcmp(what, "service") == 0) {
    gModuleHeader.dispatcher(99);
  } else {
    WriteError("%c%d KtMisbehave: no such fault %s", '#', 18, what);
  }
  return kFinished;
}

struct KtCommand {
  const char *name;
  int16_t args;  // kAnyCount: any
  int16_t (*worker)(int16_t count, const ValueRef *args);
};

constexpr KtCommand kEcho = {"KtEcho", kAnyCount, Echo};
constexpr KtCommand kAlloc = {"KtAlloc", 2, Alloc};
constexpr KtCommand kMalloc = {"KtMalloc", 1, Malloc};
constexpr KtCommand kFree = {"KtFree", 1, Free};
constexpr KtCommand kFreeAll = {"KtFreeAll", 0, FreeAll};
constexpr KtCommand kLong = {"KtLong", 1, Long};
constexpr KtCommand kBool = {"KtBool", 1, Bool};
constexpr KtCommand kFetch = {"KtFetch", 2, Fetch};
constexpr KtCommand kPoll = {"KtPoll", 1, Poll};
constexpr KtCommand kPrint = {"KtPrint", 1, Print};
constexpr KtCommand kFlood = {"KtFlood", 1, Flood};
constexpr KtCommand kWait = {"KtWait", 3, Wait};
constexpr KtCommand kError = {"KtError", 2, Error};
constexpr KtCommand kKeep = {"KtKeep", 0, Keep};
constexpr KtCommand kMisbehave = {"KtMisbehave", 1, Misbehave};
constexpr KtCommand kRaise = {"KtRaise", 0, Raise};

// The command frame: not-initialised test, argument count, worker, then the
// result text to the host (services 16 and 9) and 1.
template <const KtCommand &C>
int16_t Frame(int16_t count, const ValueRef *args) {
  Result = ResultBuf;
  char format[64];
  if (ExternInit == 0) {
    snprintf(format, sizeof format, "%%c%%d %s: extern not init err", C.name);
    WriteError(format, '#', 17);
  } else if (C.args != kAnyCount && count != C.args) {
    snprintf(format, sizeof format, "%%c%%d %s: arg cnt err", C.name);
    WriteError(format, '#', 16);
  } else {
    int16_t returned = C.worker(count, args);
    if (returned != kFinished) return returned;
  }
  return CommandReturn(Result);
}

}  // namespace

#define KT_ENTRY(c) \
  { c.name, Frame<c>, kCommandFirstWord, kCommandSecondWord }

const CommandEntry ModuleCommands[] = {
    KT_ENTRY(kEcho),    KT_ENTRY(kAlloc),     KT_ENTRY(kMalloc), KT_ENTRY(kFree),
    KT_ENTRY(kFreeAll), KT_ENTRY(kLong),      KT_ENTRY(kBool),   KT_ENTRY(kFetch),
    KT_ENTRY(kPoll),    KT_ENTRY(kPrint),     KT_ENTRY(kFlood),  KT_ENTRY(kError),
    KT_ENTRY(kKeep),    KT_ENTRY(kMisbehave), KT_ENTRY(kWait),   KT_ENTRY(kRaise),
    {nullptr, nullptr, 0, 0},
};

int ModuleStart(void) {
  StartBlock = myCalloc(16, 1);
  if (StartBlock == nullptr) {
    WriteError("%c%d KtStart: calloc:", '#', 10);
    return 0;
  }
  return 1;
}

void ModuleStop(void) {
  if (KeepAtStop) return;
  uint16_t freed = myFreeAll();
  StartBlock = nullptr;
  if (freed != 0) ConsolePrint("\nKtStop: freeing %d ptrs", freed);
}

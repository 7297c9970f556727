// What a module image presents to its host: the header block, the command
// table, and the shapes of the entries the host calls.
//
// The host finds the header block through the image's entry point: the 8
// bytes just before the entry hold the signed distance from those 8 bytes to
// the header block. The host checks the signature and the self field, stores
// its dispatcher, then calls init. Fields keep the order and widths of the
// original layout; far addresses become native pointers.
#pragma once

#include <cstdint>

// A host-owned cell; a module reads `text` and never writes the cell.
struct ValueCell {
  const char *text;  // NUL-terminated text of the value
};
typedef const ValueCell *ValueRef;

// A command: `count` value references lie one after the other at `args`.
typedef int16_t (*CommandFn)(int16_t count, const ValueRef *args);
// Init and term entries.
typedef int16_t (*EntryFn)(void);
// The host's service dispatcher: service number (0 to 65535, passed as an
// unsigned so that the dispatcher can start its argument list after it), then
// the service's arguments in the order of its row (counts as unsigned,
// booleans as int, addresses as pointers). Results come back as intptr_t
// (addresses, integers, booleans).
typedef intptr_t (*Dispatcher)(unsigned service, ...);

#pragma pack(push, 1)
struct CommandEntry {
  const char *name;      // NUL-terminated command name; null in the end entry
  CommandFn entry;       // the command's function
  uint16_t first_word;   // 0 in every entry
  uint16_t second_word;  // 2 in every entry
};

struct ModuleHeader {
  uint8_t signature;             // kModuleSignature
  Dispatcher dispatcher;         // null in the image; stored by the host before init
  const CommandEntry *commands;  // command table, ended by an all-zero entry
  EntryFn init;                  // init entry
  EntryFn term;                  // term entry
  uint16_t data_segment;         // no segments on this platform: 0
  const ModuleHeader *self;      // address of this block
};
#pragma pack(pop)

constexpr uint8_t kModuleSignature = 0xEC;
constexpr uint16_t kCommandFirstWord = 0;
constexpr uint16_t kCommandSecondWord = 2;

// Each image's header block. In a module image it lives in frame/image.cc;
// code that uses the frame outside an image (the host's own storage kit, unit
// tests) links frame/local.cc instead.
extern "C" ModuleHeader gModuleHeader;

// Supplied by each module image (build/, lookup/, dump/, the test module).
extern const CommandEntry ModuleCommands[];  // ended by an all-zero entry
int ModuleStart(void);                       // start routine: non-zero on success
void ModuleStop(void);                       // stop routine

// Outside an image: makes `d` the dispatcher that every service call reaches
// (frame/local.cc).
void FrameUseDispatcher(Dispatcher d);

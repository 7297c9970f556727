// The host side of the numbered services: the one dispatcher every module
// image stores in its header block, and the state behind it (host values,
// blocks, injected faults and events).
//
// Host values live for one entry only: the arguments of a command, the values
// made by services 16 and 24. The entry's scope drops whatever is left when
// the entry returns, so nothing a module forgets to release outlives it. A
// reference the host never made, or has already dropped, is reported and
// never dereferenced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/module.h"

namespace kx::detail {

// Blocks one module holds from the host.
struct BlockAccount {
  long blocks = 0;
};

// One entry in progress: whose it is and what it produced.
struct EntryScope {
  BlockAccount *account = nullptr;    // the module whose entry runs
  std::optional<std::string> result;  // the last value handed over by service 9
  std::vector<std::string> warnings;  // faults of the module that the host survived
};

// The dispatcher stored into every module's header block.
intptr_t Dispatch(unsigned service, ...);

// Makes `scope` the entry in progress (null: none). Ending an entry drops
// every host value still alive.
void BeginEntry(EntryScope *scope);
void EndEntry();

// A host value holding `text`, alive until the current entry ends.
ValueRef MakeArgument(std::string_view text);

// Gives back every block `account` still holds; returns how many there were.
long FreeBlocksOf(BlockAccount *account);

void SetFailAlloc(std::optional<uint64_t> succeed);
void SetInjectedEvent(uint64_t quiet_polls, uint8_t kind, uint8_t character);
void ClearInjection();

}  // namespace kx::detail

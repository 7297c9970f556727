// A stand-in host for code that uses the frame in-process (tests, fuzz
// targets, benchmarks): it serves the allocator's blocks (services 3 and 4)
// from the C heap and keeps the blocks it has handed out and not had back.
// Every other service answers 0.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "frame/module.h"

namespace heap_host {

// The blocks handed out and not given back.
inline std::set<void *> &Held() {
  static std::set<void *> blocks;
  return blocks;
}

inline intptr_t Dispatch(unsigned service, ...) {
  va_list args;
  va_start(args, service);
  intptr_t result = 0;
  if (service == 3) {
    void *block = malloc(va_arg(args, unsigned));
    if (block != nullptr) Held().insert(block);
    result = reinterpret_cast<intptr_t>(block);
  } else if (service == 4) {
    void *block = va_arg(args, void *);
    Held().erase(block);
    free(block);
  }
  va_end(args);
  return result;
}

// Makes this host the one every service call of the frame reaches.
inline void Install() { FrameUseDispatcher(Dispatch); }

}  // namespace heap_host

// An in-process stand-in for the host, for unit tests of the frame: serves
// blocks from the C heap (filled with a pattern, so zero-filling shows),
// counts them, can refuse, and records the values a command hands over.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frame/module.h"

struct TestHost {
  std::set<void *> blocks;               // held by the module now
  std::vector<unsigned> alloc_requests;  // byte counts asked of service 3
  int frees = 0;                         // service 4 calls
  int unknown_frees = 0;                 // service 4 of a block not held
  std::optional<int> allocs_left;        // refuse once this reaches 0
  std::vector<std::string> made;         // texts of service 16
  std::vector<ValueRef> results;         // references of service 9
  std::vector<uint16_t> services;        // every service number, in order

  // Makes this the dispatcher of the frame. The destructor sweeps the
  // module's table, so each test starts with it empty.
  void Install();
  ~TestHost();
};

// Runs `body` with fd 1 caught; returns what was written there.
std::string CaptureConsole(const std::function<void()> &body);

// The heap host as the frame's unit tests use it: blocks filled with a
// pattern (so zero-filling shows), every request and service recorded, and
// the values a command makes and hands over kept.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "frame/module.h"
#include "host/heap_host.h"

struct TestHost : heap_host::HeapHost {
  std::vector<std::string> made;  // texts of service 16
  std::vector<ValueRef> results;  // references of service 9

  // Makes this the dispatcher of the frame. The destructor sweeps the
  // module's table, so each test starts with it empty.
  void Install();
  ~TestHost();

 private:
  std::deque<std::string> texts_;  // behind the cells of service 16
  std::deque<ValueCell> cells_;
};

// Runs `body` with fd 1 caught; returns what was written there.
std::string CaptureConsole(const std::function<void()> &body);

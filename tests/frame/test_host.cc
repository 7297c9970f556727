/*
 * Connects a TestHost to the frame, undoes that when the test ends, and catches what the code
 * under test prints to fd 1.
 */
#include "tests/frame/test_host.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "frame/allocator.h"

void TestHost::Install() {
  dirty_blocks = true;
  record = true;
  make_value = [this](const char *text) {
    texts_.emplace_back(text);
    made.push_back(texts_.back());
    // The cell points into the string, which a deque does not move when more are appended.
    cells_.push_back(ValueCell{texts_.back().c_str()});
    return &cells_.back();
  };
  set_result = [this](ValueRef value) { results.push_back(value); };
  heap_host::Install(this);
}

TestHost::~TestHost() {
  if (&heap_host::Current() == this) {
    // The table must start empty for the next test.
    allocs_left.reset();
    // Must run while this host is still installed, since the blocks go back to it; the capture
    // keeps any message out of the test output.
    CaptureConsole([] { myFreeAll(); });
    heap_host::Install();
    FrameUseDispatcher(nullptr);
  }
  for (void *block : blocks) free(block);
}

std::string CaptureConsole(const std::function<void()> &body) {
  // Empties stdio's buffer before the switch, or earlier output would land in the capture.
  fflush(stdout);
  int file = memfd_create("console", 0);
  int saved = dup(1);
  dup2(file, 1);
  body();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string text(static_cast<size_t>(lseek(file, 0, SEEK_END)), '\0');
  if (!text.empty()) pread(file, text.data(), text.size(), 0);
  close(file);
  return text;
}

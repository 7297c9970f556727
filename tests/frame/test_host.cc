#include "tests/frame/test_host.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "frame/allocator.h"
#include "frame/services.h"

namespace {

TestHost *g_host = nullptr;
std::deque<ValueCell> g_cells;
std::deque<std::string> g_texts;

constexpr unsigned char kPattern = 0xAA;

intptr_t Dispatch(unsigned service, ...) {
  va_list args;
  va_start(args, service);
  intptr_t result = 0;
  TestHost &h = *g_host;
  h.services.push_back(service);
  switch (service) {
    case kSvcAlloc: {
      unsigned bytes = va_arg(args, unsigned);
      h.alloc_requests.push_back(bytes);
      if (h.allocs_left && (*h.allocs_left)-- <= 0) break;
      void *block = malloc(bytes == 0 ? 1 : bytes);
      memset(block, kPattern, bytes);
      h.blocks.insert(block);
      result = reinterpret_cast<intptr_t>(block);
      break;
    }
    case kSvcFree: {
      void *block = va_arg(args, void *);
      ++h.frees;
      if (h.blocks.erase(block) == 1) {
        free(block);
      } else {
        ++h.unknown_frees;
      }
      break;
    }
    case kSvcMakeValue: {
      g_texts.emplace_back(va_arg(args, const char *));
      h.made.push_back(g_texts.back());
      g_cells.push_back(ValueCell{g_texts.back().c_str()});
      result = reinterpret_cast<intptr_t>(&g_cells.back());
      break;
    }
    case kSvcSetResult:
      h.results.push_back(va_arg(args, ValueRef));
      break;
    default:
      break;
  }
  va_end(args);
  return result;
}

}  // namespace

void TestHost::Install() {
  g_host = this;
  FrameUseDispatcher(Dispatch);
}

TestHost::~TestHost() {
  if (g_host == this) {
    // The table must start empty for the next test.
    allocs_left.reset();
    CaptureConsole([] { myFreeAll(); });
    FrameUseDispatcher(nullptr);
    g_host = nullptr;
  }
  for (void *block : blocks) free(block);
}

std::string CaptureConsole(const std::function<void()> &body) {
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

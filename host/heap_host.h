// The host for module code linked into this process rather than loaded as
// an image: kx's own page-set maker, the unit tests, fuzz targets and
// benchmarks. It serves the allocator's blocks (services 3 and 4) from the C
// heap, as the loading host does (1 to 65,535 bytes), and keeps the blocks
// it has handed out and not had back; every other service is answered by a
// hook its user sets, or with 0.
//
// One HeapHost is installed at a time. Install() without an argument
// installs the process's own; a test that watches or changes the services
// installs one of its own for its lifetime.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <type_traits>
#include <vector>

#include "frame/module.h"
#include "frame/services.h"

namespace heap_host {

struct HeapHost {
  std::set<void *> blocks;               // handed out and not given back
  int frees = 0;                         // service 4 calls
  int unknown_frees = 0;                 // service 4 of a block not held (left alone)
  std::optional<int> allocs_left;        // refuse service 3 once this reaches 0
  bool dirty_blocks = false;             // fill new blocks with 0xAA, so missing zero-filling shows
  bool record = false;                   // keep alloc_requests and services
  std::vector<unsigned> alloc_requests;  // byte counts asked of service 3, when recorded
  std::vector<uint16_t> services;        // every service number in order, when recorded

  // The other services; an empty hook answers 0.
  std::function<void(ValueRef)> release;                   // 1
  std::function<void(ValueRef)> set_result;                // 9
  std::function<int32_t(ValueRef)> to_long;                // 11
  std::function<ValueRef(const char *)> make_value;        // 16
  std::function<uint16_t(ValueRef)> to_bool;               // 21
  std::function<ValueRef(int flag, ValueRef)> fetch_text;  // 24
  std::function<void(uint8_t *record)> poll_event;         // 39
};

inline HeapHost &Own() {
  static HeapHost own;
  return own;
}
inline HeapHost *&InstalledSlot() {
  static HeapHost *installed = &Own();
  return installed;
}

// The host every service call reaches now.
inline HeapHost &Current() { return *InstalledSlot(); }
inline std::set<void *> &Held() { return Current().blocks; }

namespace detail {

constexpr unsigned kMaxBlockBytes = 0xFFFF;
constexpr unsigned char kDirtyByte = 0xAA;

inline void *Alloc(HeapHost &h, unsigned bytes) {
  if (h.record) h.alloc_requests.push_back(bytes);
  if (h.allocs_left && (*h.allocs_left)-- <= 0) return nullptr;
  if (bytes == 0 || bytes > kMaxBlockBytes) return nullptr;
  void *block = malloc(bytes);
  if (block == nullptr) return nullptr;
  if (h.dirty_blocks) memset(block, kDirtyByte, bytes);
  h.blocks.insert(block);
  return block;
}

inline void Free(HeapHost &h, void *block) {
  ++h.frees;
  if (h.blocks.erase(block) == 1) {
    free(block);
  } else {
    ++h.unknown_frees;
  }
}

template <typename Hook, typename... Args>
intptr_t Answer(const Hook &hook, Args... args) {
  if (!hook) return 0;
  if constexpr (std::is_void_v<decltype(hook(args...))>) {
    hook(args...);
    return 0;
  } else if constexpr (std::is_pointer_v<decltype(hook(args...))>) {
    return reinterpret_cast<intptr_t>(hook(args...));
  } else {
    return static_cast<intptr_t>(hook(args...));
  }
}

}  // namespace detail

// The dispatcher: each service's arguments as the frame passes them.
inline intptr_t Dispatch(unsigned service, ...) {
  HeapHost &h = Current();
  if (h.record) h.services.push_back(static_cast<uint16_t>(service));
  va_list args;
  va_start(args, service);
  intptr_t result = 0;
  switch (service) {
    case kSvcRelease:
      result = detail::Answer(h.release, va_arg(args, ValueRef));
      break;
    case kSvcAlloc:
      result = reinterpret_cast<intptr_t>(detail::Alloc(h, va_arg(args, unsigned)));
      break;
    case kSvcFree:
      detail::Free(h, va_arg(args, void *));
      break;
    case kSvcSetResult:
      result = detail::Answer(h.set_result, va_arg(args, ValueRef));
      break;
    case kSvcToLong:
      result = detail::Answer(h.to_long, va_arg(args, ValueRef));
      break;
    case kSvcMakeValue:
      result = detail::Answer(h.make_value, va_arg(args, const char *));
      break;
    case kSvcToBool:
      result = detail::Answer(h.to_bool, va_arg(args, ValueRef));
      break;
    case kSvcFetchText: {
      const int flag = va_arg(args, int);
      result = detail::Answer(h.fetch_text, flag, va_arg(args, ValueRef));
      break;
    }
    case kSvcPollEvent:
      result = detail::Answer(h.poll_event, va_arg(args, uint8_t *));
      break;
    default:
      break;
  }
  va_end(args);
  return result;
}

// Makes `host` (null: the process's own) the one every service call of the
// frame reaches.
inline void Install(HeapHost *host = nullptr) {
  InstalledSlot() = host != nullptr ? host : &Own();
  FrameUseDispatcher(Dispatch);
}

}  // namespace heap_host

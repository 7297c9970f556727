// The host's own use of the storage kit: making the empty page sets that the
// lookup module needs. The kit here draws its memory through this program's
// frame, whose dispatcher serves blocks from the C heap.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "frame/allocator.h"
#include "frame/module.h"
#include "frame/services.h"
#include "host/host.h"
#include "storage/kit.h"

namespace kx {
namespace {

// The kit's set-up, as the modules start it: node buffers, file numbers,
// sectors of 128 bytes per node.
constexpr int16_t kNodeBuffers = 12;
constexpr int16_t kFileNumbers = 8;
constexpr int16_t kSectors = 4;

constexpr int16_t kSetKeyLength = 4;  // a page number
constexpr int16_t kNoDuplicates = 0;
constexpr int16_t kFileMode = 2;

struct PageSetFile {
  int16_t number;
  const char *name;
};
constexpr PageSetFile kPageSets[] = {{1, "kbool1.idx"}, {2, "kbool2.idx"}};

intptr_t LocalDispatch(unsigned service, ...) {
  va_list args;
  va_start(args, service);
  intptr_t result = 0;
  if (service == kSvcAlloc) {
    unsigned bytes = va_arg(args, unsigned);
    if (bytes > 0 && bytes <= 0xFFFF) result = reinterpret_cast<intptr_t>(malloc(bytes));
  } else if (service == kSvcFree) {
    free(va_arg(args, void *));
  }
  va_end(args);
  return result;
}

std::string KitError(const char *what, const char *name, int16_t err) {
  std::string text = std::string(what) + (name != nullptr ? std::string(" ") + name : "");
  return text + ": storage error " + std::to_string(err);
}

std::string CreateSets(int16_t key_type) {
  for (const PageSetFile &set : kPageSets) {
    if (unlink(set.name) != 0 && errno != ENOENT) {
      return std::string("cannot replace ") + set.name + ": " + strerror(errno);
    }
    int16_t err =
        creidx(set.number, set.name, kSetKeyLength, key_type, kNoDuplicates, 0, 0, kFileMode);
    if (err != 0) return KitError("creidx", set.name, err);
    err = clsfil(set.number, 0);
    if (err != 0) return KitError("clsfil", set.name, err);
  }
  return "";
}

}  // namespace

std::string MakePageSets(int key_type) {
  if (key_type < INT16_MIN || key_type > INT16_MAX) {
    return "key type " + std::to_string(key_type) + " out of range";
  }
  FrameUseDispatcher(LocalDispatch);
  int16_t err = intree(kNodeBuffers, kFileNumbers, kSectors);
  if (err != 0) {
    myFreeAll();
    return KitError("intree", nullptr, err);
  }
  std::string error = CreateSets(static_cast<int16_t>(key_type));
  clisam();
  myFreeAll();
  return error;
}

}  // namespace kx

// The host's own use of the storage kit: making the empty page sets that the
// lookup module needs. The kit here draws its memory through this program's
// frame, served by the heap host.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frame/allocator.h"
#include "host/heap_host.h"
#include "host/host.h"
#include "storage/kit.h"

namespace kx {
namespace {

constexpr int16_t kSetKeyLength = 4;  // a page number
constexpr int16_t kNoDuplicates = 0;

struct PageSetFile {
  int16_t number;
  const char *name;
};
constexpr PageSetFile kPageSets[] = {{1, "kbool1.idx"}, {2, "kbool2.idx"}};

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
        creidx(set.number, set.name, kSetKeyLength, key_type, kNoDuplicates, 0, 0, kOpenKept);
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
  heap_host::Install();
  int16_t err = intree(kKitNodeBuffers, kKitFileCount, kKitSectors);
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

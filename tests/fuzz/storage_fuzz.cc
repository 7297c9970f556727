// libFuzzer target: the input's first byte chooses the open mode and the
// operations, the rest is a whole index or data file. The file is opened,
// walked, searched and changed through an in-memory file layer, closed, and
// when the close succeeded opened and walked once more. Every operation must
// return; a walk that does not end is reported as a crash.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/module.h"
#include "host/heap_host.h"
#include "storage/file_layer.h"
#include "storage/kit.h"

namespace {

constexpr size_t kMaxFileBytes = 8 << 20;

std::vector<uint8_t> gFile;

int MemOpen(const char *, bool) { return 3; }
int MemCreate(const char *) { return -EEXIST; }
int32_t MemReadAt(int, int64_t pos, void *buf, uint32_t n) {
  if (pos < 0) return -EINVAL;
  if (static_cast<uint64_t>(pos) >= gFile.size()) return 0;
  size_t count = std::min<size_t>(n, gFile.size() - static_cast<size_t>(pos));
  memcpy(buf, gFile.data() + pos, count);
  return static_cast<int32_t>(count);
}
int32_t MemWriteAt(int, int64_t pos, const void *buf, uint32_t n) {
  if (pos < 0 || static_cast<uint64_t>(pos) + n > kMaxFileBytes) return -ENOSPC;
  if (gFile.size() < static_cast<size_t>(pos) + n) gFile.resize(static_cast<size_t>(pos) + n);
  memcpy(gFile.data() + pos, buf, n);
  return static_cast<int32_t>(n);
}
int64_t MemSize(int) { return static_cast<int64_t>(gFile.size()); }
int MemClose(int) { return 0; }
int MemRemove(const char *) { return 0; }

const FileLayer kMemoryLayer = {MemOpen, MemCreate, MemReadAt, MemWriteAt,
                                MemSize, MemClose,  MemRemove};

// Walks every key; a damaged file may end the walk early with an error.
void Walk() {
  uint8_t key[64];
  int32_t p = frskey(0, key);
  for (long steps = 0; p != 0; ++steps) {
    if (steps > 10000000) __builtin_trap();  // the walk did not end
    p = nxtkey(0, key);
  }
}

// Keys and positions drawn from the input.
struct Source {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return size == 0 ? 0 : data[at++ % size]; }
  int32_t Position() {
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  void Key(uint8_t *key) {
    for (int i = 0; i < 64; ++i) key[i] = Byte();
  }
};

void ChangeIndex(Source &src, int rounds) {
  uint8_t key[64];
  uint8_t out[64];
  for (int i = 0; i < rounds; ++i) {
    src.Key(key);
    eqlkey(0, key);
    gtekey(0, key, out);
    gtkey(0, key, out);
    nxtkey(0, out);
    if (src.Byte() & 1) delbld(0, key);
    addkey(0, key, src.Position() | 1, 0);
  }
}

void ChangeData(Source &src, int rounds) {
  uint8_t buf[300];
  memset(buf, 'x', sizeof buf);
  for (int i = 0; i < rounds; ++i) {
    int32_t pos = src.Byte() & 1 ? 262 + (src.Position() & 0xFFFF) : src.Position();
    gtvlen(0, pos);
    rdvrec(0, pos, buf, sizeof buf);
    switch (src.Byte() % 4) {
      case 0:
        pos = newvrec(0, static_cast<uint16_t>(src.Byte() * 3));
        if (pos != 0) wrtvrec(0, pos, buf, static_cast<uint16_t>(src.Byte()));
        break;
      case 1:
        retvrec(0, pos);
        break;
      case 2:
        wrtvrec(0, pos, buf, static_cast<uint16_t>(src.Byte()));
        break;
      default:
        keycount(0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = [] {
    heap_host::Install();
    SwapFileLayer(&kMemoryLayer);
    return intree(kKitNodeBuffers, kKitFileCount, kKitSectors) == 0;
  }();
  if (!started || size < 1) return 0;
  uint8_t choice = data[0];
  gFile.assign(data + 1, data + size);
  Source src{data, size};
  bool data_file = gFile.size() > 11 && gFile[10] == 2;
  int16_t mode = choice & 1 ? 6 : choice & 2 ? 8 : 2;
  if (opnfil(0, "fuzz", mode) != 0) return 0;
  Walk();
  if (data_file) {
    ChangeData(src, choice >> 4);
  } else {
    ChangeIndex(src, choice >> 4);
  }
  Walk();
  if (clsfil(0, 0) == 0 && opnfil(0, "fuzz", 2) == 0) {
    Walk();
    clsfil(0, 0);
  }
  return 0;
}

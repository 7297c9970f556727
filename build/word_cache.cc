#include "build/word_cache.h"

#include <cstring>

#include "frame/allocator.h"

namespace {

constexpr int kWays = 4;  // entries of one set
constexpr int kSetsPerBlock = static_cast<int>(kMaxBlockBytes / (kWays * sizeof(WordEntry)));
constexpr int kEntriesPerBlock = kSetsPerBlock * kWays;

WordEntry *Blocks[kWordCacheBlocks];
int BlockCount;

uint32_t Hash(const char *key) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < kWordKeyLength; i += 8) {
    uint64_t part;
    memcpy(&part, key + i, sizeof part);
    h = (h ^ part) * 0xFF51AFD7ED558CCDull;
  }
  // The low bits of the products above hardly depend on the key: mix the
  // high bits down.
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return static_cast<uint32_t>(h >> 32);
}

// The first entry of the set of `key`, most recently used first. The hash
// is scaled to the number of sets by a multiplication: a division would
// cost more than the rest of the lookup.
WordEntry *SetOf(const char *key) {
  const uint32_t sets = static_cast<uint32_t>(BlockCount * kSetsPerBlock);
  const uint32_t set = static_cast<uint32_t>((static_cast<uint64_t>(Hash(key)) * sets) >> 32);
  return Blocks[set / kSetsPerBlock] + (set % kSetsPerBlock) * kWays;
}

// Whether two keys are the same, compared a word at a time.
bool SameKey(const char *a, const char *b) {
  uint64_t x = 0;
  for (int i = 0; i < kWordKeyLength; i += 8) {
    uint64_t u;
    uint64_t v;
    memcpy(&u, a + i, sizeof u);
    memcpy(&v, b + i, sizeof v);
    x |= u ^ v;
  }
  return x == 0;
}

int FreeSlots(void) {
  int free = 0;
  for (int i = 0; i < kAllocSlots; i++) free += AllocSlot(i) == nullptr;
  return free;
}

}  // namespace

void WordCacheStart(void) {
  BlockCount = 0;
  while (BlockCount < kWordCacheBlocks && FreeSlots() > 1) {
    void *block = myCalloc(kEntriesPerBlock, sizeof(WordEntry));
    if (block == nullptr) break;
    Blocks[BlockCount++] = static_cast<WordEntry *>(block);
  }
}

void WordCacheStop(void) {
  for (int i = 0; i < BlockCount; i++) myFree(Blocks[i]);
  BlockCount = 0;
}

void WordCacheClear(void) {
  for (int i = 0; i < BlockCount; i++) memset(Blocks[i], 0, kEntriesPerBlock * sizeof(WordEntry));
}

int WordCacheCapacity(void) { return BlockCount * kEntriesPerBlock; }

WordEntry *WordCacheFind(const char *key) {
  if (BlockCount == 0) return nullptr;
  WordEntry *set = SetOf(key);
  for (int way = 0; way < kWays; way++) {
    if (set[way].stored == 0 || !SameKey(set[way].key, key)) continue;
    if (way > 0) {
      const WordEntry found = set[way];
      memmove(set + 1, set, way * sizeof(WordEntry));
      set[0] = found;
    }
    return set;
  }
  return nullptr;
}

WordEntry *WordCacheAdd(const char *key) {
  if (BlockCount == 0) return nullptr;
  WordEntry *set = SetOf(key);
  memmove(set + 1, set, (kWays - 1) * sizeof(WordEntry));
  memset(set, 0, sizeof(WordEntry));
  memcpy(set->key, key, kWordKeyLength);
  return set;
}

void WordCacheForget(const char *key) {
  if (BlockCount == 0) return;
  WordEntry *set = SetOf(key);
  for (int way = 0; way < kWays; way++) {
    if (set[way].stored == 0 || !SameKey(set[way].key, key)) continue;
    memmove(set + way, set + way + 1, (kWays - 1 - way) * sizeof(WordEntry));
    memset(set + kWays - 1, 0, sizeof(WordEntry));
    return;
  }
}

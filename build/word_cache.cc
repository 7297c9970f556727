#include "build/word_cache.h"

#include <cstring>

#include "frame/allocator.h"

namespace {

constexpr int kWays = 4;  // entries of one set
constexpr int kSetsPerBlock = static_cast<int>(kMaxBlockBytes / (kWays * sizeof(WordEntry)));
constexpr int kEntriesPerBlock = kSetsPerBlock * kWays;

WordEntry *Blocks[kWordCacheBlocks];
int BlockCount;

// The set of `key`, most recently used entry first: the block from the
// high half of a hash of the key, the set inside it from the low half, each
// scaled by a multiplication (a division would cost more than the rest of
// the lookup). The hash mixes the key's first 16 bytes: keys that share them
// (words of more than 16 letters alike so far) only share a set.
WordEntry *SetOf(const char *key) {
  uint64_t a;
  uint64_t b;
  memcpy(&a, key, sizeof a);
  memcpy(&b, key + 8, sizeof b);
  uint64_t h = (a ^ 0x9E3779B97F4A7C15ull) * 0xFF51AFD7ED558CCDull ^ b * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  const uint32_t block =
      static_cast<uint32_t>(((h >> 32) * static_cast<uint64_t>(BlockCount)) >> 32);
  const uint32_t set = static_cast<uint32_t>(((h & 0xFFFFFFFFu) * kSetsPerBlock) >> 32);
  return Blocks[block] + set * kWays;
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

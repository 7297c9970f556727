/*
 * Keeps the storage behind the inline lookup of the header: blocks are taken at the start, entries
 * shift within one set as words are added or forgotten, and the blocks go back at the end. All of
 * it works on gWordCache, where a count of 0 turns adding and forgetting into no-ops. Each shift
 * keeps a set in order of use.
 */
#include "build/word_cache.h"

#include <cstring>

#include "frame/allocator.h"

WordCacheBlocks gWordCache;

namespace {

constexpr int kEntriesPerBlock = kWordCacheSetsPerBlock * kWordCacheWays;
// The entries and the room to start them on a cache line.
constexpr uint32_t kBlockBytes = kEntriesPerBlock * sizeof(WordEntry) + kWordCacheLine - 1;
static_assert(kBlockBytes <= kMaxBlockBytes);

int FreeSlots(void) {
  int free = 0;
  for (int i = 0; i < kAllocSlots; i++) free += AllocSlot(i) == nullptr;
  return free;
}

}  // namespace

void WordCacheStart(void) {
  // Drops any earlier blocks without freeing them, so WordCacheStop must come before a second
  // start.
  gWordCache.count = 0;
  while (gWordCache.count < kWordCacheBlocks && FreeSlots() > 1) {
    void *block = myCalloc(kBlockBytes, 1);
    if (block == nullptr) break;
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    // Rounds up to a cache line: 0x1010 becomes 0x1040, skipping 48 bytes of the 63 spare ones.
    const uintptr_t first = (at + kWordCacheLine - 1) & ~static_cast<uintptr_t>(kWordCacheLine - 1);
    gWordCache.taken[gWordCache.count] = block;
    gWordCache.blocks[gWordCache.count++] = reinterpret_cast<WordEntry *>(first);
  }
}

void WordCacheStop(void) {
  // Frees the pointer as allocated, since the aligned one may lie inside the block.
  for (int i = 0; i < gWordCache.count; i++) myFree(gWordCache.taken[i]);
  gWordCache.count = 0;
}

void WordCacheClear(void) {
  for (int i = 0; i < gWordCache.count; i++) {
    memset(gWordCache.blocks[i], 0, kEntriesPerBlock * sizeof(WordEntry));
  }
}

int WordCacheCapacity(void) { return gWordCache.count * kEntriesPerBlock; }

WordEntry *WordCacheAddIn(WordEntry *set, const char *key) {
  memmove(set + 1, set, (kWordCacheWays - 1) * sizeof(WordEntry));
  memset(set, 0, sizeof(WordEntry));
  // `stored` stays 0, so lookups pass over the entry until the caller fills it in.
  memcpy(set->key, key, kWordCacheKeyBytes);
  return set;
}

WordEntry *WordCacheAdd(const char *key) {
  if (gWordCache.count == 0 || !WordCacheKeyFits(key)) return nullptr;
  return WordCacheAddIn(WordCacheSet(key), key);
}

void WordCacheForget(const char *key) {
  if (gWordCache.count == 0 || !WordCacheKeyFits(key)) return;
  WordEntry *set = WordCacheSet(key);
  for (int way = 0; way < kWordCacheWays; way++) {
    if (set[way].stored == 0 || !WordCacheHolds(set[way], key)) continue;
    // Closes the gap: for way 1, entries 2 and 3 move to 1 and 2, and the last place is cleared;
    // for way 3 nothing moves.
    memmove(set + way, set + way + 1, (kWordCacheWays - 1 - way) * sizeof(WordEntry));
    memset(set + kWordCacheWays - 1, 0, sizeof(WordEntry));
    return;
  }
}

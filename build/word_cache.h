// What a build knows of the words it has handled lately, so that most words
// of a page cost no index lookup at all.
//
// An entry holds a word's key and what the index files hold for it: a stop
// word, or the position of its page list, the record's stored length, the
// length of its text and its last page; and, as a hint for the kit, the
// index leaf that held the key when its record last moved. Only words of at
// most 16 characters have entries: their keys are blanks after the first
// 16 bytes, so an entry keeps those 16 and takes 32 bytes, two to a cache
// line (words that long are few; a longer word is looked up in the files
// each time). The entries live in blocks taken from the module's allocator
// when a build begins (as many as the budget allows, one slot always left
// for the stream buffer of KSTOP.ERR), in sets of four kept in order of use,
// so a word not used for a while makes room for a new one. A build without
// blocks works as one without the cache.
//
// The cache holds only what the files hold: the builder updates an entry
// after every change it makes to that word, and forgets every entry after any
// failure, whatever the files were left holding.
#pragma once

#include <cstdint>

#include "build/words.h"
#include "frame/allocator.h"

// The characters of the longest word with an entry, the key bytes it keeps.
constexpr int kWordCacheKeyBytes = 16;

struct WordEntry {
  char key[kWordCacheKeyBytes];  // the first bytes of the key, blanks after them
  int32_t position;   // the page list's record; 0 for a stop word
  int32_t last_page;  // the last page of the list
  int32_t leaf;       // the kit's hint of where the key was last moved; 0 when not known
  uint16_t stored;    // the record's stored length; 0 marks an empty entry
  uint16_t length;    // the length of the list's text, without its NUL
};
static_assert(sizeof(WordEntry) == 32);

// Stored length of an entry for a stop word (no record is this long).
constexpr uint16_t kStopWordEntry = 0xFFFF;

// Takes the cache's blocks: at most kWordCacheBlocks, while more than one
// allocator slot stays free. No block is no failure. Starts empty.
constexpr int kWordCacheBlocks = 5;
void WordCacheStart(void);
// Gives the blocks back.
void WordCacheStop(void);
// Forgets every entry.
void WordCacheClear(void);
// The number of entries the cache can hold (0 without blocks).
int WordCacheCapacity(void);

// The cache's blocks, for the lookup below, which every word of a page makes
// and which is therefore inline; word_cache.cc does the rest.
struct WordCacheBlocks {
  WordEntry *blocks[kWordCacheBlocks];  // the first set of each block, on a cache line's start
  void *taken[kWordCacheBlocks];        // each block as the allocator gave it
  int count;
};
extern WordCacheBlocks gWordCache;

constexpr int kWordCacheWays = 4;  // entries of one set (WordCacheFindIn moves up to three)
// A set is two cache lines; a block's sets start on a line, which may be up
// to 63 bytes past the block's start.
constexpr int kWordCacheLine = 64;
static_assert(kWordCacheWays * sizeof(WordEntry) == 2 * kWordCacheLine);
constexpr int kWordCacheSetsPerBlock = static_cast<int>((kMaxBlockBytes - (kWordCacheLine - 1)) /
                                                        (kWordCacheWays * sizeof(WordEntry)));

// The set of `key`, most recently used entry first. The high half of a hash
// of the key, a fraction of one, scaled by the number of blocks gives the
// block (the product's high half) and what is left of it, scaled by the sets
// of a block, the set: two multiplications (a division would cost more than
// the rest of the lookup). The high half of each product of a multiplier
// with a key word depends on every bit of that word. The hash mixes the
// key's first 16 bytes: keys that share them (words of more than 16 letters
// alike so far) only share a set.
[[gnu::always_inline]] inline WordEntry *WordCacheSet(const char *key) {
  uint64_t a;
  uint64_t b;
  __builtin_memcpy(&a, key, sizeof a);
  __builtin_memcpy(&b, key + 8, sizeof b);
  const uint64_t h = a * 0xFF51AFD7ED558CCDull ^ b * 0xC4CEB9FE1A85EC53ull;
  const uint64_t scaled = (h >> 32) * static_cast<uint64_t>(gWordCache.count);
  const uint32_t block = static_cast<uint32_t>(scaled >> 32);
  const uint32_t set =
      static_cast<uint32_t>(((scaled & 0xFFFFFFFFu) * kWordCacheSetsPerBlock) >> 32);
  return gWordCache.blocks[block] + set * kWordCacheWays;
}

// Whether `key` (of a word with an entry) is the entry's: its first 16
// bytes compared at once.
[[gnu::always_inline]] inline bool WordCacheHolds(const WordEntry &e, const char *key) {
#ifdef __SSE2__
  const __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(e.key)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i *>(key)));
  return _mm_movemask_epi8(same) == 0xFFFF;
#else
  uint64_t u[2];
  uint64_t v[2];
  __builtin_memcpy(u, e.key, sizeof u);
  __builtin_memcpy(v, key, sizeof v);
  return ((u[0] ^ v[0]) | (u[1] ^ v[1])) == 0;
#endif
}

// Whether the word of `key` may have an entry: a key of blanks after its
// first 16 bytes (the word's characters are no blanks).
inline bool WordCacheKeyFits(const char *key) { return key[kWordCacheKeyBytes] == ' '; }

// The set of `key`, the key of a word of `length` characters, or null
// without blocks or for a word too long for an entry, asked for ahead of the
// lookup and brought towards the processor: a page's words are cut a batch
// at a time and their sets fetched together, so their loads from memory
// overlap.
[[gnu::always_inline]] inline WordEntry *WordCacheFetchSet(const char *key, long length) {
  if (gWordCache.count == 0 || length > kWordCacheKeyBytes) return nullptr;
  WordEntry *set = WordCacheSet(key);
  __builtin_prefetch(set);
  __builtin_prefetch(reinterpret_cast<const char *>(set) + 64);
  return set;
}

// The entry of `key` in `set` (its set, or null without blocks or for a
// word too long), made the most recently used of the set; null when the key
// has no entry.
[[gnu::always_inline]] inline WordEntry *WordCacheFindIn(WordEntry *set, const char *key) {
  if (set == nullptr) return nullptr;
  if (set[0].stored != 0 && WordCacheHolds(set[0], key)) return set;
  for (int way = 1; way < kWordCacheWays; way++) {
    if (set[way].stored == 0 || !WordCacheHolds(set[way], key)) continue;
    // The entries before it move up one place, in copies of a size known
    // here (a copy of a size known only at run time is a library call).
    const WordEntry found = set[way];
    if (way == 1) {
      __builtin_memmove(set + 1, set, sizeof(WordEntry));
    } else if (way == 2) {
      __builtin_memmove(set + 1, set, 2 * sizeof(WordEntry));
    } else {
      __builtin_memmove(set + 1, set, 3 * sizeof(WordEntry));
    }
    set[0] = found;
    return set;
  }
  return nullptr;
}
// The entry of `key`, made the most recently used of its set; null when the
// key has no entry.
[[gnu::always_inline]] inline WordEntry *WordCacheFind(const char *key) {
  return WordCacheFindIn(
      gWordCache.count == 0 || !WordCacheKeyFits(key) ? nullptr : WordCacheSet(key), key);
}
// A new entry for `key` (which has none) in `set`, its set, in the place of
// the set's least recently used one, holding the key and zeros otherwise.
WordEntry *WordCacheAddIn(WordEntry *set, const char *key);
// The same in the set of `key`; null without blocks or for a word too long.
WordEntry *WordCacheAdd(const char *key);
// Forgets the entry of `key`, if any.
void WordCacheForget(const char *key);

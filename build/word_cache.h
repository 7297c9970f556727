// What a build knows of the words it has handled lately, so that most words
// of a page cost no index lookup at all.
//
// An entry holds a word's key and what the index files hold for it: a stop
// word, or the position of its page list, the record's stored length, the
// length of its text and its last page; and, as a hint for the kit, the
// index leaf that held the key when its record last moved. The entries live in blocks taken from
// the module's allocator when a build begins (as many as the budget allows,
// one slot always left for the stream buffer of KSTOP.ERR), in sets of four
// kept in order of use, so a word not used for a while makes room for a new
// one. A build without blocks works as one without the cache.
//
// The cache holds only what the files hold: the builder updates an entry
// after every change it makes to that word, and forgets every entry after any
// failure, whatever the files were left holding.
#pragma once

#include <cstdint>

#include "build/words.h"

struct WordEntry {
  char key[kWordKeyLength];
  int32_t position;   // the page list's record; 0 for a stop word
  int32_t last_page;  // the last page of the list
  int32_t leaf;       // the index leaf where the key was last moved; 0 when not known
  uint16_t stored;    // the record's stored length; 0 marks an empty entry
  uint16_t length;    // the length of the list's text, without its NUL
};
static_assert(sizeof(WordEntry) == 48);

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

// The entry of `key`, made the most recently used of its set; null when the
// key has no entry.
WordEntry *WordCacheFind(const char *key);
// A new entry for `key` (which has none), in the place of its set's least
// recently used one, holding the key and zeros otherwise; null without blocks.
WordEntry *WordCacheAdd(const char *key);
// Forgets the entry of `key`, if any.
void WordCacheForget(const char *key);

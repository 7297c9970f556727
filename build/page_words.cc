#include "build/page_words.h"

#include <cstring>

#include "build/words.h"

namespace {

constexpr int kSlots = 4096;              // a power of two
constexpr int kMaxFill = kSlots * 3 / 4;  // keeps probe runs short

char Keys[kSlots][kWordKeyLength];  // the key in each slot
uint32_t Stamps[kSlots];            // the page generation that filled the slot
uint32_t Generation;                // changes with every page; 0 marks no page yet
int Fill;                           // slots filled in this generation

uint32_t Hash(const char *key) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < kWordKeyLength; i += 8) {
    uint64_t part;
    memcpy(&part, key + i, sizeof part);
    h = (h ^ part) * 0xFF51AFD7ED558CCDull;
  }
  return static_cast<uint32_t>(h ^ (h >> 29));
}

}  // namespace

void PageWordsReset(void) {
  Fill = 0;
  if (++Generation == 0) {
    // After 2^32 pages the stamps repeat: start again from a clean table.
    memset(Stamps, 0, sizeof Stamps);
    Generation = 1;
  }
}

int PageWordsFind(const char *key, bool *seen) {
  *seen = false;
  for (uint32_t i = Hash(key) & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
    if (Stamps[i] != Generation) return Fill < kMaxFill ? static_cast<int>(i) : -1;
    if (memcmp(Keys[i], key, kWordKeyLength) == 0) {
      *seen = true;
      return static_cast<int>(i);
    }
  }
}

void PageWordsAdd(int slot, const char *key) {
  if (slot < 0 || Stamps[slot] == Generation) return;
  memcpy(Keys[slot], key, kWordKeyLength);
  Stamps[slot] = Generation;
  ++Fill;
}

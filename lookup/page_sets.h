// Page sets: the index files kbool1.idx and kbool2.idx, whose keys are the
// page numbers in the set, and the three operators that combine the left set
// (the result so far) with the right set (the operand just read).
//
// A key is a page number as a 4-byte unsigned integer, low byte first, added
// with record position 23: the sets have no data file, the kit refuses
// position 0, and DeleteKey reports success by returning the position. A set
// never holds a page twice (adding a present key counts as success). The
// sets yield their keys in their file's key order.
//
// Invariant: both sets are empty when a query run starts and when it ends;
// during a run, after each operator the right set is empty and the pending
// flag is 0.
#pragma once

#include <cstdint>

constexpr int kPageKeyLength = 4;
constexpr int32_t kPageSetPosition = 23;

// The key of a page and back (inline: once for every page loaded or written).
inline void PutPageKey(uint8_t *key, int32_t page) {
  uint32_t v = static_cast<uint32_t>(page);
  if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) v = __builtin_bswap32(v);
  __builtin_memcpy(key, &v, kPageKeyLength);
}
inline int32_t PageOfKey(const uint8_t *key) {
  uint32_t v;
  __builtin_memcpy(&v, key, kPageKeyLength);
  if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) v = __builtin_bswap32(v);
  return static_cast<int32_t>(v);
}

// The decimal value of one page-list entry: leading tabs skipped, an optional
// sign, then digits up to the first other character (none: 0), in 32-bit
// arithmetic that wraps on overflow.
int32_t PageNumber(const char *text);

// Adds every page number of a page-list text (entries separated by runs of
// blanks) to the set. Consumes the text: the blank after each entry is
// overwritten with a NUL. 1, or 0 with the kit's message.
int LoadPageList(char *text, int16_t set);

// Applies the operator whose token begins with '&' (intersection), '|'
// (union) or '~' (difference). The two set numbers may be exchanged, so that
// afterwards *left names the set holding the result; the right set is empty
// and the pending flag 0. 1, or 0 with the kit's message.
int EvalBinOperator(const char *token, int16_t *left, int16_t *right);

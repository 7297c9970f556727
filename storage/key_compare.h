// Key comparison: the order of keys for the two key_types the kit compares
// (storage/format.h, "key_type": 0 bytes first to last, 1 last to first);
// creating or opening a file of any other type fails with 210. Internal to
// storage/.
#pragma once

#include <cstdint>

#include "storage/kit_state.h"

inline uint64_t SwapBytes(uint64_t v) { return __builtin_bswap64(v); }
inline uint32_t SwapBytes(uint32_t v) { return __builtin_bswap32(v); }
inline uint16_t SwapBytes(uint16_t v) { return __builtin_bswap16(v); }

// Which byte of a key weighs most: the first (key_type 0) or the last
// (key_type 1, numbers stored low byte first).
enum class KeyWeight { kFirstHighest, kLastHighest };

// The sizeof(T) bytes at p as a number that orders as the bytes do under
// `weight`: one load, whatever the host's byte order.
template <typename T, KeyWeight weight>
inline T KeyWord(const uint8_t *p) {
  T v;
  __builtin_memcpy(&v, p, sizeof v);
  constexpr bool host_little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  if constexpr ((weight == KeyWeight::kFirstHighest) == host_little) v = SwapBytes(v);
  return v;
}
template <typename T>
inline T ForwardWord(const uint8_t *p) {
  return KeyWord<T, KeyWeight::kFirstHighest>(p);
}
template <typename T>
inline T BackwardWord(const uint8_t *p) {
  return KeyWord<T, KeyWeight::kLastHighest>(p);
}

// Unsigned byte comparison of n bytes, eight or four at a time: the first differing
// byte decides, as memcmp, without the call.
inline int CompareBytes(const uint8_t *a, const uint8_t *b, int n) {
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    uint64_t x = ForwardWord<uint64_t>(a);
    uint64_t y = ForwardWord<uint64_t>(b);
    if (x != y) return x < y ? -1 : 1;
  }
  if (n >= 4) {
    uint32_t x = ForwardWord<uint32_t>(a);
    uint32_t y = ForwardWord<uint32_t>(b);
    if (x != y) return x < y ? -1 : 1;
    a += 4;
    b += 4;
    n -= 4;
  }
  for (; n > 0; ++a, ++b, --n) {
    if (*a != *b) return *a < *b ? -1 : 1;
  }
  return 0;
}

// Comparison from the last byte to the first: the keys as little-endian
// unsigned numbers, so eight or four bytes at a time from the end.
inline int CompareBytesReverse(const uint8_t *a, const uint8_t *b, int n) {
  while (n >= 8) {
    n -= 8;
    uint64_t x = BackwardWord<uint64_t>(a + n);
    uint64_t y = BackwardWord<uint64_t>(b + n);
    if (x != y) return x < y ? -1 : 1;
  }
  if (n >= 4) {
    n -= 4;
    uint32_t x = BackwardWord<uint32_t>(a + n);
    uint32_t y = BackwardWord<uint32_t>(b + n);
    if (x != y) return x < y ? -1 : 1;
  }
  while (n > 0) {
    --n;
    if (a[n] != b[n]) return a[n] < b[n] ? -1 : 1;
  }
  return 0;
}

// Whether the file's keys are page numbers: one 4-byte word stored low byte
// first, which orders as the number it holds (the page sets' keys).
inline bool PageNumberKeys(const OpenFile *f) {
  return f->geo.key_length == 4 && f->key_type == kKeyTypeReverse;
}

// Key comparison by the file's key_type: <0, 0, >0.
inline int CompareKeys(const OpenFile *f, const uint8_t *a, const uint8_t *b) {
  int n = f->geo.key_length;
  if (f->key_type == kKeyTypeReverse) return CompareBytesReverse(a, b, n);
  return CompareBytes(a, b, n);
}

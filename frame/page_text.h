// The decimal text of a page number, as "%ld" writes it, without a
// formatting call: a build writes one per indexed word and a lookup one per
// result page.
#pragma once

#include <cstdint>

constexpr int kPageNumberTextSize = 12;  // "-2147483648" and the NUL

// Writes the page's text and a NUL into `out` (kPageNumberTextSize bytes at
// least): a minus sign for a negative page, no leading zeros. Returns the
// length without the NUL.
inline int PageNumberText(int32_t page, char *out) {
  char digits[10];
  int count = 0;
  uint32_t v = page < 0 ? 0u - static_cast<uint32_t>(page) : static_cast<uint32_t>(page);
  do {
    digits[count++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  int n = 0;
  if (page < 0) out[n++] = '-';
  while (count > 0) out[n++] = digits[--count];
  out[n] = 0;
  return n;
}

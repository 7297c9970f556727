// Words of a page and their index keys. kxbuild cuts page text into words
// with GetNextWord; both kxbuild and kxlook turn a word into its 32-byte key
// with NormalizeWord (each image links its own copy of words.cc).
#pragma once

#include <cstdint>

#include "frame/result.h"

constexpr int kDelimiterSetSize = 128;  // the delimiter buffer: 84 bytes and a NUL fit
constexpr int kWordKeyLength = 32;      // key length of every word index
constexpr int kWordBufferSize = 128;    // kxbuild's word buffer: words of up to 126 characters

// The bytes that separate words, NUL-terminated; filled by FillDelimiterSet.
extern char DelimiterSet[kDelimiterSetSize];

// Fills DelimiterSet: the 36 characters " ,./<>?;':\"[]\\{}|-=_+)(*&^%$#@!~\n\t\r\f",
// then the bytes 176 to 223 in ascending order, then a NUL.
void FillDelimiterSet(void);

// Cuts the next word of `text` into `word` (NUL-terminated, at most size - 2
// characters). Returns where the next call continues, or null at the end of
// the text (ResultBuf empty) or for a word too long (ResultBuf holds #18).
const char *GetNextWord(const char *text, char *word, int16_t size);

// Makes the key of `word`: its first key_length bytes with a-z upper-cased,
// padded with blanks, no terminator.
void NormalizeWord(const char *word, char *key, int16_t key_length);

// The key byte of each byte value inside a word (a-z upper-cased), 0 for the
// NUL and the delimiters, which end a word: one lookup tells both. Filled by
// FillDelimiterSet.
extern uint8_t gWordKeyByte[256];
// GetNextWordKey's failure: #18 in ResultBuf, and null.
const char *WordTooLong(void);

// GetNextWord and then NormalizeWord (word, key, kWordKeyLength) of the word
// found, in one pass over the text, without copying the word: it is the
// *length characters at *word in the text. The same word, key, result and
// failure (a word too long leaves the outputs undefined). Inline: the page
// loop calls it for every word.
[[gnu::always_inline]] inline const char *GetNextWordKey(const char *text, int16_t size, char *key,
                                                         const char **word, long *length) {
  ClearResult();
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  // NUL and the delimiters share the key byte 0: one lookup a byte, and a
  // look at the byte itself only where a word cannot start.
  uint8_t k;
  while ((k = gWordKeyByte[*p]) == 0) {
    if (*p == 0) return nullptr;
    p++;
  }
  __builtin_memset(key, ' ', kWordKeyLength);
  // The first kWordKeyLength characters make the key; a word longer than
  // size - 2 characters is refused once it has ended.
  long n = 0;
  do {
    key[n] = static_cast<char>(k);
    k = gWordKeyByte[p[++n]];
  } while (k != 0 && n < kWordKeyLength);
  while (k != 0) k = gWordKeyByte[p[++n]];
  if (n > size - 2) return WordTooLong();
  *word = reinterpret_cast<const char *>(p);
  *length = n;
  p += n;
  return reinterpret_cast<const char *>(*p != 0 ? p + 1 : p);
}

// Words of a page and their index keys. kxbuild cuts page text into words
// with GetNextWord; both kxbuild and kxlook turn a word into its 32-byte key
// with NormalizeWord (each image links its own copy of words.cc).
#pragma once

#include <cstdint>

#include "frame/result.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// 16 bytes of 0xFF then 16 of zero: the 16 bytes from 16 - n on mark the
// first n bytes of a block.
alignas(32) inline constexpr uint8_t kFirstBytesMask[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// GetNextWord and then NormalizeWord (word, key, kWordKeyLength) of the word
// found, in one pass over the text, without copying the word: it is the
// *length characters at *word in the text. The same word, key, result and
// failure (a word too long leaves the outputs undefined). `end` is the
// text's terminating NUL (or a place before it): the bytes up to it may be
// read in blocks. Inline: the page loop calls it for every word.
[[gnu::always_inline]] inline const char *GetNextWordKey(const char *text, const char *end,
                                                         int16_t size, char *key,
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
#ifdef __SSE2__
  // A word of fewer than 16 letters and digits ended by a delimiter, with
  // 16 bytes of the text to look at: its key from one block of 16.
  if (end - reinterpret_cast<const char *>(p) >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    // Unsigned x - lo <= hi - lo, as min(x - lo, hi - lo) == x - lo.
    const auto in = [](__m128i x, char lo, char hi) {
      const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8(lo));
      return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(hi - lo))), d);
    };
    const __m128i letters = in(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 'z');
    const __m128i plain = _mm_or_si128(letters, in(bytes, '0', '9'));
    const unsigned run = ~static_cast<unsigned>(_mm_movemask_epi8(plain));
    const long n = __builtin_ctz(run);  // at most 16: bit 16 of run is set
    if (n > 0 && n < 16 && gWordKeyByte[p[n]] == 0) {
      const __m128i blanks = _mm_set1_epi8(' ');
      // A letter of either case without its 0x20 bit is the upper-case one;
      // digits keep theirs. Only the word's own bytes are kept.
      const __m128i upper = _mm_andnot_si128(_mm_and_si128(letters, _mm_set1_epi8(0x20)), bytes);
      const __m128i inside =
          _mm_loadu_si128(reinterpret_cast<const __m128i *>(kFirstBytesMask + 16 - n));
      const __m128i first =
          _mm_or_si128(_mm_and_si128(inside, upper), _mm_andnot_si128(inside, blanks));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(key), first);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(key + 16), blanks);
      *word = reinterpret_cast<const char *>(p);
      *length = n;
      return reinterpret_cast<const char *>(p + n + 1);
    }
  }
#endif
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

// Word extraction and index keys.
#include "build/words.h"

#include <cstring>

#include "frame/result.h"

char DelimiterSet[kDelimiterSetSize];
uint8_t gWordKeyByte[256];

namespace {

// The delimiters as a table over unsigned byte values, filled together with
// DelimiterSet so that each byte of a page costs one lookup.
bool gIsDelimiter[256];

constexpr char kPunctuationDelimiters[] = " ,./<>?;':\"[]\\{}|-=_+)(*&^%$#@!~\n\t\r\f";
constexpr int kFirstBlockByte = 176;  // code page 437 shades, box drawing and blocks
constexpr int kLastBlockByte = 223;
static_assert(sizeof kPunctuationDelimiters - 1 == 36);
static_assert(36 + kLastBlockByte - kFirstBlockByte + 1 < kDelimiterSetSize);

inline bool IsDelimiter(char c) { return gIsDelimiter[static_cast<unsigned char>(c)]; }

}  // namespace

void FillDelimiterSet(void) {
  int n = 0;
  for (const char *p = kPunctuationDelimiters; *p != 0; p++) DelimiterSet[n++] = *p;
  for (int b = kFirstBlockByte; b <= kLastBlockByte; b++) DelimiterSet[n++] = static_cast<char>(b);
  DelimiterSet[n] = 0;

  memset(gIsDelimiter, 0, sizeof gIsDelimiter);
  for (int i = 0; i < n; i++) gIsDelimiter[static_cast<unsigned char>(DelimiterSet[i])] = true;
  for (int c = 0; c < 256; c++) {
    gWordKeyByte[c] = c == 0 || gIsDelimiter[c]
                          ? 0
                          : static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
}

const char *GetNextWord(const char *text, char *word, int16_t size) {
  ClearResult();
  const char *start = text;
  while (*start != 0 && IsDelimiter(*start)) start++;
  const char *end = start;
  while (*end != 0 && !IsDelimiter(*end)) end++;

  // A text that ends right after the skipped delimiters holds no further word.
  if (*end == 0 && end == start) return nullptr;
  const long length = end - start;
  if (length > size - 2) {
    WriteError("%c%d GetNextWord: too long", '#', 18);
    return nullptr;
  }
  memcpy(word, start, length);
  word[length] = 0;
  // Consume the delimiter; at the end of the text stay on its NUL so that the
  // next call reports the end.
  return *end != 0 ? end + 1 : end;
}

void NormalizeWord(const char *word, char *key, int16_t key_length) {
  int i = 0;
  for (; i < key_length && word[i] != 0; i++) {
    const char c = word[i];
    key[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  for (; i < key_length; i++) key[i] = ' ';
}

const char *WordTooLong(void) {
  WriteError("%c%d GetNextWord: too long", '#', 18);
  return nullptr;
}

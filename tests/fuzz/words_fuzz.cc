// Cuts arbitrary text into words with buffers of every size the builder may
// use, and checks what each word and key may hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "build/words.h"
#include "frame/result.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  static bool filled = false;
  if (!filled) {
    FillDelimiterSet();
    filled = true;
  }
  // The first byte picks the word buffer's size (2 to 128); the rest is text.
  const int16_t buffer_size = static_cast<int16_t>(2 + data[0] % (kWordBufferSize - 1));
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  std::string word(static_cast<size_t>(buffer_size) + 16, '\x5a');
  const char *p = text.c_str();
  const char *const end = p + text.size();
  int guard = 0;
  ResultBuf[0] = '\0';
  while (p != nullptr) {
    const char *next = GetNextWord(p, word.data(), buffer_size);
    if (next == nullptr) break;
    // Every call must move forward inside the text, or the builder loops.
    if (next <= p || next > end + 1) abort();
    const size_t len = strlen(word.c_str());
    if (len == 0 || len > static_cast<size_t>(buffer_size - 2)) abort();
    for (size_t i = 0; i < len; ++i) {
      if (strchr(DelimiterSet, word[i]) != nullptr) abort();
    }
    char key[kWordKeyLength];
    NormalizeWord(word.c_str(), key, kWordKeyLength);
    for (int i = 0; i < kWordKeyLength; ++i) {
      if (key[i] >= 'a' && key[i] <= 'z') abort();
      const char want = static_cast<size_t>(i) < len ? word[i] : ' ';
      if (want >= 'a' && want <= 'z' ? key[i] != want - 'a' + 'A' : key[i] != want) abort();
    }
    p = next;
    if (++guard > static_cast<int>(text.size()) + 1) abort();
  }
  // A text ends either cleanly or with the too-long word message.
  if (ResultBuf[0] != '\0' && strncmp(ResultBuf, "#18 ", 4) != 0) abort();
  return 0;
}

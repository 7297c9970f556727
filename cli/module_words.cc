#include "cli/module_words.h"

#include <cstring>

#include "build/words.h"

namespace {

// The delimiter set is the module's, filled once.
void EnsureDelimiters() {
  static const bool filled = [] {
    FillDelimiterSet();
    return true;
  }();
  (void)filled;
}

}  // namespace

bool IsWordDelimiter(char c) {
  EnsureDelimiters();
  return c != 0 && strchr(DelimiterSet, c) != nullptr;
}

std::vector<std::string> ModuleWords(std::string_view text) {
  EnsureDelimiters();
  const std::string copy(text);
  // A buffer that holds any word of the text, so that no word is too long.
  const size_t size = std::min<size_t>(copy.size() + 2, INT16_MAX);
  std::string word(size, '\0');
  std::vector<std::string> words;
  const char *at = copy.c_str();
  while (at != nullptr) {
    at = GetNextWord(at, word.data(), static_cast<int16_t>(size));
    if (at == nullptr) break;
    words.emplace_back(word.c_str());
  }
  return words;
}

std::string WordKey(std::string_view word) {
  char key[kWordKeyLength];
  const std::string copy(word);
  NormalizeWord(copy.c_str(), key, kWordKeyLength);
  size_t length = kWordKeyLength;
  while (length > 0 && key[length - 1] == ' ') length--;
  return std::string(key, length);
}

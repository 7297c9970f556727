// The terms of a page as our index sees them, and a model of what our build
// ends up holding, so that the other systems can be fed exactly the same term
// sets and every query answer can be checked against a known truth.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bench/compare/corpus.h"
#include "build/words.h"
#include "frame/result.h"

// 32-byte word keys (blank-padded) that no system indexes.
using KeySet = std::unordered_set<std::string>;

// Must be called once before any tokenising: fills the delimiter set.
void StartTokeniser();

// Reads a stop-word file the way our build loads it (text lines, CR LF read
// as one line end, empty lines skipped, each line made a key) and adds its
// keys to `keys`. Returns false when the file cannot be read.
bool ReadStopKeys(const std::string &path, KeySet &keys);

// Calls `term(key)` for each word of `text` that our build indexes: cut at the
// delimiter set, two characters or more, made a 32-byte key (first 32
// characters, a-z upper-cased, blank-padded). `key` is the padded key; a stop
// key is skipped when `stop` is given. Returns false when a word is too long,
// which ends the page as it ends our build's page.
template <typename Fn>
bool ForEachTerm(const char *text, const KeySet *stop, Fn &&term);

// The key without its blank padding: the term the other systems store.
inline std::string_view TermOfKey(const char *key) {
  size_t n = kWordKeyLength;
  while (n > 0 && key[n - 1] == ' ') n--;
  return std::string_view(key, n);
}

// What our build holds after indexing a corpus: every word's page list, and
// the words it demoted because their lists grew past the limit.
struct BuildModel {
  std::map<std::string, std::vector<int32_t>> lists;  // term -> pages, ascending
  KeySet demoted;                                     // padded keys of demoted words
  uint64_t occurrences = 0;                           // words looked up in the index
  uint64_t appends = 0;                               // page numbers appended to lists
  uint64_t record_bytes = 0;                          // stored record lengths at the end
  uint64_t list_work = 0;                             // record bytes read and written
};

// Runs our build's page-list rules over `corpus` without the storage: a new
// word gets a list of its page, a page already last on a list adds nothing, a
// list longer than 10,220 characters demotes its word at its next new page.
// With `keep_lists` false only `demoted` and the counters are filled.
BuildModel ModelBuild(const Corpus &corpus, const KeySet &stop, bool keep_lists);

// Writes and reads demoted keys, one term a line, for the build children.
bool WriteKeys(const std::string &path, const KeySet &keys);
bool ReadKeys(const std::string &path, KeySet &keys);

template <typename Fn>
bool ForEachTerm(const char *text, const KeySet *stop, Fn &&term) {
  char word[kWordBufferSize];
  char key[kWordKeyLength];
  const char *at = text;
  while ((at = GetNextWord(at, word, kWordBufferSize)) != nullptr) {
    if (word[0] == 0 || word[1] == 0) continue;
    NormalizeWord(word, key, kWordKeyLength);
    if (stop != nullptr && !stop->empty() && stop->count(std::string(key, kWordKeyLength)) != 0)
      continue;
    term(key);
  }
  return !ResultFailed();
}

/*
 * Replays the build's page-list rules in memory and moves sets of word keys to and from files.
 * ModelBuild takes each page through ForEachTerm, tracks one WordState per padded key, and at the
 * end turns the surviving states into lists under unpadded terms. StartTokeniser has to run before
 * it.
 */
#include "bench/compare/terms.h"

#include <fstream>
#include <string>
#include <unordered_map>

namespace {

constexpr uint32_t kDemoteAbove = 10220;  // list characters before a word is demoted
constexpr uint16_t kRecordStep = 32;      // records grow by this many bytes

int DecimalLength(int32_t n) { return static_cast<int>(std::to_string(n).size()); }

// One word while the model runs: the same facts our build keeps in the
// word's record (its text length, its stored length, its last page).
struct WordState {
  int32_t last_page = 0;
  uint32_t chars = 0;   // list text length without the NUL
  uint16_t stored = 0;  // record length in the data file
  std::vector<int32_t> pages;
};

}  // namespace

void StartTokeniser() { FillDelimiterSet(); }

bool ReadStopKeys(const std::string &path, KeySet &keys) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  char key[kWordKeyLength];
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    NormalizeWord(line.c_str(), key, kWordKeyLength);
    keys.insert(std::string(key, kWordKeyLength));
  }
  return true;
}

BuildModel ModelBuild(const Corpus &corpus, const KeySet &stop, bool keep_lists) {
  BuildModel model;
  std::unordered_map<std::string, WordState> words;
  std::string key;
  for (size_t i = 0; i < corpus.pages.size(); i++) {
    const int32_t page = static_cast<int32_t>(i + 1);
    const uint32_t digits = DecimalLength(page);
    ForEachTerm(corpus.pages[i].c_str(), &stop, [&](const char *k) {
      key.assign(k, kWordKeyLength);
      // A demoted word is gone for good: later occurrences are not counted and cannot start a new
      // list.
      if (model.demoted.count(key) != 0) return;
      model.occurrences++;
      auto [it, is_new] = words.try_emplace(key);
      WordState &w = it->second;
      if (is_new) {
        w.last_page = page;
        w.chars = digits;
        w.stored = kRecordStep;
        model.appends++;
        model.list_work += w.stored;
        if (keep_lists) w.pages.push_back(page);
        return;
      }
      model.list_work += w.stored;
      if (w.last_page == page) return;
      // Tested before the append, so a list of exactly 10,220 characters still takes one more page
      // and only the next new page demotes the word.
      if (w.chars > kDemoteAbove) {
        model.demoted.insert(key);
        // This ends the life of w, so nothing may touch it afterwards.
        words.erase(it);
        return;
      }
      w.chars += 1 + digits;
      // The extra 1 is the NUL: 29 characters plus a blank and page 12 make 32, which needs 33
      // bytes, so 32 grows to 64. One step is enough, as an append adds at most 11 characters.
      if (w.chars + 1 > w.stored) w.stored += kRecordStep;
      w.last_page = page;
      model.appends++;
      model.list_work += w.stored;
      if (keep_lists) w.pages.push_back(page);
    });
  }
  for (auto &[k, w] : words) {
    model.record_bytes += w.stored;
    if (keep_lists) model.lists.emplace(std::string(TermOfKey(k.data())), std::move(w.pages));
  }
  return model;
}

bool WriteKeys(const std::string &path, const KeySet &keys) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string &k : keys) out << k << '\n';
  return static_cast<bool>(out.flush());
}

bool ReadKeys(const std::string &path, KeySet &keys) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Keys are written with their padding, so a line of another length is no key and is skipped.
    if (line.size() == kWordKeyLength) keys.insert(line);
  }
  return true;
}

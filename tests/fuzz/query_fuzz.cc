// Runs arbitrary queries through the lookup module's query run over a small
// index. Odd first bytes take the rest as a query text as it stands; even
// ones make a query from a vocabulary, whose answer a set model gives.
// Either way the run must end in a '#' text or a page list, with both page
// sets empty again and the module holding only its own blocks.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "frame/module.h"
#include "frame/result.h"
#include "frame/services.h"
#include "host/heap_host.h"
#include "lookup/query_run.h"
#include "lookup/state.h"
#include "query_index.h"
#include "storage/kit.h"
#include "tests/support/scratch_dir.h"

namespace {

int gPollsLeft = -1;  // polls before an Escape; -1: none

// Escape at the poll gPollsLeft counts down to.
void Poll(uint8_t *record) {
  if (gPollsLeft >= 0 && gPollsLeft-- == 0) {
    record[kEventKindOffset] = kEventKindKey;
    record[kEventCharOffset] = kEventCharEscape;
  }
}

size_t gLoadedBlocks;  // blocks the loaded module holds between runs

void Setup() {
  // The current directory until the process ends, removed then.
  static const ScratchDir dir("kx-query-fuzz", ScratchDir::kEnter);
  heap_host::Own().poll_event = Poll;
  heap_host::Install();
  BuildQueryIndex();
  if (KxLkLoaded() != 1) abort();
  gLoadedBlocks = heap_host::Held().size();
}

// The vocabulary of model queries: words, prefixes and operators.
struct Token {
  const char *text;
  char kind;  // 'w' word, 'p' prefix, 'o' operator
};
constexpr Token kVocabulary[] = {
    {"alpha", 'w'},    {"BETA", 'w'},   {"gamma", 'w'}, {"delta", 'w'},   {"epsilon", 'w'},
    {"alphabet", 'w'}, {"alpine", 'w'}, {"zeta", 'w'},  {"missing", 'w'}, {"a", 'w'},
    {"al...", 'p'},    {"alp...", 'p'}, {"g...", 'p'},  {"Z...", 'p'},    {"q...", 'p'},
    {"alpha...", 'p'}, {"&", 'o'},      {"|", 'o'},     {"~", 'o'},       {"&&", 'o'}};
constexpr size_t kVocabularySize = sizeof kVocabulary / sizeof kVocabulary[0];

std::string Upper(std::string s) {
  for (char &c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::set<int> PagesOf(const Token &t) {
  std::string want = Upper(t.text);
  bool prefix = t.kind == 'p';
  if (prefix) want = want.substr(0, want.find("..."));
  std::set<int> pages;
  for (int i = 0; i < kQueryPageCount; ++i) {
    std::string page = kQueryPages[i];
    size_t start = 0;
    while (start <= page.size()) {
      size_t end = page.find(' ', start);
      if (end == std::string::npos) end = page.size();
      std::string w = Upper(page.substr(start, end - start));
      // Words under two characters are not indexed.
      if (w.size() >= 2 && (prefix ? w.compare(0, want.size(), want) == 0 : w == want)) {
        pages.insert(i + 1);
      }
      start = end + 1;
    }
  }
  return pages;
}

// The model's answer for a token sequence; false when the query is refused.
bool Model(const std::vector<const Token *> &tokens, std::set<int> *pages) {
  if (tokens.size() > 39) return false;
  if (tokens.empty()) {
    pages->clear();
    return true;
  }
  if (tokens[0]->kind == 'o') return false;
  *pages = PagesOf(*tokens[0]);
  for (size_t i = 1; i < tokens.size(); i += 2) {
    if (tokens[i]->kind == 'o' || i + 1 >= tokens.size() || tokens[i + 1]->kind != 'o') {
      return false;
    }
    std::set<int> right = PagesOf(*tokens[i]), out;
    char op = tokens[i + 1]->text[0];
    for (int p : *pages) {
      if ((op == '&' && right.count(p)) || (op == '~' && !right.count(p))) out.insert(p);
    }
    if (op == '|') {
      out = *pages;
      out.insert(right.begin(), right.end());
    }
    *pages = out;
  }
  return true;
}

// Page numbers of a result text: decimal numbers, each followed by one blank
// or ending the text. False for anything else.
bool ParsePages(const char *text, std::set<int> *pages) {
  pages->clear();
  const char *p = text;
  while (*p != '\0') {
    if (*p < '0' || *p > '9') return false;
    long v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
    if (v < 1 || v > kQueryPageCount || !pages->insert(static_cast<int>(v)).second) return false;
    if (*p == ' ')
      ++p;
    else if (*p != '\0')
      return false;
  }
  return true;
}

long KeysIn(const char *name) {
  constexpr int16_t kProbe = 6;
  if (opnfil(kProbe, name, 2) != 0) abort();
  long n = keycount(kProbe);
  if (clsfil(kProbe, 2) != 0) abort();
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    Setup();
    ready = true;
  }
  if (size < 2) return 0;
  // The second byte sets an Escape after that many polls (255: none).
  gPollsLeft = data[1] == 255 ? -1 : data[1];
  const bool escape_possible = gPollsLeft >= 0;
  std::string query;
  std::vector<const Token *> tokens;
  if (data[0] & 1) {
    query.assign(reinterpret_cast<const char *>(data + 2), size - 2);
    query = query.substr(0, query.find('\0'));
  } else {
    for (size_t i = 2; i < size; ++i) {
      tokens.push_back(&kVocabulary[data[i] % kVocabularySize]);
      if (!query.empty()) query += ' ';
      query += tokens.back()->text;
    }
  }
  std::vector<char> text(query.begin(), query.end());
  text.push_back('\0');  // the query is split in place
  const char *result = KLookUp("q", text.data());
  const bool failed = result[0] == '#';
  std::set<int> got;
  if (!failed && !ParsePages(result, &got)) abort();
  if (failed && strlen(result) >= kResultBufSize) abort();
  if (!(data[0] & 1) && !escape_possible) {
    std::set<int> want;
    if (Model(tokens, &want) == failed) abort();
    if (!failed && got != want) abort();
  }
  if (KeysIn("kbool1.idx") != 0 || KeysIn("kbool2.idx") != 0) abort();
  if (heap_host::Held().size() != gLoadedBlocks) abort();
  gPollsLeft = -1;
  return 0;
}

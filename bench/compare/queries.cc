/*
 * Draws a repeatable set of test queries from the words a modelled index holds and works out the
 * pages each must return. DrawQueries gathers the indexed words of the corpus, picks terms or cuts
 * prefixes from them, and keeps a query only if the pages Answer finds fit as text. Both read the
 * model's lists, so the model must have been built with keep_lists set.
 */
#include "bench/compare/queries.h"

#include <algorithm>
#include <iterator>
#include <random>

namespace {

// Our lookup writes a combined result, each page followed by a blank, into a
// buffer of 10,250 bytes with its NUL.
constexpr size_t kMaxResultText = 10249;
constexpr size_t kMinPrefix = 2;
constexpr size_t kMaxPrefix = 29;  // the dots must start within the 32-byte key

// Lets ListOf return a reference for a term without a list, which then counts as an empty page
// set.
const std::vector<int32_t> kNone;

const std::vector<int32_t> &ListOf(const BuildModel &model, const std::string &term) {
  auto it = model.lists.find(term);
  return it == model.lists.end() ? kNone : it->second;
}

// Each page costs its digits and a blank, but an exact word's result has no last blank: pages 7
// and 12 take 2 + 3 = 5 characters, or 4 for an exact word.
size_t ResultTextLength(const Query &q) {
  size_t n = 0;
  for (int32_t page : q.expect) n += std::to_string(page).size() + 1;
  return q.kind == QueryKind::kExact && n > 0 ? n - 1 : n;
}

}  // namespace

const char *QueryKindName(QueryKind kind) {
  switch (kind) {
    case QueryKind::kExact:
      return "word";
    case QueryKind::kAnd:
      return "and";
    case QueryKind::kOr:
      return "or";
    case QueryKind::kNot:
      return "not";
    case QueryKind::kPrefix:
      return "prefix";
  }
  return "?";
}

std::string OurQueryText(const Query &q) {
  switch (q.kind) {
    case QueryKind::kExact:
      return q.a;
    case QueryKind::kAnd:
      return q.a + " " + q.b + " &";
    case QueryKind::kOr:
      return q.a + " " + q.b + " |";
    case QueryKind::kNot:
      return q.a + " " + q.b + " ~";
    case QueryKind::kPrefix:
      return q.a + "...";
  }
  return {};
}

std::vector<int32_t> Answer(const BuildModel &model, const Query &q) {
  std::vector<int32_t> out;
  const std::vector<int32_t> &a = ListOf(model, q.a);
  const std::vector<int32_t> &b = ListOf(model, q.b);
  switch (q.kind) {
    case QueryKind::kExact:
      out = a;
      break;
    case QueryKind::kAnd:
      // The set algorithms need both lists ascending, which holds because ModelBuild appends pages
      // in order. With a = 1 3 5 and b = 3 4 the three operators give 3, then 1 3 4 5, then 1 5.
      std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
      break;
    case QueryKind::kOr:
      std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
      break;
    case QueryKind::kNot:
      std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
      break;
    case QueryKind::kPrefix: {
      std::set<int32_t> pages;
      // Terms sharing a prefix are neighbours in the sorted map, so the walk can stop at the first
      // mismatch.
      for (auto it = model.lists.lower_bound(q.a);
           it != model.lists.end() && it->first.compare(0, q.a.size(), q.a) == 0; ++it) {
        pages.insert(it->second.begin(), it->second.end());
      }
      out.assign(pages.begin(), pages.end());
      break;
    }
  }
  return out;
}

std::vector<Query> DrawQueries(const Corpus &corpus, const BuildModel &model, const KeySet &stop,
                               int per_kind, uint64_t seed) {
  // Every occurrence of an indexed word, so that drawing follows word frequency.
  std::vector<const std::string *> occurrences;
  for (const std::string &page : corpus.pages) {
    ForEachTerm(page.c_str(), &stop, [&](const char *key) {
      auto it = model.lists.find(std::string(TermOfKey(key)));
      if (it != model.lists.end()) occurrences.push_back(&it->first);
    });
  }
  std::vector<Query> queries;
  // With no words, size() - 1 below would wrap around to a huge index.
  if (occurrences.empty()) return queries;

  // One generator serves the kinds in turn, so an extra draw for one shifts the draws that follow.
  std::mt19937_64 rng(seed);
  auto word = [&]() -> const std::string & {
    return *occurrences[std::uniform_int_distribution<size_t>(0, occurrences.size() - 1)(rng)];
  };
  for (int k = 0; k < kQueryKinds; k++) {
    const QueryKind kind = static_cast<QueryKind>(k);
    // A tiny corpus may not offer enough queries of a kind; stop trying then.
    for (int drawn = 0, tries = 0; drawn < per_kind && tries < 100 * per_kind; tries++) {
      Query q{kind, word(), {}, {}};
      if (kind == QueryKind::kAnd || kind == QueryKind::kOr || kind == QueryKind::kNot) {
        q.b = word();
        if (q.b == q.a) continue;
      } else if (kind == QueryKind::kPrefix) {
        const size_t top = std::min(q.a.size(), kMaxPrefix);
        if (top < kMinPrefix) continue;
        // The new length never exceeds the word's own, so resize only cuts and never pads.
        q.a.resize(std::uniform_int_distribution<size_t>(kMinPrefix, top)(rng));
      }
      q.expect = Answer(model, q);
      if (ResultTextLength(q) > kMaxResultText) continue;
      queries.push_back(std::move(q));
      drawn++;
    }
  }
  return queries;
}

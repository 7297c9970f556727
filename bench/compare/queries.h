// The query set: exact words, two-word intersections, unions and differences,
// and prefix terms, drawn from the corpus with a fixed seed, each with the
// page set it must return.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/compare/terms.h"

enum class QueryKind { kExact, kAnd, kOr, kNot, kPrefix };
constexpr int kQueryKinds = 5;
const char *QueryKindName(QueryKind kind);  // "word", "and", ...

struct Query {
  QueryKind kind;
  std::string a;                // a term, or the prefix of a prefix term
  std::string b;                // the second term of a two-word query
  std::vector<int32_t> expect;  // the pages it must return, ascending
};

// Our query language: "A", "A B &", "A B |", "A B ~", "A...".
std::string OurQueryText(const Query &q);

// Draws `per_kind` queries of each kind. Words are drawn by occurrence (a
// frequent word is drawn more often), prefixes are 2 to 29 characters of a
// drawn word. A query whose result text would not fit our lookup's result
// buffer is drawn again; so is a second word equal to the first.
std::vector<Query> DrawQueries(const Corpus &corpus, const BuildModel &model, const KeySet &stop,
                               int per_kind, uint64_t seed);

// The pages of `q` by the model.
std::vector<int32_t> Answer(const BuildModel &model, const Query &q);

// The reading of queries as people write them and their translation to the
// module's postfix, run against the lookup module over a small index. Every
// query must be refused with a message or give the pages of a set model:
//
//   odd first byte   the rest is a query text as it stands; the model is the
//                    expression the parser made, evaluated on the page texts
//                    (stop and demoted words must be gone from it)
//   even first byte  the rest builds an expression from a vocabulary, written
//                    out as infix with its spelling chosen by the bytes (AND
//                    or a blank, extra parentheses, case, * or ...); it must
//                    be read and give the model's pages of that expression
//
// The second byte caps the operands of one module call (2 to 20), so that
// long expressions are split and combined by kx as well.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cli/fold.h"
#include "cli/module_words.h"
#include "cli/query_parse.h"
#include "cli/query_plan.h"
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

using Pages = std::set<uint32_t>;
using Kind = QueryNode::Kind;

void Setup() {
  // The current directory until the process ends, removed then.
  static const ScratchDir dir("kx-infix-fuzz", ScratchDir::kEnter);
  heap_host::Install();
  BuildQueryIndex();
  if (KxLkLoaded() != 1) abort();
}

// The words of the pages as the index holds them: keys, words of two
// characters or more.
const std::vector<std::vector<std::string>> &PageKeys() {
  static const std::vector<std::vector<std::string>> keys = [] {
    std::vector<std::vector<std::string>> all;
    for (const char *page : kQueryPages) {
      std::vector<std::string> &words = all.emplace_back();
      for (const std::string &word : ModuleWords(page)) {
        if (word.size() >= 2) words.push_back(WordKey(word));
      }
    }
    return all;
  }();
  return keys;
}

Pages Leaf(const std::string &key, bool prefix) {
  Pages pages;
  for (size_t i = 0; i < PageKeys().size(); i++) {
    for (const std::string &word : PageKeys()[i]) {
      if (prefix ? word.compare(0, key.size(), key) == 0 : word == key) pages.insert(i + 1);
    }
  }
  return pages;
}

Pages And(const Pages &a, const Pages &b) {
  Pages out;
  for (uint32_t p : a) {
    if (b.count(p) != 0) out.insert(p);
  }
  return out;
}
Pages Or(Pages a, const Pages &b) {
  a.insert(b.begin(), b.end());
  return a;
}
Pages Minus(const Pages &a, const Pages &b) {
  Pages out;
  for (uint32_t p : a) {
    if (b.count(p) == 0) out.insert(p);
  }
  return out;
}

// The model of a parsed expression.
Pages Eval(const QueryNode &node) {
  switch (node.kind) {
    case Kind::kWord:
      return Leaf(WordKey(node.text), false);
    case Kind::kPrefix:
      return Leaf(WordKey(node.text), true);
    case Kind::kNot:
      return Minus(Eval(node.children.at(0)), Eval(node.children.at(1)));
    default:
      break;
  }
  if (node.children.empty()) abort();
  Pages pages = Eval(node.children[0]);
  for (size_t i = 1; i < node.children.size(); i++) {
    const Pages other = Eval(node.children[i]);
    pages = node.kind == Kind::kAnd ? And(pages, other) : Or(pages, other);
  }
  return pages;
}

const std::set<std::string> kStop = {"THE"};
const std::set<std::string> kDemoted = {"DELTA"};

void CheckLeaves(const QueryNode &node) {
  if (node.IsLeaf()) {
    const std::string key = WordKey(node.text);
    if (node.kind == Kind::kWord && (kStop.count(key) != 0 || kDemoted.count(key) != 0)) abort();
    if (node.text.empty()) abort();
    return;
  }
  for (const QueryNode &child : node.children) CheckLeaves(child);
}

Pages ParsePages(const char *text) {
  Pages pages;
  const char *p = text;
  while (*p != '\0') {
    if (*p < '0' || *p > '9') abort();
    unsigned long v = strtoul(p, const_cast<char **>(&p), 10);
    if (v < 1 || v > kQueryPageCount) abort();
    pages.insert(static_cast<uint32_t>(v));
    if (*p == ' ') ++p;
  }
  return pages;
}

// Runs a plan through the module as kx find does: each call, then the
// combination.
Pages Run(const QueryPlan &plan) {
  std::vector<Pages> results;
  for (const std::string &call : plan.calls) {
    size_t tokens = 1;
    for (char c : call) tokens += c == ' ';
    if (tokens > 39) abort();
    std::vector<char> text(call.begin(), call.end());
    text.push_back('\0');
    const char *result = KLookUp("q", text.data());
    if (result[0] == '#') abort();  // a translated query is always well formed
    results.push_back(ParsePages(result));
  }
  return CombinePages(plan, results);
}

// Input bytes, 0 once they run out.
struct Bytes {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  uint8_t Next() { return at < size ? data[at++] : 0; }
  bool More() const { return at < size; }
};

constexpr const char *kWords[] = {"alpha",  "beta", "gamma",   "epsilon", "alphabet",
                                  "alpine", "zeta", "missing", "end",     "BeTa"};
constexpr const char *kPrefixes[] = {"al", "alp", "g", "Z", "q", "alpha", "be", "e"};
constexpr char kJoins[] = "-'./_,";

template <size_t N>
const char *Pick(const char *const (&list)[N], Bytes &in) {
  return list[in.Next() % N];
}

// A generated expression: its infix text (a primary or not) and its model.
struct Expr {
  std::string text;
  Pages pages;
  bool primary = true;  // a word or a parenthesized group
};

Expr Paren(Expr e) {
  if (!e.primary) e.text = "(" + e.text + ")";
  e.primary = true;
  return e;
}

Expr Generate(Bytes &in, int depth) {
  const uint8_t choice = in.Next();
  if (depth >= 5 || !in.More() || choice % 8 < 3) {
    Expr e;
    const uint8_t form = in.Next() % 5;
    if (form == 0) {  // a prefix
      const std::string prefix = Pick(kPrefixes, in);
      e.text = prefix + (in.Next() % 2 ? "*" : "...");
      e.pages = Leaf(WordKey(prefix), true);
    } else if (form == 1) {  // words joined the way text joins them
      const std::string a = Pick(kWords, in);
      const bool lone = in.Next() % 3 == 0;  // a one-letter part, which no index holds
      const std::string b = lone ? std::string("a") : Pick(kWords, in);
      e.text = a + kJoins[in.Next() % (sizeof kJoins - 1)] + b;
      e.pages =
          lone ? Leaf(WordKey(a), false) : And(Leaf(WordKey(a), false), Leaf(WordKey(b), false));
    } else {
      e.text = Pick(kWords, in);
      e.pages = Leaf(WordKey(e.text), false);
    }
    if (in.Next() % 5 == 0) e.text = "(" + e.text + ")";
    return e;
  }
  Expr left = Generate(in, depth + 1);
  Expr right = Generate(in, depth + 1);
  Expr e;
  e.primary = false;
  switch (choice % 8) {
    case 3:
    case 4: {  // AND: children that are ORs need parentheses
      if (left.text.find(" OR ") != std::string::npos && !left.primary) left = Paren(left);
      if (!right.primary) right = Paren(right);
      e.text = left.text + (in.Next() % 2 ? " AND " : " ") + right.text;
      e.pages = And(left.pages, right.pages);
      break;
    }
    case 5:
    case 6:
      e.text = left.text + " OR " + right.text;
      e.pages = Or(left.pages, right.pages);
      break;
    default:  // NOT: what it takes away is a primary
      if (left.text.find(" OR ") != std::string::npos && !left.primary) left = Paren(left);
      right = Paren(right);
      e.text = left.text + (in.Next() % 2 ? " NOT " : " AND NOT ") + right.text;
      e.pages = Minus(left.pages, right.pages);
      break;
  }
  if (in.Next() % 4 == 0) e = Paren(e);
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  static TextFolder folder(FoldMode::kText);
  if (!ready) {
    Setup();
    ready = true;
  }
  if (size < 2) return 0;
  const size_t max_operands = 2 + data[1] % 19;
  QueryWords words;
  words.folder = &folder;
  static const std::vector<std::string> stop(kStop.begin(), kStop.end());
  static const std::vector<std::string> demoted(kDemoted.begin(), kDemoted.end());
  words.stop_words = stop;
  words.demoted = demoted;

  if (data[0] & 1) {
    std::string query(reinterpret_cast<const char *>(data + 2), size - 2);
    query = query.substr(0, query.find('\0'));
    const ParsedQuery parsed = ParseQuery(query, words);
    if (!parsed.error.empty()) return 0;  // refused, with a message
    if (parsed.postfix_as_written) return 0;
    if (!parsed.root) return 0;  // everything left out
    CheckLeaves(*parsed.root);
    if (Run(PlanQuery(*parsed.root, max_operands)) != Eval(*parsed.root)) abort();
    return 0;
  }
  Bytes in{data + 2, size - 2};
  const Expr expr = Generate(in, 0);
  const ParsedQuery parsed = ParseQuery(expr.text, words);
  if (!parsed.error.empty() || parsed.postfix_as_written || !parsed.root) abort();
  if (Run(PlanQuery(*parsed.root, max_operands)) != expr.pages) abort();
  return 0;
}

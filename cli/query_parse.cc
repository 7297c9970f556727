/*
 * Turns the text of a query into a tree of QueryNode, or into postfix text to be handed on.
 * ParseQuery chooses the form by the last token: infix is cut into tokens and read by recursive
 * descent from Or through And and Primary to Operand, while postfix is checked and, if need be,
 * rebuilt from left to right. A term that is left out becomes an empty Node, which the joining
 * steps drop, so emptiness alone is not an error. Errors, notes and left-out words gather in the
 * one ParsedQuery that the reader refers to.
 */
#include "cli/query_parse.h"

#include <algorithm>

#include "cli/module_words.h"

namespace {

// Bounds the recursion of Or, And and Primary, which goes one round deeper with each open
// parenthesis.
constexpr int kMaxDepth = 64;            // parentheses within parentheses
constexpr size_t kPrefixMaxLength = 29;  // the module sees "..." within a key's 32 bytes
constexpr size_t kKeyLength = 32;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Only the first character counts, and Postfix later picks the operation by that same character.
bool IsOperatorToken(const std::string &token) {
  return !token.empty() && (token[0] == '&' || token[0] == '|' || token[0] == '~');
}

// The tokens of the module's postfix language: split at blanks only.
std::vector<std::string> PostfixTokens(const std::string &query) {
  std::vector<std::string> tokens;
  size_t at = 0;
  while (at < query.size()) {
    while (at < query.size() && query[at] == ' ') at++;
    // With no further blank, find gives npos and min turns it into the end of the query. The test
    // below drops the empty piece that trailing blanks leave.
    const size_t end = std::min(query.find(' ', at), query.size());
    if (end > at) tokens.push_back(query.substr(at, end - at));
    at = end;
  }
  return tokens;
}

using Node = std::optional<QueryNode>;

// A single child comes back as it is, so no AND or OR node has just one operand. Callers make sure
// that there is at least one child.
QueryNode Combine(QueryNode::Kind kind, std::vector<QueryNode> children) {
  if (children.size() == 1) return std::move(children.front());
  QueryNode node;
  node.kind = kind;
  node.children = std::move(children);
  return node;
}

// left minus right, where either may have been left out entirely.
Node Minus(Node left, Node right) {
  // With nothing on the left there is nothing to take from, so the result is empty; with nothing
  // on the right, the left stands unchanged.
  if (!left || !right) return left;
  QueryNode node;
  node.kind = QueryNode::Kind::kNot;
  node.children.push_back(std::move(*left));
  node.children.push_back(std::move(*right));
  return node;
}

class Reader {
 public:
  Reader(const QueryWords &words, ParsedQuery &out) : words_(words), out_(out) {}

  void Infix(const std::string &query);
  void Postfix(const std::string &query);

 private:
  // The folded form of a text; false after noting the error.
  bool Fold(const std::string &text, std::string &folded);
  // A stop or demoted word is noted and true comes back.
  bool LeftOut(const std::string &word);
  Node Operand(const std::string &raw);

  // Keeps the first error only, and returns false so that a caller can fail in the same statement.
  bool Fail(std::string why) {
    if (out_.error.empty()) out_.error = std::move(why);
    return false;
  }
  bool AtEnd() const { return at_ >= tokens_.size(); }
  const std::string &Peek() const { return tokens_[at_]; }
  bool PeekIs(const char *what) const { return !AtEnd() && Peek() == what; }
  // An opening parenthesis counts as an operand, so "a (b OR c)" joins its two parts by AND. The
  // operators are matched in capitals only: "and" is an ordinary word.
  bool PeekStartsOperand() const {
    return !AtEnd() && Peek() != ")" && Peek() != "AND" && Peek() != "OR" && Peek() != "NOT";
  }
  bool Or(Node &node, int depth);
  bool And(Node &node, int depth);
  bool Primary(Node &node, int depth);
  const char *Where() const { return AtEnd() ? "the end of the query" : Peek().c_str(); }

  // Both are references, so the words and the result must outlive the reader.
  const QueryWords &words_;
  ParsedQuery &out_;
  std::vector<std::string> tokens_;
  size_t at_ = 0;
};

bool Reader::Fold(const std::string &text, std::string &folded) {
  // Without a folder the text is used as it stands.
  if (words_.folder == nullptr) {
    folded = text;
    return true;
  }
  if (!words_.folder->Fold(text, folded)) return Fail(words_.folder->error());
  return true;
}

bool Reader::LeftOut(const std::string &word) {
  // Words are compared and noted by key, so spellings that share a key get one note between them.
  const std::string key = WordKey(word);
  const bool noted =
      std::find(out_.left_out.begin(), out_.left_out.end(), key) != out_.left_out.end();
  if (noted) return true;  // one note for a word however often it comes
  if (words_.IsStopWord(key)) {
    out_.notes.push_back(key + " is a stop word of this index and was left out");
  } else if (words_.IsDemoted(key)) {
    out_.notes.push_back(key + " is on too many pages to be indexed");
  } else {
    return false;
  }
  out_.left_out.push_back(key);
  return true;
}

// One token can yield several words, which are then joined by AND. An empty result means either an
// error or a term left out; Primary tells them apart by out_.error.
Node Reader::Operand(const std::string &raw) {
  std::string body = raw;
  bool prefix = false;
  // Exactly three dots are taken off, but any number of stars: "ab**" becomes the prefix "ab".
  if (body.size() >= 3 && body.compare(body.size() - 3, 3, "...") == 0) {
    body.resize(body.size() - 3);
    prefix = true;
  } else if (!body.empty() && body.back() == '*') {
    while (!body.empty() && body.back() == '*') body.pop_back();
    prefix = true;
  }
  std::string folded;
  if (!Fold(body, folded)) return std::nullopt;
  std::vector<std::string> words = ModuleWords(folded);
  std::vector<QueryNode> parts;
  if (prefix) {
    if (words.empty()) {
      Fail(raw + ": a prefix needs a letter or a digit before its * or ...");
      return std::nullopt;
    }
    // Only the last word of the token is a prefix; those before it are matched whole. The prefix
    // is not looked up among the stop words.
    QueryNode term;
    term.text = words.back();
    words.pop_back();
    // A prefix of 32 characters or more is the word key itself; one of 30
    // or 31 the module cannot take.
    if (term.text.size() >= kKeyLength) {
      term.kind = QueryNode::Kind::kWord;
    } else if (term.text.size() > kPrefixMaxLength) {
      Fail(raw + ": a prefix holds at most 29 characters");
      return std::nullopt;
    } else {
      term.kind = QueryNode::Kind::kPrefix;
    }
    parts.push_back(std::move(term));
  }
  // Set for a stop word too, which LeftOut has already noted, so that the note below is kept for
  // tokens with no usable word at all.
  bool any_word = !parts.empty();
  for (const std::string &word : words) {
    if (word.size() < 2) continue;  // never indexed
    any_word = true;
    if (LeftOut(word)) continue;
    QueryNode leaf;
    leaf.text = word;
    // The prefix term was put in first but belongs last, so each word goes in just before it: with
    // words a and b and prefix c, parts ends as a, b, c.
    parts.insert(parts.end() - (prefix ? 1 : 0), std::move(leaf));
  }
  if (!any_word) {
    out_.notes.push_back(raw +
                         " holds no word of two letters or digits or more, which is all an "
                         "index holds, and was left out");
    out_.left_out.push_back(raw);
  }
  if (parts.empty()) return std::nullopt;
  return Combine(QueryNode::Kind::kAnd, std::move(parts));
}

bool Reader::Primary(Node &node, int depth) {
  if (AtEnd()) return Fail("the query ends where a word or ( was expected");
  const std::string &token = Peek();
  if (token == "(") {
    // The outermost level is depth 0, so the 64th nested parenthesis is still taken and the 65th
    // is refused.
    if (depth >= kMaxDepth) return Fail("parentheses nest more than 64 deep");
    at_++;
    if (PeekIs(")")) return Fail("( ) holds nothing");
    if (!Or(node, depth + 1)) return false;
    if (!PeekIs(")")) return Fail(std::string("( is not closed: ) expected at ") + Where());
    at_++;
    return true;
  }
  if (token == ")") return Fail(") closes no (");
  if (token == "NOT") {
    return Fail(
        "NOT takes pages away from what stands before it, as in 'david NOT goliath'; a NOT "
        "with nothing before it is refused");
  }
  if (token == "AND" || token == "OR") {
    return Fail(token + " needs a word or ( ) on each side");
  }
  // The reference in token stays valid, since tokens_ does not change during the descent.
  at_++;
  node = Operand(token);
  // An empty node with no error is a success: the term was left out.
  return out_.error.empty();
}

// Terms joined by blanks, AND and NOT; NOT takes away from all that stands
// before it in the group (a b NOT c is (a AND b) NOT c).
bool Reader::And(Node &node, int depth) {
  std::vector<QueryNode> terms;
  // Moves the terms out, so they must be cleared before more are gathered.
  const auto gathered = [&]() -> Node {
    if (terms.empty()) return std::nullopt;
    return Combine(QueryNode::Kind::kAnd, std::move(terms));
  };
  Node first;
  if (!Primary(first, depth)) return false;
  if (first) terms.push_back(std::move(*first));
  for (;;) {
    bool negate = false;
    // "AND NOT" means the same as NOT alone. When neither is there but an operand follows, nothing
    // is consumed here and the operand is joined by AND.
    if (PeekIs("AND")) {
      at_++;
      if (PeekIs("NOT")) {
        at_++;
        negate = true;
      }
    } else if (PeekIs("NOT")) {
      at_++;
      negate = true;
    } else if (!PeekStartsOperand()) {
      break;
    }
    Node term;
    if (!Primary(term, depth)) return false;
    if (negate) {
      // All terms so far shrink to one node: "a NOT b c" leaves (a NOT b) in terms, then adds c,
      // which gives (a NOT b) AND c.
      Node left = gathered();
      terms.clear();
      Node rest = Minus(std::move(left), std::move(term));
      if (rest) terms.push_back(std::move(*rest));
    } else if (term) {
      terms.push_back(std::move(*term));
    }
  }
  node = gathered();
  return true;
}

// OR binds loosest, since each alternative is a whole And group: "a b OR c" is (a AND b) OR c.
bool Reader::Or(Node &node, int depth) {
  std::vector<QueryNode> alternatives;
  Node term;
  if (!And(term, depth)) return false;
  if (term) alternatives.push_back(std::move(*term));
  while (PeekIs("OR")) {
    at_++;
    // Caught here so that the message names OR; a NOT in this place is left to Primary, which
    // explains it.
    if (AtEnd() || PeekIs(")") || PeekIs("OR") || PeekIs("AND")) {
      return Fail("OR needs a word or ( ) on each side");
    }
    // And sets term whenever it succeeds, which replaces the moved-from value of the round before.
    if (!And(term, depth)) return false;
    if (term) alternatives.push_back(std::move(*term));
  }
  node = alternatives.empty() ? Node() : Combine(QueryNode::Kind::kOr, std::move(alternatives));
  return true;
}

void Reader::Infix(const std::string &query) {
  std::string token;
  const auto flush = [&] {
    if (!token.empty()) tokens_.push_back(std::move(token));
    // A moved-from string has no specified content, so it is emptied before the next token.
    token.clear();
  };
  for (const char c : query) {
    if (IsBlank(c)) {
      // Parentheses are tokens even without blanks around them: "a(b)" gives a, (, b and ).
      flush();
    } else if (c == '(' || c == ')') {
      flush();
      tokens_.emplace_back(1, c);
    } else {
      token += c;
    }
  }
  flush();
  if (tokens_.empty()) {
    Fail("the query is empty");
    return;
  }
  Node root;
  if (!Or(root, 0)) return;
  // Or stops at the first token it cannot use; at the outermost level that would leave part of the
  // query unread.
  if (!AtEnd()) {
    Fail(Peek() == ")" ? ") closes no (" : "unexpected " + Peek());
    return;
  }
  // The root is empty, with no error set, when every term was left out.
  out_.root = std::move(root);
}

// Works in stages: fold each operand and look for left-out words, check the shape of the
// expression, then either pass the text on or rebuild it as a tree.
void Reader::Postfix(const std::string &query) {
  std::vector<std::string> tokens = PostfixTokens(query);
  bool changed = false;
  bool stop = false;
  bool plain = true;  // every prefix term ends in its dots, as infix writes one
  for (std::string &token : tokens) {
    if (IsOperatorToken(token)) continue;
    std::string folded;
    if (!Fold(token, folded)) return;
    if (folded.find(' ') != std::string::npos) {
      Fail(token + " is more than one word once folded (" + folded +
           "); write the query in infix, where it means all of them");
      return;
    }
    if (folded != token) {
      changed = true;
      token = folded;
    }
    const std::string key = WordKey(token);
    const size_t dots = key.find("...");
    // For the key "abc..." dots is 3 and 3 + 3 is its length, so it is plain; dots at the start or
    // in the middle are not.
    if (dots == std::string::npos) {
      stop = stop || words_.IsStopWord(key) || words_.IsDemoted(key);
    } else if (dots == 0 || dots + 3 != key.size()) {
      plain = false;
    }
  }
  // A query the module will refuse goes to it as written, for its message.
  bool well_formed = !tokens.empty() && !IsOperatorToken(tokens[0]) && tokens.size() % 2 == 1;
  for (size_t i = 1; well_formed && i < tokens.size(); i += 2) {
    well_formed = !IsOperatorToken(tokens[i]) && IsOperatorToken(tokens[i + 1]);
  }
  // A tree is needed only to take words out, and only a well-formed query with plain prefixes can
  // be rebuilt as one.
  if (!stop || !well_formed || !plain) {
    out_.postfix_as_written = true;
    // Unchanged, the query keeps its own spacing; otherwise the folded tokens are joined by single
    // blanks.
    if (!changed) {
      out_.text = query;
      return;
    }
    for (const std::string &token : tokens) out_.text += (out_.text.empty() ? "" : " ") + token;
    return;
  }
  // Stop words go out as in infix: the expression is rebuilt without them.
  const auto leaf = [&](const std::string &token) -> Node {
    QueryNode node;
    node.text = WordKey(token);
    const size_t dots = node.text.find("...");
    if (dots != std::string::npos) {
      node.kind = QueryNode::Kind::kPrefix;
      // Cuts the dots off, which QueryNode::Token puts back. The plain test has made sure that
      // they end the key and that something stands before them.
      node.text.resize(dots);
    } else if (LeftOut(token)) {
      return std::nullopt;
    }
    return node;
  };
  // With "the" a stop word, "a the & c ~" starts as a, stays a because the right side is empty,
  // then becomes a NOT c.
  Node root = leaf(tokens[0]);
  for (size_t i = 1; i < tokens.size(); i += 2) {
    Node right = leaf(tokens[i]);
    const char op = tokens[i + 1][0];
    if (op == '~') {
      root = Minus(std::move(root), std::move(right));
      continue;
    }
    std::vector<QueryNode> both;
    if (root) both.push_back(std::move(*root));
    if (right) both.push_back(std::move(*right));
    // A lone remaining side stands for the whole, for OR as for AND. Any operator that is not &
    // here is |, as ~ was dealt with above.
    root = both.empty()
               ? Node()
               : Combine(op == '&' ? QueryNode::Kind::kAnd : QueryNode::Kind::kOr, std::move(both));
  }
  out_.root = std::move(root);
}

}  // namespace

std::string QueryNode::Token() const { return kind == Kind::kPrefix ? text + "..." : text; }

// Only the last token decides: "a b &" is postfix, while "a & b" is read as infix.
bool IsPostfixQuery(const std::string &query) {
  const std::vector<std::string> tokens = PostfixTokens(query);
  return !tokens.empty() && IsOperatorToken(tokens.back());
}

// An index lists a few dozen such words: looked through, not indexed.
bool QueryWords::IsStopWord(const std::string &key) const {
  return std::find(stop_words.begin(), stop_words.end(), key) != stop_words.end();
}

bool QueryWords::IsDemoted(const std::string &key) const {
  return std::find(demoted.begin(), demoted.end(), key) != demoted.end();
}

ParsedQuery ParseQuery(const std::string &query, const QueryWords &words) {
  ParsedQuery out;
  Reader reader(words, out);
  if (IsPostfixQuery(query)) {
    reader.Postfix(query);
  } else {
    reader.Infix(query);
  }
  return out;
}

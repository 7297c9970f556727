// Reading a query as people write it. A query whose last token (tokens are
// separated by blanks) begins with &, | or ~ is the module's postfix
// language; any other query is infix:
//
//   david goliath          both words (blanks mean AND; AND may be written)
//   david OR goliath       either word
//   david NOT goliath      DAVID but not GOLIATH (also: AND NOT)
//   (a OR b) c             parentheses group; NOT binds first, then AND, then OR
//   baptiz* / baptiz...    every word that begins with BAPTIZ
//   don't, e-mail, c++     cut by the module's word rules: the AND of the words
//                          of two characters or more (DON; E-MAIL is MAIL)
//
// AND, OR and NOT are operators only in upper case. Words are folded as the
// index was built; stop words and demoted words of the index are left out,
// each with a note, and so are operands that hold no word the index can have.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/fold.h"

// An expression over page sets. Leaves are a word or a prefix term, in the
// form the module takes (a word key's characters; a prefix without its dots).
struct QueryNode {
  enum class Kind { kWord, kPrefix, kAnd, kOr, kNot };  // kNot: children[0] minus children[1]
  Kind kind = Kind::kWord;
  std::string text;
  std::vector<QueryNode> children;

  bool IsLeaf() const { return kind == Kind::kWord || kind == Kind::kPrefix; }
  // The operand as a postfix token: WORD, or PREFIX... for a prefix term.
  std::string Token() const;
};

// What the index tells the reading of a query: its folding and the words
// it never indexed.
struct QueryWords {
  TextFolder *folder = nullptr;                // null: no folding
  std::span<const std::string> stop_words;     // keys (BaseInfo's list)
  std::span<const std::string> demoted;        // keys (BaseInfo's list)

  bool IsStopWord(const std::string &key) const;
  bool IsDemoted(const std::string &key) const;
};

struct ParsedQuery {
  // Postfix as written: `text` goes to the module as it stands.
  bool postfix_as_written = false;
  std::string text;
  // Otherwise the expression (none when everything was left out).
  std::optional<QueryNode> root;
  std::vector<std::string> notes;     // one line each: a word left out, and why
  std::vector<std::string> left_out;  // the words left out
  std::string error;                  // not empty: the query is refused, and why
};

// True when the last blank-separated token begins with &, | or ~.
bool IsPostfixQuery(const std::string &query);

ParsedQuery ParseQuery(const std::string &query, const QueryWords &words);

// Splitting a query into tokens: blanks are the only separator, the first
// character decides the kind, and the query text is never written to.
#include "lookup/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "frame/result.h"

namespace {

using Tokens = std::vector<std::pair<int16_t, std::string>>;

// Every token of a query with its kind, up to and including the end.
Tokens Split(const std::string &query) {
  Tokens tokens;
  int16_t kind = -1;
  // A null text means that the call handed over no token, and Split writes that as "(end)".
  Token token{nullptr, 0};
  // The query goes in with the first call only. Later calls pass null and carry on from where the
  // parser itself stands, so one query has to be finished before the next begins.
  GetNextToken(query.c_str(), &kind, &token);
  // The bound ends the loop even if the parser never reports an end, so such a failure shows as a
  // wrong token list and not as a hang.
  for (int calls = 0; calls < kTokenTableSize + 2; calls++) {
    tokens.emplace_back(kind, token.text ? std::string(token.text, token.length) : "(end)");
    if (kind == kTokenEnd || kind == kTokenTooMany) break;
    token = Token{nullptr, 0};
    GetNextToken(nullptr, &kind, &token);
  }
  return tokens;
}

std::string Repeat(const std::string &token, int n) {
  std::string query;
  // The query ends in a blank too: Repeat("w", 3) is "w w w ", which still holds three tokens.
  for (int i = 0; i < n; i++) query += token + " ";
  return query;
}

TEST(GetNextTokenTest, SplitsAtBlanksAndKindsByFirstCharacter) {
  const int16_t W = kTokenOperand, O = kTokenOperator, E = kTokenEnd;
  const struct {
    const char *query;
    Tokens tokens;
  } cases[] = {
      {"", {{E, "(end)"}}},
      {"    ", {{E, "(end)"}}},
      {"cat", {{W, "cat"}, {E, "(end)"}}},
      {"  cat   dog  & ", {{W, "cat"}, {W, "dog"}, {O, "&"}, {E, "(end)"}}},
      {"a b | c ~", {{W, "a"}, {W, "b"}, {O, "|"}, {W, "c"}, {O, "~"}, {E, "(end)"}}},
      {"&x ~~ |cat", {{O, "&x"}, {O, "~~"}, {O, "|cat"}, {E, "(end)"}}},
      {"c&t do~g", {{W, "c&t"}, {W, "do~g"}, {E, "(end)"}}},
      {"cat\tdog", {{W, "cat\tdog"}, {E, "(end)"}}},
      {"cat...s ...", {{W, "cat...s"}, {W, "..."}, {E, "(end)"}}},
  };
  for (const auto &c : cases) EXPECT_EQ(Split(c.query), c.tokens) << '"' << c.query << '"';
}

TEST(GetNextTokenTest, EndStaysEndAndTheQueryIsNotWritten) {
  const std::string query = " cat  dog ";
  const std::string copy = query;
  int16_t kind = -1;
  Token token{nullptr, 0};
  GetNextToken(query.c_str(), &kind, &token);
  // This call takes "dog", so the three calls in the loop all come after the last token, with only
  // the trailing blank left.
  GetNextToken(nullptr, &kind, &token);
  for (int i = 0; i < 3; i++) {
    GetNextToken(nullptr, &kind, &token);
    EXPECT_EQ(kind, kTokenEnd);
    EXPECT_EQ(token.text, nullptr);
  }
  EXPECT_EQ(query, copy);
}

TEST(GetNextTokenTest, ThirtyNineTokensFitFortyAreRefused) {
  // Empties ResultBuf so that the ResultFailed check below speaks for this query alone.
  ClearResult();
  Tokens tokens = Split(Repeat("w", kMaxTokens));
  // 39 operands and the end token make 40 entries.
  ASSERT_EQ(tokens.size(), static_cast<size_t>(kMaxTokens + 1));
  EXPECT_EQ(tokens.back().first, kTokenEnd);
  EXPECT_FALSE(ResultFailed());

  tokens = Split(Repeat("w", kMaxTokens + 1));
  // The refusal is the very first entry: no "w" is handed out before the query is found to be too
  // long.
  EXPECT_EQ(tokens, (Tokens{{kTokenTooMany, "(end)"}}));
  EXPECT_STREQ(ResultBuf, "#23 GetNextToken: more than 39 tokens");

  // The next query starts afresh.
  EXPECT_EQ(Split("cat"), (Tokens{{kTokenOperand, "cat"}, {kTokenEnd, "(end)"}}));
}

}  // namespace

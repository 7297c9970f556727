// The query parser: a postfix query of operands and operators separated by
// blanks, evaluated left to right by a small state machine that holds at most
// two page sets, the left set (the result so far) and the right set (the
// operand just read).
//
// Accepted: the empty query, one operand, and one operand followed by any
// number of (operand, operator) pairs.
#pragma once

#include <cstdint>

#include "lookup/operands.h"

// Token table: 39 tokens and the end mark.
constexpr int kTokenTableSize = 40;
constexpr int kMaxTokens = kTokenTableSize - 1;

enum TokenKind : int16_t {
  kTokenOperand = 0,
  kTokenOperator = 1,  // first character '&', '|' or '~'
  kTokenTooMany = 2,   // the query holds more tokens than the table; message written
  kTokenEnd = 3,
};

enum ParserState : int16_t {
  kStateStart = 0,  // no operand yet
  kStateGot1 = 1,   // the left set holds the result so far
  kStateGot2 = 2,   // the right set holds the second operand
  kStateError = 3,  // a message stands in ResultBuf
  kStateDone = 4,   // the left set holds the result
};

// The first call of a query passes the query text, which is split at blanks
// into the token table without being written to; later calls pass null and
// take the next stored token. Sets the kind and, unless the query holds no
// token or too many, the token.
void GetNextToken(const char *query, int16_t *kind, Token *token);

// Evaluates the query; *left names the set holding the result afterwards.
// Returns the final state, kStateDone or kStateError. Polls for a user break
// before every token.
int16_t EvalQuery(const char *query, int16_t *left, int16_t *right);

// Operands of a query: an exact word, or a prefix term (a word with "..."
// in its first 32 characters) that stands for every indexed word beginning
// with the characters before the dots.
//
// An exact word's page list stays in the data buffer, marked by the pending
// flag, until something needs it as a set; a prefix term fills its set at
// once. Because a pending list is always loaded into a set before the next
// record is read, the data buffer never loses a list still needed.
#pragma once

#include <cstddef>
#include <cstdint>

// One token of a query: its first byte and its length; the text is not
// NUL-terminated at the token's end. A null text marks the end of the query.
struct Token {
  const char *text;
  size_t length;
};

// Evaluates one operand into `target`, first loading a pending list of the
// previous operand into `other`. 1, or 0 with a message.
int EvalOperand(const Token *token, int16_t target, int16_t other);

// The page-list text of a word key (the empty text for a word not indexed),
// in the data buffer; null on failure.
char *LookupEqlWord(const char *key);
// The page-list text of the first word key not below `key`, that key in
// `found`; the empty text and found[0] == 0 when there is none; null on failure.
char *LookupGteWord(const char *key, char *found);
// The page-list text of the word key after `found`, replacing it; null at the
// end of the index or on failure (ResultFailed() tells which).
char *LookupNextWord(char *found);
// Reads record `position` of the data file into the data buffer, NUL-terminated;
// null with a message when it cannot be read or its length is 0 or too long.
char *LookupData(int32_t position);

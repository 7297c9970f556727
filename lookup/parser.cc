#include "lookup/parser.h"

#include "frame/result.h"
#include "lookup/page_sets.h"
#include "lookup/user_break.h"

namespace {

// Refilled by the first GetNextToken of every query; a null text ends it.
Token TokenTable[kTokenTableSize];
int16_t TokenCursor;

constexpr char kSeparator = ' ';

// Splits the query at runs of blanks. 0 with "#23" written when it holds
// more than kMaxTokens tokens: the table cannot hold them, and the query is
// refused before any of it is evaluated.
int SplitQuery(const char *query) {
  int count = 0;
  const char *p = query;
  for (;;) {
    while (*p == kSeparator) p++;
    if (*p == 0) break;
    const char *start = p;
    while (*p != 0 && *p != kSeparator) p++;
    if (count == kMaxTokens) {
      TokenTable[0] = Token{nullptr, 0};
      WriteError("%c%d GetNextToken: more than %d tokens", '#', 23, kMaxTokens);
      return 0;
    }
    TokenTable[count++] = Token{start, static_cast<size_t>(p - start)};
  }
  TokenTable[count] = Token{nullptr, 0};
  return 1;
}

int16_t KindOf(const Token &token) {
  if (token.text == nullptr) return kTokenEnd;
  char c = token.text[0];
  return c == '&' || c == '|' || c == '~' ? kTokenOperator : kTokenOperand;
}

// The bad-token message of a state, quoting the token as it stands in the
// query. WriteError cuts the text at ResultBuf's 127 characters, so a long
// token is quoted only in part and never overruns it.
int16_t BadToken(const char *state_name, const Token &token) {
  if (token.text == nullptr) {
    WriteError("%c%d KLookUp: %s: bad token: %s", '#', 16, state_name, "(null)");
  } else {
    WriteError("%c%d KLookUp: %s: bad token: %.*s", '#', 16, state_name,
               static_cast<int>(token.length > kResultBufSize ? kResultBufSize : token.length),
               token.text);
  }
  return kStateError;
}

int16_t Step(int16_t state, int16_t kind, const Token &token, int16_t *left, int16_t *right) {
  if (kind == kTokenTooMany) return kStateError;
  switch (state) {
    case kStateStart:
      if (kind == kTokenOperand)
        return EvalOperand(&token, *left, *right) ? kStateGot1 : kStateError;
      if (kind == kTokenOperator) return BadToken("start", token);
      return kStateDone;
    case kStateGot1:
      if (kind == kTokenOperand)
        return EvalOperand(&token, *right, *left) ? kStateGot2 : kStateError;
      if (kind == kTokenOperator) return BadToken("got1", token);
      return kStateDone;
    case kStateGot2:
      if (kind == kTokenOperator) {
        return EvalBinOperator(token.text, left, right) ? kStateGot1 : kStateError;
      }
      return BadToken("got2", token);
  }
  return kStateError;
}

}  // namespace

void GetNextToken(const char *query, int16_t *kind, Token *token) {
  if (query != nullptr) {
    TokenCursor = 0;
    if (!SplitQuery(query)) {
      *kind = kTokenTooMany;
      return;
    }
    if (TokenTable[0].text == nullptr) {
      *kind = kTokenEnd;
      return;
    }
  }
  *token = TokenTable[TokenCursor];
  // The cursor stays on the end mark once it gets there.
  if (token->text != nullptr) TokenCursor++;
  *kind = KindOf(*token);
}

int16_t EvalQuery(const char *query, int16_t *left, int16_t *right) {
  int16_t state = kStateStart;
  const char *first = query;
  while (state != kStateError && state != kStateDone) {
    if (UserBreak()) return kStateError;
    int16_t kind = kTokenEnd;
    Token token{nullptr, 0};
    GetNextToken(first, &kind, &token);
    first = nullptr;
    state = Step(state, kind, token, left, right);
  }
  return state;
}

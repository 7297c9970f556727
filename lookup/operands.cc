#include "lookup/operands.h"

#include <cstring>

#include "build/words.h"
#include "frame/result.h"
#include "lookup/page_sets.h"
#include "lookup/state.h"
#include "lookup/user_break.h"
#include "storage/access.h"

namespace {

constexpr char kEllipsis[] = "...";
constexpr int kEllipsisLength = 3;
constexpr int kNoEllipsis = -1;

// A word key in a buffer of the kit's largest key length.
struct WordKey {
  char bytes[kKeyBufferSize];
};

// Makes the key of a token: its first 32 characters, a-z upper-cased, blanks.
WordKey KeyOfToken(const Token *token) {
  char word[kWordKeyLength + 1];
  size_t n = token->length < kWordKeyLength ? token->length : kWordKeyLength;
  memcpy(word, token->text, n);
  word[n] = 0;
  WordKey key;
  memset(key.bytes, 0, sizeof key.bytes);
  NormalizeWord(word, key.bytes, kWordKeyLength);
  return key;
}

// Position of the first "..." within the word key, or kNoEllipsis.
int FindEllipsis(const WordKey &key) {
  for (int i = 0; i + kEllipsisLength <= kWordKeyLength; i++) {
    if (memcmp(key.bytes + i, kEllipsis, kEllipsisLength) == 0) return i;
  }
  return kNoEllipsis;
}

// An exact word: its list waits in the data buffer; the target set stays empty.
int EvalExactWord(const WordKey &key) {
  if (LookupEqlWord(key.bytes) == nullptr) return 0;
  PendingFlag = 1;
  return 1;
}

// A prefix term: every word from the first key not below the search key
// whose first n bytes equal the prefix. The record of the first key past the
// matching run is read too, before the comparison ends the walk.
int EvalPrefixTerm(WordKey key, int n, int16_t target) {
  if (n == 0) {
    WriteError("%c%d EvalOperand: ellipses only", '#', 21);
    return 0;
  }
  memset(key.bytes + n, ' ', kEllipsisLength);
  WordKey found;
  memset(found.bytes, 0, sizeof found.bytes);
  char *text = LookupGteWord(key.bytes, found.bytes);
  if (text == nullptr) return 0;
  for (;;) {
    // An empty found key always differs: no word key begins with a NUL.
    if (memcmp(found.bytes, key.bytes, n) != 0) return 1;
    if (UserBreak()) return 0;
    if (!LoadPageList(text, target)) return 0;
    text = LookupNextWord(found.bytes);
    if (text == nullptr) return ResultFailed() ? 0 : 1;
  }
}

}  // namespace

int EvalOperand(const Token *token, int16_t target, int16_t other) {
  ClearResult();
  WordKey key = KeyOfToken(token);
  if (PendingFlag == 1) {
    if (!LoadPageList(DataBuf, other)) return 0;
    PendingFlag = 0;
  }
  int n = FindEllipsis(key);
  if (n == kNoEllipsis) return EvalExactWord(key);
  return EvalPrefixTerm(key, n, target);
}

char *LookupEqlWord(const char *key) {
  ClearResult();
  int32_t r = GetEqlKey(IndexFile, key);
  if (r != 0) return LookupData(r);
  if (ResultFailed()) return nullptr;
  DataBuf[0] = 0;
  return DataBuf;
}

char *LookupGteWord(const char *key, char *found) {
  ClearResult();
  int32_t r = GetGteKey(IndexFile, key, found);
  if (r != 0) return LookupData(r);
  if (ResultFailed()) return nullptr;
  DataBuf[0] = 0;
  found[0] = 0;
  return DataBuf;
}

char *LookupNextWord(char *found) {
  ClearResult();
  int32_t r = GetNext(IndexFile, found);
  return r != 0 ? LookupData(r) : nullptr;
}

char *LookupData(int32_t position) {
  ClearResult();
  uint16_t length = 0;
  // Measured and read in one kit call; a record too long or of length 0 is
  // measured only.
  if (!ReadVarRecord(DataFile, position, DataBuf, kMaxRecordLength, &length)) return nullptr;
  if (length > kMaxRecordLength) {
    WriteError("%c%d LookupData: data too long", '#', 12);
    return nullptr;
  }
  if (length == 0) {
    WriteError("%c%d LookupData: data length 0", '#', 18);
    return nullptr;
  }
  // A sound record ends at its own NUL; this one stops a damaged record
  // without one from running into what the buffer held before.
  DataBuf[length] = 0;
  return DataBuf;
}

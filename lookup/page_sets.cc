#include "lookup/page_sets.h"

#include <cstring>

#include "frame/result.h"
#include "lookup/state.h"
#include "storage/access.h"
#include "storage/kit.h"

namespace {

// A zeroed key buffer of the kit's largest key length holding one page.
struct PageKey {
  uint8_t bytes[kKeyBufferSize];
};

// PageNumber, with *end set past the last character it read. Inline: it
// runs once for every entry of every list loaded.
inline int32_t ReadPage(const char *text, const char **end) {
  const char *p = text;
  while (*p == '\t') p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++) v = v * 10 + static_cast<uint32_t>(*p - '0');
  *end = p;
  return static_cast<int32_t>(negative ? 0u - v : v);
}

// The key source of LoadPageList: the next entry of the text at *cursor,
// its ending blank overwritten with a NUL, as a page key.
int NextListPage(void *source, void *key_out) {
  char **cursor = static_cast<char **>(source);
  char *p = *cursor;
  // The usual entry, digits ended by a blank or the text's end, where the
  // last one ended: read in one pass, two digits at a time, as ReadPage
  // reads it.
  uint32_t v = 0;
  char *q = p;
  for (;;) {
    const uint32_t d0 = static_cast<unsigned char>(q[0] - '0');
    if (d0 > 9) break;
    const uint32_t d1 = static_cast<unsigned char>(q[1] - '0');
    if (d1 > 9) {
      v = v * 10 + d0;
      q++;
      break;
    }
    v = v * 100 + d0 * 10 + d1;
    q += 2;
  }
  if (q != p && (*q == ' ' || *q == 0)) {
    PutPageKey(static_cast<uint8_t *>(key_out), static_cast<int32_t>(v));
    if (*q == ' ') *q++ = 0;
    *cursor = q;
    return 1;
  }
  while (*p == ' ') p++;
  if (*p == 0) {
    *cursor = p;
    return 0;
  }
  // The number is read in the same pass that finds the entry's end.
  const char *after = p;
  PutPageKey(static_cast<uint8_t *>(key_out), ReadPage(p, &after));
  p += after - p;
  while (*p != 0 && *p != ' ') p++;
  if (*p == ' ') *p++ = 0;
  *cursor = p;
  return 1;
}

// Loads a pending exact-word list into `set` and clears the flag.
int FlushPending(int16_t set) {
  if (PendingFlag != 1) return 1;
  if (!LoadPageList(DataBuf, set)) return 0;
  PendingFlag = 0;
  return 1;
}

void Exchange(int16_t *a, int16_t *b) {
  int16_t t = *a;
  *a = *b;
  *b = t;
}

// Adds every key of `from` to `into`.
int AddAll(int16_t from, int16_t into) {
  PageKey key;
  memset(key.bytes, 0, sizeof key.bytes);
  for (int32_t r = GetFirst(from, key.bytes); r != 0; r = GetNext(from, key.bytes)) {
    if (!AddNewKey(into, key.bytes, kPageSetPosition)) return 0;
  }
  return ResultFailed() ? 0 : 1;
}

int Intersect(int16_t *left, int16_t *right) {
  if (!FlushPending(*right)) return 0;
  // Walk the smaller set, probe the larger one.
  if (keycount(*left) > keycount(*right)) Exchange(left, right);
  return FilterKeys(*left, *right, false);
}

int Unite(int16_t *left, int16_t *right) {
  // A pending list goes straight into the left set; the right set is empty then.
  if (PendingFlag == 1) return FlushPending(*left);
  // Walk the smaller set, add into the larger one.
  if (keycount(*right) > keycount(*left)) Exchange(left, right);
  return AddAll(*right, *left);
}

int Subtract(int16_t *left, int16_t *right) {
  if (!FlushPending(*right)) return 0;
  return FilterKeys(*left, *right, true);
}

}  // namespace

int32_t PageNumber(const char *text) {
  const char *end;
  return ReadPage(text, &end);
}

int LoadPageList(char *text, int16_t set) {
  ClearResult();
  // The kit takes the pages one at a time from the text as it adds them.
  char *cursor = text;
  return AddKeyRun(set, NextListPage, &cursor, kPageSetPosition);
}

int EvalBinOperator(const char *token, int16_t *left, int16_t *right) {
  ClearResult();
  int ok = 0;
  switch (token[0]) {
    case '&':
      ok = Intersect(left, right);
      break;
    case '|':
      ok = Unite(left, right);
      break;
    case '~':
      ok = Subtract(left, right);
      break;
  }
  if (!ok) return 0;
  // A right set that cannot be emptied fails the operator: the next operand
  // would otherwise erase the message and the run would count on stale pages.
  return ClearIndex(*right);
}

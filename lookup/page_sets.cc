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

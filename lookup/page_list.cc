// Page-list texts into page sets: each entry read as PageNumber reads it
// and added, key by key, through the kit's run of additions. Kept apart
// from the operators, as it compiles the kit's loop of appends with the
// reading of the entries inside it.
#include <cstring>

#include "frame/result.h"
#include "lookup/page_sets.h"
#include "storage/access.h"
#include "storage/add_run.h"

namespace {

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
// its ending blank overwritten with a NUL, as a page key. Inline in the
// kit's loop that appends the keys.
[[gnu::always_inline]] inline int NextListPage(char **cursor, uint8_t *key_out) {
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
    PutPageKey(key_out, static_cast<int32_t>(v));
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
  PutPageKey(key_out, ReadPage(p, &after));
  p += after - p;
  while (*p != 0 && *p != ' ') p++;
  if (*p == ' ') *p++ = 0;
  *cursor = p;
  return 1;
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
  auto next = [&cursor](uint8_t *key) __attribute__((always_inline)) {
    return NextListPage(&cursor, key);
  };
  if (AddRunWith(set, next, kPageSetPosition) == 0) return 1;
  return AddKeyRunFailed();
}

#include "lookup/query_run.h"

#include <cstring>

#include "frame/page_text.h"
#include "frame/result.h"
#include "lookup/files.h"
#include "lookup/limits.h"
#include "lookup/page_sets.h"
#include "lookup/parser.h"
#include "lookup/state.h"
#include "lookup/user_break.h"
#include "storage/access.h"
#include "storage/kit.h"

namespace {

constexpr int kDataNameSize = 32;
constexpr int kIndexNameSize = 40;
static_assert(kLookupMaxBaseName + sizeof ".DAT" <= kDataNameSize);

// The longest entry of a result text: a sign, ten digits and the blank.
constexpr int kResultEntrySize = kPageNumberTextSize + 1;

// Empties both page sets after a failed or broken-off run. The message that
// ended the run is the one the host must see, so it is put back whatever the
// emptying writes.
void EmptyPageSets(void) {
  char first[kResultBufSize];
  memcpy(first, ResultBuf, sizeof first);
  ClearIndex(SetFile[0]);
  ClearIndex(SetFile[1]);
  memcpy(ResultBuf, first, sizeof first);
}

// The two digits of every number below 100, "00" to "99".
struct DigitPairs {
  char text[200];
};
constexpr DigitPairs MakeDigitPairs() {
  DigitPairs d{};
  for (int i = 0; i < 100; i++) {
    d.text[2 * i] = static_cast<char>('0' + i / 10);
    d.text[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return d;
}
constexpr DigitPairs kDigitPairs = MakeDigitPairs();

int DecimalDigits(uint32_t v) {
  // Pages mostly have up to five digits: those are told by comparisons.
  if (v < 100) return v < 10 ? 1 : 2;
  if (v < 10000) return v < 1000 ? 3 : 4;
  if (v < 100000) return 5;
  int n = 6;
  for (uint32_t bound = 1000000; n < 10 && v >= bound; bound *= 10) n++;
  return n;
}

// Writes the page as "%ld " would, with its NUL, into `out`
// (kResultEntrySize bytes at least) and returns the length without the NUL:
// a formatting call per page costs more than the lookup. The digits are
// written from the last, two at a time.
int PageEntry(int32_t page, char *out) {
  uint32_t v = page < 0 ? 0u - static_cast<uint32_t>(page) : static_cast<uint32_t>(page);
  int n = 0;
  if (page < 0) out[n++] = '-';
  n += DecimalDigits(v);
  char *p = out + n;
  for (; v >= 100; v /= 100) {
    p -= 2;
    memcpy(p, kDigitPairs.text + 2 * (v % 100), 2);
  }
  if (v >= 10) {
    memcpy(p - 2, kDigitPairs.text + 2 * v, 2);
  } else {
    p[-1] = static_cast<char>('0' + v);
  }
  out[n++] = ' ';
  out[n] = 0;
  return n;
}

// One or two digits of v (below 100) at p; returns the end.
[[gnu::always_inline]] inline char *WriteUpTo99(uint32_t v, char *p) {
  if (v < 10) {
    *p = static_cast<char>('0' + v);
    return p + 1;
  }
  memcpy(p, kDigitPairs.text + 2 * v, 2);
  return p + 2;
}

// PageEntry for the pages most results hold, 0 to 99,999, written from the
// first digit with a branch per digit count; others go to PageEntry.
[[gnu::always_inline]] inline int WritePageEntry(int32_t page, char *out) {
  const uint32_t v = static_cast<uint32_t>(page);
  if (v >= 100000) return PageEntry(page, out);
  char *p = out;
  if (v < 100) {
    p = WriteUpTo99(v, p);
  } else if (v < 10000) {
    const uint32_t high = v / 100;
    p = WriteUpTo99(high, p);
    memcpy(p, kDigitPairs.text + 2 * (v - high * 100), 2);
    p += 2;
  } else {
    const uint32_t high = v / 10000;
    const uint32_t rest = v - high * 10000;
    const uint32_t middle = rest / 100;
    *p = static_cast<char>('0' + high);
    memcpy(p + 1, kDigitPairs.text + 2 * middle, 2);
    memcpy(p + 3, kDigitPairs.text + 2 * (rest - middle * 100), 2);
    p += 5;
  }
  p[0] = ' ';
  p[1] = 0;
  return static_cast<int>(p + 1 - out);
}

// The taker of the result text's pages, each just deleted from the set: a
// poll for a user break, then the page appended to the text in the data
// buffer, whose length is at *sink. 0 (stop) on a break or a text too long.
int TakeResultPage(void *sink, const void *key, int32_t) {
  if (UserBreak()) return 0;
  size_t &length = *static_cast<size_t *>(sink);
  // The page in its signed form, as the page lists store it.
  const int32_t page = PageOfKey(static_cast<const uint8_t *>(key));
  if (length + kResultEntrySize <= kDataBufSize) {
    // Room for the longest entry: written in place, and it fits.
    length += WritePageEntry(page, DataBuf + length);
    return 1;
  }
  char entry[kResultEntrySize];
  int n = PageEntry(page, entry);
  // The text and its NUL must fit the data buffer; a longer result is
  // refused rather than cut, and the run then empties the set.
  if (length + n >= kDataBufSize) {
    WriteError("%c%d MakeResultText: result longer than %d", '#', 25, kDataBufSize - 1);
    return 0;
  }
  memcpy(DataBuf + length, entry, n + 1);
  length += n;
  return 1;
}

}  // namespace

const char *KLookUp(const char *base, const char *query) {
  ClearResult();
  // A longer name would not fit the name buffers; nothing is opened for it.
  const size_t base_length = strlen(base);
  if (base_length > kLookupMaxBaseName) {
    WriteError("%c%d KLookUp: base name longer than %d", '#', 24, kLookupMaxBaseName);
    return ResultBuf;
  }
  char data_name[kDataNameSize];
  char index_name[kIndexNameSize];
  memcpy(data_name, base, base_length);
  memcpy(data_name + base_length, ".DAT", sizeof ".DAT");
  memcpy(index_name, base, base_length);
  memcpy(index_name + base_length, ".IDX", sizeof ".IDX");
  if (!OpenAll(data_name, index_name)) return ResultBuf;

  PendingFlag = 0;
  int16_t left = SetFile[0];
  int16_t right = SetFile[1];
  EvalQuery(query, &left, &right);
  const char *text = nullptr;
  if (!ResultFailed()) text = MakeResultText(left);
  if (ResultFailed()) EmptyPageSets();
  if (CloseAll() && text != nullptr) return text;
  return ResultBuf;
}

char *MakeResultText(int16_t set) {
  ClearResult();
  if (PendingFlag == 1) return DataBuf;
  DataBuf[0] = 0;
  if (keycount(set) == 0) return DataBuf;
  // Each page leaves the set as it is written: the kit takes the first key
  // and deletes it, then hands it over, over and over. A break or a refusal
  // stops it and leaves the rest to the emptying of the sets that follows.
  size_t length = 0;
  DeleteEach(set, TakeResultPage, &length);
  return ResultFailed() ? nullptr : DataBuf;
}

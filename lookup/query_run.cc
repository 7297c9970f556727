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

// Writes the page as "%ld " would, with its NUL, and returns the length
// without the NUL: a formatting call per page costs more than the lookup.
int PageEntry(int32_t page, char *out) {
  int n = PageNumberText(page, out);
  out[n++] = ' ';
  out[n] = 0;
  return n;
}

// The taker of the result text's pages, each just deleted from the set: a
// poll for a user break, then the page appended to the text in the data
// buffer, whose length is at *sink. 0 (stop) on a break or a text too long.
int TakeResultPage(void *sink, const void *key, int32_t) {
  if (UserBreak()) return 0;
  size_t &length = *static_cast<size_t *>(sink);
  char entry[kResultEntrySize];
  // The page in its signed form, as the page lists store it.
  int n = PageEntry(PageOfKey(static_cast<const uint8_t *>(key)), entry);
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

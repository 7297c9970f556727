// Adding one page to the page lists of its words.
#include "build/page_lists.h"

#include <cassert>
#include <cstring>

#include "build/build_state.h"
#include "build/stop_words.h"
#include "build/word_cache.h"
#include "build/words.h"
#include "frame/page_text.h"
#include "frame/result.h"
#include "storage/access.h"

namespace {

constexpr int kPageTextSize = 128;
// Reads keep one byte of PageListBuf free for a terminator, so a record of
// any length reads as a terminated text or is refused by the kit.
constexpr uint16_t kReadLimit = kPageListBufSize - 1;
static_assert(kMaxRecordLength <= kReadLimit);

// The decimal value of a text: leading blanks and tabs skipped, an optional
// sign, digits up to the first other character, in 32-bit arithmetic.
int32_t DecimalValue(const char *text) {
  while (*text == ' ' || *text == '\t') text++;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; text++) value = value * 10 + (*text - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

// Takes a record that could not be stored out of the index again, its key
// too when `key_added`, keeping the failure text that stands. Without this a
// key would point at a record that holds no page list, and every later page
// with the word would fail on it.
void UndoNewRecord(const char *key, int32_t position, bool key_added) {
  char first_failure[kResultBufSize];
  memcpy(first_failure, ResultBuf, sizeof first_failure);
  if (key_added) DeleteKey(IndexFileNo, key);
  DeleteData(DataFileNo, position);
  memcpy(ResultBuf, first_failure, sizeof first_failure);
}

// Takes `key` out of the index after a failure, keeping the text that stands.
void DropKey(const char *key) {
  char first_failure[kResultBufSize];
  memcpy(first_failure, ResultBuf, sizeof first_failure);
  DeleteKey(IndexFileNo, key);
  memcpy(ResultBuf, first_failure, sizeof first_failure);
}

// Stores `length` bytes of `data` as the record of `key`: a new record, the
// key with its position, then the bytes, in this order. Returns the record's
// position, or 0 with the failure in ResultBuf; *leaf takes the kit's hint
// of the leaf that holds the key.
int32_t StoreNewRecord(const char *key, const char *data, uint16_t length, int32_t *leaf) {
  const int32_t position = GetWritePos(DataFileNo, length);
  if (position == 0) return 0;
  if (!AddNewKey(IndexFileNo, key, position, leaf)) {
    UndoNewRecord(key, position, false);
    return 0;
  }
  if (!WriteNewData(DataFileNo, position, data, length)) {
    UndoNewRecord(key, position, true);
    return 0;
  }
  return position;
}

// The length of the page's number text, which every routine below that
// takes `page_text` is given: KxCrNext measures it once for the page.
size_t PageTextLength;

// What the files hold for a word's list after the page has been added.
void KnownList(WordEntry *w, int32_t position, uint16_t stored, size_t length, int32_t page) {
  w->position = position;
  w->stored = stored;
  w->length = static_cast<uint16_t>(length);
  w->last_page = page;
}

// A word seen for the first time: a 32-byte record holding the page alone.
void AddNewWord(const char *key, const char *page_text, int32_t page, WordEntry *w) {
  char record[kRecordStep] = {};
  const size_t length = PageTextLength;
  memcpy(record, page_text, length + 1);
  const int32_t position = StoreNewRecord(key, record, kRecordStep, &w->leaf);
  KnownList(w, position, kRecordStep, length, page);
}

// A word as cut from the page: `length` characters at `start` in its text.
struct WordText {
  const char *start;
  long length;
};

// The word leaves the index and becomes a stop word.
void Demote(const WordText &word, const char *key, int32_t position, WordEntry *w) {
  char text[kWordBufferSize];
  memcpy(text, word.start, static_cast<size_t>(word.length));
  text[word.length] = 0;
  if (DelInxData(key, position)) AddToStop(text, key);
  w->position = 0;
  w->stored = kStopWordEntry;
}

// Bytes read from the end of a record to find where its text ends.
constexpr uint16_t kTailBytes = 64;
// The longest page text: a sign and ten digits.
constexpr size_t kMaxPageChars = 11;

// The end of a stored list from the record's last bytes alone. A record holds
// its text, a NUL and zero bytes up to its length, so the text ends after the
// last byte that is not zero. Fills `tail` with the text from the window's
// start; false when the window cannot tell (no text in it, a NUL inside the
// text, a last entry that may begin before the window), and the caller reads
// the whole record instead; false with the failure in ResultBuf when the
// tail cannot be read.
bool ReadListTail(int32_t position, uint16_t stored, char *tail, size_t *length) {
  const uint16_t window = stored < kTailBytes ? stored : kTailBytes;
  const uint16_t from = static_cast<uint16_t>(stored - window);
  if (window == 0 || !ReadVarPart(DataFileNo, position, from, tail, window)) return false;
  int end = window;
  while (end > 0 && tail[end - 1] == 0) end--;
  if (end == 0 || end == window) return false;
  const char *nul = static_cast<const char *>(memchr(tail, 0, end));
  if (nul != nullptr) return false;
  if (from > 0 && memchr(tail, ' ', end) == nullptr) return false;
  tail[end] = 0;
  *length = from + static_cast<size_t>(end);
  return true;
}

// Moves the list of `key`, `length` characters in the record at `position`,
// to a new record of `stored` bytes that holds them and then " page", its
// NUL and zeros: the work of DelInxData and then StoreNewRecord, the data
// file getting the same calls in the same order (fused in MoveVarData, which
// copies the characters inside the file), the key its new position in
// place (*leaf the kit's hint of the leaf that holds it, both ways). After a
// failure the key is gone, as the failing step of the two would have left
// it, and the new record too. Returns the new position, or 0 with the
// failure in ResultBuf.
int32_t MoveRecord(const char *key, int32_t position, size_t length, const char *page_text,
                   uint16_t stored, int32_t *leaf) {
  char tail[kRecordStep + kMaxPageChars + 2] = {};
  const size_t tail_length = stored - length;
  assert(tail_length <= sizeof tail);
  tail[0] = ' ';
  memcpy(tail + 1, page_text, PageTextLength + 1);
  int32_t allocated;
  const int32_t moved = MoveVarData(DataFileNo, position, static_cast<uint16_t>(length), tail,
                                    static_cast<uint16_t>(tail_length), &allocated);
  if (moved == 0) {
    // A failed write leaves the new record behind as a failed write would.
    if (allocated != 0) {
      UndoNewRecord(key, allocated, true);
    } else {
      DropKey(key);
    }
    return 0;
  }
  const int32_t was = MoveKey(IndexFileNo, key, moved, leaf);
  if (was != position) {
    if (was != 0) WriteError("%c%d DelInxData: dpos NE", '#', 14);
    UndoNewRecord(key, moved, true);
    return 0;
  }
  return moved;
}

// Appends " page" and its NUL after the `length` characters of the list at
// `position`, inside the record's zero filler.
void AppendInPlace(int32_t position, size_t length, const char *page_text) {
  char added[kMaxPageChars + 2];
  const size_t page_length = PageTextLength;
  added[0] = ' ';
  memcpy(added + 1, page_text, page_length + 1);
  WriteVarPart(DataFileNo, position, static_cast<uint16_t>(length), added,
               static_cast<uint16_t>(page_length + 2));
}

// The list of `length` characters at `position` that " page" does not fit:
// its old key and space go, a record one step longer takes its place.
// Rounding the need up to a whole step is that step for every record
// written here, and keeps a record of any other length within PageListBuf.
void MoveList(const char *key, int32_t position, size_t length, const char *page_text, int32_t page,
              WordEntry *w) {
  const size_t needed = length + 1 + PageTextLength + 1;
  const uint16_t stored =
      static_cast<uint16_t>((needed + kRecordStep - 1) / kRecordStep * kRecordStep);
  KnownList(w, MoveRecord(key, position, length, page_text, stored, &w->leaf), stored, needed - 1,
            page);
}

// Appends " page" to the list of `length` characters that PageListBuf holds,
// read from the record of `stored` bytes at `position`, and writes it back:
// in place when it fits, else moved to a record one step longer.
void AppendToReadList(const char *key, int32_t position, uint16_t stored, size_t length,
                      const char *page_text, int32_t page, WordEntry *w) {
  const size_t page_length = PageTextLength;
  const size_t needed = length + 1 + page_length + 1;
  if (needed > stored) {
    MoveList(key, position, length, page_text, page, w);
    return;
  }
  PageListBuf[length] = ' ';
  memcpy(PageListBuf + length + 1, page_text, page_length + 1);
  memset(PageListBuf + needed, 0, stored - needed);
  WriteNewData(DataFileNo, position, PageListBuf, stored);
  KnownList(w, position, stored, needed - 1, page);
}

// The page joins the list at `position` that PageListBuf holds whole, read
// from a record of `stored` bytes: unless the list ends with it already or is
// too long, which demotes the word.
void AddToReadList(const WordText &word, const char *key, int32_t position, uint16_t stored,
                   const char *page_text, int32_t page, WordEntry *w) {
  PageListBuf[stored] = 0;
  size_t length = strlen(PageListBuf);
  if (PageAtEnd(PageListBuf, page_text)) {
    KnownList(w, position, stored, length, page);
    return;
  }
  if (length > static_cast<size_t>(kMaxListChars)) {
    Demote(word, key, position, w);
    return;
  }
  AppendToReadList(key, position, stored, length, page_text, page, w);
}

// Reads the whole record at `position` into PageListBuf and adds the page.
void ReadAndAdd(const WordText &word, const char *key, int32_t position, uint16_t stored,
                const char *page_text, int32_t page, WordEntry *w) {
  if (!ReadVarData(DataFileNo, position, PageListBuf, stored < kReadLimit ? stored : kReadLimit))
    return;
  AddToReadList(word, key, position, stored, page_text, page, w);
}

// A word already indexed at `position`, not in the cache: the page joins its
// list, unless the list ends with it already or is too long, which demotes
// the word.
void AddToList(const WordText &word, const char *key, int32_t position, const char *page_text,
               int32_t page, WordEntry *w) {
  uint16_t stored = 0;
  if (!GetVarDataLen(DataFileNo, position, &stored)) return;

  // Most appends fit the record's zero filler: then only the tail is read
  // and only the appended bytes are written.
  char tail[kTailBytes + 1];
  size_t length = 0;
  const bool tail_known = ReadListTail(position, stored, tail, &length);
  if (ResultFailed()) return;
  if (tail_known) {
    if (PageAtEnd(tail, page_text)) {
      KnownList(w, position, stored, length, page);
      return;
    }
    if (length > static_cast<size_t>(kMaxListChars)) {
      Demote(word, key, position, w);
      return;
    }
    const size_t needed = length + 1 + PageTextLength + 1;
    if (needed <= stored) {
      AppendInPlace(position, length, page_text);
      KnownList(w, position, stored, needed - 1, page);
      return;
    }
  }
  ReadAndAdd(word, key, position, stored, page_text, page, w);
}

// A word of the cache whose list does not end with the page and whose
// record " page" does not fit (see Appends): what the entry holds replaces
// the lookups and the reads of the record's length and tail.
void AddToCachedList(const WordText &word, const char *key, const char *page_text, int32_t page,
                     WordEntry *w) {
  if (w->length > kMaxListChars) {
    Demote(word, key, w->position, w);
    return;
  }
  // The entry knows the text's length and that its last page is another:
  // the record moves without being read.
  MoveList(key, w->position, w->length, page_text, page, w);
}

constexpr int16_t kMostAppends = 64;

// The appends in place of a page's cached words, " page" and its NUL after
// each list, waiting to be written with one kit call. They are written
// before any other call reaches the files, so the files get the same
// writes in the same order as with one call each: nothing else changes in
// between, and no word is read from the files with its append still here
// (a word is handled once per page).
struct PendingAppends {
  char added[kMaxPageChars + 2];
  uint16_t size;  // bytes of `added`
  int16_t count;
  VarPart parts[kMostAppends];
};
PendingAppends Appends;

// Writes the appends that wait; false with the failure in ResultBuf.
bool WriteAppends(void) {
  if (Appends.count == 0) return true;
  const int16_t count = Appends.count;
  Appends.count = 0;
  return WriteVarParts(DataFileNo, Appends.parts, count, Appends.added, Appends.size) != 0;
}

// Whether the cached word's page list takes " page" in place, then noted
// to be written and the entry changed as if it had been.
bool AppendCached(WordEntry *w, int32_t page) {
  const size_t needed = w->length + static_cast<size_t>(Appends.size);
  if (w->length > kMaxListChars || needed > w->stored) return false;
  Appends.parts[Appends.count++] = VarPart{w->position, w->length};
  w->length = static_cast<uint16_t>(needed - 1);
  w->last_page = page;
  return true;
}

// A word as cut from a page: its key, its text and its cache set.
struct alignas(64) CutWord {
  char key[kWordKeyLength];
  WordText word;
  WordEntry *set;
};
constexpr int kBatchWords = 16;

// Adds the page to the list of the word `c`; false after a failure, which
// ResultBuf holds and which has emptied the cache.
[[gnu::always_inline]] inline bool AddWord(const CutWord &c, int32_t page, const char *page_text) {
  const char *key = c.key;
  // A stop word, or a word whose list ends with the page (handled on this
  // page already): nothing to do.
  WordEntry *cached = WordCacheFindIn(c.set, key);
  if (cached != nullptr && (cached->stored == kStopWordEntry || cached->last_page == page))
    return true;
  // Most words: an append in place, written with the next call that
  // reaches the files.
  if (cached != nullptr && AppendCached(cached, page)) {
    if (Appends.count < kMostAppends) return true;
  }
  if (!WriteAppends()) {
    WordCacheClear();
    return false;
  }
  if (cached != nullptr && cached->last_page == page) return true;

  WordEntry state;
  if (cached != nullptr) {
    state = *cached;
    AddToCachedList(c.word, key, page_text, page, &state);
  } else {
    memcpy(state.key, key, kWordCacheKeyBytes);
    state.last_page = page;
    state.leaf = 0;
    state.length = 0;
    if (GetEqlKey(StopFileNo, key) != 0) {
      state.position = 0;
      state.stored = kStopWordEntry;
    } else if (!ResultFailed()) {
      const int32_t position = GetEqlKey(IndexFileNo, key, &state.leaf);
      if (position != 0) {
        AddToList(c.word, key, position, page_text, page, &state);
      } else if (!ResultFailed()) {
        AddNewWord(key, page_text, page, &state);
      }
    }
  }
  // After a failure the files may hold anything the failed step left:
  // the cache forgets all it knew.
  if (ResultFailed()) {
    WordCacheClear();
    return false;
  }
  if (cached == nullptr && c.set != nullptr) cached = WordCacheAddIn(c.set, key);
  if (cached != nullptr) *cached = state;
  return true;
}

}  // namespace

void KxCrNext(int32_t page, const char *text) {
  ClearResult();
  if (!BuildOpen) {
    WriteError("%c%d KxCrNext: not init", '#', 17);
    return;
  }
  char page_text[kPageTextSize];
  PageNumberText(page, page_text);

  const size_t page_length = strlen(page_text);
  PageTextLength = page_length;
  Appends.added[0] = ' ';
  memcpy(Appends.added + 1, page_text, page_length + 1);
  Appends.size = static_cast<uint16_t>(page_length + 2);
  Appends.count = 0;

  // The words are cut a batch at a time, their cache sets fetched together,
  // and then handled in their order as if each had just been cut: with
  // ResultBuf cleared, as cutting it clears it, and after the batch the
  // end of the text, or the word too long, as cutting it leaves them.
  CutWord batch[kBatchWords];
  const char *const end = text + strlen(text);
  while (text != nullptr) {
    CutWord *cut = batch;
    while (cut != batch + kBatchWords) {
      text = GetNextWordKey(text, end, kWordBufferSize, cut->key, &cut->word.start,
                            &cut->word.length);
      if (text == nullptr) break;
      if (cut->word.length < 2) continue;  // words of one character are not indexed
      cut->set = WordCacheFetchSet(cut->key, cut->word.length);
      cut++;
    }
    const bool too_long = text == nullptr && ResultFailed();
    for (const CutWord *c = batch; c != cut; c++) {
      ClearResult();
      if (!AddWord(*c, page, page_text)) return;
    }
    if (text == nullptr) {
      ClearResult();
      if (too_long) WordTooLong();
    }
  }
  // The appends before a word too long were written before it ended the
  // page, whose failure text then stands.
  if (Appends.count != 0) {
    char ended[kResultBufSize];
    memcpy(ended, ResultBuf, sizeof ended);
    if (!WriteAppends()) {
      WordCacheClear();
      return;
    }
    memcpy(ResultBuf, ended, sizeof ended);
  }
}

int16_t PageAtEnd(const char *list, const char *page_text) {
  const int32_t page = DecimalValue(page_text);
  int32_t last = -1;
  const size_t length = strlen(list);
  if (length > 0) {
    const char *p = list + length - 1;
    while (p != list && p[-1] != ' ') p--;
    last = DecimalValue(p);
  }
  return last == page ? 1 : 0;
}

int16_t DelInxData(const char *key, int32_t position) {
  ClearResult();
  const int32_t removed = DeleteKey(IndexFileNo, key);
  if (removed == 0) {
    WriteErrorIfClear("%c%d DelInxData: key not found", '#', 15);
    return 0;
  }
  if (removed != position) {
    WriteError("%c%d DelInxData: dpos NE", '#', 14);
    return 0;
  }
  return DeleteData(DataFileNo, position);
}

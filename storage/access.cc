// The wrappers: each empties ResultBuf, makes one kit call and turns a kit
// failure into its "#99 ..." text.
#include "storage/access.h"

#include "frame/result.h"
#include "storage/errors.h"
#include "storage/format.h"
#include "storage/kit.h"

namespace {

// Mark and code open each failure text: with error 5, "%c%d DeleteData: retvrec: %d" becomes "#99
// DeleteData: retvrec: 5".
constexpr char kFailMark = '#';
constexpr int kStorageCode = 99;

// Writes the wrapper's failure text with the kit's error number; returns 0.
int32_t Fail(const char *format, int error) {
  // The arguments go out as char, int, int, so a format passed to Fail must consume exactly these,
  // in this order.
  WriteError(format, kFailMark, kStorageCode, error);
  return 0;
}

// A position-returning search: 0 without text when nothing was found.
int32_t Search(int32_t position, const char *format) {
  // A position of 0 has two meanings, and storage_error settles which: 0 there means no such key,
  // and ResultBuf stays empty; anything else is a failure and gets its text. A nonzero position is
  // returned without a look at storage_error.
  if (position == 0 && storage_error != 0) return Fail(format, storage_error);
  return position;
}

}  // namespace

int16_t AddNewKey(int16_t file, const void *key, int32_t position, int32_t *leaf) {
  ClearResult();
  int16_t err = addkeyat(file, key, position, leaf);
  // A key already in the index counts as success, but the index is left as it was: the position
  // passed in is not stored. MoveKey is the call that changes a key's position.
  if (err == 0 || err == kErrDuplicateKey) return 1;
  return static_cast<int16_t>(Fail("%c%d AddNewKey: addkey: err: %d", storage_error));
}

int16_t AddKeyRun(int16_t file, KeySource next, void *source, int32_t position) {
  ClearResult();
  // Duplicates need no test here, since AddRunWith passes over them and goes on. A source without
  // a single key ends the run before the file and the position are checked. Keys added before a
  // failure remain in the index.
  if (addrun(file, next, source, position) == 0) return 1;
  return AddKeyRunFailed();
}

// Reads storage_error at the time of the call, so it must follow the failed run before another kit
// call can replace that number.
int16_t AddKeyRunFailed(void) {
  return static_cast<int16_t>(Fail("%c%d AddNewKey: addkey: err: %d", storage_error));
}

// Without a sink nothing but a failure can stop the run early, so 1 means the index was emptied.
int16_t ClearIndex(int16_t file) {
  ClearResult();
  // GetFirst and DeleteKey until the index is empty, in one kit call.
  return DeleteEach(file, nullptr, nullptr);
}

int16_t DeleteData(int16_t file, int32_t position) {
  ClearResult();
  int16_t err = retvrec(file, position);
  if (err == 0) return 1;
  return static_cast<int16_t>(Fail("%c%d DeleteData: retvrec: %d", storage_error));
}

int16_t DeleteEach(int16_t file, KeySink take, void *sink) {
  // Must come before clrkey: `take` runs inside that call, and a text it writes has to outlast it.
  // The 1 returned below therefore also covers a run that `take` stopped, which the caller has to
  // find out from ResultFailed() or its own sink.
  ClearResult();
  int16_t delete_failed;
  if (clrkey(file, take, sink, &delete_failed) == 0) return 1;
  return static_cast<int16_t>(Fail(
      delete_failed ? "%c%d DeleteKey: delbld: err: %d" : "%c%d GetFirst: frskey: err: %d",
      storage_error));
}

int32_t DeleteKey(int16_t file, const void *key) {
  ClearResult();
  return Search(delbld(file, key), "%c%d DeleteKey: delbld: err: %d");
}

int32_t MoveKey(int16_t file, const void *key, int32_t position, int32_t *leaf) {
  ClearResult();
  int16_t add_failed;
  const int32_t old_position = rplkey(file, key, position, leaf, &add_failed);
  // Unlike Search, this treats a 0 as a failure whatever storage_error holds, so no silent 0 for
  // an absent key comes back as it does from DeleteKey.
  if (old_position != 0) return old_position;
  return Fail(add_failed ? "%c%d AddNewKey: addkey: err: %d" : "%c%d DeleteKey: delbld: err: %d",
              storage_error);
}

int32_t MoveVarData(int16_t file, int32_t position, uint16_t keep, const void *tail, uint16_t n,
                    int32_t *moved) {
  ClearResult();
  int16_t part;
  const int32_t target = mvvrec(file, position, keep, tail, n, &part, moved);
  if (target != 0) return target;
  // Indexed by `part`, so the rows must stay in the order of the steps: 0 the deletion, 1 the
  // allocation, 2 the write.
  static const char *const kTexts[] = {"%c%d DeleteData: retvrec: %d",
                                       "%c%d GetWritePos: newvrec: err: %d",
                                       "%c%d WriteNewData: wrtvrec: %d"};
  return Fail(kTexts[part], storage_error);
}

int32_t DeleteFirst(int16_t file, void *key_out) {
  ClearResult();
  int16_t delete_failed;
  const int32_t position = delfrs(file, key_out, &delete_failed);
  // The test of Search, written out because the text depends on which half failed; an empty index
  // gives 0 and no text.
  if (position != 0 || storage_error == 0) return position;
  return Fail(delete_failed ? "%c%d DeleteKey: delbld: err: %d" : "%c%d GetFirst: frskey: err: %d",
              storage_error);
}

// With keys 1, 2, 3 in `file` and only 2 in `probe_file`, true deletes 2 and leaves 1 and 3, while
// false deletes 1 and 3 and leaves 2.
int16_t FilterKeys(int16_t file, int16_t probe_file, bool delete_if_found) {
  ClearResult();
  int16_t part;
  if (fltkey(file, probe_file, delete_if_found ? 1 : 0, &part) == 0) return 1;
  // `part` picks the row, in the order of a walk's steps: first key, probe, deletion, next key. It
  // is read only after a failure.
  static const char *const kTexts[] = {
      "%c%d GetFirst: frskey: err: %d", "%c%d GetEqlKey: eqlkey: err: %d",
      "%c%d DeleteKey: delbld: err: %d", "%c%d UpdateGetNext: gtkey: err: %d"};
  return static_cast<int16_t>(Fail(kTexts[part], storage_error));
}

int32_t GetEqlKey(int16_t file, const void *key, int32_t *leaf) {
  ClearResult();
  return Search(eqlkeyat(file, key, leaf), "%c%d GetEqlKey: eqlkey: err: %d");
}

int32_t GetFirst(int16_t file, void *key_out) {
  ClearResult();
  return Search(frskey(file, key_out), "%c%d GetFirst: frskey: err: %d");
}

int32_t GetGteKey(int16_t file, const void *key, void *key_out) {
  ClearResult();
  return Search(gtekey(file, key, key_out), "%c%d GetGteKey: gtekey: err: %d");
}

int32_t GetNext(int16_t file, void *key_out) {
  ClearResult();
  return Search(nxtkey(file, key_out), "%c%d GetNext: nxtkey: err: %d");
}

int16_t GetVarDataLen(int16_t file, int32_t position, uint16_t *length_out) {
  ClearResult();
  uint16_t length = gtvlen(file, position);
  // Stored before the failure test, so the caller's variable is 0 after a failure; a null
  // `length_out` just skips the store.
  if (length_out != nullptr) *length_out = length;
  if (length == 0 && storage_error != 0) {
    return static_cast<int16_t>(Fail("%c%d GetVarDataLen: gtvlen: %d", storage_error));
  }
  return 1;
}

int32_t GetWritePos(int16_t file, uint16_t length) {
  ClearResult();
  int32_t position = newvrec(file, length);
  // An allocation has no "not found" outcome, so 0 is reported as a failure without consulting
  // storage_error first.
  if (position == 0) return Fail("%c%d GetWritePos: newvrec: err: %d", storage_error);
  return position;
}

int16_t ReadVarData(int16_t file, int32_t position, void *buffer, uint16_t buffer_size) {
  ClearResult();
  if (rdvrec(file, position, buffer, buffer_size) == 0) return 1;
  return static_cast<int16_t>(Fail("%c%d ReadVarData: rdvrec: %d", storage_error));
}

int16_t ReadVarRecord(int16_t file, int32_t position, void *buffer, uint16_t most,
                      uint16_t *length_out) {
  ClearResult();
  int16_t read_failed;
  const uint16_t length = rdvlen(file, position, buffer, most, &read_failed);
  *length_out = length;
  // Success is judged by storage_error, not by the length, because a record that was not read is
  // no failure. With `most` 10240 and a record of 12000 bytes this returns 1 and stores 12000, so
  // the caller must compare the length with 0 and `most` before using the buffer.
  if (storage_error == 0) return 1;
  return static_cast<int16_t>(Fail(
      read_failed ? "%c%d ReadVarData: rdvrec: %d" : "%c%d GetVarDataLen: gtvlen: %d",
      storage_error));
}

// Reads part of a record where a whole ReadVarData would do, so a caller
// sees the same failure text whichever of the two it uses.
int16_t ReadVarPart(int16_t file, int32_t position, uint16_t offset, void *buffer, uint16_t n) {
  ClearResult();
  if (rdvpart(file, position, offset, buffer, n) == 0) return 1;
  return static_cast<int16_t>(Fail("%c%d ReadVarData: rdvrec: %d", storage_error));
}

// The caller supplies the key to go on from, which lets a walk continue past a key it has just
// deleted.
int32_t UpdateGetNext(int16_t file, const void *key, void *key_out) {
  ClearResult();
  return Search(gtkey(file, key, key_out), "%c%d UpdateGetNext: gtkey: err: %d");
}

int16_t WriteNewData(int16_t file, int32_t position, const void *buffer, uint16_t length) {
  ClearResult();
  int16_t err = wrtvrec(file, position, buffer, length);
  if (err == 0) return 1;
  // The number in the text is the value wrtvrec returned, where ReadVarData reports storage_error.
  return static_cast<int16_t>(Fail("%c%d WriteNewData: wrtvrec: %d", err));
}

// Writes part of a record where a whole WriteNewData would do; it fails
// with WriteNewData's text.
int16_t WriteVarPart(int16_t file, int32_t position, uint16_t offset, const void *buffer,
                     uint16_t n) {
  ClearResult();
  int16_t err = wrtvpart(file, position, offset, buffer, n);
  if (err == 0) return 1;
  return static_cast<int16_t>(Fail("%c%d WriteNewData: wrtvrec: %d", err));
}

int16_t WriteVarParts(int16_t file, const VarPart *parts, int16_t count, const void *buffer,
                      uint16_t n) {
  ClearResult();
  int16_t written;
  // If the second of three parts fails, the first already holds the new bytes and the third is not
  // attempted, so a 0 can leave the parts differing.
  int16_t err = wrtvparts(file, parts, count, buffer, n, &written);
  if (err == 0) return 1;
  return static_cast<int16_t>(Fail("%c%d WriteNewData: wrtvrec: %d", err));
}

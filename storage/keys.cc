// The key operations of the kit on index files: addkey, delbld, the
// searches, the ordered walk with its current key, and the key count.
#include <cstring>

#include "storage/key_compare.h"
#include "storage/kit.h"
#include "storage/kit_state.h"
#include "storage/operation.h"
#include "storage/tree.h"

namespace {

// The open index file under `file` (48 for a data file, whose index is the
// kit's own space index).
OpenFile *IndexFor(int16_t file, bool change, int16_t *error) {
  OpenFile *f = change ? ChangeableFileFor(file, error) : FileFor(file, error);
  if (f != nullptr && f->file_type != kIndexFile) {
    *error = KitFail(kErrWrongFileType);
    return nullptr;
  }
  return f;
}

// The key as stored: in an index with duplicates its last 4 bytes are the
// position, high byte first.
void StoredKey(const OpenFile *f, const void *key, int32_t position, uint8_t *out) {
  memcpy(out, key, f->geo.key_length);
  if (f->geo.dup)
    PutU32Be(out + f->geo.key_length - kPositionSize, static_cast<uint32_t>(position));
}

void SetCursor(OpenFile *f, const LeafSpot &spot) {
  f->cursor = kCursorAt;
  f->cur_node = spot.node;
  f->cur_slot = spot.slot;
  f->cur_generation = f->generation;
  memcpy(f->cur_key, spot.key, f->geo.key_length);
}

int32_t PositionResult(OpenFile *f, int16_t error, int32_t position) {
  OpEnd(f, error);
  return error == 0 ? position : 0;
}

// Reports the entry at `spot` (or none when spot.node is 0) as the result of
// a search that copies the key found: the current key follows it.
int32_t FoundOrNone(OpenFile *f, const LeafSpot &spot, void *key_out, CursorState none) {
  if (spot.node == 0) {
    f->cursor = none;
    if (key_out != nullptr) static_cast<uint8_t *>(key_out)[0] = 0;
    return PositionResult(f, 0, 0);
  }
  SetCursor(f, spot);
  if (key_out != nullptr) memcpy(key_out, spot.key, f->geo.key_length);
  return PositionResult(f, 0, spot.position);
}

// Moves to the entry after `spot`; its key must be above `after`, so a
// damaged file with a loop in its links cannot make a walk endless.
int16_t StepAbove(int16_t file, OpenFile *f, LeafSpot *spot, const uint8_t *after) {
  int16_t err = StepForward(file, f, spot);
  if (err != 0 || spot->node == 0) return err;
  return CompareKeys(f, spot->key, after) > 0 ? 0 : KitFatal(kFatalSearchBounds);
}

}  // namespace

int16_t addkey(int16_t file, const void *key, int32_t position, int16_t) {
  return addkeyat(file, key, position, nullptr);
}

int16_t addkeyat(int16_t file, const void *key, int32_t position, int32_t *leaf) {
  OpBegin();
  if (leaf != nullptr) *leaf = 0;
  int16_t err;
  OpenFile *f = IndexFor(file, true, &err);
  if (f == nullptr) return OpEnd(nullptr, err);
  if (key == nullptr) return OpEnd(f, KitFail(kErrNoBuffer));
  if (position == 0) return OpEnd(f, KitFail(kErrZeroKeyPosition));
  uint8_t stored[kMaxKeyLength];
  StoredKey(f, key, position, stored);
  return OpEnd(f, TreeInsert(file, f, stored, position, leaf));
}

int32_t delbld(int16_t file, const void *key) {
  OpBegin();
  int16_t err;
  OpenFile *f = IndexFor(file, true, &err);
  if (f == nullptr) return PositionResult(nullptr, err, 0);
  if (f->geo.dup) return PositionResult(f, KitFail(kErrDeleteDuplicates), 0);
  if (key == nullptr) return PositionResult(f, KitFail(kErrNoBuffer), 0);
  int32_t position;
  err = TreeDelete(file, f, static_cast<const uint8_t *>(key), &position);
  return PositionResult(f, err, position);
}

int32_t eqlkey(int16_t file, const void *key) { return eqlkeyat(file, key, nullptr); }

int32_t eqlkeyat(int16_t file, const void *key, int32_t *at) {
  OpBegin();
  if (at != nullptr) *at = 0;
  int16_t err;
  OpenFile *f = IndexFor(file, false, &err);
  if (f == nullptr) return PositionResult(nullptr, err, 0);
  if (key == nullptr) return PositionResult(f, KitFail(kErrNoBuffer), 0);
  LeafSpot spot;
  int32_t leaf;
  err = FindGreaterOrEqual(file, f, static_cast<const uint8_t *>(key), &spot, &leaf);
  if (err != 0) return PositionResult(f, err, 0);
  if (spot.node == 0 || CompareKeys(f, spot.key, static_cast<const uint8_t *>(key)) != 0) {
    f->cursor = kCursorNone;
    // A key looked for and missing is often added next (a new word of a
    // build): its leaf is the insertion's hint, which addkey checks as it
    // checks the leaf of the last insertion.
    if (leaf != 0) {
      f->hint_leaf = leaf;
      f->hint_generation = f->generation;
    }
    return PositionResult(f, 0, 0);
  }
  SetCursor(f, spot);
  if (at != nullptr) *at = spot.node + spot.slot;
  return PositionResult(f, 0, spot.position);
}

int32_t gtekey(int16_t file, const void *key, void *key_out) {
  OpBegin();
  int16_t err;
  OpenFile *f = IndexFor(file, false, &err);
  if (f == nullptr) return PositionResult(nullptr, err, 0);
  if (key == nullptr) return PositionResult(f, KitFail(kErrNoBuffer), 0);
  LeafSpot spot;
  err = FindGreaterOrEqual(file, f, static_cast<const uint8_t *>(key), &spot);
  if (err != 0) return PositionResult(f, err, 0);
  return FoundOrNone(f, spot, key_out, kCursorNone);
}

int32_t gtkey(int16_t file, const void *key, void *key_out) {
  OpBegin();
  int16_t err;
  OpenFile *f = IndexFor(file, false, &err);
  if (f == nullptr) return PositionResult(nullptr, err, 0);
  if (key == nullptr) return PositionResult(f, KitFail(kErrNoBuffer), 0);
  const uint8_t *wanted = static_cast<const uint8_t *>(key);
  LeafSpot spot;
  err = FindGreaterOrEqual(file, f, wanted, &spot);
  if (err == 0 && spot.node != 0 && CompareKeys(f, spot.key, wanted) == 0) {
    err = StepAbove(file, f, &spot, wanted);
    // Equal key at the end of the index: the walk is over, as after nxtkey.
    if (err == 0 && spot.node == 0) return FoundOrNone(f, spot, key_out, kCursorExhausted);
  }
  if (err != 0) return PositionResult(f, err, 0);
  return FoundOrNone(f, spot, key_out, kCursorNone);
}

int32_t frskey(int16_t file, void *key_out) {
  OpBegin();
  int16_t err;
  OpenFile *f = IndexFor(file, false, &err);
  if (f == nullptr) return PositionResult(nullptr, err, 0);
  LeafSpot spot;
  err = FindFirst(file, f, &spot);
  if (err != 0) return PositionResult(f, err, 0);
  return FoundOrNone(f, spot, key_out, kCursorNone);
}

int32_t nxtkey(int16_t file, void *key_out) {
  OpBegin();
  int16_t err;
  OpenFile *f = IndexFor(file, false, &err);
  if (f == nullptr) return PositionResult(nullptr, err, 0);
  if (f->cursor != kCursorAt) {
    if (key_out != nullptr) static_cast<uint8_t *>(key_out)[0] = 0;
    return PositionResult(f, 0, 0);
  }
  LeafSpot spot;
  spot.node = f->cur_node;
  spot.slot = f->cur_slot;
  if (f->cur_generation != f->generation) {
    // The index changed since: find the current key again by its bytes.
    err = FindGreaterOrEqual(file, f, f->cur_key, &spot);
    if (err != 0) return PositionResult(f, err, 0);
    if (spot.node != 0 && CompareKeys(f, spot.key, f->cur_key) > 0) {
      return FoundOrNone(f, spot, key_out, kCursorExhausted);
    }
  }
  if (spot.node != 0) err = StepAbove(file, f, &spot, f->cur_key);
  if (err != 0) return PositionResult(f, err, 0);
  return FoundOrNone(f, spot, key_out, kCursorExhausted);
}

int32_t keycount(int16_t file) {
  OpBegin();
  int16_t err;
  OpenFile *f = FileFor(file, &err);
  if (f == nullptr) return PositionResult(nullptr, err, 0);
  if (f->file_type == kFixedFile) return PositionResult(f, KitFail(kErrWrongFileType), 0);
  return PositionResult(f, 0, HdrI32(f, kHdrKeyCount));
}

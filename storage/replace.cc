// rplkey: a key's entry given a new record position, as delbld and addkey of
// the same key would leave it, in one descent when the entry can stay where
// it is, and without one when the caller knows the leaf that holds it.
#include <cassert>

#include "storage/cache.h"
#include "storage/file_io.h"
#include "storage/key_compare.h"
#include "storage/kit.h"
#include "storage/kit_state.h"
#include "storage/node.h"
#include "storage/operation.h"
#include "storage/tree.h"

namespace {

// Leaves followed from a hinted leaf that the key lies above.
constexpr int kHintSteps = 4;

// The change itself, at `slot` of `leaf`, which is let go: a pinned buffer
// or the node where it stands in the file's mapping (NodeGetToRead). The
// slot's key compares equal to `key`, so it holds the same bytes: only the
// position (first in an entry without duplicates, the only kind here) is
// written.
int16_t ChangeEntry(OpenFile *f, uint8_t *leaf, int slot, const uint8_t *key, int32_t position,
                    int32_t *old_position) {
  const Geometry &g = f->geo;
  assert(!g.dup && CompareKeys(f, KeyAt(g, leaf, slot), key) == 0);
  (void)key;
  int16_t err = MarkChanged(f);
  if (err != 0) {
    NodeLetGo(leaf);
    return err;
  }
  *old_position = LeafPosition(g, leaf, slot);
  PutI32Le(EntryAt(g, leaf, slot), position);
  NodeChanged(leaf);
  NodeLetGo(leaf);
  // As after a deletion and an insertion: walks and hints start afresh.
  f->generation += 2;
  f->hint_leaf = 0;
  return 0;
}

// The entry of `key` gets `position` in place when taking it out would leave
// its leaf in the tree (the leaf keeps other entries, or is the root): adding
// the key again would then find the same leaf by the same path, lower bound
// the same slot and have room, so nothing but the position would differ.
// *in_place says whether that was so; when not, nothing has changed.
int16_t ReplaceInPlace(int16_t file, OpenFile *f, const uint8_t *key, int32_t position,
                       int32_t *old_position, int32_t *at, bool *in_place) {
  *in_place = false;
  TreePath path;
  uint8_t *leaf;
  int slot;
  int16_t err = FindEntryToChange(file, f, key, &path, &leaf, &slot);
  if (err != 0) return err;
  if (!LeafKeepsPlace(f, leaf, path.node[path.depth])) {
    NodeRelease(leaf);
    return 0;
  }
  err = ChangeEntry(f, leaf, slot, key, position, old_position);
  if (err != 0) return err;
  *at = path.node[path.depth] + slot;
  *in_place = true;
  return 0;
}

// The same without a descent, when the node at `hint` is a leaf that holds
// the key and keeps its place, or the leaf after it does and the key lies
// above the hinted leaf's high key (a split since the hint was made handed
// it on), up to kHintSteps leaves on. A hint is a leaf's position plus the
// slot where the key stood (less than a node's size): that slot is looked
// at before the leaf is searched. Keys are unique and only the tree's leaves
// hold entries (a node on the free-node list holds none), so that leaf is the
// one a descent would find: in the kit's own files every parent key equals
// its child's bound, and a file made elsewhere keeps that along the key's
// path once a descent for a change has found the key there (the kit only
// ever raises bounds), which is where a caller's hint comes from; a search
// (eqlkeyat) finds a key only in that same leaf, since where a descent for
// a change meets a bound below the key, the key lies in no node. A hint
// that is no node position of the file, or holds no such leaf, is passed
// over and nothing has changed. A leaf that no buffer holds and that was
// checked before is changed where it stands in the file's mapping: the
// bytes a buffer would have read, changed and written back.
int16_t ReplaceAtHint(int16_t file, OpenFile *f, const uint8_t *key, int32_t position, int32_t hint,
                      int32_t *old_position, int32_t *at, bool *done) {
  const Geometry &g = f->geo;
  *done = false;
  if (hint < f->header_area) return 0;
  int guess = (hint - f->header_area) % g.node_size;
  int32_t node = hint - guess;
  if (static_cast<int64_t>(node) + g.node_size - 1 > HdrI32(f, kHdrLogicalEnd)) return 0;
  uint8_t *leaf;
  int16_t err = NodeGetToRead(file, f, node, &leaf);
  if (err != 0) return err;
  // A leaf that split since the hint was made may have handed the key to
  // the leaf after it: keys above its high key are looked for there.
  for (int step = 0; step < kHintSteps && NodeIsLeaf(leaf) && NodeNext(leaf) != 0 &&
                     CompareKeys(f, key, LeafHighKey(g, leaf)) > 0;
       step++) {
    const int32_t next = NodeNext(leaf);
    NodeLetGo(leaf);
    if (next < f->header_area || (next - f->header_area) % g.node_size != 0 ||
        static_cast<int64_t>(next) + g.node_size - 1 > HdrI32(f, kHdrLogicalEnd)) {
      return 0;
    }
    node = next;
    guess = g.node_size;
    err = NodeGetToRead(file, f, node, &leaf);
    if (err != 0) return err;
  }
  const int count = NodeCount(leaf);
  int slot = count;
  bool found = false;
  if (NodeIsLeaf(leaf)) {
    // The slot the hint names holds the key most often: then it is
    // compared once.
    found = guess < count && CompareKeys(f, KeyAt(g, leaf, guess), key) == 0;
    slot = found ? guess : NodeLowerBound(f, leaf, key);
    found = found || (slot < count && CompareKeys(f, KeyAt(g, leaf, slot), key) == 0);
  }
  if (!found || !LeafKeepsPlace(f, leaf, node)) {
    NodeLetGo(leaf);
    return 0;
  }
  err = ChangeEntry(f, leaf, slot, key, position, old_position);
  if (err == 0) {
    *done = true;
    *at = node + slot;
  }
  return err;
}

}  // namespace

int32_t rplkey(int16_t file, const void *key, int32_t position, int32_t *leaf,
               int16_t *add_failed) {
  OpBegin();
  *add_failed = 0;
  const int32_t hint = leaf != nullptr ? *leaf : 0;
  if (leaf != nullptr) *leaf = 0;
  int16_t err = 0;
  OpenFile *f = ChangeableFileFor(file, &err);
  if (f != nullptr && f->file_type != kIndexFile) err = KitFail(kErrWrongFileType);
  if (f == nullptr || err != 0) {
    OpEnd(f, err);
    return 0;
  }
  if (f->geo.dup) err = KitFail(kErrDeleteDuplicates);
  else if (key == nullptr) err = KitFail(kErrNoBuffer);
  else if (position == 0) err = KitFail(kErrZeroKeyPosition);
  if (err != 0) {
    OpEnd(f, err);
    return 0;
  }
  const uint8_t *k = static_cast<const uint8_t *>(key);
  int32_t old_position = 0;
  int32_t at = hint;
  bool in_place = false;
  if (hint != 0) err = ReplaceAtHint(file, f, k, position, hint, &old_position, &at, &in_place);
  if (err == 0 && !in_place) {
    err = ReplaceInPlace(file, f, k, position, &old_position, &at, &in_place);
  }
  if (err == 0 && in_place && leaf != nullptr) *leaf = at;
  if (err == 0 && !in_place) {
    err = TreeDelete(file, f, k, &old_position);
    // Let go of the nodes the deletion used, as between two kit calls.
    if (err == 0) {
      // The deletion is finished, as a delbld would be: a failing addkey
      // part then leaves the file as addkey alone would.
      gKit.touched = 0;
      err = TreeInsert(file, f, k, position);
      if (err != 0) *add_failed = 1;
    }
  }
  OpEnd(f, err);
  return err == 0 ? old_position : 0;
}

// delfrs: the first key of an index found and deleted in one call, as frskey
// and delbld of the key found would leave the file; clrkey: delfrs over and
// over until the index is empty or its taker stops it, in one call.
//
// The first key is where frskey finds it: the first entry of the first leaf
// that has one. A deletion where the entry stands changes no link and empties
// no leaf but the root, so while the index has changed by nothing else the
// next first key is the first entry of the same leaf, and it is taken from
// there without a descent.
#include <cstring>

#include "storage/cache.h"
#include "storage/file_io.h"
#include "storage/kit.h"
#include "storage/kit_state.h"
#include "storage/node.h"
#include "storage/operation.h"
#include "storage/tree.h"

namespace {

// Whether the pinned buffer of `node` holds the node at `pos` of the file.
bool BufferHolds(const uint8_t *node, int16_t file, int32_t pos) {
  const BufferControl &b = gPool.controls[BufferOf(node)];
  return b.file == file && b.pos == pos;
}

// The first entry of the index, as FindFirst finds it. With `held`, the
// leaf found is left in *held, not let go of, when it was the file's first
// leaf (null otherwise). *pinned, when given and not null, is a leaf left
// pinned by the deletion before, taken for the file's first leaf when it is
// that (and let go of otherwise); *pinned is null afterwards.
[[gnu::always_inline]] inline int16_t FirstEntry(int16_t file, OpenFile *f, LeafSpot *spot,
                                                uint8_t **held = nullptr,
                                                uint8_t **pinned = nullptr) {
  if (held != nullptr) *held = nullptr;
  uint8_t *given = nullptr;
  if (pinned != nullptr) {
    given = *pinned;
    *pinned = nullptr;
  }
  if (f->first_leaf != 0 && f->first_generation == f->generation) {
    uint8_t *n = given;
    if (n != nullptr && !BufferHolds(n, file, f->first_leaf)) {
      NodeRelease(n);
      n = nullptr;
    }
    if (n == nullptr) {
      int16_t err = NodeGet(file, f, f->first_leaf, &n);
      if (err != 0) return err;
    }
    if (NodeIsLeaf(n) && NodeCount(n) > 0) {
      spot->node = f->first_leaf;
      spot->slot = 0;
      spot->position = LeafPosition(f->geo, n, 0);
      CopySmall(spot->key, KeyAt(f->geo, n, 0), f->geo.key_length);
      if (held != nullptr) {
        *held = n;
      } else {
        NodeRelease(n);
      }
      return 0;
    }
    NodeRelease(n);
  } else if (given != nullptr) {
    NodeRelease(given);
  }
  return FindFirst(file, f, spot);
}

// After a deletion where it stood, the first key of the index is the next
// entry of the same leaf if it has one.
void RememberFirstLeaf(OpenFile *f, int32_t leaf_pos, int remaining) {
  f->first_leaf = remaining > 0 ? leaf_pos : 0;
  f->first_generation = f->generation;
}

// The deletion part shared by both operations: 0 or the error delbld gives.
int16_t CheckDeletable(int16_t file, OpenFile *f) {
  int16_t err = 0;
  if (ChangeableFileFor(file, &err) == nullptr) return err;
  if (f->geo.dup) return KitFail(kErrDeleteDuplicates);
  return 0;
}

// Deletes the first key, at `spot`, as delbld would: where it stands when
// its leaf keeps its place, else through the tree.
int16_t DeleteAt(int16_t file, OpenFile *f, const LeafSpot &spot) {
  bool done;
  int16_t err = TreeDeleteInPlace(file, f, spot, &done);
  if (err != 0) return err;
  if (!done) return TreeDeleteFirstOnly(file, f, spot);
  uint8_t *n;
  err = NodeGet(file, f, spot.node, &n);
  if (err != 0) return err;
  RememberFirstLeaf(f, spot.node, NodeCount(n));
  NodeRelease(n);
  return 0;
}

// Deletes, from the leaf at `spot` (its first entry the first key of the
// index), the first keys that the deletions of delfrs in turn would delete
// where they stand: every entry but the last, or all of them in the root,
// handing each to `take` (when there is one) after its deletion; `take`
// may stop the run after any key (*stopped). The bytes are those the
// deletions one by one leave: each moves the entries after the first down a
// slot, so after k of them the slots from count - k on all hold the old last
// entry. *done is false when the leaf does not keep its place for even one
// deletion; nothing has changed then. When the run was not stopped and left
// a leaf that is not the root with its last entry, `rest` is that entry,
// the next first key (rest->node 0 otherwise). `held` is the leaf from
// FirstEntry, or null when it is to be got here; it is let go of here,
// but for the leaf of the entry left for TreeDeleteFirstOnly (rest, or the
// first key when *done is false), which *last takes pinned (null if none).
int16_t DeleteLeafRun(int16_t file, OpenFile *f, const LeafSpot &spot, uint8_t *held,
                      KeySink take, void *sink, bool *done, bool *stopped, LeafSpot *rest,
                      uint8_t **last) {
  *done = false;
  *last = nullptr;
  rest->node = 0;
  const Geometry &g = f->geo;
  uint8_t *leaf = held;
  int16_t err = 0;
  if (leaf == nullptr) {
    err = GetLeafKeepingPlace(file, f, spot.node, &leaf);
  } else if (!LeafKeepsPlace(f, leaf, spot.node)) {
    *last = leaf;
    leaf = nullptr;
  }
  if (err != 0 || leaf == nullptr) return err;
  const int count = NodeCount(leaf);
  const int most = spot.node == HdrI32(f, kHdrRootNode) ? count : count - 1;
  err = BeginLeafChange(f, leaf);
  if (err != 0) return err;
  const int size = g.leaf_entry;
  uint8_t *entries = leaf + kNodeHeaderSize;
  int k = 0;
  if (take == nullptr) {
    k = most;
  } else {
    // The entries' layout in locals: the taker is called between them.
    const int key_offset = g.leaf_key;
    const bool dup = g.dup;
    while (k < most) {
      const uint8_t *entry = entries + k * size;
      ++k;
      const int32_t position = dup ? LeafPosition(g, leaf, k - 1) : GetI32Le(entry);
      if (!take(sink, entry + key_offset, position)) {
        *stopped = true;
        break;
      }
    }
  }
  RemoveEntries(g, leaf, 0, k);
  NodeDirty(leaf);
  if (!*stopped && most == count - 1) {
    rest->node = spot.node;
    rest->slot = 0;
    rest->position = LeafPosition(g, leaf, 0);
    CopySmall(rest->key, KeyAt(g, leaf, 0), g.key_length);
    *last = leaf;
  } else {
    NodeRelease(leaf);
  }
  SetHdrI32(f, kHdrKeyCount, HdrI32(f, kHdrKeyCount) - k);
  f->generation += k;
  RememberFirstLeaf(f, spot.node, count - k);
  *done = true;
  return 0;
}

// Checks the file as frskey would: 0 or the error.
int16_t CheckSearchable(int16_t file, OpenFile **f) {
  int16_t err = 0;
  *f = FileFor(file, &err);
  if (*f != nullptr && (*f)->file_type != kIndexFile) err = KitFail(kErrWrongFileType);
  return err;
}

}  // namespace

int32_t delfrs(int16_t file, void *key_out, int16_t *delete_failed) {
  OpBegin();
  *delete_failed = 0;
  // Finding fails as frskey would, deleting as delbld would.
  OpenFile *f;
  int16_t err = CheckSearchable(file, &f);
  LeafSpot spot;
  spot.node = 0;
  if (f != nullptr && err == 0) err = FirstEntry(file, f, &spot);
  if (err == 0 && spot.node != 0) {
    *delete_failed = 1;
    err = CheckDeletable(file, f);
    if (err == 0) err = DeleteAt(file, f, spot);
    if (err == 0) *delete_failed = 0;
  }
  if (f != nullptr) f->cursor = kCursorNone;
  if (key_out != nullptr) {
    if (err == 0 && spot.node != 0) {
      memcpy(key_out, spot.key, f->geo.key_length);
    } else {
      static_cast<uint8_t *>(key_out)[0] = 0;
    }
  }
  OpEnd(f, err);
  return err == 0 && spot.node != 0 ? spot.position : 0;
}

int16_t clrkey(int16_t file, KeySink take, void *sink, int16_t *delete_failed) {
  OpBegin();
  *delete_failed = 0;
  OpenFile *f;
  int16_t err = CheckSearchable(file, &f);
  bool stopped = false;
  FirstOnlyPath known;  // from one deletion of a leaf's last entry to the next
  // The file passed delbld's checks in this call: nothing that they look at
  // changes while the deletions succeed.
  bool deletable = false;
  while (err == 0 && !stopped) {
    LeafSpot spot;
    uint8_t *held;
    err = FirstEntry(file, f, &spot, &held, &known.next);
    if (err != 0 || spot.node == 0) break;
    *delete_failed = 1;
    if (!deletable) {
      err = CheckDeletable(file, f);
      deletable = err == 0;
    }
    bool done = false;
    LeafSpot rest;
    uint8_t *last = nullptr;  // the leaf of the entry left for TreeDeleteFirstOnly
    if (err == 0) {
      err = DeleteLeafRun(file, f, spot, held, take, sink, &done, &stopped, &rest, &last);
    } else if (held != nullptr) {
      NodeRelease(held);
    }
    if (err == 0 && rest.node != 0) {
      // The leaf's last entry is the first key that the next turn would
      // find, check and not delete where it stands: it goes on here.
      gKit.touched = 0;
      spot = rest;
      done = false;
    }
    if (err == 0 && !done) {
      // The leaf does not keep its place even for one deletion: its only
      // entry goes through the tree.
      err = TreeDeleteFirstOnly(file, f, spot, &known, last);
      last = nullptr;
      if (err == 0 && take != nullptr && !take(sink, spot.key, spot.position)) stopped = true;
    }
    if (last != nullptr) NodeRelease(last);
    if (err != 0) break;
    // Deletions done leave the file as finished delbld calls: a failure
    // after them does not make the file one that a change was cut short in.
    gKit.touched = 0;
    *delete_failed = 0;
  }
  if (known.next != nullptr) NodeRelease(known.next);
  if (f != nullptr) f->cursor = kCursorNone;
  return OpEnd(f, err);
}

// Insertion and splitting. A full node is split into halves: the old node
// keeps the lower half and its position, a new node to its right takes the
// upper half and the old high key. The parent entry of the old node takes
// the old node's new last key, and an entry for the new node follows it, so
// every non-leaf key stays equal to its child's high key. Splitting the root
// makes a new non-leaf root with two entries. A key that falls in a gap
// below a parent key (a file of other making) first raises the bounds on its
// path to that key (RaiseBounds), which makes them equal again.
#include <cassert>
#include <cstring>

#include "storage/node.h"
#include "storage/tree.h"

namespace {

constexpr int kMaxEntry = kMaxKeyLength + kPositionSize;

// Splits the full node `old` (pinned) into itself and `fresh` (pinned, empty,
// same kind) while putting `entry` at index `at`. Entries are taken from the
// sequence the node would have after the insertion.
void SplitEntries(const Geometry &g, uint8_t *old, uint8_t *fresh, int at, const uint8_t *entry) {
  int size = EntrySize(g, old);
  int count = NodeCount(old);
  int total = count + 1;
  int left = (total + 1) / 2;
  uint8_t *src = old + kNodeHeaderSize;
  uint8_t *dst = fresh + kNodeHeaderSize;
  // The upper half in at most three copies: the old entries before the new
  // one, the new one, the old entries after it.
  if (at >= left) {
    memcpy(dst, src + left * size, static_cast<size_t>((at - left) * size));
    dst += (at - left) * size;
    CopySmall(dst, entry, size);
    if (at < total - 1) {
      memcpy(dst + size, src + at * size, static_cast<size_t>((total - 1 - at) * size));
    }
  } else {
    memcpy(dst, src + (left - 1) * size, static_cast<size_t>((total - left) * size));
  }
  NodeSetCount(g, fresh, total - left);
  NodeSetCount(g, old, left - (at < left ? 1 : 0));
  if (at < left) NodeInsertAt(g, old, at, entry);
}

// Gives the parent at path level `level` (or a new root above the old one)
// the result of a split: `left` now ends at `left_key`, `right` follows it
// and ends at `right_key`. `held`, when not null, is that parent, pinned
// and checked, taken in place of getting it.
int16_t InsertIntoParent(int16_t file, OpenFile *f, const TreePath &path, int level, int32_t left,
                         const uint8_t *left_key, int32_t right, const uint8_t *right_key,
                         uint8_t *held = nullptr) {
  const Geometry &g = f->geo;
  uint8_t entry[kMaxEntry];
  uint8_t saved_left[kMaxKeyLength];
  uint8_t saved_right[kMaxKeyLength];
  CopySmall(saved_left, left_key, g.key_length);
  CopySmall(saved_right, right_key, g.key_length);
  for (;; --level) {
    if (level < 0) {
      int32_t root;
      uint8_t *n;
      int16_t err = NodeAllocate(file, f, false, &root, &n);
      if (err != 0) return err;
      MakeBranchEntry(g, entry, left, saved_left);
      NodeInsertAt(g, n, 0, entry);
      MakeBranchEntry(g, entry, right, saved_right);
      NodeInsertAt(g, n, 1, entry);
      NodeRelease(n);
      SetHdrI32(f, kHdrRootNode, root);
      return 0;
    }
    int32_t pos = path.node[level];
    int i = path.index[level];
    uint8_t *n = held;
    held = nullptr;
    int16_t err = n != nullptr ? 0 : NodeGet(file, f, pos, &n);
    if (err != 0) return err;
    if (NodeIsLeaf(n) || i >= NodeCount(n) || BranchChild(g, n, i) != left) {
      NodeRelease(n);
      return KitFatal(kFatalParentEntry);
    }
    CopySmall(KeyAt(g, n, i), saved_left, g.key_length);
    NodeDirty(n);
    MakeBranchEntry(g, entry, right, saved_right);
    if (NodeCount(n) < g.branch_slots) {
      NodeInsertAt(g, n, i + 1, entry);
      NodeRelease(n);
      return 0;
    }
    int32_t fresh_pos;
    uint8_t *fresh;
    err = NodeAllocate(file, f, false, &fresh_pos, &fresh);
    if (err != 0) return err;
    SplitEntries(g, n, fresh, i + 1, entry);
    // Both halves sound, every key of the old node below every key of the new.
    assert(NodeIsSane(f, n) && NodeIsSane(f, fresh));
    assert(CompareKeys(f, LastKey(g, n), KeyAt(g, fresh, 0)) < 0);
    SetNodeNext(fresh, NodeNext(n));
    SetNodeNext(n, fresh_pos);
    CopySmall(saved_left, LastKey(g, n), g.key_length);
    CopySmall(saved_right, LastKey(g, fresh), g.key_length);
    NodeRelease(fresh);
    NodeRelease(n);
    left = pos;
    right = fresh_pos;
  }
}

// Splits the full leaf at the end of `path` (pinned) while inserting `entry`
// at `slot`, then updates the parents. *took is the leaf that holds the
// entry now, *took_slot its slot there. `parent`, when not null, is the
// leaf's parent, pinned and checked (InsertIntoParent's `held`), let go of
// here.
int16_t SplitLeaf(int16_t file, OpenFile *f, const TreePath &path, uint8_t *leaf, int slot,
                  const uint8_t *entry, int32_t *took, int *took_slot, uint8_t *parent) {
  const Geometry &g = f->geo;
  int32_t leaf_pos = path.node[path.depth];
  int32_t fresh_pos;
  uint8_t *fresh;
  int16_t err = NodeAllocate(file, f, true, &fresh_pos, &fresh);
  if (err != 0) {
    if (parent != nullptr) NodeRelease(parent);
    return err;
  }
  // SplitEntries keeps the first half of the entries, the new one counted.
  const int kept = (NodeCount(leaf) + 2) / 2;
  *took = slot < kept ? leaf_pos : fresh_pos;
  *took_slot = slot < kept ? slot : slot - kept;
  SplitEntries(g, leaf, fresh, slot, entry);
  CopySmall(LeafHighKey(g, fresh), LeafHighKey(g, leaf), g.key_length);
  CopySmall(LeafHighKey(g, leaf), LastKey(g, leaf), g.key_length);
  // Both halves sound, the old leaf's new high key below the new leaf's keys.
  assert(NodeIsSane(f, leaf) && NodeIsSane(f, fresh));
  assert(CompareKeys(f, LeafHighKey(g, leaf), KeyAt(g, fresh, 0)) < 0);
  int32_t next = NodeNext(leaf);
  SetNodeNext(fresh, next);
  SetNodePrev(fresh, leaf_pos);
  SetNodeNext(leaf, fresh_pos);
  NodeDirty(leaf);
  if (next != 0) {
    uint8_t *after;
    err = NodeGet(file, f, next, &after);
    if (err == 0 && (!NodeIsLeaf(after) || NodePrev(after) != leaf_pos)) {
      NodeRelease(after);
      err = KitFatal(kFatalPrevLink);
    }
    if (err != 0) {
      if (parent != nullptr) NodeRelease(parent);
      return err;
    }
    SetNodePrev(after, fresh_pos);
    NodeDirty(after);
    NodeRelease(after);
  }
  uint8_t left_key[kMaxKeyLength];
  uint8_t right_key[kMaxKeyLength];
  CopySmall(left_key, LeafHighKey(g, leaf), g.key_length);
  CopySmall(right_key, LeafHighKey(g, fresh), g.key_length);
  NodeRelease(fresh);
  NodeRelease(leaf);
  return InsertIntoParent(file, f, path, path.depth - 1, leaf_pos, left_key, fresh_pos, right_key,
                          parent);
}

// Refuses, before anything changes, a split that would run up to a root
// with 9 non-leaf levels below it: the new root would be a tenth level.
int16_t CheckRoomForRoot(int16_t file, OpenFile *f, const TreePath &path) {
  if (path.depth < kMaxNonLeafLevels) return 0;
  for (int level = path.depth - 1; level >= 0; --level) {
    uint8_t *n;
    int16_t err = NodeGet(file, f, path.node[level], &n);
    if (err != 0) return err;
    bool full = NodeCount(n) >= f->geo.branch_slots;
    NodeRelease(n);
    if (!full) return 0;
  }
  return KitFatal(kFatalTooDeep);
}

// The first node of an index: a leaf that is its root, high key all 0xFF.
int16_t PlantRoot(int16_t file, OpenFile *f, const uint8_t *entry) {
  int32_t pos;
  uint8_t *n;
  int16_t err = NodeAllocate(file, f, true, &pos, &n);
  if (err != 0) return err;
  memset(LeafHighKey(f->geo, n), 0xFF, f->geo.key_length);
  NodeInsertAt(f->geo, n, 0, entry);
  NodeRelease(n);
  SetHdrI32(f, kHdrRootNode, pos);
  return 0;
}

// The leaf of the last insertion when nothing has changed the index since and
// `key` lies inside it (above its first key, not above its high key) with room
// to spare, pinned; else *leaf is null. Ascending insertions, as page sets
// get them, then skip the descent.
int16_t HintedLeaf(int16_t file, OpenFile *f, const uint8_t *key, uint8_t **leaf) {
  *leaf = nullptr;
  if (f->hint_leaf == 0 || f->hint_generation != f->generation) return 0;
  const Geometry &g = f->geo;
  // A leaf that no buffer holds (a search has just read it where it stands)
  // takes the entry where it stands in the file's mapping.
  uint8_t *n;
  int16_t err = NodeGetToRead(file, f, f->hint_leaf, &n);
  if (err != 0) return err;
  int count = NodeCount(n);
  if (NodeIsLeaf(n) && count > 0 && count < g.leaf_max && CompareKeys(f, key, KeyAt(g, n, 0)) > 0 &&
      CompareKeys(f, key, LeafHighKey(g, n)) <= 0) {
    *leaf = n;
  } else {
    NodeLetGo(n);
  }
  return 0;
}

// The path of the last insertion that descended, to the leaf that took the
// key: the next descent tries its entries first (ascending keys that fill
// a leaf and split it go down the same way). Only a guess, checked in each
// node, so one left by another file or an older tree costs a search.
TreePath gLastPath = {-1, 0, {}, {}};

// The slot for `key` in the leaf, as NodeLowerBound finds it: a key above
// the last entry (ascending keys) goes after it without a search.
[[gnu::always_inline]] inline int LeafSlot(const OpenFile *f, uint8_t *leaf, const uint8_t *key) {
  const int count = NodeCount(leaf);
  if (count > 0 && CompareKeys(f, key, LastKey(f->geo, leaf)) > 0) return count;
  return NodeLowerBound(f, leaf, key);
}

// The insertion of `entry` (of `key`) into the pinned `leaf` at the end of
// `path`, the path a descent for the key made: *hint is the leaf that took
// the entry, *took_slot its slot there. The path, to that leaf, is kept for
// the next descent. `parent`, when not null, is the leaf's parent on the
// path, pinned and checked, for a split to take; it is let go of here.
[[gnu::always_inline]] inline int16_t InsertAtPath(int16_t file, OpenFile *f, const uint8_t *key,
                                                  const uint8_t *entry, TreePath *path,
                                                  uint8_t *leaf, int32_t *hint, int *took_slot,
                                                  uint8_t *parent = nullptr) {
  const Geometry &g = f->geo;
  int slot = LeafSlot(f, leaf, key);
  int16_t err = 0;
  if (slot < NodeCount(leaf) && CompareKeys(f, KeyAt(g, leaf, slot), key) == 0) {
    NodeRelease(leaf);
    err = KitFail(kErrDuplicateKey);
  }
  if (err == 0 && NodeCount(leaf) >= g.leaf_max) err = CheckRoomForRoot(file, f, *path);
  if (err == 0) err = MarkChanged(f);
  if (err == 0 && path->raise_from <= path->depth) err = RaiseBounds(file, f, *path);
  if (parent != nullptr && (err != 0 || NodeCount(leaf) < g.leaf_max)) {
    NodeRelease(parent);
    parent = nullptr;
  }
  if (err != 0) return err;
  if (NodeCount(leaf) < g.leaf_max) {
    NodeInsertAt(g, leaf, slot, entry);
    NodeDirty(leaf);
    NodeRelease(leaf);
    *hint = path->node[path->depth];
    *took_slot = slot;
  } else {
    // The parent entries of both halves are their high keys again, so a
    // descent for a key inside the leaf that took the entry reaches it.
    int32_t took = 0;
    err = SplitLeaf(file, f, *path, leaf, slot, entry, &took, took_slot, parent);
    *hint = took;
    // The new leaf follows the old one in their parent (when that did not
    // split in turn: the guess then fails there).
    if (took != path->node[path->depth] && path->depth > 0) ++path->index[path->depth - 1];
    path->node[path->depth] = took;
  }
  gLastPath = *path;
  return err;
}

// The count, generation and hint of an insertion done.
[[gnu::always_inline]] inline void InsertDone(OpenFile *f, int32_t hint) {
  SetHdrI32(f, kHdrKeyCount, HdrI32(f, kHdrKeyCount) + 1);
  ++f->generation;
  f->hint_leaf = hint;
  f->hint_generation = f->generation;
}

// Whether the path of the last insertion is the one a descent for `key`
// into the leaf of the file's hint would make now, told from the nodes
// above that leaf where their buffers hold them checked (no read): from
// the root, each entry's child the next node, the key above the entry
// before it and not above its own. *path is then that path, and *parent
// the leaf's parent on it, left pinned (null for a leaf that is the root).
bool LastPathLeadsTo(int16_t file, OpenFile *f, const uint8_t *key, TreePath *path,
                     uint8_t **parent) {
  *parent = nullptr;
  const TreePath &last = gLastPath;
  const int depth = last.depth;
  if (depth < 0 || last.node[depth] != f->hint_leaf || last.node[0] != HdrI32(f, kHdrRootNode)) {
    return false;
  }
  const Geometry &g = f->geo;
  for (int level = 0; level < depth; ++level) {
    uint8_t *n = BufferFind(file, last.node[level]);
    if (n == nullptr) return false;
    const int i = last.index[level];
    const bool on = BufferChecked(n) && !NodeIsLeaf(n) && i >= 0 && i < NodeCount(n) &&
                    BranchChild(g, n, i) == last.node[level + 1] &&
                    CompareKeys(f, key, KeyAt(g, n, i)) <= 0 &&
                    (i == 0 || CompareKeys(f, key, KeyAt(g, n, i - 1)) > 0);
    if (on && level == depth - 1) {
      *parent = n;
    } else {
      BufferRelease(n);
    }
    if (!on) return false;
    path->node[level] = last.node[level];
    path->index[level] = static_cast<int16_t>(i);
  }
  path->node[depth] = last.node[depth];
  path->depth = depth;
  path->raise_from = depth + 1;
  return true;
}

}  // namespace

int16_t TreeInsert(int16_t file, OpenFile *f, const uint8_t *key, int32_t position, int32_t *at) {
  const Geometry &g = f->geo;
  if (at != nullptr) *at = 0;
  uint8_t entry[kMaxEntry];
  MakeLeafEntry(g, entry, key, position);
  int32_t hint = 0;  // the leaf that took the entry
  int took_slot = 0;  // and the entry's slot there
  uint8_t *leaf;
  int16_t err = HintedLeaf(file, f, key, &leaf);
  if (err != 0) return err;
  if (leaf != nullptr) {
    int slot = NodeLowerBound(f, leaf, key);
    if (slot < NodeCount(leaf) && CompareKeys(f, KeyAt(g, leaf, slot), key) == 0) {
      NodeLetGo(leaf);
      return KitFail(kErrDuplicateKey);
    }
    err = MarkChanged(f);
    if (err != 0) return err;
    NodeInsertAt(g, leaf, slot, entry);
    NodeChanged(leaf);
    NodeLetGo(leaf);
    hint = f->hint_leaf;
    took_slot = slot;
  } else if (HdrI32(f, kHdrRootNode) == 0) {
    err = MarkChanged(f);
    if (err == 0) err = PlantRoot(file, f, entry);
    // The root leaf holds the entry alone; it is no hint for the next
    // insertion, as before.
    if (err == 0 && at != nullptr) *at = HdrI32(f, kHdrRootNode);
  } else {
    TreePath path;
    err = DescendToLeaf(file, f, key, true, &path, &leaf, &gLastPath);
    if (err != 0) return err;
    err = InsertAtPath(file, f, key, entry, &path, leaf, &hint, &took_slot);
  }
  if (err != 0) return err;
  InsertDone(f, hint);
  if (at != nullptr && hint != 0) *at = hint + took_slot;
  return 0;
}

int16_t TreeInsertInLeaf(int16_t file, OpenFile *f, uint8_t *leaf, const uint8_t *key,
                         int32_t position, bool *done) {
  *done = false;
  TreePath path;
  uint8_t *parent;
  if (!LastPathLeadsTo(file, f, key, &path, &parent)) return 0;
  *done = true;
  uint8_t entry[kMaxEntry];
  MakeLeafEntry(f->geo, entry, key, position);
  int32_t hint = 0;
  int took_slot = 0;
  const int16_t err = InsertAtPath(file, f, key, entry, &path, leaf, &hint, &took_slot, parent);
  if (err != 0) return err;
  InsertDone(f, hint);
  return 0;
}

// addrun: addkey of every key a source hands out, in one call that leaves
// the index as those addkey calls one after the other would. A key that goes
// where the previous insertion went (above that leaf's first key, not above
// its high key, with room in the leaf) is put there while the leaf stays
// pinned, which is what each addkey does through its hint of the last leaf.
// A key already in the index changes nothing, so one found along the
// leaves from the last one looked at is passed over; any other key is
// inserted as addkey inserts it, descending and splitting.
#include "storage/add_run.h"

#include <cstring>

#include "storage/cache.h"
#include "storage/file_io.h"
#include "storage/key_compare.h"
#include "storage/kit.h"
#include "storage/kit_state.h"
#include "storage/node.h"
#include "storage/operation.h"
#include "storage/tree.h"

namespace add_run_detail {

void Let(HeldLeaf *held) {
  if (held->node != nullptr) NodeRelease(held->node);
  held->node = nullptr;
  held->pos = 0;
  held->after = 0;
}

}  // namespace add_run_detail

namespace {

using add_run_detail::HeldLeaf;
using add_run_detail::Let;
using add_run_detail::Scan;

constexpr int kMaxEntry = kMaxKeyLength + kPositionSize;

// The slot of the first entry of leaf n not below `key`, as NodeLowerBound
// finds it. The keys of a run mostly ascend: when the entry before the
// held slot is below the key of page-set keys, so is every entry before
// it, and the search starts there.
int SlotFor(const OpenFile *f, const HeldLeaf &held, uint8_t *n, const uint8_t *key) {
  const int from = held.after;
  if (from > 0 && from <= NodeCount(n) && PageNumberKeys(f) &&
      GetU32Le(KeyAt(f->geo, n, from - 1)) < GetU32Le(key)) {
    return NodeLowerBoundFrom(f, n, key, from);
  }
  return NodeLowerBound(f, n, key);
}

// Puts `key` into the leaf of the last insertion when addkey's hint would
// take it there (the same test as addkey's): *done tells whether it did. 2
// (nothing changed) when the key is there already. *absent: the key lies
// inside that leaf, which is full, and is not in it.
int16_t InsertByHint(int16_t file, OpenFile *f, HeldLeaf *held, const uint8_t *key,
                     int32_t position, bool *done, bool *absent) {
  *done = false;
  *absent = false;
  if (f->hint_leaf == 0 || f->hint_generation != f->generation) return 0;
  if (held->pos != f->hint_leaf) {
    Let(held);
    int16_t err = NodeGet(file, f, f->hint_leaf, &held->node);
    if (err != 0) {
      held->node = nullptr;
      return err;
    }
    held->pos = f->hint_leaf;
  }
  const Geometry &g = f->geo;
  uint8_t *n = held->node;
  const int count = NodeCount(n);
  if (!NodeIsLeaf(n) || count == 0 || CompareKeys(f, key, LeafHighKey(g, n)) > 0) return 0;
  // Ascending keys land after the last entry: no search needed.
  const bool after_last = CompareKeys(f, key, LastKey(g, n)) > 0;
  if (after_last && count < g.leaf_max && f->changed) {
    // An entry appended where the last one ends, as the insertion below
    // would put it, without its moves and calls.
    MakeLeafEntry(g, EntryAt(g, n, count), key, position);
    NodeSetCount(g, n, count + 1);
    NodeDirty(n);
    SetHdrI32(f, kHdrKeyCount, HdrI32(f, kHdrKeyCount) + 1);
    f->hint_generation = ++f->generation;
    *done = true;
    return 0;
  }
  if (!after_last && CompareKeys(f, key, KeyAt(g, n, 0)) <= 0) return 0;
  const int slot = after_last ? count : SlotFor(f, *held, n, key);
  if (slot < count && CompareKeys(f, KeyAt(g, n, slot), key) == 0) {
    held->after = slot + 1;
    *done = true;
    return KitFail(kErrDuplicateKey);
  }
  if (count >= g.leaf_max) {
    *absent = true;
    return 0;
  }
  int16_t err = MarkChanged(f);
  if (err != 0) return err;
  uint8_t entry[kMaxEntry];
  MakeLeafEntry(g, entry, key, position);
  NodeInsertAt(g, n, slot, entry);
  held->after = slot + 1;
  NodeDirty(n);
  SetHdrI32(f, kHdrKeyCount, HdrI32(f, kHdrKeyCount) + 1);
  ++f->generation;
  f->hint_generation = f->generation;
  *done = true;
  return 0;
}

// Leaves a key is looked for in, to the right of the last one, before a
// search from the root is cheaper.
constexpr int kWalkSteps = 3;

// Whether `key` is in the index, told from the leaves from the scan leaf on:
// a key not below a leaf's first key and not above its high key is in the
// index when that leaf holds it, and a key above the high key lies further
// right. The run never deletes, so a key found in a leaf it met is there;
// a key told absent is inserted through the tree as addkey would, so the
// walk only spares searches. *known is false when a few steps do not tell.
int16_t LookAlong(int16_t file, OpenFile *f, Scan *scan, const uint8_t *key, bool *known,
                  bool *present) {
  *known = false;
  const Geometry &g = f->geo;
  int32_t pos = scan->leaf;
  for (int step = 0; pos != 0 && step <= kWalkSteps; ++step) {
    uint8_t *n;
    int16_t err = NodeGet(file, f, pos, &n);
    if (err != 0) return err;
    const int count = NodeCount(n);
    if (!NodeIsLeaf(n) || count == 0) {
      NodeRelease(n);
      return 0;
    }
    if (CompareKeys(f, key, LeafHighKey(g, n)) > 0) {
      pos = NodeNext(n);
      NodeRelease(n);
      continue;
    }
    if (CompareKeys(f, key, KeyAt(g, n, 0)) >= 0) {
      const int slot = NodeLowerBound(f, n, key);
      *present = slot < count && CompareKeys(f, KeyAt(g, n, slot), key) == 0;
      *known = true;
      scan->leaf = pos;
    }
    NodeRelease(n);
    return 0;
  }
  return 0;
}

}  // namespace

namespace add_run_detail {

// One key of the run, as addkey would add it: put into the leaf of the last
// insertion as addkey's hint would, passed over when it is in the index
// already (addkey's 2 changes nothing), else inserted through the tree.
int16_t InsertOne(int16_t file, OpenFile *f, HeldLeaf *held, Scan *scan, const uint8_t *key,
                  int32_t position) {
  bool done;
  bool absent;
  int16_t err = InsertByHint(file, f, held, key, position, &done, &absent);
  if (done) scan->leaf = held->pos;
  if (done || err != 0) return err;
  bool known = absent;
  bool present = false;
  if (!known) err = LookAlong(file, f, scan, key, &known, &present);
  if (err == 0 && !known) {
    // A key below the leaf looked at last (as at the start of each list of
    // a prefix term) or far to its right: one search finds it or the leaf
    // to look on from.
    LeafSpot spot;
    err = FindGreaterOrEqual(file, f, key, &spot);
    present = err == 0 && spot.node != 0 && CompareKeys(f, spot.key, key) == 0;
    scan->leaf = spot.node;
  }
  if (err != 0) return err;
  if (present) return KitFail(kErrDuplicateKey);
  bool split_held = false;
  if (absent) {
    // The held leaf is full: it splits along the path of the last
    // insertion when that still leads to it, without a descent, and is let
    // go of there.
    err = TreeInsertInLeaf(file, f, held->node, key, position, &split_held);
    if (split_held) *held = HeldLeaf{};
  }
  if (!split_held) {
    // The leaf is let go: the insertion through the tree may split it.
    Let(held);
    err = TreeInsert(file, f, key, position);
  }
  // After a split the leaf looked at last is still a leaf of the tree.
  if (err == 0 && f->hint_leaf != 0) {
    scan->leaf = f->hint_leaf;
    // The leaf that took the key, in its buffer since the split, is held
    // at once, as the next key's insertion by the hint would take it:
    // ascending keys go on being appended there. One not in a checked
    // buffer is left to that insertion.
    uint8_t *n = BufferFind(file, f->hint_leaf);
    if (n != nullptr && !BufferChecked(n)) {
      BufferRelease(n);
      n = nullptr;
    }
    if (n != nullptr) {
      held->node = n;
      held->pos = f->hint_leaf;
    }
  }
  return err;
}


OpenFile *Begin(int16_t file, int32_t position, int16_t *err) {
  *err = 0;
  OpenFile *f = ChangeableFileFor(file, err);
  if (f != nullptr && f->file_type != kIndexFile) {
    *err = KitFail(kErrWrongFileType);
    f = nullptr;
  }
  if (f == nullptr) {
    OpEnd(nullptr, *err);
    return nullptr;
  }
  if (position == 0) {
    *err = OpEnd(f, KitFail(kErrZeroKeyPosition));
    return nullptr;
  }
  return f;
}

}  // namespace add_run_detail

int16_t addrun(int16_t file, KeySource next, void *source, int32_t position) {
  return AddRunWith(file, [next, source](uint8_t *key) { return next(source, key); }, position);
}

// addrun: addkey of every key a source hands out, in one call that leaves
// the index as those addkey calls one after the other would. A key that goes
// where the previous insertion went (above that leaf's first key, not above
// its high key, with room in the leaf) is put there while the leaf stays
// pinned, which is what each addkey does through its hint of the last leaf.
// A key already in the index changes nothing, so one found along the
// leaves from the last one looked at is passed over; any other key is
// inserted as addkey inserts it, descending and splitting.
#include <cstring>

#include "storage/cache.h"
#include "storage/file_io.h"
#include "storage/key_compare.h"
#include "storage/kit.h"
#include "storage/kit_state.h"
#include "storage/node.h"
#include "storage/operation.h"
#include "storage/tree.h"

namespace {

constexpr int kMaxEntry = kMaxKeyLength + kPositionSize;

// The leaf of the last insertion, held pinned between keys of the run while
// the file's hint names it.
struct HeldLeaf {
  int32_t pos = 0;
  uint8_t *node = nullptr;
  // The slot after the entry the last key was put at or found at: where
  // the search for a higher key may start.
  int after = 0;
};

void Let(HeldLeaf *held) {
  if (held->node != nullptr) NodeRelease(held->node);
  held->node = nullptr;
  held->pos = 0;
  held->after = 0;
}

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

// Whether a page-set key (4 bytes, numbers stored low byte first) orders
// as the kit orders a file's keys: then appends compare them as numbers.
bool PageKeys(const OpenFile *f) { return PageNumberKeys(f) && !f->geo.dup; }
inline uint32_t PageKeyValue(const uint8_t *p) { return BackwardWord<uint32_t>(p); }

// The keys that go after the last entry of the leaf of the last insertion,
// held, while it has room, appended there one after the other, as
// InsertByHint appends each: the entry where the last one ends, the count,
// the key count and the generation raised by one per key (here once for
// the run, since nothing looks at them in between). Starts with `key`
// and takes further keys from the source; returns 1 with the first key
// that does not go there in `key`, 0 when the source has no more. *appended
// counts the keys appended.
int AppendAscending(OpenFile *f, HeldLeaf *held, uint8_t *key, KeySource next, void *source,
                    int32_t position, int *appended) {
  *appended = 0;
  if (!PageKeys(f) || !f->changed || f->hint_leaf == 0 || f->hint_generation != f->generation ||
      held->node == nullptr || held->pos != f->hint_leaf) {
    return 1;
  }
  const Geometry &g = f->geo;
  uint8_t *n = held->node;
  int count = NodeCount(n);
  if (!NodeIsLeaf(n) || count == 0) return 1;
  const uint32_t high = PageKeyValue(LeafHighKey(g, n));
  uint32_t last = PageKeyValue(LastKey(g, n));
  const int start = count;
  int more = 1;
  uint8_t *entry = EntryAt(g, n, count);
  for (;;) {
    const uint32_t k = PageKeyValue(key);
    if (k <= last || k > high || count >= g.leaf_max) break;
    PutI32Le(entry, position);
    memcpy(entry + kPositionSize, key, 4);
    entry += g.leaf_entry;
    ++count;
    last = k;
    more = next(source, key);
    if (!more) break;
  }
  *appended = count - start;
  if (*appended == 0) return 1;
  NodeSetCount(g, n, count);
  NodeDirty(n);
  SetHdrI32(f, kHdrKeyCount, HdrI32(f, kHdrKeyCount) + *appended);
  f->generation += static_cast<uint32_t>(*appended);
  f->hint_generation = f->generation;
  gKit.touched = 0;
  return more;
}

// Leaves a key is looked for in, to the right of the last one, before a
// search from the root is cheaper.
constexpr int kWalkSteps = 3;

// A leaf of the index met during the run: the run deletes nothing, so it
// stays a leaf of the tree, and any key it holds is in the index.
struct Scan {
  int32_t leaf = 0;
};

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
  // The leaf is let go: the insertion through the tree may split it.
  Let(held);
  err = TreeInsert(file, f, key, position);
  // After a split the leaf looked at last is still a leaf of the tree.
  if (err == 0 && f->hint_leaf != 0) scan->leaf = f->hint_leaf;
  return err;
}

}  // namespace

int16_t addrun(int16_t file, KeySource next, void *source, int32_t position) {
  OpBegin();
  // Zeroed: a source writes key_length bytes, whatever the file's length.
  uint8_t key[kMaxKeyLength] = {};
  // No key, no addkey: nothing to check or refuse.
  if (!next(source, key)) return OpEnd(nullptr, 0);
  int16_t err = 0;
  OpenFile *f = ChangeableFileFor(file, &err);
  if (f != nullptr && f->file_type != kIndexFile) {
    err = KitFail(kErrWrongFileType);
    f = nullptr;
  }
  if (f == nullptr) return OpEnd(nullptr, err);
  if (position == 0) return OpEnd(f, KitFail(kErrZeroKeyPosition));
  HeldLeaf held;
  Scan scan;
  for (;;) {
    if (f->geo.dup) {
      PutU32Be(key + f->geo.key_length - kPositionSize, static_cast<uint32_t>(position));
    }
    int appended;
    const int more = AppendAscending(f, &held, key, next, source, position, &appended);
    if (appended > 0) scan.leaf = held.pos;
    if (!more) break;
    err = InsertOne(file, f, &held, &scan, key, position);
    // A key already there is passed over, as AddNewKey passes over addkey's 2.
    if (err == kErrDuplicateKey) err = 0;
    if (err != 0) break;
    // A key added is a finished addkey: a failure after it does not make the
    // file one that a change was cut short in.
    gKit.touched = 0;
    if (!next(source, key)) break;
  }
  Let(&held);
  return OpEnd(f, err);
}

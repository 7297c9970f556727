// The index of a file as a whole: descent from the root, ordered walks along
// the leaves, insertion with splitting (split.cc), deletion with shrinking
// (shrink.cc) and the free-node list (free_nodes.cc). Keys passed here are
// stored keys: in an index with duplicates they already carry their position.
#pragma once

#include <cstdint>
#include <cstring>

#include "storage/file_io.h"
#include "storage/kit_state.h"
#include "storage/node.h"

// The nodes met on the way from the root to a leaf. node[0] is the root,
// node[depth] the leaf; index[k] is the entry of node[k] that was followed.
// A path for a change also tells where the key lies above the bounds on the
// way down (see DescendToLeaf): from level raise_from on (depth + 1: nowhere).
struct TreePath {
  int depth;
  int raise_from;
  int32_t node[kMaxNonLeafLevels + 1];
  int16_t index[kMaxNonLeafLevels];
};

// Descends to the leaf that must hold `key`, which is returned pinned.
//
// A search (strict false) moves right along a level when a node does not
// cover the key: a key above a node's bound lies to its right. It only
// reads its nodes, so it takes them as NodeGetToRead gives them (a leaf
// returned may stand in the file's mapping): let go with NodeLetGo.
//
// A change (strict true) follows the parent entries only, so that the path
// leads back up. A file need not keep each parent key equal to its child's
// bound: a node's bound (a leaf's high key, a non-leaf node's last key) may
// lie below the key of the entry above it. A key in such a gap belongs to
// the subtree of that entry and is above the node's bound, so it is in no
// node yet; the descent then follows the last entry of each node below and
// sets path->raise_from to the first level whose bound is below the key.
// RaiseBounds lifts those bounds to the key of the entry above them before
// the key is added there; a deletion knows from it that the key is absent.
// A change may pass `guess`, the path of an earlier descent: in a node it
// names at the same level, the entry it followed and the one after it are
// tried first, and taken when the key falls to that entry (above the key
// before it, not above its own), which is the entry the search would find.
// The nodes met and the path made are the same with a guess or without.
// Requires: root_node is not 0.
int16_t DescendToLeaf(int16_t file, OpenFile *f, const uint8_t *key, bool strict, TreePath *path,
                      uint8_t **leaf, const TreePath *guess = nullptr);

// Sets the bounds of the nodes of `path` from raise_from on to the key of the
// entry above the first of them, so that they cover the key the path was
// made for. Requires: raise_from is at least 1.
int16_t RaiseBounds(int16_t file, OpenFile *f, const TreePath &path);

// An entry of a leaf, with a copy of its key and its position.
struct LeafSpot {
  int32_t node;  // 0 when there is none
  int16_t slot;
  int32_t position;
  uint8_t key[kMaxKeyLength];
};

// The first entry whose key is not lower than `key`. *leaf, when asked for,
// takes the leaf the descent reached (the one that holds the key or would
// take it), or 0 for an empty index.
int16_t FindGreaterOrEqual(int16_t file, OpenFile *f, const uint8_t *key, LeafSpot *spot,
                           int32_t *leaf = nullptr);
// The same, searched from the leaf of the last insertion, without a descent,
// when nothing has changed the index since and `key` lies inside that leaf
// (above its first key, not above its high key): the leaf a descent would
// reach, as TreeInsert trusts for the next insertion. A data file's
// allocation looks there for a piece just after the release of a smaller one.
int16_t FindGreaterOrEqualNearInsert(int16_t file, OpenFile *f, const uint8_t *key, LeafSpot *spot);
// The first entry of the index.
int16_t FindFirst(int16_t file, OpenFile *f, LeafSpot *spot);
// Moves the spot to the following entry (node 0 past the last one).
int16_t StepForward(int16_t file, OpenFile *f, LeafSpot *spot);

// Whether the leaf at `pos` stays in the tree when one entry leaves it (it
// keeps others, or is the root): an entry can then be changed or removed
// where it stands, as a deletion through the tree would leave it.
bool LeafKeepsPlace(const OpenFile *f, const uint8_t *leaf, int32_t pos);
// Pins the leaf at `node` when it keeps its place; *leaf is null, and
// nothing pinned, when it does not.
int16_t GetLeafKeepingPlace(int16_t file, OpenFile *f, int32_t node, uint8_t **leaf);
// MarkChanged before a change of the pinned `leaf`; the leaf is let go when
// that fails.
int16_t BeginLeafChange(OpenFile *f, uint8_t *leaf);

// Removes the entry at `spot` where it stands when its leaf keeps other
// entries or is the root: what TreeDelete of its key does then, without the
// descent. *done says whether that was so; when not, nothing has changed.
int16_t TreeDeleteInPlace(int16_t file, OpenFile *f, const LeafSpot &spot, bool *done);

// Adds the entry; 2 when the key is already there. *at, when asked for,
// takes the position of the leaf that holds the entry now plus its slot
// there (rplkey's hint), or 0 after a failure.
int16_t TreeInsert(int16_t file, OpenFile *f, const uint8_t *key, int32_t position,
                   int32_t *at = nullptr);
// TreeInsert of a key that goes into `leaf`, the pinned leaf of the file's
// hint, which is full: the key lies inside it (above its first key, not
// above its high key) and is not in it. When the path of the last
// insertion still leads there (*done), the leaf splits along it as after a
// descent, and is let go of; else nothing has changed or been let go of.
int16_t TreeInsertInLeaf(int16_t file, OpenFile *f, uint8_t *leaf, const uint8_t *key,
                         int32_t position, bool *done);
// The leaf entry of `key`, found by a descent for a change: the path, the
// pinned leaf and the slot. 4 when the key is not there.
int16_t FindEntryToChange(int16_t file, OpenFile *f, const uint8_t *key, TreePath *path,
                          uint8_t **leaf, int *slot);
// Removes the entry whose key equals `key`; its position goes to
// *position. 4 when the key is not there.
int16_t TreeDelete(int16_t file, OpenFile *f, const uint8_t *key, int32_t *position);
// What one of a run of TreeDeleteFirstOnly calls (clrkey's) leaves for the
// next: the path from the root along first entries to the new first leaf,
// when the deleted leaf's parent kept its place, and the lowest first key
// of the nodes above that parent, which no deletion of the run has changed
// since they were read. It holds while the index changes only by such
// deletions and by removals of entries in leaves that keep their place,
// inside one operation.
struct FirstOnlyPath {
  bool known = false;
  TreePath path;                  // index[] all 0; node[depth] the first leaf
  uint8_t bound[kMaxKeyLength];   // when path.depth >= 2
  // The new first leaf, left pinned for the caller's next look at the first
  // key by a deletion along the path (null when none is).
  uint8_t *next = nullptr;
};

// TreeDelete of the key at `spot`, the first of the index and the only
// entry of its leaf, which is not the root: the leaf is reached from the
// root along first entries, without a search in each node. When the leaf's
// parent keeps its place, its new first child is left as the file's first
// leaf (first_leaf), where the next search for the first key looks first.
// With `known` from the call before, the leaf is reached along its path,
// the nodes above the parent checked by their first keys as the descent
// last read them; `known` is updated for the next call. `leaf`, when given,
// is the leaf at spot.node, pinned, and is let go of here.
int16_t TreeDeleteFirstOnly(int16_t file, OpenFile *f, const LeafSpot &spot,
                            FirstOnlyPath *known = nullptr, uint8_t *leaf = nullptr);

// A node for the tree: the head of the free-node list, or a new one at the
// end of the file. Returned pinned, dirty and empty of the given kind.
int16_t NodeAllocate(int16_t file, OpenFile *f, bool leaf, int32_t *pos, uint8_t **node);
// Puts a node that left the tree at the head of the free-node list.
void NodeFree(OpenFile *f, int32_t pos, uint8_t *node);

// Copies `length` bytes of a key or an entry: those of page-number keys
// (a four-byte key, an eight-byte entry) as words, without a call.
inline void CopySmall(uint8_t *to, const uint8_t *from, int length) {
  if (length == 4) {
    memcpy(to, from, 4);
  } else if (length == 8) {
    memcpy(to, from, 8);
  } else {
    memcpy(to, from, static_cast<size_t>(length));
  }
}

// Writes `word`, an eight-byte entry as it lies in a leaf, into the `slots`
// entries from `at`: the slots that removals free at a leaf's end, which
// keep copies of its last entry. Four entries a step in two 16-byte copies.
inline void FillEightByteEntries(uint8_t *at, int slots, uint64_t word) {
  const uint64_t pair[2] = {word, word};
  int i = 0;
  for (; i + 4 <= slots; i += 4) {
    memcpy(at + i * 8, pair, sizeof pair);
    memcpy(at + i * 8 + 16, pair, sizeof pair);
  }
  for (; i < slots; ++i) memcpy(at + i * 8, &word, sizeof word);
}

// Removes the `run` entries from slot i of leaf n, leaving the bytes that
// removing the entry at slot i that many times leaves: the entries after
// them moved down, and each slot freed at the end still holding the leaf's
// last entry, which every such removal leaves in the slot it frees. A page
// set's entries are copied as words, and one entry left after the run (the
// usual case of a leaf's first entries removed) moves without a call.
// RemoveEntries of entries of any other size.
[[gnu::noinline]] inline void RemoveWideEntries(const Geometry &g, uint8_t *n, int i, int run) {
  const int size = g.leaf_entry;
  const int count = NodeCount(n);
  uint8_t *entries = n + kNodeHeaderSize;
  uint8_t last[kMaxKeyLength + kPositionSize];
  memcpy(last, entries + (count - 1) * size, size);
  memmove(entries + i * size, entries + (i + run) * size,
          static_cast<size_t>((count - i - run) * size));
  for (int k = count - run; k < count; ++k) memcpy(entries + k * size, last, size);
  NodeSetCount(g, n, count - run);
}
inline void RemoveEntries(const Geometry &g, uint8_t *n, int i, int run) {
  if (g.leaf_entry != 8) {
    RemoveWideEntries(g, n, i, run);
    return;
  }
  const int count = NodeCount(n);
  uint8_t *entries = n + kNodeHeaderSize;
  uint64_t word;
  memcpy(&word, entries + (count - 1) * 8, sizeof word);
  if (count - i - run == 1) {
    memcpy(entries + i * 8, &word, sizeof word);
  } else {
    memmove(entries + i * 8, entries + (i + run) * 8, static_cast<size_t>((count - i - run) * 8));
  }
  FillEightByteEntries(entries + (count - run) * 8, run, word);
  NodeSetCount(g, n, count - run);
}

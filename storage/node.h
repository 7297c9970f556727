// One node of an index: bringing it into a node buffer with its checks, its
// header fields, its entries, and the search and insertion inside it. Nodes
// are reached only through these accessors; the layout is in
// storage/format.h.
#pragma once

#include <cstdint>

#include "storage/cache.h"
#include "storage/key_compare.h"
#include "storage/kit_state.h"

// The tree node at `pos`, pinned. A node read from the file is checked once:
// its position against the file, a data file's piece header (123), and its
// fields (NodeCheck); the kit's own changes keep it sound after that. A node
// already in its buffer and checked costs only the hash lookup and the pin.
// NodeGetRest is the rest of NodeGet: `found` is the pinned buffer that
// BufferFind gave for pos, not yet checked, or null when none holds it.
int16_t NodeGetRest(int16_t file, OpenFile *f, int32_t pos, uint8_t *found, uint8_t **node);
[[gnu::always_inline]] inline int16_t NodeGet(int16_t file, OpenFile *f, int32_t pos,
                                              uint8_t **node) {
  uint8_t *found = BufferFind(file, pos);
  if (found != nullptr && BufferChecked(found)) {
    *node = found;
    return 0;
  }
  return NodeGetRest(file, f, pos, found, node);
}
// The node at `pos` of an index file where it stands in the file's mapping:
// when pos is a node position the node layer has checked since the file was
// opened; else null. It is the node as it is only while no buffer holds it.
uint8_t *NodeCheckedInMapping(OpenFile *f, int32_t pos);

// The node at `pos` until it is let go of (NodeLetGo) within the same
// operation: its buffer when one holds it; else, checked before and in a
// mapped file, where it stands in the mapping, no buffer taken (and, no
// buffer holding it, to be changed there if at all: NodeChanged); else
// read into a buffer as by NodeGet. NodeBuffered tells which.
[[gnu::always_inline]] inline int16_t NodeGetToRead(int16_t file, OpenFile *f, int32_t pos,
                                                    uint8_t **node) {
  uint8_t *found = BufferFind(file, pos);
  if (found != nullptr && BufferChecked(found)) {
    *node = found;
    return 0;
  }
  if (found == nullptr && (*node = NodeCheckedInMapping(f, pos)) != nullptr) return 0;
  return NodeGetRest(file, f, pos, found, node);
}
// Whether the node is in a buffer, not in a file's mapping.
inline bool NodeBuffered(const uint8_t *node) {
  return node >= gPool.memory &&
         node < gPool.memory + static_cast<uint32_t>(gPool.count) * gPool.bytes;
}
// Lets go of a node from NodeGet, NodeGetToRead or NodeInMapping.
inline void NodeLetGo(uint8_t *node) {
  if (NodeBuffered(node)) BufferRelease(node);
}
// NodeDirty for a node that may stand in the mapping, where a change is in
// the file already.
inline void NodeChanged(uint8_t *node) {
  if (NodeBuffered(node)) {
    BufferDirty(node);
  } else {
    gKit.touched = 1;
  }
}
// The node at `pos` without the tree checks: for the head of the free-node
// list, which the caller checks and then rebuilds (NodeInit) as a sound node.
int16_t NodeGetFree(int16_t file, OpenFile *f, int32_t pos, uint8_t **node);
// A pinned, zero-filled node newly placed at `pos` (not read), marked
// changed; in a data file with its piece header { 0xFBFB, size, size }.
int16_t NodeFresh(int16_t file, OpenFile *f, int32_t pos, uint8_t **node);
inline void NodeRelease(uint8_t *node) { BufferRelease(node); }
// Marks the node changed. Requires: the file's update_flag is set (MarkChanged).
inline void NodeDirty(uint8_t *node) { BufferDirty(node); }

inline int32_t NodeNext(const uint8_t *n) { return GetI32Le(n + kNodeNext); }
inline int32_t NodePrev(const uint8_t *n) { return GetI32Le(n + kNodePrev); }
inline int16_t NodeCount(const uint8_t *n) { return GetI16Le(n + kNodeCount); }
inline bool NodeIsLeaf(const uint8_t *n) { return n[kNodeLeaf] == 1; }
inline void SetNodeNext(uint8_t *n, int32_t v) { PutI32Le(n + kNodeNext, v); }
inline void SetNodePrev(uint8_t *n, int32_t v) { PutI32Le(n + kNodePrev, v); }

// Entry size of the node's kind.
inline int EntrySize(const Geometry &g, const uint8_t *n) {
  return NodeIsLeaf(n) ? g.leaf_entry : g.branch_entry;
}
// Offset of the key inside an entry of the node's kind.
inline int KeyOffset(const Geometry &g, const uint8_t *n) {
  return NodeIsLeaf(n) ? g.leaf_key : kPositionSize;
}
inline uint8_t *EntryAt(const Geometry &g, uint8_t *n, int i) {
  return n + kNodeHeaderSize + i * EntrySize(g, n);
}
inline uint8_t *KeyAt(const Geometry &g, uint8_t *n, int i) {
  return EntryAt(g, n, i) + KeyOffset(g, n);
}
inline uint8_t *LeafHighKey(const Geometry &g, uint8_t *n) { return n + g.high_key; }
inline uint8_t *LastKey(const Geometry &g, uint8_t *n) { return KeyAt(g, n, NodeCount(n) - 1); }

// The record position of leaf entry i.
inline int32_t LeafPosition(const Geometry &g, uint8_t *n, int i) {
  uint8_t *e = EntryAt(g, n, i);
  return g.dup ? static_cast<int32_t>(GetU32Be(e + g.key_length - kPositionSize)) : GetI32Le(e);
}
// The child position of non-leaf entry i.
inline int32_t BranchChild(const Geometry &g, uint8_t *n, int i) {
  return GetI32Le(n + kNodeHeaderSize + i * g.branch_entry);
}

// Makes the node an empty node of the given kind with no links.
void NodeInit(const Geometry &g, uint8_t *n, bool leaf);
// Checks a node read from the file as part of the tree: member byte, leaf
// flag, entry count and bytes, keys in strictly ascending order, a leaf's
// keys not above its high key. 0 or a fatal error.
int16_t NodeCheck(const OpenFile *f, uint8_t *n);

// The same as a yes or no, for asserts after a change.
bool NodeIsSane(const OpenFile *f, uint8_t *n);

// Index of the first entry whose key is not lower than `key` (entry_count
// when there is none).
int NodeLowerBound(const OpenFile *f, uint8_t *n, const uint8_t *key);
// The same, given that every entry before `from` is lower than `key` (for
// keys sought in ascending order).
int NodeLowerBoundFrom(const OpenFile *f, uint8_t *n, const uint8_t *key, int from);

// Puts `entry` (EntrySize bytes) at index i, moving the entries from i on.
// Requires: the node has room for one more entry.
void NodeInsertAt(const Geometry &g, uint8_t *n, int i, const uint8_t *entry);
// Removes entry i. Requires: 0 <= i < entry_count.
void NodeRemoveAt(const Geometry &g, uint8_t *n, int i);
// Sets entry_count and entry_bytes together.
inline void NodeSetCount(const Geometry &g, uint8_t *n, int count) {
  PutI16Le(n + kNodeCount, static_cast<int16_t>(count));
  PutU16Le(n + kNodeBytes, static_cast<uint16_t>(count * EntrySize(g, n)));
}

// The key length of a page set (a page number), whose keys are copied with
// a copy of known size.
constexpr int kPageKeyBytes = 4;

// Builds a leaf entry for `key` (already carrying its position when the
// index has duplicates) and `position`; returns its size.
int MakeLeafEntry(const Geometry &g, uint8_t *entry, const uint8_t *key, int32_t position);
// Builds a non-leaf entry; returns its size.
int MakeBranchEntry(const Geometry &g, uint8_t *entry, int32_t child, const uint8_t *key);

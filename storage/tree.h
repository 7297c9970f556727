// The index of a file as a whole: descent from the root, ordered walks along
// the leaves, insertion with splitting (split.cc), deletion with shrinking
// (shrink.cc) and the free-node list (free_nodes.cc). Keys passed here are
// stored keys: in an index with duplicates they already carry their position.
#pragma once

#include <cstdint>

#include "storage/kit_state.h"

// The nodes met on the way from the root to a leaf. node[0] is the root,
// node[depth] the leaf; index[k] is the entry of node[k] that was followed.
struct TreePath {
  int depth;
  int32_t node[kMaxNonLeafLevels + 1];
  int16_t index[kMaxNonLeafLevels];
};

// Descends to the leaf that must hold `key`, which is returned pinned. A
// search (strict false) moves right along a level when a node does not
// cover the key, as a reader of any well-formed file must; a change (strict
// true) refuses such a tree, because the path would not lead back.
// Requires: root_node is not 0.
int16_t DescendToLeaf(int16_t file, OpenFile *f, const uint8_t *key, bool strict, TreePath *path,
                      uint8_t **leaf);

// An entry of a leaf, with a copy of its key and its position.
struct LeafSpot {
  int32_t node;  // 0 when there is none
  int16_t slot;
  int32_t position;
  uint8_t key[kMaxKeyLength];
};

// The first entry whose key is not lower than `key`.
int16_t FindGreaterOrEqual(int16_t file, OpenFile *f, const uint8_t *key, LeafSpot *spot);
// The first entry of the index.
int16_t FindFirst(int16_t file, OpenFile *f, LeafSpot *spot);
// Moves the spot to the following entry (node 0 past the last one).
int16_t StepForward(int16_t file, OpenFile *f, LeafSpot *spot);

// Adds the entry; 2 when the key is already there.
int16_t TreeInsert(int16_t file, OpenFile *f, const uint8_t *key, int32_t position);
// Removes the entry whose key equals `key`; its position goes to
// *position. 4 when the key is not there.
int16_t TreeDelete(int16_t file, OpenFile *f, const uint8_t *key, int32_t *position);

// A node for the tree: the head of the free-node list, or a new one at the
// end of the file. Returned pinned, dirty and empty of the given kind.
int16_t NodeAllocate(int16_t file, OpenFile *f, bool leaf, int32_t *pos, uint8_t **node);
// Puts a node that left the tree at the head of the free-node list.
void NodeFree(OpenFile *f, int32_t pos, uint8_t *node);

// The walk over the node tree of a file: the word index of an index file, or
// the space index inside a data file. Both share one node layout:
//
//   node offset width field        rule checked here
//   0           4     next_node    right neighbour on the level, 0 for the rightmost;
//                                  free node: next free node
//   4           4     prev_node    leaf: left neighbour, 0 for the leftmost;
//                                  non-leaf: 0; free node: -1
//   8           2     entry_count  leaf: 0 to leaf_slots - 1; non-leaf: 1 to branch_slots
//   10          2     entry_bytes  entry_count times the entry size
//   12          1     leaf_flag    1 leaf, 0 non-leaf
//   13          1     member_byte  0
//   14          ...   entries      leaf, unique keys:    position (4, LE), key
//                                  leaf, duplicate keys: key, its last 4 bytes the
//                                                        position (BE)
//                                  non-leaf:             child position (4, LE), key
//   A leaf's entry slot number leaf_slots holds its high key.
//
// Tree rules: every node is reached once from root_node; all leaves lie at one
// depth, below at most 9 non-leaf levels; the leaves hold every key once in
// ascending order and are linked both ways, the non-leaf nodes of a level one
// way; the key of a non-leaf entry is not below any key of its child's
// subtree and above every key of the subtree of the entry before; a leaf's
// keys are not above its high key and above the previous leaf's high key; the
// last entry of the rightmost node of each non-leaf level and the high key of
// the rightmost leaf are all 0xFF bytes; key_count equals the leaf entries.
// Every node position not in the tree must be on the free-node list.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "check/header.h"
#include "check/image.h"
#include "check/report.h"

namespace kxcheck {

constexpr int kMaxBranchLevels = 9;

// The positions at which a node of the file may lie, in ascending order:
// every node_size bytes of an index file's node area, or the node pieces of
// a data file.
class NodeSet {
 public:
  explicit NodeSet(std::vector<int64_t> positions) : positions_(std::move(positions)) {}
  // `count` nodes of `step` bytes from `first`, with no list kept.
  static NodeSet Regular(int64_t first, int64_t step, int64_t count);
  // Index of `pos` in the set, or -1 when no node lies there.
  int64_t IndexOf(int64_t pos) const;
  int64_t size() const { return step_ > 0 ? count_ : static_cast<int64_t>(positions_.size()); }
  int64_t at(int64_t i) const {
    return step_ > 0 ? first_ + i * step_ : positions_[static_cast<size_t>(i)];
  }

 private:
  NodeSet() = default;
  std::vector<int64_t> positions_;
  int64_t first_ = 0, step_ = 0, count_ = 0;  // a regular set when step_ > 0
};

// Called with each leaf entry in tree order: the key (valid only during the
// call) and the record position stored with it.
using EntrySink = std::function<void(std::span<const uint8_t> key, int64_t position)>;

struct WalkOptions {
  EntrySink on_entry;           // may be empty
  bool keep_free_list = false;  // fill TreeResult::free_list
};

struct TreeResult {
  int64_t entries = 0;             // leaf entries met
  std::vector<int64_t> free_list;  // the free-node list in list order, when asked
  int64_t tree_nodes = 0;
  int64_t free_nodes = 0;
  int levels = 0;  // levels of the tree, leaves included; 0 without a root
};

// -1, 0 or 1 as a is below, equal to or above b under `key_type`: 0 compares
// from the first byte, 1 from the last, both as unsigned bytes.
int CompareKeys(std::span<const uint8_t> a, std::span<const uint8_t> b, int key_type);

// Walks the tree from root_node and the free-node list, checks every rule
// above and reports what is broken. Every loop is bounded by the node set;
// memory is a bit per node and one node buffer per level.
TreeResult WalkTree(const FileSource &file, const FileHeader &header, const TreeLayout &layout,
                    const NodeSet &nodes, Reporter &rep, const WalkOptions &options = {});

}  // namespace kxcheck

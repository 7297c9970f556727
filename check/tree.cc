/*
 * Checks a node tree and its free list in one depth-first walk. Visit marks a node in in_tree_,
 * hands it to MeetOnLevel for the sibling links, then goes to VisitLeaf or VisitBranch, which
 * calls Visit again with narrower key bounds. Link problems wait in levels_ until ReportLevels,
 * after the descent. The free list comes next because it is compared with in_tree_, and
 * CheckCoverage last because it needs both marks. A TreeWalker serves one Run, as its marks and
 * totals are not reset.
 */
#include "check/tree.h"

#include <algorithm>
#include <array>
#include <string>

namespace kxcheck {

namespace {

constexpr int kNextOffset = 0;
constexpr int kPrevOffset = 4;
constexpr int kCountOffset = 8;
constexpr int kBytesOffset = 10;
constexpr int kLeafFlagOffset = 12;
// The last header byte, so kMemberOffset + 1 = 14 bytes are enough to read a header.
constexpr int kMemberOffset = 13;
constexpr int32_t kFreePrev = -1;

// Header values copied out of the node, so that Level::last stays valid after the node's buffer is
// reused.
struct NodeView {
  int64_t pos;
  int32_t next, prev;
  int16_t count;
  uint16_t bytes;
  uint8_t leaf_flag, member;
};

using Key = std::span<const uint8_t>;  // empty: no bound

// True for an empty key too, as all_of is over an empty range.
bool AllOnes(Key key) {
  return std::all_of(key.begin(), key.end(), [](uint8_t b) { return b == 0xFF; });
}

// The links of one level are checked as its nodes are met in walk order;
// their problems are reported after the walk, level by level, as a walk
// that kept every node would report them.
struct Level {
  bool met = false;
  NodeView last{};         // the node of this level met last
  bool last_edge = false;  // its rightmost bound is not all 0xFF
  std::string last_prev;   // its prev_node problem, reported after its next_node one
  CheckReport links;       // the level's link problems so far
};

class TreeWalker {
 public:
  TreeWalker(const FileSource &file, const FileHeader &h, const TreeLayout &l, const NodeSet &nodes,
             Reporter &rep, const WalkOptions &options)
      : file_(file),
        h_(h),
        l_(l),
        nodes_(nodes),
        rep_(rep),
        options_(options),
        in_tree_(static_cast<size_t>(nodes.size()), false),
        on_free_list_(static_cast<size_t>(nodes.size()), false) {}

  // Without a root the tree counts as empty: key_count must then be 0 and each node must be on the
  // free list. A root outside the node set is reported and not followed, but the later checks
  // still run.
  TreeResult Run() {
    if (h_.root_node != 0) {
      if (nodes_.IndexOf(h_.root_node) < 0) {
        rep_.Problem(Format("root_node %d is not a node of the file", h_.root_node));
      } else {
        Visit(h_.root_node, 0, Key(), Key());
        ReportLevels();
      }
    }
    if (result_.entries != h_.key_count) {
      rep_.Problem(Format("key_count %d, the leaves hold %lld keys", h_.key_count,
                          static_cast<long long>(result_.entries)));
    }
    WalkFreeList();
    CheckCoverage();
    result_.levels = levels_used_;
    return result_;
  }

 private:
  static NodeView ReadNode(const ByteView &node, int64_t pos) {
    return NodeView{pos,
                    node.I32Le(pos + kNextOffset),
                    node.I32Le(pos + kPrevOffset),
                    node.I16Le(pos + kCountOffset),
                    node.U16Le(pos + kBytesOffset),
                    node.U8(pos + kLeafFlagOffset),
                    node.U8(pos + kMemberOffset)};
  }

  Key KeyAt(const ByteView &node, int64_t pos) const { return node.Bytes(pos, l_.key_length); }
  int Compare(Key a, Key b) const { return CompareKeys(a, b, l_.key_type); }

  // Requires: pos is in the node set.
  void Visit(int64_t pos, int depth, Key lower, Key upper) {
    const int64_t index = nodes_.IndexOf(pos);
    // Tested before descending, so a child pointer back to an ancestor ends here instead of
    // recursing without end. The second visit adds no entries and does not touch the level's
    // links.
    if (in_tree_[static_cast<size_t>(index)]) {
      rep_.NodeProblem(pos, "reached twice in the tree");
      return;
    }
    in_tree_[static_cast<size_t>(index)] = true;
    ++result_.tree_nodes;
    // The node's keys bound its subtree, so its bytes stay while the walk is below.
    const ByteView node = file_.View(pos, l_.node_size, buffers_[static_cast<size_t>(depth)]);
    const NodeView n = ReadNode(node, pos);
    if (n.member != 0) rep_.NodeProblem(pos, Format("member byte %u, expected 0", n.member));
    if (n.leaf_flag > 1) {
      rep_.NodeProblem(pos, Format("leaf_flag %u, expected 0 or 1", n.leaf_flag));
      // With an unknown flag the entry layout is unknown too, so the node is left out of its
      // level's links and its children are not visited.
      return;
    }
    MeetOnLevel(depth, n, node);
    if (n.leaf_flag == 1) {
      VisitLeaf(n, node, depth, lower, upper);
    } else if (depth >= kMaxBranchLevels) {
      rep_.NodeProblem(pos, Format("more than %d non-leaf levels", kMaxBranchLevels));
    } else {
      VisitBranch(n, node, depth, lower, upper);
    }
  }

  // The nodes of each level, in the order the walk meets them, must be
  // linked in that order.
  void MeetOnLevel(int depth, const NodeView &v, const ByteView &node) {
    Level &level = levels_[static_cast<size_t>(depth)];
    levels_used_ = std::max(levels_used_, depth + 1);
    // Lines get their file prefix here, and Absorb later copies them without adding another.
    Reporter links(level.links, rep_.file());
    // The node met before this one can be judged now, as its next_node must equal v.pos.
    if (level.met) CloseLast(level, links, v.pos);
    std::string prev_problem;
    if (v.leaf_flag == 1) {
      const int64_t prev = level.met ? level.last.pos : 0;
      if (v.prev != prev) {
        prev_problem = Format("node %lld: prev_node %d, expected %lld",
                              static_cast<long long>(v.pos), v.prev, static_cast<long long>(prev));
      }
      // Overwritten by each node of the level, so the value left after the walk is that of the
      // rightmost one.
      level.last_edge = !AllOnes(KeyAt(node, v.pos + l_.LeafKeyOffset(l_.leaf_slots - 1)));
    } else {
      if (v.prev != 0) {
        prev_problem = Format("node %lld: prev_node %d in a non-leaf node, expected 0",
                              static_cast<long long>(v.pos), v.prev);
      }
      // The count is tested before it picks the last entry, since a count of 0 or above
      // branch_slots would place the key outside the entries. Such a node gets no edge problem;
      // UsableCount reports its count.
      level.last_edge = v.count >= 1 && v.count <= l_.branch_slots &&
                        !AllOnes(KeyAt(node, v.pos + l_.BranchEntryOffset(v.count - 1) + 4));
    }
    level.met = true;
    level.last = v;
    level.last_prev = std::move(prev_problem);
  }

  // The problems of the level's last node, now that the node after it (at
  // `next`, 0 for none) is known.
  static void CloseLast(Level &level, Reporter &links, int64_t next) {
    const NodeView &v = level.last;
    if (v.next != next) {
      links.NodeProblem(
          v.pos, Format("next_node %d, expected %lld", v.next, static_cast<long long>(next)));
    }
    if (!level.last_prev.empty()) links.Problem(level.last_prev);
    level.last_prev.clear();
  }

  void ReportLevels() {
    for (int d = 0; d < levels_used_; ++d) {
      Level &level = levels_[static_cast<size_t>(d)];
      Reporter links(level.links, rep_.file());
      // No node follows the last one met, so its next_node must be 0.
      CloseLast(level, links, 0);
      rep_.Absorb(level.links);
    }
    // A second loop, so that the edge problems of all levels follow the link problems of all
    // levels.
    for (int d = 0; d < levels_used_; ++d) {
      const Level &level = levels_[static_cast<size_t>(d)];
      if (!level.last_edge) continue;
      rep_.NodeProblem(level.last.pos,
                       level.last.leaf_flag == 1
                           ? "high key of the rightmost leaf is not all 0xff"
                           : "last key of the rightmost node of its level is not all 0xff");
    }
  }

  // The entry count to walk: the stored one, or its nearest value in range.
  int UsableCount(const NodeView &n, int lowest, int highest, int entry_size) {
    int count = n.count;
    if (count < lowest || count > highest) {
      rep_.NodeProblem(n.pos, Format("entry_count %d outside %d to %d", n.count, lowest, highest));
      count = std::clamp(count, 0, highest);
    } else if (n.bytes != count * entry_size) {
      rep_.NodeProblem(n.pos, Format("entry_bytes %u, expected %d", n.bytes, count * entry_size));
    }
    return count;
  }

  void VisitLeaf(const NodeView &n, const ByteView &node, int depth, Key lower, Key upper) {
    // The first leaf met sets the depth that later leaves are compared with.
    if (leaf_depth_ < 0) {
      leaf_depth_ = depth;
    } else if (depth != leaf_depth_) {
      rep_.NodeProblem(n.pos,
                       Format("leaf at depth %d, the first leaf at depth %d", depth, leaf_depth_));
    }
    const int count = UsableCount(n, 0, l_.MaxLeafEntries(), l_.LeafEntrySize());
    // The high key sits in the last slot, which is why a leaf holds fewer entries than leaf_slots.
    const Key high = KeyAt(node, n.pos + l_.LeafKeyOffset(l_.leaf_slots - 1));
    if (!upper.empty() && Compare(high, upper) > 0) {
      rep_.NodeProblem(n.pos, "high key above the key of its parent entry");
    }
    // Flags gather the faults of the entries, so a leaf gives one line per kind however many keys
    // are wrong.
    bool out_of_order = false, above_high = false, outside_parent = false, zero = false;
    Key prev;
    for (int i = 0; i < count; ++i) {
      const int64_t at = n.pos + l_.LeafKeyOffset(i);
      const Key key = KeyAt(node, at);
      // With duplicates the position is the key's own tail, big-endian: for a key_length of 12 it
      // starts at byte 8 of the key. Otherwise it is the little-endian word just before the key.
      const int64_t position =
          l_.dups ? static_cast<int64_t>(node.U32Be(at + l_.key_length - 4)) : node.I32Le(at - 4);
      if (position == 0) zero = true;  // addkey refuses 0 alone
      if (i > 0) {
        // Equal keys count as out of order as well. With duplicates, the position inside the key
        // is what tells two entries of one word apart.
        if (Compare(key, prev) <= 0) out_of_order = true;
      } else {
        // The lower bound is exclusive and the upper one inclusive: a key equal to the entry
        // before the parent's belongs to the previous child. Testing the first key is enough for
        // the lower bound while the keys ascend.
        if (!lower.empty() && Compare(key, lower) <= 0) outside_parent = true;
        // Compares across leaves, even under different parents. The else keeps a first key that
        // fails both tests from being reported twice.
        if (!last_key_.empty() && Compare(key, last_key_) <= 0) {
          rep_.NodeProblem(n.pos, "first key not above the last key of the previous leaf");
        } else if (!last_high_.empty() && Compare(key, last_high_) <= 0) {
          rep_.NodeProblem(n.pos, "first key not above the previous leaf's high key");
        }
      }
      if (Compare(key, high) > 0) above_high = true;
      if (!upper.empty() && Compare(key, upper) > 0) outside_parent = true;
      ++result_.entries;
      // Called for faulty entries as well, so the sink sees each entry walked, in stored order.
      if (options_.on_entry) options_.on_entry(key, position);
      prev = key;
    }
    if (out_of_order) rep_.NodeProblem(n.pos, "keys out of order");
    if (above_high) rep_.NodeProblem(n.pos, "key above the leaf's high key");
    if (outside_parent) rep_.NodeProblem(n.pos, "key outside the range of its parent entry");
    if (zero) rep_.NodeProblem(n.pos, "entry with record position 0");
    // Copies: the next leaf is read into this leaf's buffer.
    if (count > 0) last_key_ = Keep(prev, last_key_store_);
    last_high_ = Keep(high, last_high_store_);
  }

  // The returned span points into store and is valid until the next assign, so the caller must
  // replace its old span with it.
  static Key Keep(Key key, std::vector<uint8_t> &store) {
    store.assign(key.begin(), key.end());
    return Key(store);
  }

  // Each child gets the range from the previous key, exclusive, to its own key, inclusive. Keys F,
  // M, T under no lower bound give the children: up to F, above F to M, above M to T. The spans
  // point into this node's buffer, which a child leaves alone because it reads into the one for
  // depth + 1.
  void VisitBranch(const NodeView &n, const ByteView &node, int depth, Key lower, Key upper) {
    const int count = UsableCount(n, 1, l_.branch_slots, l_.BranchEntrySize());
    bool out_of_order = false, outside_parent = false;
    Key prev = lower;
    for (int i = 0; i < count; ++i) {
      const int64_t at = n.pos + l_.BranchEntryOffset(i);
      const int32_t child = node.I32Le(at);
      const Key key = KeyAt(node, at + 4);
      // For the first entry prev is the parent's lower bound, so a failure there means outside the
      // parent's range rather than out of order.
      if (!prev.empty() && Compare(key, prev) <= 0) {
        if (i > 0)
          out_of_order = true;
        else
          outside_parent = true;
      }
      if (!upper.empty() && Compare(key, upper) > 0) outside_parent = true;
      if (nodes_.IndexOf(child) < 0) {
        rep_.NodeProblem(n.pos,
                         Format("entry %d: child %d is not a node of the file", i + 1, child));
      } else {
        Visit(child, depth + 1, prev, key);
      }
      // Moves on even when the child was not a node, so the next child still gets the right lower
      // bound.
      prev = key;
    }
    if (out_of_order) rep_.NodeProblem(n.pos, "keys out of order");
    if (outside_parent) rep_.NodeProblem(n.pos, "key outside the range of its parent entry");
  }

  // Follows next_node from free_node until 0. A position outside the node set, a repeated node or
  // a node of the tree ends the walk, as the links from there cannot be relied on; wrong header
  // fields are reported and the walk goes on. Nodes not reached because of an early end then show
  // up in CheckCoverage.
  void WalkFreeList() {
    std::vector<uint8_t> buffer;
    for (int64_t pos = h_.free_node; pos != 0;) {
      const int64_t index = nodes_.IndexOf(pos);
      if (index < 0) {
        rep_.Problem(
            Format("free list: %lld is not a node of the file", static_cast<long long>(pos)));
        return;
      }
      // Each pass marks a new node or returns, so the loop runs at most once per node of the set.
      if (on_free_list_[static_cast<size_t>(index)]) {
        rep_.NodeProblem(pos, "on the free list twice (the list has a cycle)");
        return;
      }
      if (in_tree_[static_cast<size_t>(index)]) {
        rep_.NodeProblem(pos, "on the free list and in the tree");
        return;
      }
      on_free_list_[static_cast<size_t>(index)] = true;
      ++result_.free_nodes;
      if (options_.keep_free_list) result_.free_list.push_back(pos);
      // Reads the header alone, as no entries of a free node are checked.
      const NodeView v = ReadNode(file_.View(pos, kMemberOffset + 1, buffer), pos);
      if (v.prev != kFreePrev) {
        rep_.NodeProblem(pos, Format("free node with prev_node %d, expected -1", v.prev));
      }
      if (v.count != 0) {
        rep_.NodeProblem(pos, Format("free node with entry_count %d, expected 0", v.count));
      }
      if (v.member != 0) {
        rep_.NodeProblem(pos, Format("free node with member byte %u, expected 0", v.member));
      }
      pos = v.next;
    }
  }

  void CheckCoverage() {
    for (int64_t i = 0; i < nodes_.size(); ++i) {
      if (!in_tree_[static_cast<size_t>(i)] && !on_free_list_[static_cast<size_t>(i)]) {
        rep_.NodeProblem(nodes_.at(i), "neither in the tree nor on the free list");
      }
    }
  }

  const FileSource &file_;
  const FileHeader &h_;
  const TreeLayout &l_;
  const NodeSet &nodes_;
  Reporter &rep_;
  const WalkOptions &options_;
  std::vector<bool> in_tree_;       // by node index
  std::vector<bool> on_free_list_;  // by node index
  // By depth: a node buffer and what its level's links need. Depth stays
  // at most kMaxBranchLevels, where a non-leaf node ends the descent.
  std::array<std::vector<uint8_t>, kMaxBranchLevels + 1> buffers_;
  std::array<Level, kMaxBranchLevels + 1> levels_;
  int levels_used_ = 0;
  int leaf_depth_ = -1;
  Key last_key_;   // last key of the leaves walked so far
  // Kept apart from last_key_ because a high key may lie above the last key stored in its leaf.
  Key last_high_;  // high key of the leaf walked last
  std::vector<uint8_t> last_key_store_, last_high_store_;
  TreeResult result_;
};

}  // namespace

// A step of 0 or less would make the set fall back to its empty position list.
NodeSet NodeSet::Regular(int64_t first, int64_t step, int64_t count) {
  NodeSet set;
  set.first_ = first;
  set.step_ = step;
  set.count_ = count;
  return set;
}

// A regular set is computed, a listed one is searched by halves and so needs ascending positions.
// With first 512, step 512 and count 3, position 1024 gives 1, 1000 gives -1 as it is off the
// grid, and 2048 gives -1 as index 3 is past the end.
int64_t NodeSet::IndexOf(int64_t pos) const {
  if (step_ > 0) {
    if (pos < first_ || (pos - first_) % step_ != 0) return -1;
    const int64_t index = (pos - first_) / step_;
    return index < count_ ? index : -1;
  }
  auto it = std::lower_bound(positions_.begin(), positions_.end(), pos);
  if (it == positions_.end() || *it != pos) return -1;
  return it - positions_.begin();
}

// The first differing byte decides. For the bytes 1, 2 against 2, 1, key type 0 looks at 1 and 2
// and returns -1, while type 1 starts at the end with 2 and 1 and returns 1.
int CompareKeys(std::span<const uint8_t> a, std::span<const uint8_t> b, int key_type) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const size_t at = key_type == 1 ? n - 1 - i : i;
    if (a[at] != b[at]) return a[at] < b[at] ? -1 : 1;
  }
  // When the shared length is equal the shorter key is lower, so an empty key is below any other.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

TreeResult WalkTree(const FileSource &file, const FileHeader &header, const TreeLayout &layout,
                    const NodeSet &nodes, Reporter &rep, const WalkOptions &options) {
  return TreeWalker(file, header, layout, nodes, rep, options).Run();
}

}  // namespace kxcheck

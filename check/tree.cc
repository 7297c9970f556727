#include "check/tree.h"

#include <algorithm>

namespace kxcheck {

namespace {

constexpr int kNextOffset = 0;
constexpr int kPrevOffset = 4;
constexpr int kCountOffset = 8;
constexpr int kBytesOffset = 10;
constexpr int kLeafFlagOffset = 12;
constexpr int kMemberOffset = 13;
constexpr int32_t kFreePrev = -1;

struct NodeView {
  int64_t pos;
  int32_t next, prev;
  int16_t count;
  uint16_t bytes;
  uint8_t leaf_flag, member;
};

using Key = std::span<const uint8_t>;  // empty: no bound

bool AllOnes(Key key) {
  return std::all_of(key.begin(), key.end(), [](uint8_t b) { return b == 0xFF; });
}

class TreeWalker {
 public:
  TreeWalker(const FileImage &im, const FileHeader &h, const TreeLayout &l, const NodeSet &nodes,
             Reporter &rep)
      : im_(im),
        h_(h),
        l_(l),
        nodes_(nodes),
        rep_(rep),
        in_tree_(static_cast<size_t>(nodes.size()), false),
        on_free_list_(static_cast<size_t>(nodes.size()), false) {}

  TreeResult Run() {
    if (h_.root_node != 0) {
      if (nodes_.IndexOf(h_.root_node) < 0) {
        rep_.Problem(Format("root_node %d is not a node of the file", h_.root_node));
      } else {
        Visit(h_.root_node, 0, Key(), Key());
        CheckLevelLinks();
        CheckRightEdge();
      }
    }
    if (static_cast<int64_t>(result_.entries.size()) != h_.key_count) {
      rep_.Problem(
          Format("key_count %d, the leaves hold %zu keys", h_.key_count, result_.entries.size()));
    }
    WalkFreeList();
    CheckCoverage();
    result_.levels = static_cast<int>(levels_.size());
    return result_;
  }

 private:
  NodeView ReadNode(int64_t pos) const {
    return NodeView{pos,
                    im_.I32Le(pos + kNextOffset),
                    im_.I32Le(pos + kPrevOffset),
                    im_.I16Le(pos + kCountOffset),
                    im_.U16Le(pos + kBytesOffset),
                    im_.U8(pos + kLeafFlagOffset),
                    im_.U8(pos + kMemberOffset)};
  }

  Key KeyAt(int64_t pos) const { return im_.Bytes(pos, l_.key_length); }
  int Compare(Key a, Key b) const { return CompareKeys(a, b, l_.key_type); }

  // Requires: pos is in the node set.
  void Visit(int64_t pos, int depth, Key lower, Key upper) {
    const int64_t index = nodes_.IndexOf(pos);
    if (in_tree_[static_cast<size_t>(index)]) {
      rep_.NodeProblem(pos, "reached twice in the tree");
      return;
    }
    in_tree_[static_cast<size_t>(index)] = true;
    ++result_.tree_nodes;
    const NodeView n = ReadNode(pos);
    if (n.member != 0) rep_.NodeProblem(pos, Format("member byte %u, expected 0", n.member));
    if (n.leaf_flag > 1) {
      rep_.NodeProblem(pos, Format("leaf_flag %u, expected 0 or 1", n.leaf_flag));
      return;
    }
    if (levels_.size() <= static_cast<size_t>(depth))
      levels_.resize(static_cast<size_t>(depth) + 1);
    levels_[static_cast<size_t>(depth)].push_back(n);
    if (n.leaf_flag == 1) {
      VisitLeaf(n, depth, lower, upper);
    } else if (depth >= kMaxBranchLevels) {
      rep_.NodeProblem(pos, Format("more than %d non-leaf levels", kMaxBranchLevels));
    } else {
      VisitBranch(n, depth, lower, upper);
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

  void VisitLeaf(const NodeView &n, int depth, Key lower, Key upper) {
    if (leaf_depth_ < 0) {
      leaf_depth_ = depth;
    } else if (depth != leaf_depth_) {
      rep_.NodeProblem(n.pos,
                       Format("leaf at depth %d, the first leaf at depth %d", depth, leaf_depth_));
    }
    const int count = UsableCount(n, 0, l_.MaxLeafEntries(), l_.LeafEntrySize());
    const Key high = KeyAt(n.pos + l_.LeafKeyOffset(l_.leaf_slots - 1));
    if (!upper.empty() && Compare(high, upper) > 0) {
      rep_.NodeProblem(n.pos, "high key above the key of its parent entry");
    }
    bool out_of_order = false, above_high = false, outside_parent = false, zero = false;
    Key prev;
    for (int i = 0; i < count; ++i) {
      const int64_t at = n.pos + l_.LeafKeyOffset(i);
      const Key key = KeyAt(at);
      const int64_t position =
          l_.dups ? static_cast<int64_t>(im_.U32Be(at + l_.key_length - 4)) : im_.I32Le(at - 4);
      if (position <= 0) zero = true;
      if (i > 0) {
        if (Compare(key, prev) <= 0) out_of_order = true;
      } else {
        if (!lower.empty() && Compare(key, lower) <= 0) outside_parent = true;
        if (!last_key_.empty() && Compare(key, last_key_) <= 0) {
          rep_.NodeProblem(n.pos, "first key not above the last key of the previous leaf");
        } else if (!last_high_.empty() && Compare(key, last_high_) <= 0) {
          rep_.NodeProblem(n.pos, "first key not above the previous leaf's high key");
        }
      }
      if (Compare(key, high) > 0) above_high = true;
      if (!upper.empty() && Compare(key, upper) > 0) outside_parent = true;
      result_.entries.push_back(LeafEntry{key, position});
      prev = key;
    }
    if (out_of_order) rep_.NodeProblem(n.pos, "keys out of order");
    if (above_high) rep_.NodeProblem(n.pos, "key above the leaf's high key");
    if (outside_parent) rep_.NodeProblem(n.pos, "key outside the range of its parent entry");
    if (zero) rep_.NodeProblem(n.pos, "entry with record position 0 or below");
    if (count > 0) last_key_ = prev;
    last_high_ = high;
  }

  void VisitBranch(const NodeView &n, int depth, Key lower, Key upper) {
    const int count = UsableCount(n, 1, l_.branch_slots, l_.BranchEntrySize());
    bool out_of_order = false, outside_parent = false;
    Key prev = lower;
    for (int i = 0; i < count; ++i) {
      const int64_t at = n.pos + l_.BranchEntryOffset(i);
      const int32_t child = im_.I32Le(at);
      const Key key = KeyAt(at + 4);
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
      prev = key;
    }
    if (out_of_order) rep_.NodeProblem(n.pos, "keys out of order");
    if (outside_parent) rep_.NodeProblem(n.pos, "key outside the range of its parent entry");
  }

  // The nodes of each level, in the order the walk met them, must be linked
  // in that order.
  void CheckLevelLinks() {
    for (const std::vector<NodeView> &level : levels_) {
      for (size_t i = 0; i < level.size(); ++i) {
        const NodeView &v = level[i];
        const int64_t next = i + 1 < level.size() ? level[i + 1].pos : 0;
        if (v.next != next) {
          rep_.NodeProblem(
              v.pos, Format("next_node %d, expected %lld", v.next, static_cast<long long>(next)));
        }
        if (v.leaf_flag == 1) {
          const int64_t prev = i > 0 ? level[i - 1].pos : 0;
          if (v.prev != prev) {
            rep_.NodeProblem(
                v.pos, Format("prev_node %d, expected %lld", v.prev, static_cast<long long>(prev)));
          }
        } else if (v.prev != 0) {
          rep_.NodeProblem(v.pos, Format("prev_node %d in a non-leaf node, expected 0", v.prev));
        }
      }
    }
  }

  void CheckRightEdge() {
    for (const std::vector<NodeView> &level : levels_) {
      const NodeView &v = level.back();
      if (v.leaf_flag == 1) {
        if (!AllOnes(KeyAt(v.pos + l_.LeafKeyOffset(l_.leaf_slots - 1)))) {
          rep_.NodeProblem(v.pos, "high key of the rightmost leaf is not all 0xff");
        }
      } else if (v.count >= 1 && v.count <= l_.branch_slots) {
        if (!AllOnes(KeyAt(v.pos + l_.BranchEntryOffset(v.count - 1) + 4))) {
          rep_.NodeProblem(v.pos, "last key of the rightmost node of its level is not all 0xff");
        }
      }
    }
  }

  void WalkFreeList() {
    for (int64_t pos = h_.free_node; pos != 0;) {
      const int64_t index = nodes_.IndexOf(pos);
      if (index < 0) {
        rep_.Problem(
            Format("free list: %lld is not a node of the file", static_cast<long long>(pos)));
        return;
      }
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
      const NodeView v = ReadNode(pos);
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

  const FileImage &im_;
  const FileHeader &h_;
  const TreeLayout &l_;
  const NodeSet &nodes_;
  Reporter &rep_;
  std::vector<bool> in_tree_;
  std::vector<bool> on_free_list_;
  std::vector<std::vector<NodeView>> levels_;  // by depth, in walk order
  int leaf_depth_ = -1;
  Key last_key_;   // last key of the leaves walked so far
  Key last_high_;  // high key of the leaf walked last
  TreeResult result_;
};

}  // namespace

int64_t NodeSet::IndexOf(int64_t pos) const {
  auto it = std::lower_bound(positions_.begin(), positions_.end(), pos);
  if (it == positions_.end() || *it != pos) return -1;
  return it - positions_.begin();
}

int CompareKeys(std::span<const uint8_t> a, std::span<const uint8_t> b, int key_type) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const size_t at = key_type == 1 ? n - 1 - i : i;
    if (a[at] != b[at]) return a[at] < b[at] ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

TreeResult WalkTree(const FileImage &image, const FileHeader &header, const TreeLayout &layout,
                    const NodeSet &nodes, Reporter &rep) {
  return TreeWalker(image, header, layout, nodes, rep).Run();
}

}  // namespace kxcheck

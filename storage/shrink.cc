// Deletion and shrinking. Nodes are not merged; a leaf that deletions empty
// leaves the tree unless it is the root or the rightmost leaf, and so does a
// non-leaf node whose last entry goes. The range of a freed child passes to
// its right neighbour, which needs no change: when the freed child was its
// parent's last entry, the parent's new last key becomes the bound in the
// ancestors for which the path was their last entry too. A non-leaf root
// whose first child is freed while it has two entries gives way to its
// second child; a root left with one entry otherwise stays (its only child
// is the rightmost node of its level, which is never freed) until the last
// key goes, when the empty rightmost leaf becomes the root.
#include <cassert>
#include <cstring>

#include "storage/node.h"
#include "storage/tree.h"

namespace {

constexpr int kLastEntry = -1;

// The child of entry i (or of the last entry) of the non-leaf node at pos.
int16_t ChildOf(int16_t file, OpenFile *f, int32_t pos, int i, int32_t *child) {
  uint8_t *n;
  int16_t err = NodeGet(file, f, pos, &n);
  if (err != 0) return err;
  int count = NodeCount(n);
  if (i == kLastEntry) i = count - 1;
  if (NodeIsLeaf(n) || i < 0 || i >= count) {
    NodeRelease(n);
    return KitFatal(kFatalNoChild);
  }
  *child = BranchChild(f->geo, n, i);
  NodeRelease(n);
  return *child == 0 ? KitFatal(kFatalZeroChild) : 0;
}

// The left neighbour of path.node[level] on its level, 0 for the leftmost.
int16_t LeftNeighbour(int16_t file, OpenFile *f, const TreePath &path, int level, int32_t *left) {
  *left = 0;
  int k = level - 1;
  while (k >= 0 && path.index[k] == 0) --k;
  if (k < 0) return 0;
  int32_t pos;
  int16_t err = ChildOf(file, f, path.node[k], path.index[k] - 1, &pos);
  for (int at = k + 1; err == 0 && at < level; ++at) err = ChildOf(file, f, pos, kLastEntry, &pos);
  if (err == 0) *left = pos;
  return err;
}

// Lowers the bound of the ancestors above `level` whose followed entry was
// their last one to `key`.
int16_t LowerBounds(int16_t file, OpenFile *f, const TreePath &path, int level,
                    const uint8_t *key) {
  const Geometry &g = f->geo;
  for (int k = level - 1; k >= 0; --k) {
    uint8_t *n;
    int16_t err = NodeGet(file, f, path.node[k], &n);
    if (err != 0) return err;
    int i = path.index[k];
    if (NodeIsLeaf(n) || i >= NodeCount(n) || BranchChild(g, n, i) != path.node[k + 1]) {
      NodeRelease(n);
      return KitFatal(kFatalParentEntry);
    }
    memcpy(KeyAt(g, n, i), key, g.key_length);
    NodeDirty(n);
    bool last = i == NodeCount(n) - 1;
    NodeRelease(n);
    if (!last) return 0;
  }
  // Only the rightmost path ends at the root's last entry, and it is never freed.
  return KitFatal(kFatalRightmostPath);
}

// Removes the entry for `child` from the non-leaf node at path level
// `level`, freeing that node in turn when it is left empty. When that node
// keeps its place and `first_child` is given (the path followed first
// entries only), *first_child is its new first child, where a descent along
// first entries now goes from it: nothing above it changed. 0 otherwise.
int16_t RemoveFromParent(int16_t file, OpenFile *f, const TreePath &path, int level,
                         int32_t child, int32_t *first_child) {
  const Geometry &g = f->geo;
  if (first_child != nullptr) *first_child = 0;
  for (;; --level) {
    if (level < 0) return KitFatal(kFatalRootEmptied);
    int32_t pos = path.node[level];
    int j = path.index[level];
    uint8_t *n;
    int16_t err = NodeGet(file, f, pos, &n);
    if (err != 0) return err;
    if (NodeIsLeaf(n) || j >= NodeCount(n) || BranchChild(g, n, j) != child) {
      NodeRelease(n);
      return KitFatal(kFatalParentEntry);
    }
    NodeRemoveAt(g, n, j);
    NodeDirty(n);
    assert(NodeIsSane(f, n));  // a removal keeps the entries in order and counted
    int count = NodeCount(n);
    if (count > 0) {
      if (level == 0 && j == 0 && count == 1) {
        // The root lost its first of two children: the second is the root.
        int32_t second = BranchChild(g, n, 0);
        if (second == 0) {
          NodeRelease(n);
          return KitFatal(kFatalZeroChild);
        }
        NodeFree(f, pos, n);
        NodeRelease(n);
        SetHdrI32(f, kHdrRootNode, second);
        return 0;
      }
      if (j < count) {
        if (first_child != nullptr && j == 0 && level == path.depth - 1) {
          *first_child = BranchChild(g, n, 0);
        }
        NodeRelease(n);
        return 0;
      }
      uint8_t key[kMaxKeyLength];
      memcpy(key, LastKey(g, n), g.key_length);
      NodeRelease(n);
      return LowerBounds(file, f, path, level, key);
    }
    int32_t next = NodeNext(n);
    NodeRelease(n);
    if (level == 0) return KitFatal(kFatalRootEmptied);
    if (next == 0) return KitFatal(kFatalRightmostEmptied);
    int32_t left;
    err = LeftNeighbour(file, f, path, level, &left);
    if (err != 0) return err;
    if (left != 0) {
      uint8_t *l;
      err = NodeGet(file, f, left, &l);
      if (err != 0) return err;
      if (NodeIsLeaf(l) || NodeNext(l) != pos) {
        NodeRelease(l);
        return KitFatal(kFatalNextLink);
      }
      SetNodeNext(l, next);
      NodeDirty(l);
      NodeRelease(l);
    }
    err = NodeGet(file, f, pos, &n);
    if (err != 0) return err;
    NodeFree(f, pos, n);
    NodeRelease(n);
    child = pos;
  }
}

// Takes the leaf at pos out of the leaf chain and frees it.
int16_t UnlinkLeaf(int16_t file, OpenFile *f, int32_t pos, int32_t prev, int32_t next) {
  uint8_t *n;
  int16_t err;
  if (prev != 0) {
    err = NodeGet(file, f, prev, &n);
    if (err != 0) return err;
    if (!NodeIsLeaf(n) || NodeNext(n) != pos) {
      NodeRelease(n);
      return KitFatal(kFatalNextLink);
    }
    SetNodeNext(n, next);
    NodeDirty(n);
    NodeRelease(n);
  }
  err = NodeGet(file, f, next, &n);
  if (err != 0) return err;
  if (!NodeIsLeaf(n) || NodePrev(n) != pos) {
    NodeRelease(n);
    return KitFatal(kFatalPrevLink);
  }
  SetNodePrev(n, prev);
  NodeDirty(n);
  NodeRelease(n);
  err = NodeGet(file, f, pos, &n);
  if (err != 0) return err;
  NodeFree(f, pos, n);
  NodeRelease(n);
  return 0;
}

// The last key is gone and every node that it emptied freed: what is left
// is the rightmost node of each level, a chain of one-entry non-leaf nodes
// above an empty leaf. The leaf becomes the root and the chain is freed, so that an empty
// index is an empty leaf.
int16_t CollapseEmptyTree(int16_t file, OpenFile *f) {
  for (int level = 0; level <= kMaxNonLeafLevels; ++level) {
    int32_t root = HdrI32(f, kHdrRootNode);
    uint8_t *n;
    int16_t err = NodeGet(file, f, root, &n);
    if (err != 0) return err;
    if (NodeIsLeaf(n)) {
      NodeRelease(n);
      return 0;
    }
    int32_t child = NodeCount(n) == 1 ? BranchChild(f->geo, n, 0) : 0;
    if (child == 0) {
      NodeRelease(n);
      return KitFatal(NodeCount(n) == 1 ? kFatalZeroChild : kFatalParentEntry);
    }
    NodeFree(f, root, n);
    NodeRelease(n);
    SetHdrI32(f, kHdrRootNode, child);
  }
  return KitFatal(kFatalTooDeep);
}

}  // namespace

int16_t FindEntryToChange(int16_t file, OpenFile *f, const uint8_t *key, TreePath *path,
                          uint8_t **leaf, int *slot) {
  if (HdrI32(f, kHdrRootNode) == 0) return KitFail(kErrKeyNotFound);
  int16_t err = DescendToLeaf(file, f, key, true, path, leaf);
  if (err != 0) return err;
  // A key above a bound on its path is in no node (tree.h).
  *slot = path->raise_from <= path->depth ? NodeCount(*leaf) : NodeLowerBound(f, *leaf, key);
  if (*slot >= NodeCount(*leaf) || CompareKeys(f, KeyAt(f->geo, *leaf, *slot), key) != 0) {
    NodeRelease(*leaf);
    return KitFail(kErrKeyNotFound);
  }
  return 0;
}

bool LeafKeepsPlace(const OpenFile *f, const uint8_t *leaf, int32_t pos) {
  return NodeCount(leaf) > 1 || pos == HdrI32(f, kHdrRootNode);
}

int16_t GetLeafKeepingPlace(int16_t file, OpenFile *f, int32_t node, uint8_t **leaf) {
  int16_t err = NodeGet(file, f, node, leaf);
  if (err != 0) return err;
  if (!LeafKeepsPlace(f, *leaf, node)) {
    NodeRelease(*leaf);
    *leaf = nullptr;
  }
  return 0;
}

int16_t BeginLeafChange(OpenFile *f, uint8_t *leaf) {
  int16_t err = MarkChanged(f);
  if (err != 0) NodeRelease(leaf);
  return err;
}

int16_t TreeDeleteInPlace(int16_t file, OpenFile *f, const LeafSpot &spot, bool *done) {
  *done = false;
  uint8_t *leaf;
  int16_t err = GetLeafKeepingPlace(file, f, spot.node, &leaf);
  if (err != 0 || leaf == nullptr) return err;
  err = BeginLeafChange(f, leaf);
  if (err != 0) return err;
  NodeRemoveAt(f->geo, leaf, spot.slot);
  NodeDirty(leaf);
  NodeRelease(leaf);
  SetHdrI32(f, kHdrKeyCount, HdrI32(f, kHdrKeyCount) - 1);
  ++f->generation;
  *done = true;
  return 0;
}

namespace {

// The rest of a deletion once the entry is found: the entry at `slot` of the
// pinned `leaf` at the end of `path` is removed, and the leaf, when that
// empties it, leaves the tree with the nodes it empties in turn. With
// `first_child`, as RemoveFromParent gives it for the leaf's parent (0 when
// the leaf stays or the parent does not keep its place).
int16_t DeleteFound(int16_t file, OpenFile *f, const TreePath &path, uint8_t *leaf, int slot,
                    int32_t *position, int32_t *first_child = nullptr) {
  const Geometry &g = f->geo;
  if (first_child != nullptr) *first_child = 0;
  int16_t err = MarkChanged(f);
  if (err != 0) return err;
  *position = LeafPosition(g, leaf, slot);
  NodeRemoveAt(g, leaf, slot);
  NodeDirty(leaf);
  assert(NodeIsSane(f, leaf));
  SetHdrI32(f, kHdrKeyCount, HdrI32(f, kHdrKeyCount) - 1);
  ++f->generation;
  int count = NodeCount(leaf);
  int32_t prev = NodePrev(leaf);
  int32_t next = NodeNext(leaf);
  NodeRelease(leaf);
  if (count > 0 || path.depth == 0) return 0;
  if (next != 0) {
    int32_t pos = path.node[path.depth];
    err = UnlinkLeaf(file, f, pos, prev, next);
    if (err == 0) err = RemoveFromParent(file, f, path, path.depth - 1, pos, first_child);
  }
  if (err == 0 && HdrI32(f, kHdrKeyCount) == 0) {
    if (first_child != nullptr) *first_child = 0;
    err = CollapseEmptyTree(file, f);
  }
  return err;
}

// The path and pinned leaf that FindEntryToChange finds for the first key of
// the index, the only entry of the first leaf (spot.node), followed from the
// root along the first entry of each node: a descent for that key takes the
// first entry wherever it is not lower than the key. *found is false, with
// nothing pinned, when the tree does not lead to that leaf so.
// With `bound`, it takes the lowest first key of the nodes above the
// leaf's parent, when there are any.
int16_t FindFirstToChange(int16_t file, OpenFile *f, const LeafSpot &spot, TreePath *path,
                          uint8_t **leaf, bool *found, uint8_t *bound = nullptr) {
  *found = false;
  const Geometry &g = f->geo;
  int32_t pos = HdrI32(f, kHdrRootNode);
  if (pos == 0) return 0;
  path->raise_from = kMaxNonLeafLevels + 1;
  // The first key of the non-leaf level last passed, and the lowest of
  // those of the levels above it.
  uint8_t last_first[kMaxKeyLength];
  uint8_t lowest[kMaxKeyLength];
  for (int level = 0; level <= kMaxNonLeafLevels; ++level) {
    uint8_t *n;
    int16_t err = NodeGet(file, f, pos, &n);
    if (err != 0) return err;
    if (NodeIsLeaf(n)) {
      if (level == 0 || pos != spot.node || NodeCount(n) != 1 ||
          CompareKeys(f, spot.key, LeafHighKey(g, n)) > 0 ||
          CompareKeys(f, KeyAt(g, n, 0), spot.key) != 0) {
        NodeRelease(n);
        return 0;
      }
      path->node[level] = pos;
      path->depth = level;
      path->raise_from = level + 1;
      if (bound != nullptr && level >= 2) memcpy(bound, lowest, g.key_length);
      *leaf = n;
      *found = true;
      return 0;
    }
    if (level == kMaxNonLeafLevels || NodeCount(n) == 0 ||
        CompareKeys(f, KeyAt(g, n, 0), spot.key) < 0) {
      NodeRelease(n);
      return 0;
    }
    path->node[level] = pos;
    path->index[level] = 0;
    if (bound != nullptr) {
      if (level == 1 || (level > 1 && CompareKeys(f, last_first, lowest) < 0)) {
        memcpy(lowest, last_first, g.key_length);
      }
      memcpy(last_first, KeyAt(g, n, 0), g.key_length);
    }
    const int32_t child = BranchChild(g, n, 0);
    NodeRelease(n);
    if (child == 0) return 0;
    pos = child;
  }
  return 0;
}

}  // namespace

int16_t TreeDelete(int16_t file, OpenFile *f, const uint8_t *key, int32_t *position) {
  *position = 0;
  TreePath path;
  uint8_t *leaf;
  int slot;
  int16_t err = FindEntryToChange(file, f, key, &path, &leaf, &slot);
  if (err != 0) return err;
  return DeleteFound(file, f, path, leaf, slot, position);
}

namespace {

// TreeDeleteFirstOnly along the known path, when the nodes on it pass the
// checks that FindFirstToChange makes and the deletion goes as DeleteFound's
// usual case: the leaf has a next leaf and no previous one, and its parent
// keeps its place with another first child (and is no root that gives way
// to it). The nodes above the parent are as the descent that made the path
// read them, so their first keys are checked through known.bound. The same
// changes as FindFirstToChange and DeleteFound make, in the same order.
// *done is false, with nothing changed, when the path does not hold so.
// *held is the leaf, pinned, or null for one to be got here; it is let go
// of here when the deletion is done (*held null then) or fails.
int16_t DeleteFirstOnKnownPath(int16_t file, OpenFile *f, const LeafSpot &spot,
                               FirstOnlyPath *known, uint8_t **held, bool *done) {
  *done = false;
  const Geometry &g = f->geo;
  const TreePath &path = known->path;
  const int depth = path.depth;
  if (path.node[depth] != spot.node || HdrI32(f, kHdrRootNode) != path.node[0]) return 0;
  if (depth >= 2 && CompareKeys(f, known->bound, spot.key) < 0) return 0;
  uint8_t *parent;
  int16_t err = NodeGet(file, f, path.node[depth - 1], &parent);
  if (err != 0) return err;
  const int parent_count = NodeCount(parent);
  if (NodeIsLeaf(parent) || parent_count < 2 || (depth == 1 && parent_count == 2) ||
      BranchChild(g, parent, 0) != spot.node || CompareKeys(f, KeyAt(g, parent, 0), spot.key) < 0) {
    NodeRelease(parent);
    return 0;
  }
  if (*held == nullptr) {
    err = NodeGet(file, f, spot.node, held);
    if (err != 0) {
      *held = nullptr;
      NodeRelease(parent);
      return err;
    }
  }
  uint8_t *leaf = *held;
  const int32_t next = NodeNext(leaf);
  if (!NodeIsLeaf(leaf) || NodeCount(leaf) != 1 || NodePrev(leaf) != 0 || next == 0 ||
      CompareKeys(f, spot.key, LeafHighKey(g, leaf)) > 0 ||
      CompareKeys(f, KeyAt(g, leaf, 0), spot.key) != 0) {
    NodeRelease(parent);
    return 0;
  }
  *done = true;
  *held = nullptr;
  uint8_t *n = nullptr;  // the next leaf
  err = MarkChanged(f);
  if (err == 0) {
    // The leaf's only entry (NodeRemoveAt of it moves nothing).
    NodeSetCount(g, leaf, 0);
    NodeDirty(leaf);
    SetHdrI32(f, kHdrKeyCount, HdrI32(f, kHdrKeyCount) - 1);
    ++f->generation;
    // Out of the leaf chain (UnlinkLeaf with no previous leaf).
    err = NodeGet(file, f, next, &n);
    if (err == 0) {
      if (!NodeIsLeaf(n) || NodePrev(n) != spot.node) {
        err = KitFatal(kFatalPrevLink);
        NodeRelease(n);
      } else {
        SetNodePrev(n, 0);
        NodeDirty(n);
      }
    }
  }
  if (err != 0) {
    NodeRelease(leaf);
    NodeRelease(parent);
    return err;
  }
  NodeFree(f, spot.node, leaf);
  NodeRelease(leaf);
  // Out of its parent (RemoveFromParent's first entry of a node that keeps
  // its place).
  NodeRemoveAt(g, parent, 0);
  NodeDirty(parent);
  const int32_t first_child = BranchChild(g, parent, 0);
  NodeRelease(parent);
  if (HdrI32(f, kHdrKeyCount) == 0 || first_child == 0) {
    NodeRelease(n);
    known->known = false;
    return HdrI32(f, kHdrKeyCount) == 0 ? CollapseEmptyTree(file, f) : 0;
  }
  f->first_leaf = first_child;
  f->first_generation = f->generation;
  known->path.node[depth] = first_child;
  if (first_child == next) {
    if (known->next != nullptr) NodeRelease(known->next);
    known->next = n;
  } else {
    NodeRelease(n);
  }
  return 0;
}

}  // namespace

int16_t TreeDeleteFirstOnly(int16_t file, OpenFile *f, const LeafSpot &spot,
                            FirstOnlyPath *known, uint8_t *leaf) {
  if (known != nullptr && known->known) {
    bool done;
    int16_t err = DeleteFirstOnKnownPath(file, f, spot, known, &leaf, &done);
    if (err != 0) known->known = false;
    if (done || err != 0) {
      if (leaf != nullptr) NodeRelease(leaf);
      return err;
    }
    known->known = false;
  }
  // The descent below gets the leaf again.
  if (leaf != nullptr) NodeRelease(leaf);
  int32_t position = 0;
  TreePath path;
  bool found;
  int16_t err = FindFirstToChange(file, f, spot, &path, &leaf, &found,
                                  known != nullptr ? known->bound : nullptr);
  if (err != 0) return err;
  if (!found) return TreeDelete(file, f, spot.key, &position);
  // The leaf's parent keeps its place: the first leaf of the index is now
  // its first child, if that is a leaf with entries, as FirstEntry checks.
  int32_t first_child;
  err = DeleteFound(file, f, path, leaf, 0, &position, &first_child);
  if (err == 0 && first_child != 0) {
    f->first_leaf = first_child;
    f->first_generation = f->generation;
    if (known != nullptr) {
      known->path = path;
      known->path.node[path.depth] = first_child;
      known->known = true;
    }
  }
  return err;
}

// Descent and ordered walks. Links read from the file are followed at most
// as many times as the file has room for nodes, so a cycle ends in an error.
#include "storage/tree.h"

#include <cstring>

#include "storage/cache.h"
#include "storage/node.h"

namespace {

// Makes the spot the entry at `slot` of leaf `n` (at pos).
void Take(const OpenFile *f, uint8_t *n, int32_t pos, int slot, LeafSpot *spot) {
  spot->node = pos;
  spot->slot = static_cast<int16_t>(slot);
  spot->position = LeafPosition(f->geo, n, slot);
  memcpy(spot->key, KeyAt(f->geo, n, slot), f->geo.key_length);
}

// From leaf `n` (from NodeGet or NodeGetToRead, let go here) to the first
// entry of the next leaf that has one.
int16_t NextNonEmpty(int16_t file, OpenFile *f, uint8_t *n, LeafSpot *spot) {
  int32_t limit = MaxNodes(f);
  int32_t next = NodeNext(n);
  NodeLetGo(n);
  for (int32_t steps = 0; next != 0; ++steps) {
    if (steps > limit) return KitFatal(kFatalSearchBounds);
    int16_t err = NodeGet(file, f, next, &n);
    if (err != 0) return err;
    if (!NodeIsLeaf(n)) {
      NodeRelease(n);
      return KitFatal(kFatalSearchBounds);
    }
    if (NodeCount(n) > 0) {
      Take(f, n, next, 0, spot);
      NodeRelease(n);
      return 0;
    }
    next = NodeNext(n);
    NodeRelease(n);
  }
  spot->node = 0;
  spot->slot = 0;
  return 0;
}

}  // namespace

namespace {

// The entry of the non-leaf node n that the key falls to, when it is
// `from` or the one after it; else -1. Its key is the first not below the
// key: what NodeLowerBound finds.
int GuessedEntry(const OpenFile *f, uint8_t *n, const uint8_t *key, int from) {
  const Geometry &g = f->geo;
  const int count = NodeCount(n);
  if (from < 0 || from >= count) return -1;
  if (CompareKeys(f, key, KeyAt(g, n, from)) > 0) {
    // Above the guessed entry's key: the next entry's, when not above it.
    return from + 1 < count && CompareKeys(f, key, KeyAt(g, n, from + 1)) <= 0 ? from + 1 : -1;
  }
  return from == 0 || CompareKeys(f, key, KeyAt(g, n, from - 1)) > 0 ? from : -1;
}

}  // namespace

int16_t DescendToLeaf(int16_t file, OpenFile *f, const uint8_t *key, bool strict, TreePath *path,
                      uint8_t **leaf, const TreePath *guess) {
  const Geometry &g = f->geo;
  int32_t pos = HdrI32(f, kHdrRootNode);
  if (pos == 0) return KitFatal(kFatalZeroRoot);
  path->raise_from = kMaxNonLeafLevels + 1;
  for (int level = 0;; ++level) {
    uint8_t *n;
    int16_t err = strict ? NodeGet(file, f, pos, &n) : NodeGetToRead(file, f, pos, &n);
    if (err != 0) return err;
    bool raise = level >= path->raise_from;
    if (NodeIsLeaf(n)) {
      if (strict) {
        if (!raise && CompareKeys(f, key, LeafHighKey(g, n)) > 0) {
          // The root leaf is the rightmost leaf: its high key covers all.
          if (level == 0) {
            NodeLetGo(n);
            return KitFatal(kFatalLeafNoCover);
          }
          path->raise_from = level;
        }
      } else {
        for (int32_t steps = 0; CompareKeys(f, key, LeafHighKey(g, n)) > 0; ++steps) {
          int32_t next = NodeNext(n);
          NodeLetGo(n);
          if (next == 0) return KitFatal(kFatalLeafNoCover);
          if (steps > MaxNodes(f)) return KitFatal(kFatalSearchBounds);
          err = NodeGetToRead(file, f, next, &n);
          if (err != 0) return err;
          if (!NodeIsLeaf(n)) {
            NodeLetGo(n);
            return KitFatal(kFatalSearchBounds);
          }
          pos = next;
        }
      }
      path->node[level] = pos;
      path->depth = level;
      if (path->raise_from > level) path->raise_from = level + 1;
      *leaf = n;
      return 0;
    }
    if (level == kMaxNonLeafLevels) {
      NodeLetGo(n);
      return KitFatal(kFatalTooDeep);
    }
    int count = NodeCount(n);
    int i = -1;
    if (raise) {
      i = count;
    } else if (guess != nullptr && strict && level < guess->depth && guess->node[level] == pos) {
      i = GuessedEntry(f, n, key, guess->index[level]);
    }
    if (i < 0) i = NodeLowerBound(f, n, key);
    if (strict) {
      if (i == count) {
        // The root's last key covers every key.
        if (level == 0 || count == 0) {
          NodeLetGo(n);
          return KitFatal(kFatalNoCover);
        }
        if (!raise) path->raise_from = level;
        i = count - 1;
      }
    } else {
      for (int32_t steps = 0; i == NodeCount(n); ++steps) {
        // The key is above this node's last key: it lies further right.
        int32_t next = NodeNext(n);
        NodeLetGo(n);
        if (next == 0) return KitFatal(kFatalNoCover);
        if (steps > MaxNodes(f)) return KitFatal(kFatalSearchBounds);
        err = NodeGetToRead(file, f, next, &n);
        if (err != 0) return err;
        if (NodeIsLeaf(n)) {
          NodeLetGo(n);
          return KitFatal(kFatalSearchBounds);
        }
        pos = next;
        i = NodeLowerBound(f, n, key);
      }
    }
    path->node[level] = pos;
    path->index[level] = static_cast<int16_t>(i);
    int32_t child = BranchChild(g, n, i);
    NodeLetGo(n);
    if (child == 0) return KitFatal(kFatalZeroChild);
    pos = child;
  }
}

int16_t RaiseBounds(int16_t file, OpenFile *f, const TreePath &path) {
  const Geometry &g = f->geo;
  uint8_t bound[kMaxKeyLength];
  uint8_t *n;
  int16_t err = NodeGet(file, f, path.node[path.raise_from - 1], &n);
  if (err != 0) return err;
  memcpy(bound, KeyAt(g, n, path.index[path.raise_from - 1]), g.key_length);
  NodeRelease(n);
  for (int level = path.raise_from; level <= path.depth; ++level) {
    err = NodeGet(file, f, path.node[level], &n);
    if (err != 0) return err;
    memcpy(NodeIsLeaf(n) ? LeafHighKey(g, n) : LastKey(g, n), bound, g.key_length);
    NodeDirty(n);
    NodeRelease(n);
  }
  return 0;
}

namespace {

// The first entry not lower than `key` from `leaf` at `pos` on (from
// NodeGet or NodeGetToRead), the leaf a descent for `key` reaches; the leaf
// is let go.
int16_t GreaterOrEqualFromLeaf(int16_t file, OpenFile *f, const uint8_t *key, uint8_t *leaf,
                               int32_t pos, LeafSpot *spot) {
  spot->node = 0;
  spot->slot = 0;
  const int slot = NodeLowerBound(f, leaf, key);
  if (slot < NodeCount(leaf)) {
    Take(f, leaf, pos, slot, spot);
    NodeLetGo(leaf);
    return 0;
  }
  return NextNonEmpty(file, f, leaf, spot);
}

}  // namespace

int16_t FindGreaterOrEqual(int16_t file, OpenFile *f, const uint8_t *key, LeafSpot *spot,
                           int32_t *reached) {
  spot->node = 0;
  spot->slot = 0;
  if (reached != nullptr) *reached = 0;
  if (HdrI32(f, kHdrRootNode) == 0) return 0;
  TreePath path;
  uint8_t *leaf;
  int16_t err = DescendToLeaf(file, f, key, false, &path, &leaf);
  if (err != 0) return err;
  if (reached != nullptr) *reached = path.node[path.depth];
  return GreaterOrEqualFromLeaf(file, f, key, leaf, path.node[path.depth], spot);
}

int16_t FindGreaterOrEqualNearInsert(int16_t file, OpenFile *f, const uint8_t *key,
                                     LeafSpot *spot) {
  const int32_t hint = f->hint_leaf;
  if (hint == 0 || f->hint_generation != f->generation) {
    return FindGreaterOrEqual(file, f, key, spot);
  }
  const Geometry &g = f->geo;
  uint8_t *n;
  int16_t err = NodeGet(file, f, hint, &n);
  if (err != 0) return err;
  if (!NodeIsLeaf(n) || NodeCount(n) == 0 || CompareKeys(f, key, KeyAt(g, n, 0)) <= 0 ||
      CompareKeys(f, key, LeafHighKey(g, n)) > 0) {
    NodeRelease(n);
    return FindGreaterOrEqual(file, f, key, spot);
  }
  return GreaterOrEqualFromLeaf(file, f, key, n, hint, spot);
}

int16_t FindFirst(int16_t file, OpenFile *f, LeafSpot *spot) {
  spot->node = 0;
  spot->slot = 0;
  int32_t pos = HdrI32(f, kHdrRootNode);
  if (pos == 0) return 0;
  for (int level = 0;; ++level) {
    uint8_t *n;
    int16_t err = NodeGet(file, f, pos, &n);
    if (err != 0) return err;
    if (NodeIsLeaf(n)) {
      if (NodeCount(n) > 0) {
        Take(f, n, pos, 0, spot);
        NodeRelease(n);
        return 0;
      }
      return NextNonEmpty(file, f, n, spot);
    }
    int count = NodeCount(n);
    int32_t child = count > 0 ? BranchChild(f->geo, n, 0) : 0;
    NodeRelease(n);
    if (count == 0) return KitFatal(kFatalNoCover);
    if (level == kMaxNonLeafLevels) return KitFatal(kFatalTooDeep);
    if (child == 0) return KitFatal(kFatalZeroChild);
    pos = child;
  }
}

int16_t StepForward(int16_t file, OpenFile *f, LeafSpot *spot) {
  uint8_t *n;
  int16_t err = NodeGet(file, f, spot->node, &n);
  if (err != 0) return err;
  if (!NodeIsLeaf(n)) {
    NodeRelease(n);
    return KitFatal(kFatalSearchBounds);
  }
  if (spot->slot >= -1 && spot->slot + 1 < NodeCount(n)) {
    Take(f, n, spot->node, spot->slot + 1, spot);
    NodeRelease(n);
    return 0;
  }
  return NextNonEmpty(file, f, n, spot);
}

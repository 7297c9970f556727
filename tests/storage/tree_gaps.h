// Test helper: turns a closed index file of this kit's making into one that
// keeps the tree rules with gaps at every level, as a file of other making
// may have them.
#pragma once

#include <cstring>

#include "storage/format.h"
#include "tests/storage/kit_env.h"

namespace kit_test {

// Lowers every bound in the tree of a closed file to the highest key below
// it: the high key of each leaf but the rightmost becomes its last key, the
// last key of each non-leaf node but the rightmost of its level becomes its
// last child's new bound. The entries above keep their keys, so every level
// gets gaps. Counts the bounds it lowered in leaves and in non-leaf nodes.
class Tightener {
 public:
  Tightener(Bytes &file, const Geometry &g) : b_(file), g_(g) {}

  void Run(int *leaves, int *branches) {
    int32_t root = static_cast<int32_t>(U32(b_, 40));
    if (root != 0) Visit(root, true);
    *leaves += leaves_;
    *branches += branches_;
  }

 private:
  // Returns the node's bound after the change.
  Bytes Visit(int32_t pos, bool rightmost) {
    const int count = U16(b_, pos + kNodeCount);
    const bool leaf = b_[pos + kNodeLeaf] == 1;
    if (leaf) {
      uint8_t *high = &b_[pos + g_.high_key];
      if (!rightmost && count > 0) {
        const uint8_t *last = &b_[pos + kNodeHeaderSize + (count - 1) * g_.leaf_entry + g_.leaf_key];
        if (memcmp(high, last, g_.key_length) != 0) ++leaves_;
        memmove(high, last, g_.key_length);
      }
      return Bytes(high, high + g_.key_length);
    }
    Bytes bound;
    for (int i = 0; i < count; ++i) {
      uint8_t *entry = &b_[pos + kNodeHeaderSize + i * g_.branch_entry];
      int32_t child = static_cast<int32_t>(U32(b_, pos + kNodeHeaderSize + i * g_.branch_entry));
      bound = Visit(child, rightmost && i == count - 1);
      if (i == count - 1 && !rightmost) {
        if (memcmp(entry + kPositionSize, bound.data(), g_.key_length) != 0) ++branches_;
        memcpy(entry + kPositionSize, bound.data(), g_.key_length);
      }
    }
    return Bytes(&b_[pos + kNodeHeaderSize + (count - 1) * g_.branch_entry + kPositionSize],
                 &b_[pos + kNodeHeaderSize + (count - 1) * g_.branch_entry + kPositionSize] +
                     g_.key_length);
  }

  Bytes &b_;
  const Geometry g_;
  int leaves_ = 0;
  int branches_ = 0;
};

}  // namespace kit_test

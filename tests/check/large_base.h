// Writes a sound base of any size straight to disk, a node or a piece at a
// time, for the checker's memory test and for measuring `kx check` on a
// large index by hand (check_large_base).
//
// BASE.IDX holds the words W00000000000, W00000000001, ... in ascending
// order, twelve to a leaf, with the non-leaf levels above them as ascending
// adds leave them. BASE.DAT holds one 32-byte page-list record per word; after
// every seventh record lies a free piece of 32 bytes, and the space index that
// lists the free pieces follows the last piece, so every rule of both files
// and the cross-check have work to do.
#pragma once

#include <cstdint>
#include <string>

namespace checktest {

struct LargeBaseSize {
  int64_t index_bytes = 0;
  int64_t data_bytes = 0;
};

// Writes BASE.IDX and BASE.DAT with `words` words; returns false (and says
// why on standard error) when a write fails or the files would pass 2 GiB.
bool WriteLargeBase(const std::string &base, int64_t words, LargeBaseSize *size = nullptr);

}  // namespace checktest

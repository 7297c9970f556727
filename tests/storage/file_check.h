// The storage tests' look at a closed file, through the checker beside the
// kit (check/), which reads the bytes independently of the kit's tree code:
// every broken rule of the format, and what the file holds (the tree's
// entries, its depth, the free-node list) for comparing it with what a test
// wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kit_test {

struct IndexEntry {
  std::vector<uint8_t> key;
  int32_t position;
};

struct CheckResult {
  std::vector<std::string> problems;  // empty when the file is sound
  std::vector<IndexEntry> entries;    // the tree's entries in leaf order
  int depth = 0;                      // non-leaf levels above the leaves
  std::vector<int32_t> free_nodes;    // the free-node list in list order
};

// An index file (file_type 1).
CheckResult CheckIndexFile(const std::string &path);

// A variable-length data file (file_type 2); the entries are its space
// index's. `handed_out` lists free pieces that an allocation took and that
// were not written since: they must have no space-index entry, every other
// free piece exactly one.
CheckResult CheckDataFile(const std::string &path, const std::vector<int32_t> &handed_out = {});

std::string Describe(const CheckResult &r);

// After a fault cut a change short: the index file `path` is refused as not
// closed properly, or it opens as `file`, closes and is sound. Call it under
// ASSERT_NO_FATAL_FAILURE.
void ExpectRefusedOrSound(int16_t file, const std::string &path);

}  // namespace kit_test

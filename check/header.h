// The header record and header area of index and data files, as the checker
// reads them.
//
// Every file starts with a header area: the 64-byte header record, then zero
// bytes up to the first node or piece. The area is one node long: 512 bytes
// in the system's index files, 256 in its data files, whose space-index
// nodes are 256 bytes. Header record, all fields little-endian:
//
//   offset width field          rule checked here
//   0      2     format_id      97
//   2      2     node_size      index: a multiple of 128; data file: 128 or 256
//   4      2     record_length  (data files: part of the split threshold)
//   6      2     extend_size    0 means physical_end equals logical_end
//   8      2     file_mode      mode bits of the last creation or open
//   10     2     file_type      1 index file, 2 variable-length data file
//   12     4     reserved       zero
//   16     1     update_flag    0 once closed properly; 0xFF while changed
//   17     1     key_type       0 bytes in order, 1 bytes from the last; bit 0x10 ignored
//   18     1     dup_flag       0 unique keys, 1 keys end with their position
//   19     1     reserved       zero
//   20     4     key_count      leaf entries of the file's tree
//   24     4     free_node      head of the free-node list, 0 when empty
//   28     4     logical_end    last byte in use
//   32     4     physical_end   last byte claimed on disk
//   36     4     alloc_count    data file: allocations since creation; index: 0
//   40     4     root_node      root of the tree, 0 until the first key
//   44     6     reserved       zero
//   50     2     leaf_bytes     capacity fields, all derived from node_size
//   52     2     branch_bytes     and key_length (see ExpectedCapacity)
//   54     2     leaf_slots
//   56     2     branch_slots
//   58     2     key_length     index: 1 to 64; data file: 6
//   60     2     member_count   0 to 31 (the checker walks files without members)
//   62     2     member_number  0
#pragma once

#include <cstdint>

#include "check/image.h"
#include "check/report.h"

namespace kxcheck {

constexpr int kHeaderRecordSize = 64;
constexpr int kIndexHeaderArea = 512;  // header area of the system's index files
constexpr int kDataHeaderArea = 256;   // header area of the system's data files
constexpr uint16_t kFormatId = 97;
constexpr int kMaxKeyLength = 64;
constexpr int kMaxMembers = 31;
constexpr uint8_t kUpdateDirty = 0xFF;  // set by the first change after an open
constexpr int kSpaceKeyLength = 6;      // data file: space (2 bytes) and position (4 bytes)

enum class FileKind { kIndex, kData };

struct FileHeader {
  uint16_t format_id, node_size, record_length, extend_size, file_mode;
  int16_t file_type;
  uint8_t update_flag, key_type, dup_flag;
  int32_t key_count, free_node, logical_end, physical_end, alloc_count, root_node;
  uint16_t leaf_bytes, branch_bytes, leaf_slots, branch_slots;
  int16_t key_length, member_count, member_number;
};

// The capacity fields a header must carry for its node_size and key_length.
struct Capacity {
  int branch_bytes, branch_slots, leaf_slots, leaf_bytes;
};

// What the tree walk needs to find entries in a node.
struct TreeLayout {
  int header_area;  // bytes before the first node or piece: one node
  int node_size;
  int key_length;
  int key_type;  // 0 or 1 after bit 0x10 is dropped
  bool dups;     // keys carry their record position in their last 4 bytes
  int leaf_slots;
  int branch_slots;

  int LeafEntrySize() const { return dups ? key_length : key_length + 4; }
  int BranchEntrySize() const { return key_length + 4; }
  int MaxLeafEntries() const { return leaf_slots - 1; }
  // Offset in the node of the key of leaf entry i (0-based); slot
  // leaf_slots - 1 holds the leaf's high key.
  int LeafKeyOffset(int i) const;
  int BranchEntryOffset(int i) const;
};

// Requires header.Has(0, kHeaderRecordSize).
FileHeader DecodeHeader(const ByteView &header);
Capacity ExpectedCapacity(FileKind kind, int node_size, int key_length, int key_type, int dup_flag);

// Checks the header record and the header area of a file of `kind` and
// reports each broken rule. Returns true, with `layout` filled in, when the
// nodes can be walked; false when the file is too damaged (or of a kind this
// checker cannot read) for a walk to mean anything.
bool CheckHeader(const FileSource &file, FileKind kind, Reporter &rep, FileHeader *header,
                 TreeLayout *layout);

}  // namespace kxcheck

// The on-disk format of the kit's files, field by field.
//
// Three kinds of file share it: fixed-length data files (file_type 0, only
// created and opened here), index files (file_type 1) and variable-length
// data files (file_type 2). All integers are stored low byte first; a
// position is a 32-bit signed byte offset from the start of the file and 0
// means "none" in every link, root and record field.
//
// HEADER AREA
//   Every file begins with a header area: the 64-byte header record, then
//   zero bytes. It is node_size bytes long in index and variable-length data
//   files (512 and 256 bytes in the system's files) and 128 bytes in a
//   fixed-length data file. Everything after it is allocated in order from the
//   end of the file: an allocation starts at logical_end + 1. The file is
//   never shortened.
//
//   offset width field          meaning
//      0     2   format_id      always 97
//      2     2   node_size      bytes of every node of the file's index
//      4     2   record_length  data files: length given at creation
//      6     2   extend_size    bytes claimed ahead of need (0xFF filled)
//      8     2   file_mode      mode bits of the last creation or open
//     10     2   file_type      0, 1 or 2
//     12     4   reserved
//     16     1   update_flag    0 when closed properly, 0xFF while changed
//     17     1   key_type       0: bytes compared first to last; 1: last to first
//     18     1   dup_flag       1: keys carry their position in their last 4 bytes
//     19     1   reserved
//     20     4   key_count      entries in the file's index
//     24     4   free_node      head of the free-node list, 0 when empty
//     28     4   logical_end    last byte in use
//     32     4   physical_end   last byte claimed on disk
//     36     4   alloc_count    record allocations since creation (data files)
//     40     4   root_node      root of the index, 0 until the first key
//     44     6   reserved
//     50     2   leaf_bytes     most entry bytes of a leaf
//     52     2   branch_bytes   node_size - 14
//     54     2   leaf_slots     entry slots of a leaf, the last holds its high key
//     56     2   branch_slots   most entries of a non-leaf node
//     58     2   key_length     bytes of a key, 1 to 64 (6 in a data file)
//     60     2   member_count   further indexes in the file: always 0 here
//     62     2   member_number  0
//
// NODE (node_size bytes; 512 in an index file, 256 in a data file's space index)
//    0  4  next_node    right neighbour on the same level, 0 for the rightmost;
//                       on the free-node list: the next free node
//    4  4  prev_node    leaf: left neighbour, 0 for the leftmost; non-leaf: 0;
//                       free node: -1
//    8  2  entry_count
//   10  2  entry_bytes  bytes the entries occupy
//   12  1  leaf_flag    1 leaf, 0 non-leaf
//   13  1  member_byte  0
//   14     entry area   entries in ascending key order from its start
//
//   Leaf entry, dup_flag 0: position (4, low byte first), key.
//   Leaf entry, dup_flag 1: key alone; its last 4 bytes are the position,
//                           high byte first.
//   Non-leaf entry:         child position (4, low byte first), key.
//   A leaf holds at most leaf_slots - 1 entries; slot leaf_slots holds its
//   high key (at entry offset (leaf_slots - 1) * entry size, plus 4 when the
//   entries begin with a position).
//
// FREE NODE: next_node = the previous head of the list, prev_node = -1,
//   entry_count 0, member_byte 0; free_node points at the newest.
//
// TREE INVARIANTS
//   1. root_node is 0 until the first key; the first node is a leaf and the
//      root; deleting every key leaves an empty leaf as the root.
//   2. All leaves are at one depth, under at most 9 non-leaf levels.
//   3. The leaves, followed through next_node from the leftmost, hold every
//      key once in ascending order; prev_node links them back. Non-leaf
//      nodes of a level are linked through next_node only.
//   4. A non-leaf entry's key is the highest key its child's subtree may
//      hold; the last entry of a level's rightmost node has key_length
//      bytes 0xFF.
//   5. A leaf's high key is the highest key it may hold; 0xFF bytes in the
//      rightmost leaf. A key above a node's high key lies to its right.
//   6. Every member_byte is 0.
//   This kit keeps every non-leaf key equal to its child's high key (the
//   leaf's high key, or a non-leaf child's last key). A file may instead
//   leave a child's bound below its parent key; a change that meets such a
//   gap raises the bounds first (tree.h, DescendToLeaf).
//
// PIECES (variable-length data file, after its 256-byte header area)
//   The rest of the file is a gapless chain of pieces up to logical_end: a
//   6-byte header, then `space` body bytes. A position is that of the body.
//    0  2  marker   0xFAFA record, 0xFDFD free space, 0xFBFB space-index node
//    2  2  space    body bytes
//    4  2  length   record: data bytes written (0 until written); free: 0;
//                   node: node_size
//   Every free piece has one entry (space high byte first, then position high
//   byte first) in the space index kept in the same file, except a piece
//   handed out by an allocation and not yet written.
#pragma once

#include <cstdint>

// Header record.
constexpr int kHeaderSize = 64;
constexpr int kHdrFormatId = 0;
constexpr int kHdrNodeSize = 2;
constexpr int kHdrRecordLength = 4;
constexpr int kHdrExtendSize = 6;
constexpr int kHdrFileMode = 8;
constexpr int kHdrFileType = 10;
constexpr int kHdrUpdateFlag = 16;
constexpr int kHdrKeyType = 17;
constexpr int kHdrDupFlag = 18;
constexpr int kHdrKeyCount = 20;
constexpr int kHdrFreeNode = 24;
constexpr int kHdrLogicalEnd = 28;
constexpr int kHdrPhysicalEnd = 32;
constexpr int kHdrAllocCount = 36;
constexpr int kHdrRootNode = 40;
constexpr int kHdrLeafBytes = 50;
constexpr int kHdrBranchBytes = 52;
constexpr int kHdrLeafSlots = 54;
constexpr int kHdrBranchSlots = 56;
constexpr int kHdrKeyLength = 58;
constexpr int kHdrMemberCount = 60;
constexpr int kHdrMemberNumber = 62;
static_assert(kHdrMemberNumber + 2 == kHeaderSize);

constexpr uint16_t kFormatId = 97;
constexpr uint8_t kUpdateClean = 0;
constexpr uint8_t kUpdateChanged = 0xFF;
constexpr uint8_t kUpdateRefused = 0x63;  // a value some writers leave; refused with 15

enum FileType : int16_t {
  kFixedFile = 0,
  kIndexFile = 1,
  kVarFile = 2,
};

// file_mode bits.
constexpr int16_t kModeUnstored = 1;   // never stored by a creation
constexpr int16_t kModePermanent = 2;  // stays open until closed explicitly
constexpr int16_t kModeVariable = 4;   // variable-length records
constexpr int16_t kModeReadOnly = 8;   // every change fails; header never written

constexpr int kSectorBytes = 128;      // node_size of an index = sectors x 128
constexpr int kFixedHeaderArea = 128;  // header area of a fixed-length data file
constexpr int kMaxKeyLength = 64;
constexpr int kMaxMembers = 31;
constexpr int kMaxNonLeafLevels = 9;
constexpr int kMinBranchSlots = 3;
constexpr uint8_t kKeyTypeIgnoredBit = 0x10;
constexpr uint8_t kKeyTypeBytes = 0;    // bytes compared first to last
constexpr uint8_t kKeyTypeReverse = 1;  // bytes compared last to first
constexpr int32_t kMaxPosition = INT32_MAX;

// Node header.
constexpr int kNodeNext = 0;
constexpr int kNodePrev = 4;
constexpr int kNodeCount = 8;
constexpr int kNodeBytes = 10;
constexpr int kNodeLeaf = 12;
constexpr int kNodeMember = 13;
constexpr int kNodeHeaderSize = 14;
constexpr int kPositionSize = 4;
constexpr int32_t kFreePrev = -1;

// Pieces of a variable-length data file.
constexpr int kPieceHeaderSize = 6;
constexpr int kPieceMarker = 0;
constexpr int kPieceSpace = 2;
constexpr int kPieceLength = 4;
constexpr uint16_t kMarkerRecord = 0xFAFA;
constexpr uint16_t kMarkerFree = 0xFDFD;
constexpr uint16_t kMarkerNode = 0xFBFB;
constexpr uint16_t kMaxRecordLength = 65529;  // 65,535 less a piece header
constexpr uint16_t kMaxPieceSpace = 0xFFFF;
constexpr int kSplitMinSlack = 64;      // a write splits off more than this and record_length + 6
constexpr int kSpaceKeyLength = 6;      // space (2, high byte first), position (4, high byte first)
constexpr int kVarNodeSizeSmall = 128;  // space-index nodes when the kit has one sector
constexpr int kVarNodeSize = 256;

// The shape of a file's index, derived from node_size, key_length and
// dup_flag; the header stores the first five fields.
struct Geometry {
  uint16_t node_size;
  uint16_t leaf_bytes;
  uint16_t branch_bytes;
  uint16_t leaf_slots;
  uint16_t branch_slots;
  uint16_t key_length;
  uint8_t dup;            // keys carry their position
  uint16_t leaf_entry;    // bytes of one leaf entry
  uint16_t leaf_key;      // offset of the key inside a leaf entry
  uint16_t branch_entry;  // bytes of one non-leaf entry
  uint16_t leaf_max;      // entries a leaf may hold: leaf_slots - 1
  uint16_t high_key;      // node offset of a leaf's high key
};

// Requires: node_size > kNodeHeaderSize, key_length >= 1; branch_slots < 3
// tells the caller that the node is too small.
constexpr Geometry MakeGeometry(uint16_t node_size, uint16_t key_length, bool dup) {
  Geometry g{};
  g.node_size = node_size;
  g.key_length = key_length;
  g.dup = dup ? 1 : 0;
  g.branch_bytes = static_cast<uint16_t>(node_size - kNodeHeaderSize);
  g.branch_entry = static_cast<uint16_t>(key_length + kPositionSize);
  g.branch_slots = static_cast<uint16_t>(g.branch_bytes / g.branch_entry);
  if (dup) {
    g.leaf_entry = key_length;
    g.leaf_key = 0;
    g.leaf_slots = static_cast<uint16_t>(g.branch_bytes / key_length);
    g.leaf_bytes = static_cast<uint16_t>((g.leaf_slots - 1) * key_length);
  } else {
    g.leaf_entry = g.branch_entry;
    g.leaf_key = kPositionSize;
    g.leaf_slots = g.branch_slots;
    g.leaf_bytes = static_cast<uint16_t>(g.leaf_slots * g.branch_entry - key_length);
  }
  g.leaf_max = static_cast<uint16_t>(g.leaf_slots - 1);
  g.high_key = static_cast<uint16_t>(kNodeHeaderSize + g.leaf_max * g.leaf_entry + g.leaf_key);
  return g;
}

// The word index and stop index: 512-byte nodes of 32-byte keys.
constexpr Geometry kWordIndexGeometry = MakeGeometry(512, 32, false);
static_assert(kWordIndexGeometry.branch_bytes == 498);
static_assert(kWordIndexGeometry.branch_slots == 13);
static_assert(kWordIndexGeometry.leaf_slots == 13);
static_assert(kWordIndexGeometry.leaf_bytes == 436);
static_assert(kWordIndexGeometry.leaf_max == 12);
static_assert(kWordIndexGeometry.high_key == 450);  // 12 keys of 36 bytes, then the high key
static_assert(kWordIndexGeometry.high_key + 32 - 1 == 481);

// The space index of a data file: 256-byte nodes of 6-byte duplicate keys.
constexpr Geometry kSpaceIndexGeometry = MakeGeometry(kVarNodeSize, kSpaceKeyLength, true);
static_assert(kSpaceIndexGeometry.branch_bytes == 242);
static_assert(kSpaceIndexGeometry.branch_slots == 24);
static_assert(kSpaceIndexGeometry.leaf_slots == 40);
static_assert(kSpaceIndexGeometry.leaf_bytes == 234);
static_assert(kSpaceIndexGeometry.leaf_max == 39);
static_assert(kSpaceIndexGeometry.high_key == 248);
static_assert(kSpaceIndexGeometry.high_key + kSpaceKeyLength - 1 == 253);

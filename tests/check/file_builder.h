// Builds small index and data files byte by byte, independent of the storage
// kit, for the checker's tests: a sound fixture of each kind that a test then
// damages in one place.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace checktest {

using Bytes = std::vector<uint8_t>;

void PutU8(Bytes &b, size_t pos, uint8_t v);
void PutU16Le(Bytes &b, size_t pos, uint16_t v);
void PutU32Le(Bytes &b, size_t pos, uint32_t v);
void PutU16Be(Bytes &b, size_t pos, uint16_t v);
void PutU32Be(Bytes &b, size_t pos, uint32_t v);
void PutText(Bytes &b, size_t pos, const std::string &text);

// A word key: the text padded with blanks to `length` bytes; "~" gives all 0xFF.
std::string WordKey(const std::string &word, size_t length = 32);
const std::string kTop = "~";

struct HeaderFields {
  uint16_t node_size = 512;
  uint16_t record_length = 0;
  int16_t file_type = 1;
  uint8_t key_type = 0;
  uint8_t dup_flag = 0;
  int16_t key_length = 32;
  int32_t key_count = 0;
  int32_t free_node = 0;
  int32_t logical_end = 511;
  int32_t alloc_count = 0;
  int32_t root_node = 0;
  uint16_t file_mode = 2;
};

// The header of a fresh BASE.DAT: 256-byte space-index nodes of 6-byte keys
// with duplicates, record length 32, nothing allocated.
HeaderFields DataFileHeader();

// Writes the header record with capacity fields computed from the fields and
// sizes the file to logical_end + 1.
void WriteHeader(Bytes &b, const HeaderFields &fields);

// Node writers. Keys are given as texts and padded with WordKey to
// `key_length` (or taken as raw bytes when exactly key_length long).
struct NodeGeometry {
  int node_size = 512;
  int key_length = 32;
  bool dups = false;
  int LeafSlots() const;
};
void WriteLeaf(Bytes &b, size_t pos, const NodeGeometry &g,
               const std::vector<std::pair<std::string, int32_t>> &entries, const std::string &high,
               int32_t next, int32_t prev);
void WriteBranch(Bytes &b, size_t pos, const NodeGeometry &g,
                 const std::vector<std::pair<int32_t, std::string>> &entries, int32_t next);
void WriteFreeNode(Bytes &b, size_t pos, int32_t next);

// A word index of four keys: leaf 512 (AB, ABC; high ABC), leaf 1024 (B1,
// CAT; high 0xFF), root 1536 over both, free node 2048.
Bytes SoundIndex();
// A data file: record 262 ("1 2"), free piece 300 (40 bytes), space-index
// node 346 (one leaf, entry (40, 300)), record 608 ("3").
Bytes SoundData();
// An index of the words CAT (record 262) and SAT (record 608) of SoundData.
Bytes SoundBaseIndex();

// Offsets into SoundData, for damage.
constexpr size_t kRecord1 = 262, kFreePiece = 300, kSpaceNode = 346, kRecord2 = 608;

}  // namespace checktest

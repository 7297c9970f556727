/*
 * Turns header fields, nodes and pieces into raw bytes at fixed offsets of a growing buffer, then
 * assembles small index and data files from them. The Put functions all store through Fit, so
 * writes may come in any order and gaps read as zero. The Sound functions write the header first,
 * which sizes the whole file, and then place nodes at hand-computed offsets that must agree with
 * the header's root, free-node and end positions.
 */
#include "tests/check/file_builder.h"

#include <algorithm>

namespace checktest {

namespace {

void Fit(Bytes &b, size_t end) {
  // Grows but never shrinks, so a later write at a lower offset keeps what lies behind it.
  if (b.size() < end) b.resize(end, 0);
}

std::string KeyBytes(const std::string &key, int key_length) {
  // The top key is tested before any padding, otherwise "~" would become an ordinary word followed
  // by blanks.
  if (key == kTop) return std::string(static_cast<size_t>(key_length), '\xff');
  if (key.size() == static_cast<size_t>(key_length)) return key;
  return WordKey(key, static_cast<size_t>(key_length));
}

}  // namespace

void PutU8(Bytes &b, size_t pos, uint8_t v) {
  Fit(b, pos + 1);
  b[pos] = v;
}
void PutU16Le(Bytes &b, size_t pos, uint16_t v) {
  PutU8(b, pos, v & 0xFF);
  PutU8(b, pos + 1, v >> 8);
}
void PutU32Le(Bytes &b, size_t pos, uint32_t v) {
  PutU16Le(b, pos, v & 0xFFFF);
  PutU16Le(b, pos + 2, v >> 16);
}
void PutU16Be(Bytes &b, size_t pos, uint16_t v) {
  PutU8(b, pos, v >> 8);
  PutU8(b, pos + 1, v & 0xFF);
}
void PutU32Be(Bytes &b, size_t pos, uint32_t v) {
  PutU16Be(b, pos, v >> 16);
  PutU16Be(b, pos + 2, v & 0xFFFF);
}
void PutText(Bytes &b, size_t pos, const std::string &text) {
  Fit(b, pos + text.size());
  // The iterator is taken only after Fit, because a resize can move the storage.
  std::copy(text.begin(), text.end(), b.begin() + static_cast<long>(pos));
}

std::string WordKey(const std::string &word, size_t length) {
  std::string key = word.substr(0, length);
  key.resize(length, ' ');
  return key;
}

void WriteHeader(Bytes &b, const HeaderFields &s) {
  // logical_end is the offset of the last byte, not a size: 511 gives 512 bytes.
  Fit(b, static_cast<size_t>(s.logical_end) + 1);
  PutU16Le(b, 0, 97);
  PutU16Le(b, 2, s.node_size);
  PutU16Le(b, 4, s.record_length);
  PutU16Le(b, 8, s.file_mode);
  PutU16Le(b, 10, static_cast<uint16_t>(s.file_type));
  PutU8(b, 17, s.key_type);
  PutU8(b, 18, s.dup_flag);
  PutU32Le(b, 20, static_cast<uint32_t>(s.key_count));
  PutU32Le(b, 24, static_cast<uint32_t>(s.free_node));
  PutU32Le(b, 28, static_cast<uint32_t>(s.logical_end));
  PutU32Le(b, 32, static_cast<uint32_t>(s.logical_end));
  PutU32Le(b, 36, static_cast<uint32_t>(s.alloc_count));
  PutU32Le(b, 40, static_cast<uint32_t>(s.root_node));
  // Each node starts with 14 bytes of links, counts and a leaf flag; the rest is shared out in
  // slots.
  const int branch_bytes = s.node_size - 14;
  const int m = s.key_length;
  int branch_slots, leaf_slots, leaf_bytes;
  if (s.file_type == 2) {
    branch_slots = branch_bytes / 10;
    leaf_slots = branch_bytes / 6;
    leaf_bytes = leaf_slots * 6 - 6;
  } else if (s.dup_flag == 0) {
    branch_slots = branch_bytes / (m + 4);
    leaf_slots = branch_slots;
    // Offset of the high key within the slot area. With 512-byte nodes and 32-byte keys: 498 / 36
    // = 13 slots, and 13 * 36 - 32 = 436, which is where WriteLeaf puts it (14 + 436 = 450).
    leaf_bytes = leaf_slots * (m + 4) - m;
  } else {
    branch_slots = branch_bytes / (m + 4);
    leaf_slots = branch_bytes / m;
    leaf_bytes = (leaf_slots - 1) * m;
  }
  PutU16Le(b, 50, static_cast<uint16_t>(leaf_bytes));
  PutU16Le(b, 52, static_cast<uint16_t>(branch_bytes));
  PutU16Le(b, 54, static_cast<uint16_t>(leaf_slots));
  PutU16Le(b, 56, static_cast<uint16_t>(branch_slots));
  PutU16Le(b, 58, static_cast<uint16_t>(s.key_length));
}

int NodeGeometry::LeafSlots() const {
  return dups ? (node_size - 14) / key_length : (node_size - 14) / (key_length + 4);
}

// Entries may number at most LeafSlots() - 1, since the last slot belongs to the high key, written
// last. With duplicates an entry is the key alone and its int32_t is ignored.
void WriteLeaf(Bytes &b, size_t pos, const NodeGeometry &g,
               const std::vector<std::pair<std::string, int32_t>> &entries, const std::string &high,
               int32_t next, int32_t prev) {
  Fit(b, pos + static_cast<size_t>(g.node_size));
  const size_t esize = static_cast<size_t>(g.dups ? g.key_length : g.key_length + 4);
  PutU32Le(b, pos, static_cast<uint32_t>(next));
  PutU32Le(b, pos + 4, static_cast<uint32_t>(prev));
  PutU16Le(b, pos + 8, static_cast<uint16_t>(entries.size()));
  PutU16Le(b, pos + 10, static_cast<uint16_t>(entries.size() * esize));
  PutU8(b, pos + 12, 1);
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t at = pos + 14 + i * esize;
    if (g.dups) {
      PutText(b, at, KeyBytes(entries[i].first, g.key_length));
    } else {
      PutU32Le(b, at, static_cast<uint32_t>(entries[i].second));
      PutText(b, at + 4, KeyBytes(entries[i].first, g.key_length));
    }
  }
  const size_t high_at =
      pos + 14 + static_cast<size_t>(g.LeafSlots() - 1) * esize + (g.dups ? 0 : 4);
  PutText(b, high_at, KeyBytes(high, g.key_length));
}

// The child's position precedes its bounding key. No slot is set aside for a high key, so all 13
// slots of a default node can hold entries.
void WriteBranch(Bytes &b, size_t pos, const NodeGeometry &g,
                 const std::vector<std::pair<int32_t, std::string>> &entries, int32_t next) {
  Fit(b, pos + static_cast<size_t>(g.node_size));
  const size_t esize = static_cast<size_t>(g.key_length + 4);
  PutU32Le(b, pos, static_cast<uint32_t>(next));
  PutU32Le(b, pos + 4, 0);
  PutU16Le(b, pos + 8, static_cast<uint16_t>(entries.size()));
  PutU16Le(b, pos + 10, static_cast<uint16_t>(entries.size() * esize));
  PutU8(b, pos + 12, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    PutU32Le(b, pos + 14 + i * esize, static_cast<uint32_t>(entries[i].first));
    PutText(b, pos + 18 + i * esize, KeyBytes(entries[i].second, g.key_length));
  }
}

// Touches only the first 12 bytes, so the buffer must already span the node, as WriteHeader
// ensures in SoundIndex.
void WriteFreeNode(Bytes &b, size_t pos, int32_t next) {
  PutU32Le(b, pos, static_cast<uint32_t>(next));
  PutU32Le(b, pos + 4, 0xFFFFFFFFu);
  PutU16Le(b, pos + 8, 0);
  PutU16Le(b, pos + 10, 0);
}

Bytes SoundIndex() {
  Bytes b;
  HeaderFields h;
  h.key_count = 4;
  h.free_node = 2048;
  // Five 512-byte blocks: header, two leaves, root and free node.
  h.logical_end = 2559;
  h.root_node = 1536;
  WriteHeader(b, h);
  const NodeGeometry g;
  WriteLeaf(b, 512, g, {{"AB", 262}, {"ABC", 300}}, "ABC", 1024, 0);
  WriteLeaf(b, 1024, g, {{"B1", 400}, {"CAT", 500}}, kTop, 0, 512);
  WriteBranch(b, 1536, g, {{512, "ABC"}, {1024, kTop}}, 0);
  WriteFreeNode(b, 2048, 0);
  return b;
}

HeaderFields DataFileHeader() {
  HeaderFields h;
  h.node_size = 256;
  h.record_length = 32;
  h.file_type = 2;
  h.dup_flag = 1;
  h.key_length = 6;
  h.logical_end = 255;
  h.file_mode = 6;
  return h;
}

Bytes SoundData() {
  Bytes b;
  HeaderFields h = DataFileHeader();
  h.key_count = 1;
  // Bodies follow six-byte piece headers: 256 + 6 = 262, 262 + 32 + 6 = 300, 300 + 40 + 6 = 346,
  // 346 + 256 + 6 = 608, and 608 + 32 = 640 ends the file.
  h.logical_end = 639;
  h.alloc_count = 2;
  h.root_node = kSpaceNode;
  WriteHeader(b, h);
  auto piece = [&b](size_t body, uint16_t marker, uint16_t space, uint16_t length) {
    PutU16Le(b, body - 6, marker);
    PutU16Le(b, body - 4, space);
    PutU16Le(b, body - 2, length);
  };
  piece(kRecord1, 0xFAFA, 32, 32);
  // The length of 4 includes the literal's terminating zero byte.
  PutText(b, kRecord1, std::string("1 2", 4));
  piece(kFreePiece, 0xFDFD, 40, 0);
  piece(kSpaceNode, 0xFBFB, 256, 256);
  NodeGeometry g;
  g.node_size = 256;
  g.key_length = 6;
  g.dups = true;
  // Space, then position, high byte first, so byte order matches numeric order: 40 and 300 give 0
  // 40 0 0 1 44.
  std::string key(6, '\0');
  key[1] = 40;
  key[4] = static_cast<char>(kFreePiece >> 8);
  key[5] = static_cast<char>(kFreePiece & 0xFF);
  WriteLeaf(b, kSpaceNode, g, {{key, 0}}, kTop, 0, 0);
  piece(kRecord2, 0xFAFA, 32, 32);
  PutText(b, kRecord2, std::string("3", 2));
  return b;
}

Bytes SoundBaseIndex() {
  Bytes b;
  HeaderFields h;
  h.key_count = 2;
  h.logical_end = 1023;
  h.root_node = 512;
  WriteHeader(b, h);
  WriteLeaf(b, 512, NodeGeometry(), {{"CAT", kRecord1}, {"SAT", kRecord2}}, kTop, 0, 0);
  return b;
}

}  // namespace checktest

// The checks of one index file and one data file, returning what the base
// check needs for its cross-check besides the report.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "check/image.h"
#include "check/report.h"
#include "check/tree.h"

namespace kxcheck {

// One piece of a data file's chain. A piece is a 6-byte header followed by
// its body; every reference names the body's position:
//
//   piece offset width field   meaning
//   0            2     marker  0xFAFA record, 0xFDFD free space, 0xFBFB space-index node
//   2            2     space   body bytes
//   4            2     length  record: data bytes written (0 until the first write);
//                              free space: 0; node: node_size (and space = node_size)
//
// Pieces follow one another without gaps from offset 256 to logical_end. Each
// free piece has one entry (space, position), both big-endian, in the space
// index, except a piece an allocation has just taken and not yet written: it
// keeps its free marker, and nothing in the file tells it from lost space.
struct Piece {
  int64_t body;  // position of the body; the header lies 6 bytes before
  uint16_t marker, space, length;
};

constexpr uint16_t kRecordMarker = 0xFAFA;
constexpr uint16_t kFreeMarker = 0xFDFD;
constexpr uint16_t kNodeMarker = 0xFBFB;
constexpr int kPieceHeaderSize = 6;

// The chain's pieces in file order, kept small: a body position and a
// marker each (five bytes, in blocks that never move). A piece's space
// follows from where the next one begins; its length is read again where it
// is needed.
class PieceList {
 public:
  // Requires: pieces come in file order, each right after the one before.
  void Add(const Piece &p);
  int64_t size() const { return static_cast<int64_t>(bodies_.size()); }
  bool empty() const { return bodies_.empty(); }
  int64_t body(int64_t i) const { return bodies_[static_cast<size_t>(i)]; }
  uint16_t marker(int64_t i) const;
  int64_t space(int64_t i) const;
  // Where the last piece ends: logical_end + 1 for a whole chain.
  int64_t end() const { return end_; }
  // Index of the piece whose body lies at `body`, or -1.
  int64_t IndexOf(int64_t body) const;

 private:
  std::deque<uint32_t> bodies_;  // positions are below 2^31
  std::deque<uint8_t> kinds_;    // index into kMarkers
  int64_t end_ = 0;
};

struct IndexFacts {
  bool walked = false;  // the tree was walked
};

struct DataFacts {
  bool chained = false;         // the piece chain reached logical_end without a break
  PieceList pieces;             // in file order, so by ascending body
  std::vector<bool> has_entry;  // by piece: a space-index entry names it
};

// `detail`, when not null, receives what CheckDetail holds for the file;
// `on_entry` is told each entry of the index's tree.
IndexFacts CheckIndex(const FileSource &file, Reporter &rep, CheckDetail *detail = nullptr,
                      const EntrySink &on_entry = {});
DataFacts CheckData(const FileSource &file, Reporter &rep, CheckDetail *detail = nullptr);

}  // namespace kxcheck

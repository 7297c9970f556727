// The checks of one index file and one data file, returning what the base
// check needs for its cross-check besides the report.
#pragma once

#include <cstdint>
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

struct IndexFacts {
  bool walked = false;  // the tree was walked
};

struct DataFacts {
  bool chained = false;         // the piece chain reached logical_end without a break
  std::vector<Piece> pieces;    // in file order, so by ascending body
  std::vector<bool> has_entry;  // by piece: a space-index entry names it

  // Index in `pieces` of the piece whose body lies at `body`, or -1.
  int64_t PieceAt(int64_t body) const;
};

// `detail`, when not null, receives what CheckDetail holds for the file;
// `on_entry` is told each entry of the index's tree.
IndexFacts CheckIndex(const FileSource &file, Reporter &rep, CheckDetail *detail = nullptr,
                      const EntrySink &on_entry = {});
DataFacts CheckData(const FileSource &file, Reporter &rep, CheckDetail *detail = nullptr);

}  // namespace kxcheck

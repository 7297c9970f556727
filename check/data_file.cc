// The variable-length data file check: header, the piece chain from the end
// of the header area to logical_end, the space index whose nodes are the
// 0xFBFB pieces, and the match between free pieces and space-index entries.
#include <algorithm>

#include "check/files.h"
#include "check/header.h"

namespace kxcheck {

namespace {

// Walks the chain; returns false where it breaks (the pieces before the
// break are in `pieces`).
bool WalkPieces(const FileSource &file, const FileHeader &h, const TreeLayout &layout,
                Reporter &rep, PieceList *pieces) {
  const int64_t end = static_cast<int64_t>(h.logical_end) + 1;
  // Each step moves at least one piece header forward, so this ends.
  for (int64_t at = layout.header_area; at < end;) {
    const int64_t body = at + kPieceHeaderSize;
    if (body > end) {
      rep.Problem(Format("piece %lld: header runs past logical_end %d",
                         static_cast<long long>(body), h.logical_end));
      return false;
    }
    if (!file.Has(at, kPieceHeaderSize)) {
      rep.Problem(Format("piece %lld: header lies past the end of the file (%lld bytes)",
                         static_cast<long long>(body), static_cast<long long>(file.size())));
      return false;
    }
    const ByteView header = file.Sequential(at, kPieceHeaderSize);
    const Piece p{body, header.U16Le(at), header.U16Le(at + 2), header.U16Le(at + 4)};
    if (p.marker != kRecordMarker && p.marker != kFreeMarker && p.marker != kNodeMarker) {
      rep.Problem(Format("piece %lld: marker 0x%04x is none of 0xfafa, 0xfdfd, 0xfbfb",
                         static_cast<long long>(body), p.marker));
      return false;
    }
    const int64_t next = body + p.space;
    if (next > end) {
      rep.Problem(Format("piece %lld: space %u runs past logical_end %d",
                         static_cast<long long>(body), p.space, h.logical_end));
      return false;
    }
    // Only the last piece may end past the end of the file, and only when
    // its body holds nothing yet.
    if (!file.Has(body, p.space)) {
      const bool empty_body = p.marker != kNodeMarker && p.length == 0;
      if (next != end || !empty_body) {
        rep.Problem(Format("piece %lld: body lies past the end of the file (%lld bytes)",
                           static_cast<long long>(body), static_cast<long long>(file.size())));
      }
    }
    if (p.marker == kRecordMarker && p.length > p.space) {
      rep.Problem(Format("record %lld: length %u above its space %u", static_cast<long long>(body),
                         p.length, p.space));
    } else if (p.marker == kFreeMarker && p.length != 0) {
      rep.Problem(
          Format("free piece %lld: length %u, expected 0", static_cast<long long>(body), p.length));
    } else if (p.marker == kNodeMarker && (p.space != h.node_size || p.length != h.node_size)) {
      rep.Problem(Format("node piece %lld: space %u and length %u, expected %u",
                         static_cast<long long>(body), p.space, p.length, h.node_size));
    }
    pieces->Add(p);
    at = next;
  }
  return true;
}

// The space index's nodes: the node pieces of the right size that the file holds whole.
NodeSet SpaceIndexNodes(const FileSource &file, const FileHeader &h, const PieceList &pieces) {
  std::vector<int64_t> positions;
  for (int64_t i = 0; i < pieces.size(); ++i) {
    if (pieces.marker(i) == kNodeMarker && pieces.space(i) == h.node_size &&
        file.Has(pieces.body(i), h.node_size)) {
      positions.push_back(pieces.body(i));
    }
  }
  return NodeSet(std::move(positions));
}

// A space-index entry (space, position) must name a free piece of that
// space, once.
void MatchFreePiece(unsigned space, int64_t position, DataFacts *facts, Reporter &rep) {
  const char *where = "space-index entry";
  const long long pos = position;
  const int64_t index = facts->pieces.IndexOf(position);
  if (index < 0) {
    rep.Problem(Format("%s (%u, %lld): no piece at that position", where, space, pos));
    return;
  }
  const uint16_t marker = facts->pieces.marker(index);
  const int64_t piece_space = facts->pieces.space(index);
  if (marker != kFreeMarker) {
    rep.Problem(Format("%s (%u, %lld): the piece is %s, not free", where, space, pos,
                       marker == kRecordMarker ? "a record" : "a space-index node"));
  } else if (piece_space != space) {
    rep.Problem(Format("%s (%u, %lld): the piece has space %lld", where, space, pos,
                       static_cast<long long>(piece_space)));
  } else if (facts->has_entry[static_cast<size_t>(index)]) {
    rep.Problem(Format("free piece %lld: a second space-index entry", pos));
  }
  facts->has_entry[static_cast<size_t>(index)] = true;
}

// The marker of each kind a piece may have, by the kind PieceList keeps.
constexpr uint16_t kMarkers[] = {kRecordMarker, kFreeMarker, kNodeMarker};

}  // namespace

void PieceList::Add(const Piece &p) {
  uint8_t kind = 0;
  while (kMarkers[kind] != p.marker) ++kind;
  bodies_.push_back(static_cast<uint32_t>(p.body));
  kinds_.push_back(kind);
  end_ = p.body + p.space;
}

uint16_t PieceList::marker(int64_t i) const { return kMarkers[kinds_[static_cast<size_t>(i)]]; }

int64_t PieceList::space(int64_t i) const {
  const int64_t next = i + 1 < size() ? body(i + 1) - kPieceHeaderSize : end_;
  return next - body(i);
}

int64_t PieceList::IndexOf(int64_t body) const {
  const auto it = std::lower_bound(bodies_.begin(), bodies_.end(), body,
                                   [](uint32_t b, int64_t at) { return b < at; });
  if (it == bodies_.end() || *it != body) return -1;
  return it - bodies_.begin();
}

DataFacts CheckData(const FileSource &file, Reporter &rep, CheckDetail *detail) {
  DataFacts facts;
  FileHeader h;
  TreeLayout layout;
  if (!CheckHeader(file, FileKind::kData, rep, &h, &layout)) return facts;

  facts.chained = WalkPieces(file, h, layout, rep, &facts.pieces);
  facts.has_entry.assign(facts.pieces.size(), false);
  const NodeSet nodes = SpaceIndexNodes(file, h, facts.pieces);
  // The entries' messages follow the tree's, as the walk made them.
  CheckReport match_report;
  Reporter match(match_report, rep.file());
  WalkOptions options;
  options.keep_free_list = detail != nullptr;
  options.on_entry = [&](std::span<const uint8_t> key, int64_t position) {
    const unsigned space = key.size() >= 2 ? static_cast<unsigned>(key[0] << 8 | key[1]) : 0;
    MatchFreePiece(space, position, &facts, match);
    if (detail != nullptr) detail->entries.push_back({{key.begin(), key.end()}, position});
  };
  TreeResult tree = WalkTree(file, h, layout, nodes, rep, options);
  rep.Absorb(match_report);
  if (detail != nullptr) {
    detail->free_nodes = std::move(tree.free_list);
    detail->levels = tree.levels;
  }

  int64_t records = 0, free = 0, unlisted = 0;
  for (int64_t i = 0; i < facts.pieces.size(); ++i) {
    const uint16_t marker = facts.pieces.marker(i);
    if (marker == kRecordMarker) ++records;
    if (marker != kFreeMarker) continue;
    ++free;
    if (facts.has_entry[static_cast<size_t>(i)]) continue;
    ++unlisted;
    if (detail != nullptr) detail->unlisted_free_pieces.push_back(facts.pieces.body(i));
  }
  // Unsigned: the count only grows, and wraps past 2^31 before it reaches 0.
  if (records > static_cast<int64_t>(static_cast<uint32_t>(h.alloc_count))) {
    rep.Problem(Format("alloc_count %u below the %lld records of the file",
                       static_cast<uint32_t>(h.alloc_count), static_cast<long long>(records)));
  }
  if (unlisted > 0) {
    rep.Note(
        Format("%lld free pieces without a space-index entry (taken by an allocation and "
               "never written, or lost)",
               static_cast<long long>(unlisted)));
  }
  rep.Summary(
      Format("%lld records, %lld free pieces, %lld space-index nodes in %d levels, "
             "%lld free nodes",
             static_cast<long long>(records), static_cast<long long>(free),
             static_cast<long long>(tree.tree_nodes), tree.levels,
             static_cast<long long>(tree.free_nodes)));
  return facts;
}

}  // namespace kxcheck

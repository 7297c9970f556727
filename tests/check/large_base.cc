#include "tests/check/large_base.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tests/check/file_builder.h"

namespace checktest {

namespace {

constexpr int64_t kMaxFileBytes = int64_t{1} << 31;  // positions are 32-bit signed
constexpr int kPieceHeader = 6;
constexpr int kRecordSpace = 32;
constexpr int kRecordsPerFree = 7;  // a free piece after every seventh record

struct FileCloser {
  void operator()(FILE *f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Writes nodes one after the other from `at`: bare nodes of an index file,
// or node pieces (a 6-byte header before each body) of a data file.
class NodeSink {
 public:
  NodeSink(FILE *f, int64_t at, int node_size, bool pieces)
      : f_(f), at_(at), node_size_(node_size), pieces_(pieces) {}

  // Where the next node's bytes go, and the distance between two nodes.
  int64_t next_pos() const { return at_ + (pieces_ ? kPieceHeader : 0); }
  int64_t step() const { return node_size_ + (pieces_ ? kPieceHeader : 0); }
  int64_t end() const { return at_; }

  void Put(const Bytes &node) {
    if (pieces_) {
      Bytes header;
      PutU16Le(header, 0, 0xFBFB);
      PutU16Le(header, 2, static_cast<uint16_t>(node_size_));
      PutU16Le(header, 4, static_cast<uint16_t>(node_size_));
      fwrite(header.data(), 1, header.size(), f_);
    }
    fwrite(node.data(), 1, static_cast<size_t>(node_size_), f_);
    at_ += step();
  }

 private:
  FILE *f_;
  int64_t at_;
  int node_size_;
  bool pieces_;
};

// The i-th entry of a tree: its key (exactly key_length bytes) and, without
// duplicates, the record position stored with it.
using EntryAt = std::function<std::pair<std::string, int32_t>(int64_t i)>;

// Writes a tree of `count` entries in ascending order, leaves first and the
// root last; returns the root's position, 0 for no entries.
int32_t WriteTree(NodeSink &sink, const NodeGeometry &g, int64_t count, const EntryAt &entry) {
  // A node of a level: its position and the entry whose key bounds it (-1:
  // the top key).
  struct Bound {
    int32_t pos;
    int64_t last;
  };
  auto key_of = [&](const Bound &b) { return b.last < 0 ? kTop : entry(b.last).first; };
  const int per_leaf = g.LeafSlots() - 1;
  const int per_branch = (g.node_size - 14) / (g.key_length + 4);
  std::vector<Bound> level;
  Bytes node;
  for (int64_t first = 0; first < count; first += per_leaf) {
    const int64_t end = std::min<int64_t>(first + per_leaf, count);
    std::vector<std::pair<std::string, int32_t>> entries;
    for (int64_t i = first; i < end; ++i) entries.push_back(entry(i));
    const bool last = end == count;
    const int32_t pos = static_cast<int32_t>(sink.next_pos());
    node.assign(static_cast<size_t>(g.node_size), 0);
    WriteLeaf(node, 0, g, entries, last ? kTop : entries.back().first,
              last ? 0 : static_cast<int32_t>(pos + sink.step()),
              level.empty() ? 0 : level.back().pos);
    sink.Put(node);
    level.push_back({pos, last ? -1 : end - 1});
  }
  while (level.size() > 1) {
    std::vector<Bound> above;
    for (size_t first = 0; first < level.size(); first += static_cast<size_t>(per_branch)) {
      const size_t end = std::min(first + static_cast<size_t>(per_branch), level.size());
      std::vector<std::pair<int32_t, std::string>> entries;
      for (size_t k = first; k < end; ++k) entries.push_back({level[k].pos, key_of(level[k])});
      const int32_t pos = static_cast<int32_t>(sink.next_pos());
      node.assign(static_cast<size_t>(g.node_size), 0);
      WriteBranch(node, 0, g, entries, end == level.size() ? 0 : pos + sink.step());
      sink.Put(node);
      above.push_back({pos, level[end - 1].last});
    }
    level = std::move(above);
  }
  return level.empty() ? 0 : level.front().pos;
}

// The header record of `fields` for a file of `end` bytes, in its header area.
Bytes HeaderArea(HeaderFields fields, int header_area, int64_t end) {
  fields.logical_end = header_area - 1;  // WriteHeader sizes the buffer to the file
  Bytes b;
  WriteHeader(b, fields);
  PutU32Le(b, 28, static_cast<uint32_t>(end - 1));  // logical_end
  PutU32Le(b, 32, static_cast<uint32_t>(end - 1));  // physical_end
  b.resize(static_cast<size_t>(header_area));
  return b;
}

// Writes the header area last, over the zeros that held its place.
bool Finish(File file, const Bytes &header, const std::string &path) {
  FILE *f = file.get();
  const bool ok = fseek(f, 0, SEEK_SET) == 0 &&
                  fwrite(header.data(), 1, header.size(), f) == header.size() && fflush(f) == 0 &&
                  !ferror(f);
  if (!ok) perror(path.c_str());
  return ok;
}

File Create(const std::string &path, size_t header_area) {
  File f(fopen(path.c_str(), "wb"));
  if (!f) {
    perror(path.c_str());
    return f;
  }
  const Bytes zeros(header_area, 0);
  fwrite(zeros.data(), 1, zeros.size(), f.get());
  return f;
}

std::string Word(int64_t n) {
  char text[16];
  snprintf(text, sizeof text, "W%011lld", static_cast<long long>(n));
  return WordKey(text);
}

}  // namespace

bool WriteLargeBase(const std::string &base, int64_t words, LargeBaseSize *size) {
  const HeaderFields data_fields = DataFileHeader();
  const int data_area = data_fields.node_size;
  const int64_t free_pieces = words / kRecordsPerFree;
  const auto body = [&](int64_t piece) {
    return data_area + kPieceHeader + piece * (kPieceHeader + kRecordSpace);
  };
  const auto record_body = [&](int64_t word) { return body(word + word / kRecordsPerFree); };
  const auto free_body = [&](int64_t k) { return body((k + 1) * (kRecordsPerFree + 1) - 1); };
  // Each file's positions are 32-bit signed; the non-leaf levels add less
  // than a tenth to the leaves.
  if (words < 0 || body(words + free_pieces + free_pieces / 5 + 1) >= kMaxFileBytes ||
      (words / 12 + 1) * 512 / 10 * 11 >= kMaxFileBytes) {
    fprintf(stderr, "%s: %lld words do not fit 2 GiB\n", base.c_str(),
            static_cast<long long>(words));
    return false;
  }

  // The data file: the piece chain, then the space index's node pieces.
  const std::string data_path = base + ".DAT";
  File dat = Create(data_path, static_cast<size_t>(data_area));
  if (!dat) return false;
  Bytes piece(kPieceHeader + kRecordSpace, 0);
  int64_t next_free = 0;
  for (int64_t w = 0; w < words; ++w) {
    std::fill(piece.begin(), piece.end(), 0);
    PutU16Le(piece, 0, 0xFAFA);
    PutU16Le(piece, 2, kRecordSpace);
    PutU16Le(piece, 4, kRecordSpace);
    PutText(piece, kPieceHeader, std::to_string(w % 9999 + 1));
    fwrite(piece.data(), 1, piece.size(), dat.get());
    if ((w + 1) % kRecordsPerFree == 0) {
      std::fill(piece.begin(), piece.end(), 0);
      PutU16Le(piece, 0, 0xFDFD);
      PutU16Le(piece, 2, kRecordSpace);
      fwrite(piece.data(), 1, piece.size(), dat.get());
      ++next_free;
    }
  }
  NodeSink space_nodes(dat.get(), body(words + next_free) - kPieceHeader, data_fields.node_size,
                       true);
  NodeGeometry space_geometry;
  space_geometry.node_size = data_fields.node_size;
  space_geometry.key_length = data_fields.key_length;
  space_geometry.dups = true;
  HeaderFields dh = data_fields;
  dh.root_node = WriteTree(space_nodes, space_geometry, free_pieces, [&](int64_t k) {
    Bytes key;
    PutU16Be(key, 0, kRecordSpace);
    PutU32Be(key, 2, static_cast<uint32_t>(free_body(k)));
    return std::pair<std::string, int32_t>(std::string(key.begin(), key.end()), 0);
  });
  dh.key_count = static_cast<int32_t>(free_pieces);
  dh.alloc_count = static_cast<int32_t>(words);
  const int64_t data_end = space_nodes.end();
  if (!Finish(std::move(dat), HeaderArea(dh, data_area, data_end), data_path)) return false;

  // The word index, its nodes right after its header area.
  const HeaderFields index_fields;
  const int index_area = index_fields.node_size;
  const std::string index_path = base + ".IDX";
  File idx = Create(index_path, static_cast<size_t>(index_area));
  if (!idx) return false;
  NodeSink index_nodes(idx.get(), index_area, index_fields.node_size, false);
  HeaderFields ih = index_fields;
  ih.root_node = WriteTree(index_nodes, NodeGeometry(), words, [&](int64_t w) {
    return std::pair<std::string, int32_t>(Word(w), static_cast<int32_t>(record_body(w)));
  });
  ih.key_count = static_cast<int32_t>(words);
  const int64_t index_end = index_nodes.end();
  if (!Finish(std::move(idx), HeaderArea(ih, index_area, index_end), index_path)) return false;
  if (size != nullptr) *size = {index_end, data_end};
  return true;
}

}  // namespace checktest

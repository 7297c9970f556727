#include "tests/storage/file_check.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace kit_test {
namespace {

using Bytes = std::vector<uint8_t>;
using Key = std::vector<uint8_t>;

uint16_t Get16(const Bytes &b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
int32_t Get32(const Bytes &b, size_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                              static_cast<uint32_t>(b[at + 3]) << 24);
}

// What the header says about the file's index.
struct Shape {
  int type = 0;
  int node_size = 0;
  int key_length = 0;
  bool dup = false;
  int key_type = 0;
  int header_area = 0;
  int32_t logical_end = 0;
  int leaf_entry = 0, leaf_key = 0, branch_entry = 0, leaf_max = 0, branch_max = 0, high_off = 0;
};

class Checker {
 public:
  Checker(const std::string &path, CheckResult *out) : out_(out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      Problem("cannot read " + path);
      return;
    }
    file_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ok_ = ReadHeader();
  }

  bool ok() const { return ok_; }
  const Shape &shape() const { return s_; }

  void Problem(const std::string &text) { out_->problems.push_back(text); }

  // The header record and its derived fields.
  bool ReadHeader() {
    if (file_.size() < 64) {
      Problem("file shorter than its header");
      return false;
    }
    if (Get16(file_, 0) != 97) Problem("format_id not 97");
    if (file_[16] != 0) Problem("update_flag not 0");
    s_.type = static_cast<int16_t>(Get16(file_, 10));
    s_.node_size = Get16(file_, 2);
    s_.key_length = static_cast<int16_t>(Get16(file_, 58));
    s_.dup = file_[18] != 0;
    s_.key_type = file_[17] & ~0x10;
    s_.header_area = s_.node_size;
    s_.logical_end = Get32(file_, 28);
    if (s_.key_length < 1 || s_.key_length > 64 || s_.node_size < 14 + 3 * (s_.key_length + 4)) {
      Problem("unusable node_size or key_length");
      return false;
    }
    int bb = s_.node_size - 14;
    s_.branch_entry = s_.key_length + 4;
    s_.branch_max = bb / s_.branch_entry;
    int leaf_slots;
    int leaf_bytes;
    if (s_.dup) {
      s_.leaf_entry = s_.key_length;
      s_.leaf_key = 0;
      leaf_slots = bb / s_.key_length;
      leaf_bytes = (leaf_slots - 1) * s_.key_length;
    } else {
      s_.leaf_entry = s_.branch_entry;
      s_.leaf_key = 4;
      leaf_slots = s_.branch_max;
      leaf_bytes = leaf_slots * s_.branch_entry - s_.key_length;
    }
    s_.leaf_max = leaf_slots - 1;
    s_.high_off = 14 + s_.leaf_max * s_.leaf_entry + s_.leaf_key;
    if (Get16(file_, 50) != leaf_bytes || Get16(file_, 52) != bb ||
        Get16(file_, 54) != leaf_slots || Get16(file_, 56) != s_.branch_max) {
      Problem("capacity fields do not follow from node_size and key_length");
    }
    for (int i = 64; i < s_.header_area && i < static_cast<int>(file_.size()); ++i) {
      if (file_[i] != 0) {
        Problem("header area not zero after the header record");
        break;
      }
    }
    if (Get32(file_, 32) != s_.logical_end && Get16(file_, 6) == 0) {
      Problem("physical_end differs from logical_end");
    }
    if (static_cast<int64_t>(file_.size()) != static_cast<int64_t>(s_.logical_end) + 1) {
      Problem("file length " + std::to_string(file_.size()) +
              " is not logical_end + 1 = " + std::to_string(s_.logical_end + 1));
    }
    return true;
  }

  int Compare(const uint8_t *a, const uint8_t *b) const {
    if (s_.key_type == 1) {
      for (int i = s_.key_length - 1; i >= 0; --i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
      }
      return 0;
    }
    return memcmp(a, b, s_.key_length);
  }

  // The node's bytes, or null (with a problem) when pos is no node position.
  const uint8_t *Node(int32_t pos) {
    int64_t end = static_cast<int64_t>(s_.logical_end) + 1;
    if (pos <= 0 || pos + static_cast<int64_t>(s_.node_size) > end ||
        pos + static_cast<size_t>(s_.node_size) > file_.size()) {
      Problem("node position " + std::to_string(pos) + " outside the file");
      return nullptr;
    }
    if (s_.type == 2) {
      if (pos - 6 < s_.header_area || Get16(file_, pos - 6) != 0xFBFB ||
          Get16(file_, pos - 4) != s_.node_size || Get16(file_, pos - 2) != s_.node_size) {
        Problem("node " + std::to_string(pos) + " is not a 0xFBFB piece of node_size");
        return nullptr;
      }
    } else if (pos < s_.header_area || (pos - s_.header_area) % s_.node_size != 0) {
      Problem("node position " + std::to_string(pos) + " not on a node boundary");
      return nullptr;
    }
    return file_.data() + pos;
  }

  // Walks the subtree at pos whose keys lie in (lo, hi]; lo null: no lower bound.
  void Walk(int32_t pos, int level, const uint8_t *lo, const uint8_t *hi) {
    std::string at = "node " + std::to_string(pos);
    if (level > 9) {
      Problem(at + ": more than 9 non-leaf levels");
      return;
    }
    if (!tree_.insert(pos).second) {
      Problem(at + " reached twice");
      return;
    }
    const uint8_t *n = Node(pos);
    if (n == nullptr) return;
    if (levels_.size() <= static_cast<size_t>(level)) levels_.resize(level + 1);
    levels_[level].push_back(pos);
    int count = static_cast<int16_t>(n[8] | n[9] << 8);
    bool leaf = n[12] == 1;
    if (n[13] != 0) Problem(at + ": member byte not 0");
    if (n[12] > 1) Problem(at + ": leaf flag not 0 or 1");
    int size = leaf ? s_.leaf_entry : s_.branch_entry;
    int koff = leaf ? s_.leaf_key : 4;
    if (count < 0 || count > (leaf ? s_.leaf_max : s_.branch_max)) {
      Problem(at + ": entry_count " + std::to_string(count) + " out of range");
      return;
    }
    if ((n[10] | n[11] << 8) != count * size) Problem(at + ": entry_bytes wrong");
    const uint8_t *prev_key = lo;
    for (int i = 0; i < count; ++i) {
      const uint8_t *k = n + 14 + i * size + koff;
      if (prev_key != nullptr && Compare(prev_key, k) >= 0) {
        Problem(at + ": entry " + std::to_string(i) + " not above the key before it");
      }
      if (Compare(k, hi) > 0) Problem(at + ": entry " + std::to_string(i) + " above its bound");
      prev_key = k;
    }
    if (leaf) {
      if (leaf_depth_ < 0) leaf_depth_ = level;
      if (leaf_depth_ != level) Problem(at + ": leaf at another depth");
      const uint8_t *high = n + s_.high_off;
      // The format lets a bound lie below its parent's key (a gap the key
      // above covers); this kit's own trees keep the two equal.
      if (Compare(high, hi) > 0) Problem(at + ": high key above the parent's bound");
      if (count > 0 && Compare(n + 14 + (count - 1) * size + koff, high) > 0) {
        Problem(at + ": key above the leaf's high key");
      }
      for (int i = 0; i < count; ++i) {
        const uint8_t *e = n + 14 + i * size;
        IndexEntry entry;
        entry.key.assign(e + koff, e + koff + s_.key_length);
        if (s_.dup) {
          const uint8_t *p = e + s_.key_length - 4;
          entry.position = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 |
                                                p[2] << 8 | p[3]);
        } else {
          entry.position = Get32(file_, e - file_.data());
        }
        if (entry.position == 0) Problem(at + ": entry with position 0");
        out_->entries.push_back(entry);
      }
      return;
    }
    if (count == 0) {
      Problem(at + ": non-leaf node without entries");
      return;
    }
    const uint8_t *child_lo = lo;
    for (int i = 0; i < count; ++i) {
      const uint8_t *e = n + 14 + i * size;
      int32_t child = Get32(file_, e - file_.data());
      if (child == 0) {
        Problem(at + ": zero child");
        continue;
      }
      Key key(e + 4, e + 4 + s_.key_length);
      Walk(child, level + 1, child_lo, e + 4);
      child_lo = e + 4;
    }
  }

  void CheckLevels() {
    for (size_t level = 0; level < levels_.size(); ++level) {
      const std::vector<int32_t> &row = levels_[level];
      // The rightmost node of each level bounds its keys with 0xFF bytes.
      const uint8_t *last = file_.data() + row.back();
      int last_count = static_cast<int16_t>(last[8] | last[9] << 8);
      const uint8_t *bound = last[12] == 1 ? last + s_.high_off
                             : last_count > 0 ? last + 14 + (last_count - 1) * s_.branch_entry + 4
                                              : nullptr;
      if (bound != nullptr &&
          std::any_of(bound, bound + s_.key_length, [](uint8_t b) { return b != 0xFF; })) {
        Problem("node " + std::to_string(row.back()) + ": rightmost of its level, bound not 0xFF");
      }
      for (size_t i = 0; i < row.size(); ++i) {
        const uint8_t *n = file_.data() + row[i];
        int32_t next = Get32(file_, row[i]);
        int32_t prev = Get32(file_, row[i] + 4);
        int32_t want_next = i + 1 < row.size() ? row[i + 1] : 0;
        if (next != want_next) {
          Problem("node " + std::to_string(row[i]) + ": next_node " + std::to_string(next) +
                  ", expected " + std::to_string(want_next));
        }
        int32_t want_prev = n[12] == 1 && i > 0 ? row[i - 1] : 0;
        if (prev != want_prev) {
          Problem("node " + std::to_string(row[i]) + ": prev_node " + std::to_string(prev) +
                  ", expected " + std::to_string(want_prev));
        }
      }
    }
  }

  void CheckTree() {
    int32_t root = Get32(file_, 40);
    int32_t key_count = Get32(file_, 20);
    if (root != 0) {
      Key top(s_.key_length, 0xFF);
      Walk(root, 0, nullptr, top.data());
      CheckLevels();
      out_->depth = static_cast<int>(levels_.size()) - 1;
    }
    if (static_cast<int64_t>(out_->entries.size()) != key_count) {
      Problem("key_count " + std::to_string(key_count) + " but " +
              std::to_string(out_->entries.size()) + " entries");
    }
    int32_t pos = Get32(file_, 24);
    std::set<int32_t> seen;
    while (pos != 0) {
      if (!seen.insert(pos).second) {
        Problem("free-node list loops at " + std::to_string(pos));
        break;
      }
      if (tree_.count(pos)) Problem("free node " + std::to_string(pos) + " is in the tree");
      const uint8_t *n = Node(pos);
      if (n == nullptr) break;
      if (Get32(file_, pos + 4) != -1)
        Problem("free node " + std::to_string(pos) + ": prev_node not -1");
      if (Get16(file_, pos + 8) != 0)
        Problem("free node " + std::to_string(pos) + ": entry_count not 0");
      if (n[13] != 0) Problem("free node " + std::to_string(pos) + ": member byte not 0");
      out_->free_nodes.push_back(pos);
      pos = Get32(file_, pos);
    }
  }

  // Every node of an index file is in the tree or on the free-node list.
  void CheckIndexCoverage() {
    int64_t room = static_cast<int64_t>(s_.logical_end) + 1 - s_.header_area;
    if (room % s_.node_size != 0) Problem("logical_end not at a node boundary");
    int64_t nodes = room / s_.node_size;
    if (static_cast<int64_t>(tree_.size() + out_->free_nodes.size()) != nodes) {
      Problem(std::to_string(nodes) + " nodes in the file, " + std::to_string(tree_.size()) +
              " in the tree and " + std::to_string(out_->free_nodes.size()) + " free");
    }
  }

  // The piece chain; free pieces and node pieces are collected.
  void CheckPieces(const std::vector<int32_t> &handed_out) {
    std::set<std::pair<int, int32_t>> free_pieces;
    std::set<int32_t> node_pieces;
    int64_t at = s_.header_area;
    int64_t end = static_cast<int64_t>(s_.logical_end) + 1;
    while (at < end) {
      if (at + 6 > end || at + 6 > static_cast<int64_t>(file_.size())) {
        Problem("piece header at " + std::to_string(at) + " cut off");
        return;
      }
      uint16_t marker = Get16(file_, at), space = Get16(file_, at + 2),
               length = Get16(file_, at + 4);
      int32_t body = static_cast<int32_t>(at + 6);
      std::string where = "piece " + std::to_string(body);
      if (marker == 0xFAFA) {
        if (length > space) Problem(where + ": length above space");
      } else if (marker == 0xFDFD) {
        if (length != 0) Problem(where + ": free piece with length");
        free_pieces.insert({space, body});
      } else if (marker == 0xFBFB) {
        if (space != s_.node_size || length != s_.node_size)
          Problem(where + ": node piece of wrong size");
        node_pieces.insert(body);
      } else {
        Problem(where + ": bad marker");
        return;
      }
      at = body + static_cast<int64_t>(space);
    }
    if (at != end) Problem("piece chain passes logical_end");
    std::set<std::pair<int, int32_t>> entries;
    for (const IndexEntry &e : out_->entries) {
      int space = e.key[0] << 8 | e.key[1];
      if (!entries.insert({space, e.position}).second) Problem("space entry twice");
    }
    std::set<int32_t> out(handed_out.begin(), handed_out.end());
    for (const auto &piece : free_pieces) {
      bool listed = entries.count(piece) > 0;
      if (out.count(piece.second)) {
        if (listed) Problem("handed-out piece " + std::to_string(piece.second) + " still listed");
      } else if (!listed) {
        Problem("free piece " + std::to_string(piece.second) + " without space-index entry");
      }
    }
    for (const auto &e : entries) {
      if (!free_pieces.count(e)) {
        Problem("space entry (" + std::to_string(e.first) + ", " + std::to_string(e.second) +
                ") without its free piece");
      }
    }
    std::set<int32_t> known(tree_.begin(), tree_.end());
    known.insert(out_->free_nodes.begin(), out_->free_nodes.end());
    if (known != node_pieces) Problem("node pieces differ from tree and free nodes");
  }

 private:
  CheckResult *out_;
  Bytes file_;
  bool ok_ = false;
  Shape s_;
  std::set<int32_t> tree_;
  std::vector<std::vector<int32_t>> levels_;
  int leaf_depth_ = -1;
};

}  // namespace

CheckResult CheckIndexFile(const std::string &path) {
  CheckResult r;
  Checker c(path, &r);
  if (!c.ok()) return r;
  if (c.shape().type != 1) {
    c.Problem("not an index file");
    return r;
  }
  c.CheckTree();
  c.CheckIndexCoverage();
  return r;
}

CheckResult CheckDataFile(const std::string &path, const std::vector<int32_t> &handed_out) {
  CheckResult r;
  Checker c(path, &r);
  if (!c.ok()) return r;
  if (c.shape().type != 2 || c.shape().key_length != 6 || !c.shape().dup) {
    c.Problem("not a variable-length data file");
    return r;
  }
  c.CheckTree();
  c.CheckPieces(handed_out);
  return r;
}

std::string Describe(const CheckResult &r) {
  std::ostringstream out;
  for (const std::string &p : r.problems) out << p << "\n";
  return out.str();
}

}  // namespace kit_test

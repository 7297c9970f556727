#include "storage/node.h"

#include <cstring>

#include "storage/file_layer.h"

void NodeInit(const Geometry &g, uint8_t *n, bool leaf) {
  memset(n, 0, g.node_size);
  n[kNodeLeaf] = leaf ? 1 : 0;
}

namespace {

// Whether the count keys from `key` on, `stride` bytes apart, rise strictly.
// Keys compared first to last are told apart by their first eight bytes
// nearly always, so a pair is compared whole only when those are equal.
bool KeysRise(const OpenFile *f, const uint8_t *key, int count, int stride) {
  if (f->key_type != kKeyTypeReverse && f->geo.key_length >= 8) {
    uint64_t word = count > 0 ? ForwardWord<uint64_t>(key) : 0;
    for (int i = 1; i < count; ++i, key += stride) {
      uint64_t next = ForwardWord<uint64_t>(key + stride);
      if (next < word || (next == word && CompareKeys(f, key, key + stride) >= 0)) return false;
      word = next;
    }
    return true;
  }
  for (int i = 1; i < count; ++i, key += stride) {
    if (CompareKeys(f, key, key + stride) >= 0) return false;
  }
  return true;
}

// 0 when sound, else the fatal error number that names the fault.
int16_t Fault(const OpenFile *f, uint8_t *n) {
  const Geometry &g = f->geo;
  if (n[kNodeMember] != 0) return kFatalMemberRead;
  if (n[kNodeLeaf] > 1) return kFatalSearchBounds;
  int count = GetI16Le(n + kNodeCount);
  if (count < 0) return kFatalNegativeCount;
  bool leaf = n[kNodeLeaf] == 1;
  if (count > (leaf ? g.leaf_max : g.branch_slots)) return kFatalSearchBounds;
  if (GetU16Le(n + kNodeBytes) != count * EntrySize(g, n)) return kFatalSearchBounds;
  if (!KeysRise(f, KeyAt(g, n, 0), count, EntrySize(g, n))) return kFatalSearchBounds;
  if (leaf && count > 0 && CompareKeys(f, LastKey(g, n), LeafHighKey(g, n)) > 0) {
    return kFatalSearchBounds;
  }
  return 0;
}

}  // namespace

int16_t NodeCheck(const OpenFile *f, uint8_t *n) {
  int16_t fault = Fault(f, n);
  return fault == 0 ? 0 : KitFatal(fault);
}

bool NodeIsSane(const OpenFile *f, uint8_t *n) { return Fault(f, n) == 0; }

namespace {

// Positions read from the file are input: a node must lie wholly inside the
// allocated part of the file, and in an index file on a node boundary.
int16_t CheckNodePosition(const OpenFile *f, int32_t pos) {
  if (pos == 0) return KitFatal(kFatalZeroRoot);
  int64_t first = pos;
  int64_t last = first + f->geo.node_size - 1;
  int64_t end = HdrI32(f, kHdrLogicalEnd);
  if (f->file_type == kVarFile) {
    if (first - kPieceHeaderSize < f->header_area || last > end) return KitFail(kErrUnreachable);
  } else {
    if (first < f->header_area || last > end || (first - f->header_area) % f->geo.node_size != 0) {
      return KitFail(kErrUnreachable);
    }
  }
  return 0;
}

// A data file's node is a piece { 0xFBFB, node_size, node_size }.
bool IsNodePiece(const OpenFile *f, const uint8_t *node) {
  const uint8_t *piece = node - kPieceHeaderSize;
  uint16_t size = f->geo.node_size;
  return GetU16Le(piece + kPieceMarker) == kMarkerNode && GetU16Le(piece + kPieceSpace) == size &&
         GetU16Le(piece + kPieceLength) == size;
}

// Reads the node at pos, which no buffer holds, after checking the position.
// Kept out of line so that a node found in its buffer costs no more than the
// hash lookup and the pin.
__attribute__((noinline)) int16_t LoadRead(int16_t file, OpenFile *f, int32_t pos,
                                           uint8_t **node) {
  int16_t err = CheckNodePosition(f, pos);
  if (err == 0) err = BufferRead(file, f, pos, node);
  if (err != 0) return err;
  if (f->file_type == kVarFile && !IsNodePiece(f, *node)) {
    BufferForget(*node);
    return KitFail(kErrBadMarker);
  }
  return 0;
}

// Finds or reads the node at pos. A buffer holds only a position that was
// checked when it was read or allocated, and a file's end never moves back,
// so only a position to be read is checked.
inline int16_t Load(int16_t file, OpenFile *f, int32_t pos, uint8_t **node) {
  *node = BufferFind(file, pos);
  if (*node != nullptr) return 0;
  return LoadRead(file, f, pos, node);
}

// The bit of `checked` for the index-file node at pos, or -1 when none is kept.
int CheckedBit(const OpenFile *f, int32_t pos) {
  if (f->file_type != kIndexFile) return -1;
  int32_t k = (pos - f->header_area) / f->geo.node_size;
  return k < kCheckedNodes ? static_cast<int>(k) : -1;
}

}  // namespace

uint8_t *NodeCheckedInMapping(OpenFile *f, int32_t pos) {
  // A file read by pread (a query's) has no mapping: no division for it.
  if (!gMappedLayerCurrent || f->view == nullptr || f->view->base == nullptr) return nullptr;
  if (pos < f->header_area || (pos - f->header_area) % f->geo.node_size != 0) return nullptr;
  const int bit = CheckedBit(f, pos);
  if (bit < 0 || (f->checked[bit >> 3] >> (bit & 7) & 1) == 0) return nullptr;
  return MappedBytes(f->view, pos, f->geo.node_size, true);
}

int16_t NodeGetRest(int16_t file, OpenFile *f, int32_t pos, uint8_t *found, uint8_t **node) {
  *node = found;
  if (found == nullptr) {
    int16_t err = LoadRead(file, f, pos, node);
    if (err != 0) return err;
  }
  // Checked once after reading; the kit's own changes keep a node sound.
  if (BufferChecked(*node)) return 0;
  const int bit = CheckedBit(f, pos);
  if (bit >= 0 && (f->checked[bit >> 3] >> (bit & 7) & 1) != 0) {
    BufferSetChecked(*node);
    return 0;
  }
  int16_t err = NodeCheck(f, *node);
  if (err != 0) {
    NodeRelease(*node);
    return err;
  }
  BufferSetChecked(*node);
  if (bit >= 0) MarkNodeChecked(f, bit);
  return 0;
}

int16_t NodeGetFree(int16_t file, OpenFile *f, int32_t pos, uint8_t **node) {
  return Load(file, f, pos, node);
}

int16_t NodeFresh(int16_t file, OpenFile *f, int32_t pos, uint8_t **node) {
  int16_t err = BufferFresh(file, f, pos, node);
  if (err != 0) return err;
  BufferSetChecked(*node);
  if (f->file_type == kVarFile) {
    uint8_t *piece = *node - kPieceHeaderSize;
    PutU16Le(piece + kPieceMarker, kMarkerNode);
    PutU16Le(piece + kPieceSpace, f->geo.node_size);
    PutU16Le(piece + kPieceLength, f->geo.node_size);
  }
  return 0;
}

namespace {

// The binary search: the index of the first of `count` keys, `size` bytes
// apart from `keys`, that `below` does not place under the key sought.
template <typename Below>
inline int LowerBound(const uint8_t *keys, int size, int count, Below below, int lo = 0) {
  int hi = count;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (below(keys + mid * size)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Entries NodeLowerBoundFrom looks at one by one before it searches.
constexpr int kNearEntries = 8;

}  // namespace

int NodeLowerBoundFrom(const OpenFile *f, uint8_t *n, const uint8_t *key, int from) {
  const Geometry &g = f->geo;
  if (!PageNumberKeys(f)) return NodeLowerBound(f, n, key);
  // Page numbers sought in ascending order: the next one is most often a
  // few entries on, so those are looked at first.
  const int size = EntrySize(g, n);
  const uint8_t *keys = n + kNodeHeaderSize + KeyOffset(g, n);
  const int count = NodeCount(n);
  const uint32_t sought = GetU32Le(key);
  auto below = [sought](const uint8_t *k) { return GetU32Le(k) < sought; };
  const int near = from + kNearEntries < count ? from + kNearEntries : count;
  for (int i = from; i < near; ++i) {
    if (!below(keys + i * size)) return i;
  }
  return LowerBound(keys, size, count, below, near);
}

int NodeLowerBound(const OpenFile *f, uint8_t *n, const uint8_t *key) {
  const Geometry &g = f->geo;
  const int size = EntrySize(g, n);
  const int length = g.key_length;
  const uint8_t *keys = n + kNodeHeaderSize + KeyOffset(g, n);
  const int count = NodeCount(n);
  if (PageNumberKeys(f)) {
    // Page numbers: the key is one little-endian word, loaded once.
    const uint32_t sought = GetU32Le(key);
    return LowerBound(keys, size, count,
                      [sought](const uint8_t *k) { return GetU32Le(k) < sought; });
  }
  if (f->key_type == kKeyTypeReverse) {
    return LowerBound(keys, size, count, [key, length](const uint8_t *k) {
      return CompareBytesReverse(k, key, length) < 0;
    });
  }
  if (length == kSpaceKeyLength) {
    // A data file's space index: a piece's space and the high half of its
    // position tell most keys apart, the key sought's loaded once.
    const uint32_t lead = ForwardWord<uint32_t>(key);
    const uint16_t rest = ForwardWord<uint16_t>(key + 4);
    return LowerBound(keys, size, count, [lead, rest](const uint8_t *k) {
      const uint32_t v = ForwardWord<uint32_t>(k);
      return v != lead ? v < lead : ForwardWord<uint16_t>(k + 4) < rest;
    });
  }
  if (length < 8) {
    return LowerBound(keys, size, count,
                      [key, length](const uint8_t *k) { return CompareBytes(k, key, length) < 0; });
  }
  // Most keys of a node differ within their first eight bytes: those of the
  // key sought are loaded once, the rest compared only on a tie.
  const uint64_t lead = ForwardWord<uint64_t>(key);
  return LowerBound(keys, size, count, [key, length, lead](const uint8_t *k) {
    uint64_t v = ForwardWord<uint64_t>(k);
    return v != lead ? v < lead : CompareBytes(k + 8, key + 8, length - 8) < 0;
  });
}

void NodeInsertAt(const Geometry &g, uint8_t *n, int i, const uint8_t *entry) {
  int size = EntrySize(g, n);
  int count = NodeCount(n);
  uint8_t *at = n + kNodeHeaderSize + i * size;
  // An entry after the last (ascending keys) moves nothing; a page set's
  // eight-byte entry is copied as a word.
  if (i < count) memmove(at + size, at, static_cast<size_t>((count - i) * size));
  if (size == 8) {
    memcpy(at, entry, 8);
  } else {
    memcpy(at, entry, static_cast<size_t>(size));
  }
  NodeSetCount(g, n, count + 1);
}

void NodeRemoveAt(const Geometry &g, uint8_t *n, int i) {
  int size = EntrySize(g, n);
  int count = NodeCount(n);
  uint8_t *at = n + kNodeHeaderSize + i * size;
  memmove(at, at + size, static_cast<size_t>((count - i - 1) * size));
  NodeSetCount(g, n, count - 1);
}

int MakeLeafEntry(const Geometry &g, uint8_t *entry, const uint8_t *key, int32_t position) {
  if (g.dup) {
    memcpy(entry, key, g.key_length);
  } else if (g.key_length == kPageKeyBytes) {
    // A page set's key: a copy of known size, not a library call per key.
    PutI32Le(entry, position);
    memcpy(entry + kPositionSize, key, kPageKeyBytes);
  } else {
    PutI32Le(entry, position);
    memcpy(entry + kPositionSize, key, g.key_length);
  }
  return g.leaf_entry;
}

int MakeBranchEntry(const Geometry &g, uint8_t *entry, int32_t child, const uint8_t *key) {
  PutI32Le(entry, child);
  memcpy(entry + kPositionSize, key, g.key_length);
  return g.branch_entry;
}

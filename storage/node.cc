#include "storage/node.h"

#include <cstring>

void NodeInit(const Geometry &g, uint8_t *n, bool leaf) {
  memset(n, 0, g.node_size);
  n[kNodeLeaf] = leaf ? 1 : 0;
}

namespace {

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
  for (int i = 1; i < count; ++i) {
    if (CompareKeys(f, KeyAt(g, n, i - 1), KeyAt(g, n, i)) >= 0) return kFatalSearchBounds;
  }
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

// The first eight bytes of a key as a number that orders as the bytes do.
inline uint64_t Leading(const uint8_t *key) {
  uint64_t v;
  __builtin_memcpy(&v, key, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

}  // namespace

int NodeLowerBound(const OpenFile *f, uint8_t *n, const uint8_t *key) {
  const Geometry &g = f->geo;
  const int size = EntrySize(g, n);
  const int length = g.key_length;
  const uint8_t *keys = n + kNodeHeaderSize + KeyOffset(g, n);
  int lo = 0;
  int hi = NodeCount(n);
  if (f->key_type == kKeyTypeReverse && length == 4) {
    // Page numbers: the key is one little-endian word, loaded once.
    const uint32_t sought = GetU32Le(key);
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (GetU32Le(keys + mid * size) < sought) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }
  if (f->key_type == kKeyTypeReverse) {
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (CompareBytesReverse(keys + mid * size, key, length) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }
  if (length < 8) {
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (CompareBytes(keys + mid * size, key, length) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }
  // Most keys of a node differ within their first eight bytes: those of the
  // key sought are loaded once, the rest compared only on a tie.
  const uint64_t lead = Leading(key);
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    const uint8_t *k = keys + mid * size;
    uint64_t v = Leading(k);
    bool below = v != lead ? v < lead : CompareBytes(k + 8, key + 8, length - 8) < 0;
    if (below) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

void NodeSetCount(const Geometry &g, uint8_t *n, int count) {
  PutI16Le(n + kNodeCount, static_cast<int16_t>(count));
  PutU16Le(n + kNodeBytes, static_cast<uint16_t>(count * EntrySize(g, n)));
}

void NodeInsertAt(const Geometry &g, uint8_t *n, int i, const uint8_t *entry) {
  int size = EntrySize(g, n);
  int count = NodeCount(n);
  uint8_t *at = n + kNodeHeaderSize + i * size;
  memmove(at + size, at, static_cast<size_t>((count - i) * size));
  memcpy(at, entry, static_cast<size_t>(size));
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

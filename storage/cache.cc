#include "storage/cache.h"

#include <cstring>

#include "storage/node.h"

namespace {

uint8_t *BufferNode(int i) {
  return gKit.memory + static_cast<uint32_t>(i) * gKit.buffer_bytes + kBufferLead;
}

// Each buffer's number sits in its first two lead bytes, which the piece
// header of a data-file node (the last six) leaves free.
int BufferOf(const uint8_t *node) {
  int16_t i;
  memcpy(&i, node - kBufferLead, sizeof i);
  return i;
}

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

int16_t WriteBuffer(int i) {
  NodeBuffer &b = gKit.buffers[i];
  OpenFile *f = &gKit.files[b.file];
  uint8_t *node = BufferNode(i);
  if (node[kNodeMember] != 0) return KitFatal(kFatalMemberWrite);
  if (!f->changed) return KitFatal(kFatalCleanButChanged);
  int16_t err;
  if (f->file_type == kVarFile) {
    err = WriteAt(f, b.pos - kPieceHeaderSize, node - kPieceHeaderSize,
                  f->geo.node_size + kPieceHeaderSize);
  } else {
    err = WriteAt(f, b.pos, node, f->geo.node_size);
  }
  if (err == 0) b.dirty = 0;
  return err;
}

int HashSlot(int16_t file, int32_t pos) {
  uint32_t h = (static_cast<uint32_t>(pos) ^ (static_cast<uint32_t>(file) << 27)) * 2654435761u;
  return static_cast<int>(h >> 24);
}

// Enters buffer i, which now holds a node, into the hash.
void HashInsert(int i) {
  NodeBuffer &b = gKit.buffers[i];
  int16_t &head = gKit.hash_heads[HashSlot(b.file, b.pos)];
  b.chain = head;
  head = static_cast<int16_t>(i);
}

// Takes buffer i, about to be emptied or reused, out of the hash.
void HashRemove(int i) {
  NodeBuffer &b = gKit.buffers[i];
  int16_t *link = &gKit.hash_heads[HashSlot(b.file, b.pos)];
  while (*link >= 0 && *link != i) link = &gKit.buffers[*link].chain;
  if (*link == i) *link = b.chain;
  b.chain = -1;
}

// A buffer to reuse, found by a sweep around the buffers: an empty one, or
// an unpinned one not pinned since the sweep last passed it (a pass clears
// that mark), written first when it holds a changed node. Two rounds find
// one unless every buffer is pinned.
int16_t TakeBuffer(int *out) {
  int best = -1;
  for (int looked = 0; looked < 2 * gKit.buffer_count + 1; ++looked) {
    int i = gKit.hand;
    gKit.hand = static_cast<int16_t>(i + 1 < gKit.buffer_count ? i + 1 : 0);
    NodeBuffer &b = gKit.buffers[i];
    if (b.pins != 0) continue;
    if (b.file >= 0 && b.recent) {
      b.recent = 0;
      continue;
    }
    best = i;
    break;
  }
  // Every operation holds fewer nodes than the kit has buffers.
  if (best < 0) return KitFatal(kFatalSearchBounds);
  NodeBuffer &b = gKit.buffers[best];
  if (b.file >= 0 && b.dirty) {
    int16_t err = WriteBuffer(best);
    if (err != 0) return err;
  }
  if (b.file >= 0) HashRemove(best);
  b.file = -1;
  b.dirty = 0;
  *out = best;
  return 0;
}

int FindBuffer(int16_t file, int32_t pos) {
  for (int i = gKit.hash_heads[HashSlot(file, pos)]; i >= 0; i = gKit.buffers[i].chain) {
    const NodeBuffer &b = gKit.buffers[i];
    if (b.pos == pos && b.file == file) return i;
  }
  return -1;
}

uint8_t *Pin(int i) {
  NodeBuffer &b = gKit.buffers[i];
  if (b.pins++ == 0) {
    if (gKit.pinned_count < kPinnedListLength) {
      gKit.pinned[gKit.pinned_count++] = static_cast<int16_t>(i);
    } else {
      gKit.pinned_over = 1;
    }
  }
  b.recent = 1;
  return BufferNode(i);
}

// Finds or reads the node at pos. A buffer holds only a position that was
// checked when it was read or allocated, and a file's end never moves back,
// so only a position to be read is checked.
int16_t Load(int16_t file, OpenFile *f, int32_t pos, uint8_t **node) {
  int i = FindBuffer(file, pos);
  if (i >= 0) {
    *node = Pin(i);
    return 0;
  }
  int16_t err = CheckNodePosition(f, pos);
  if (err != 0) return err;
  err = TakeBuffer(&i);
  if (err != 0) return err;
  uint8_t *n = BufferNode(i);
  uint16_t size = f->geo.node_size;
  if (f->file_type == kVarFile) {
    err = ReadAt(f, pos - kPieceHeaderSize, n - kPieceHeaderSize, size + kPieceHeaderSize);
    if (err == 0) {
      const uint8_t *piece = n - kPieceHeaderSize;
      if (GetU16Le(piece + kPieceMarker) != kMarkerNode || GetU16Le(piece + kPieceSpace) != size ||
          GetU16Le(piece + kPieceLength) != size) {
        err = KitFail(kErrBadMarker);
      }
    }
  } else {
    err = ReadAt(f, pos, n, size);
  }
  if (err != 0) return err;
  NodeBuffer &b = gKit.buffers[i];
  b.file = file;
  b.pos = pos;
  b.dirty = 0;
  b.pins = 0;
  b.sound = 0;
  HashInsert(i);
  *node = Pin(i);
  return 0;
}

}  // namespace

namespace {

// The bit of `checked` for the index-file node at pos, or -1 when none is kept.
int CheckedBit(const OpenFile *f, int32_t pos) {
  if (f->file_type != kIndexFile) return -1;
  int32_t k = (pos - f->header_area) / f->geo.node_size;
  return k < kCheckedNodes ? static_cast<int>(k) : -1;
}

}  // namespace

int16_t NodeGet(int16_t file, OpenFile *f, int32_t pos, uint8_t **node) {
  int16_t err = Load(file, f, pos, node);
  if (err != 0) return err;
  // Checked once after reading; the kit's own changes keep a node sound.
  NodeBuffer &b = gKit.buffers[BufferOf(*node)];
  if (b.sound) return 0;
  const int bit = CheckedBit(f, pos);
  if (bit >= 0 && (f->checked[bit >> 3] >> (bit & 7) & 1) != 0) {
    b.sound = 1;
    return 0;
  }
  err = NodeCheck(f, *node);
  if (err != 0) {
    NodeRelease(*node);
    return err;
  }
  b.sound = 1;
  if (bit >= 0) f->checked[bit >> 3] |= static_cast<uint8_t>(1 << (bit & 7));
  return 0;
}

int16_t NodeGetFree(int16_t file, OpenFile *f, int32_t pos, uint8_t **node) {
  return Load(file, f, pos, node);
}

int16_t NodeFresh(int16_t file, OpenFile *f, int32_t pos, uint8_t **node) {
  int i = FindBuffer(file, pos);
  if (i < 0) {
    int16_t err = TakeBuffer(&i);
    if (err != 0) return err;
  }
  NodeBuffer &b = gKit.buffers[i];
  bool entered = b.file >= 0;
  b.file = file;
  b.pos = pos;
  if (!entered) HashInsert(i);
  b.sound = 1;
  uint8_t *n = BufferNode(i);
  memset(n, 0, f->geo.node_size);
  if (f->file_type == kVarFile) {
    uint8_t *piece = n - kPieceHeaderSize;
    PutU16Le(piece + kPieceMarker, kMarkerNode);
    PutU16Le(piece + kPieceSpace, f->geo.node_size);
    PutU16Le(piece + kPieceLength, f->geo.node_size);
  }
  *node = Pin(i);
  NodeDirty(*node);
  return 0;
}

void NodeRelease(uint8_t *node) {
  NodeBuffer &b = gKit.buffers[BufferOf(node)];
  if (b.pins > 0) --b.pins;
}

void NodeDirty(uint8_t *node) {
  gKit.buffers[BufferOf(node)].dirty = 1;
  gKit.touched = 1;
}

void NumberBuffers(void) {
  for (int16_t i = 0; i < gKit.buffer_count; ++i) {
    memcpy(gKit.memory + static_cast<uint32_t>(i) * gKit.buffer_bytes, &i, sizeof i);
  }
}

void UnpinAll(void) {
  if (gKit.pinned_over) {
    for (int i = 0; i < gKit.buffer_count; ++i) gKit.buffers[i].pins = 0;
  } else {
    for (int k = 0; k < gKit.pinned_count; ++k) gKit.buffers[gKit.pinned[k]].pins = 0;
  }
  gKit.pinned_count = 0;
  gKit.pinned_over = 0;
}

int16_t FlushFile(int16_t file) {
  for (int i = 0; i < gKit.buffer_count; ++i) {
    const NodeBuffer &b = gKit.buffers[i];
    if (b.file == file && b.dirty) {
      int16_t err = WriteBuffer(i);
      if (err != 0) return err;
    }
  }
  return 0;
}

void DropFile(int16_t file) {
  for (int i = 0; i < gKit.buffer_count; ++i) {
    NodeBuffer &b = gKit.buffers[i];
    if (b.file == file) {
      HashRemove(i);
      b.file = -1;
      b.dirty = 0;
      b.pins = 0;
      b.recent = 0;
    }
  }
}

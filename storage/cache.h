// The node buffers: pieces of the open files kept in memory, each found by
// file number and position. A buffer holds the node_stride bytes of the file
// that end with the node at its position (in a data file the node's piece
// header comes with it). A buffer to reuse is found by a sweep around the
// buffers that passes over those used since it last came by (a
// recently-used mark, cleared as it passes). A changed buffer is written
// when it is reused and at the latest when its file closes.
//
// The buffers know nothing of what a node holds: the node layer
// (storage/node.h) checks what they read. Every buffer an operation holds is
// pinned until BufferRelease or the end of the operation (UnpinAll), so no
// operation may hold more buffers than the kit has; none holds more than
// three.
#pragma once

#include <cstdint>

#include "storage/kit_state.h"

// Control of one node buffer.
struct BufferControl {
  int16_t file;     // file number of the node held; -1 when empty
  uint8_t dirty;    // changed since read: written on reuse and at close
  uint8_t pins;     // users inside the current operation; a pinned buffer is not reused
  uint8_t checked;  // the node layer checked what the buffer holds since it was filled
  int32_t pos;      // node position
  uint8_t recent;   // 1: pinned since the reuse sweep last passed it;
                    // kBroughtAlong: read by a group read, never pinned
  int16_t chain;    // next buffer in the same hash slot, or of an empty one the
                    // next empty buffer; -1 at the end
};

// BufferControl::recent of a node a group read brought along with the one
// sought: the reuse sweep takes it as it takes one not pinned lately, and
// the next group read may take its buffer.
constexpr uint8_t kBroughtAlong = 2;

// Slots of the hash that finds a buffer by file number and position.
constexpr int kBufferHashSlots = 256;
// Buffers pinned in one operation that UnpinAll lets go of without a scan.
constexpr int kPinnedListLength = 16;

// Bytes before a node inside its buffer: the buffer number (2 bytes), then
// room for a data file's piece header.
constexpr int kBufferLead = 8;

struct BufferPool {
  int16_t count;                         // node buffers
  uint16_t bytes;                        // bytes of one buffer: kBufferLead + the largest node
  int16_t hand;                          // next buffer the reuse sweep looks at
  int16_t empty;                         // first empty buffer, chained by chain; -1 when none
  uint8_t pinned_over;                   // more pins than pinned[] holds: UnpinAll scans all
  int16_t pinned_count;                  // entries of pinned[]
  int16_t pinned[kPinnedListLength];     // buffers pinned since the last UnpinAll
  int16_t hash_heads[kBufferHashSlots];  // first buffer of each hash slot; -1 when none
  BufferControl *controls;               // the kit's first block: count controls
  uint8_t *memory;                       // the kit's third block: count x bytes
};

extern BufferPool gPool;

// Makes every buffer of the two blocks in gPool empty and numbered (the
// kit's start, after it has taken the blocks).
//
// A buffer to reuse is an empty one while there is one. Else the sweep's
// choice, but when that holds a node of an unmapped file with changes, an
// unpinned buffer of a file without changes goes first: losing a changed
// file's clean node splits the writes of its close around it (and a changed
// node is written at once), while a file without changes only reads the node
// again if it is wanted (a query's word index, whose lookups are done before
// the page sets fill the buffers). A mapped file's nodes come and go as
// copies, so its buffers are reused as the sweep finds them.
void BuffersStart(int16_t count, uint16_t bytes);

// The node held by buffer i.
inline uint8_t *BufferBytes(int i) {
  return gPool.memory + static_cast<uint32_t>(i) * gPool.bytes + kBufferLead;
}
inline int BufferHashSlot(int16_t file, int32_t pos) {
  uint32_t h = (static_cast<uint32_t>(pos) ^ (static_cast<uint32_t>(file) << 27)) * 2654435761u;
  return static_cast<int>(h >> 24);
}
// The buffer that holds (file, pos), or -1.
inline int BufferIndex(int16_t file, int32_t pos) {
  for (int i = gPool.hash_heads[BufferHashSlot(file, pos)]; i >= 0; i = gPool.controls[i].chain) {
    const BufferControl &b = gPool.controls[i];
    if (b.pos == pos && b.file == file) return i;
  }
  return -1;
}
// Pins buffer i for the current operation; returns its node.
inline uint8_t *BufferPin(int i) {
  BufferControl &b = gPool.controls[i];
  if (b.pins++ == 0) {
    if (gPool.pinned_count < kPinnedListLength) {
      gPool.pinned[gPool.pinned_count++] = static_cast<int16_t>(i);
    } else {
      gPool.pinned_over = 1;
    }
  }
  b.recent = 1;
  return BufferBytes(i);
}

// The buffer of the node at (file, pos), pinned, or null when no buffer
// holds it.
inline uint8_t *BufferFind(int16_t file, int32_t pos) {
  int i = BufferIndex(file, pos);
  return i >= 0 ? BufferPin(i) : nullptr;
}
// Reads the node at pos of `f` into a buffer, pinned and not yet checked.
// Requires: no buffer holds it, and pos lies inside the file.
int16_t BufferRead(int16_t file, OpenFile *f, int32_t pos, uint8_t **node);
// A pinned buffer for a node newly placed at pos (not read): its node_size
// bytes zero, marked changed; the bytes before the node are left as they are.
int16_t BufferFresh(int16_t file, OpenFile *f, int32_t pos, uint8_t **node);
// Empties the pinned buffer of `node` without writing it: its bytes are not
// to be used.
void BufferForget(uint8_t *node);

// The number of the buffer that holds `node`: it sits in its first two lead
// bytes, which a data file's piece header (the last six) leaves free.
inline int BufferOf(const uint8_t *node) {
  int16_t i;
  __builtin_memcpy(&i, node - kBufferLead, sizeof i);
  return i;
}
inline void BufferRelease(uint8_t *node) {
  BufferControl &b = gPool.controls[BufferOf(node)];
  if (b.pins > 0) --b.pins;
}
// Marks the buffer changed. Requires: the file's update_flag is set (MarkChanged).
inline void BufferDirty(uint8_t *node) {
  gPool.controls[BufferOf(node)].dirty = 1;
  gKit.touched = 1;
}
// Whether the node layer has checked the buffer since it was filled, and
// recording that it has.
inline bool BufferChecked(const uint8_t *node) {
  return gPool.controls[BufferOf(node)].checked != 0;
}
inline void BufferSetChecked(uint8_t *node) { gPool.controls[BufferOf(node)].checked = 1; }

// Lets go of every pinned buffer (end of an operation).
void UnpinAll(void);
// Writes every changed buffer of the file; changed nodes that lie side by
// side in a file that is not mapped go in one write of up to 32 KiB, in an
// index file together with the clean nodes between them that buffers hold.
// With `header_written`, a close's flush may put the header (as held, with
// the header area's other bytes as read at the open) in its last write, when
// that write begins at the first node and leaves no allocated byte past the
// file's end; *header_written tells whether it did.
int16_t FlushFile(int16_t file, bool *header_written);
// Forgets every buffer of the file without writing it.
void DropFile(int16_t file);

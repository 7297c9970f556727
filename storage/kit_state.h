// The kit's module state and the helpers that every operation shares: file
// slots, the node buffers, error reporting and the bracket around each
// operation. Internal to storage/.
#pragma once

#include <cstdint>

#include "storage/encode.h"
#include "storage/errors.h"
#include "storage/format.h"

enum SlotState : uint8_t {
  kSlotClosed = 0,
  kSlotOpen = 1,
};

enum CursorState : uint8_t {
  kCursorNone = 0,       // no current key: nxtkey gives nothing
  kCursorAt = 1,         // cur_node / cur_slot hold the current key
  kCursorExhausted = 2,  // nxtkey passed the last key
};

// Nodes of an index file whose check is remembered after their buffer is
// reused: the first 4,096 (a 2 MB file of 512-byte nodes).
constexpr int kCheckedNodes = 4096;

// One file number's open file. Lives in the kit's file-control block.
struct OpenFile {
  uint8_t state;                // SlotState
  uint8_t read_only;            // opened with mode bit 8: changes fail with 54
  uint8_t changed;              // update_flag 0xFF is on disk since the first change
  uint8_t key_type;             // key_type without the ignored bit 0x10
  int16_t file_type;            // FileType
  int16_t broken;               // error that left a change half done; 0 when sound
  int handle;                   // the file layer's handle
  uint32_t generation;          // raised by every change of the index
  uint16_t header_area;         // bytes before the first node or piece
  uint16_t node_stride;         // file bytes one node takes (plus a piece header in a data file)
  Geometry geo;                 // shape of the file's index (not used in fixed-length files)
  uint8_t header[kHeaderSize];  // the header record; the in-memory copy is current

  // Current key for nxtkey.
  uint8_t cursor;                  // CursorState
  int16_t cur_slot;                // entry index in cur_node
  int32_t cur_node;                // leaf holding the current key
  uint32_t cur_generation;         // generation when the cursor was set
  uint8_t cur_key[kMaxKeyLength];  // the current key's bytes

  // The leaf of the last insertion, valid while generation stays hint_generation.
  int32_t hint_leaf;
  uint32_t hint_generation;

  // One bit per node of an index file that passed the tree checks since the
  // open: nothing but the kit changes the file while it is open, and the
  // kit's own changes keep a node sound, so a node read again is not checked
  // again.
  uint8_t checked[kCheckedNodes / 8];
};

// Control of one node buffer.
struct NodeBuffer {
  int16_t file;    // file number of the node held; -1 when empty
  uint8_t dirty;   // changed since read: written on reuse and at close
  uint8_t pins;    // users inside the current operation; a pinned buffer is not reused
  uint8_t sound;   // the node passed the tree checks since it was read (or was made here)
  int32_t pos;     // node position
  uint8_t recent;  // pinned since the reuse sweep last passed it
  int16_t chain;   // next buffer in the same hash slot; -1 at the end
};

// Slots of the hash that finds a buffer by file number and position.
constexpr int kBufferHashSlots = 256;
// Buffers pinned in one operation that UnpinAll lets go of without a scan.
constexpr int kPinnedListLength = 16;
// The kit keeps this many node buffers when they fit one block and the
// caller asks for at least the usual count.
constexpr int kPreferredBuffers = 120;
constexpr int kUsualBuffers = 12;

// Bytes before a node inside its buffer: the buffer number (2 bytes), then
// room for a data file's piece header.
constexpr int kBufferLead = 8;

struct KitState {
  uint8_t started;
  int16_t buffer_count;               // node buffers
  int16_t file_count;                 // file numbers 0 .. file_count - 1; 0 when stopped
  int16_t sectors;                    // node_size of index files created later is sectors x 128
  uint16_t buffer_bytes;              // bytes of one node buffer: kBufferLead + sectors x 128
  int16_t hand;                       // next buffer the reuse sweep looks at
  uint8_t touched;                    // the current operation has changed a node or the file
  uint8_t pinned_over;                // more pins than pinned[] holds: UnpinAll scans every buffer
  int16_t pinned_count;               // entries of pinned[]
  int16_t pinned[kPinnedListLength];  // buffers pinned since the last UnpinAll
  int16_t hash_heads[kBufferHashSlots];  // first buffer of each hash slot; -1 when none
  NodeBuffer *buffers;                   // block 1: buffer_count controls
  OpenFile *files;                       // block 2: file_count slots
  uint8_t *memory;                       // block 3: buffer_count x buffer_bytes
};

extern KitState gKit;

// Records a failure in storage_error and returns it. Debug builds keep the
// line that noticed it in gKitFailLine.
int16_t KitFailAt(int16_t error, int line);
#define KitFail(error) KitFailAt((error), __LINE__)
// Prints "\nstorage fatal error #N." and fails with N.
int16_t KitFatalAt(int16_t error, int line);
#define KitFatal(error) KitFatalAt((error), __LINE__)
extern int gKitFailLine;

// The open file under `file`, or null with the error (47, 22, 26) in *error.
OpenFile *FileFor(int16_t file, int16_t *error);
// The same, for an operation that changes the file: also 54 on a read-only
// file and the stored error of a broken file.
OpenFile *ChangeableFileFor(int16_t file, int16_t *error);

// Brackets one kit operation: OpBegin clears the per-operation state,
// OpEnd stores `error` in storage_error, marks `f` broken when the operation
// failed after it had begun changing the file, lets go of every node and
// returns `error`.
void OpBegin(void);
int16_t OpEnd(OpenFile *f, int16_t error);

// Header fields of the in-memory header.
inline int32_t HdrI32(const OpenFile *f, int offset) { return GetI32Le(f->header + offset); }
inline void SetHdrI32(OpenFile *f, int offset, int32_t v) { PutI32Le(f->header + offset, v); }
inline uint16_t HdrU16(const OpenFile *f, int offset) { return GetU16Le(f->header + offset); }

// Reading and writing the file: 35 for a position that cannot be reached, 36
// for a short read, 37 for a short write.
int16_t ReadAt(OpenFile *f, int64_t pos, void *buf, uint32_t n);
int16_t WriteAt(OpenFile *f, int64_t pos, const void *buf, uint32_t n);
// Writes the header record at offset 0.
int16_t WriteHeader(OpenFile *f);

// Before the first change after an open: sets update_flag to 0xFF and writes
// the header at once, so a file left unclosed is refused by later opens.
int16_t MarkChanged(OpenFile *f);
// Takes n bytes at the end of the file: *start is the old logical_end + 1.
// Claims space ahead when extend_size is set. 39 when the file would pass
// the largest position.
int16_t AllocateSpace(OpenFile *f, uint32_t n, int32_t *start);

// Unsigned byte comparison of n bytes, eight or four at a time: the first differing
// byte decides, as memcmp, without the call.
inline int CompareBytes(const uint8_t *a, const uint8_t *b, int n) {
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    uint64_t x;
    uint64_t y;
    __builtin_memcpy(&x, a, 8);
    __builtin_memcpy(&y, b, 8);
    if (x != y) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
#endif
      return x < y ? -1 : 1;
    }
  }
  if (n >= 4) {
    uint32_t x;
    uint32_t y;
    __builtin_memcpy(&x, a, 4);
    __builtin_memcpy(&y, b, 4);
    if (x != y) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      x = __builtin_bswap32(x);
      y = __builtin_bswap32(y);
#endif
      return x < y ? -1 : 1;
    }
    a += 4;
    b += 4;
    n -= 4;
  }
  for (; n > 0; ++a, ++b, --n) {
    if (*a != *b) return *a < *b ? -1 : 1;
  }
  return 0;
}

// Comparison from the last byte to the first: the keys as little-endian
// unsigned numbers, so eight or four bytes at a time from the end.
inline int CompareBytesReverse(const uint8_t *a, const uint8_t *b, int n) {
  while (n >= 8) {
    n -= 8;
    uint64_t x;
    uint64_t y;
    __builtin_memcpy(&x, a + n, 8);
    __builtin_memcpy(&y, b + n, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = __builtin_bswap64(x);
    y = __builtin_bswap64(y);
#endif
    if (x != y) return x < y ? -1 : 1;
  }
  if (n >= 4) {
    n -= 4;
    uint32_t x;
    uint32_t y;
    __builtin_memcpy(&x, a + n, 4);
    __builtin_memcpy(&y, b + n, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = __builtin_bswap32(x);
    y = __builtin_bswap32(y);
#endif
    if (x != y) return x < y ? -1 : 1;
  }
  while (n > 0) {
    --n;
    if (a[n] != b[n]) return a[n] < b[n] ? -1 : 1;
  }
  return 0;
}

// Key comparison by the file's key_type: <0, 0, >0.
inline int CompareKeys(const OpenFile *f, const uint8_t *a, const uint8_t *b) {
  int n = f->geo.key_length;
  if (f->key_type == kKeyTypeReverse) return CompareBytesReverse(a, b, n);
  return CompareBytes(a, b, n);
}

// Nodes a file can hold at most: bounds every walk along links.
inline int32_t MaxNodes(const OpenFile *f) {
  int32_t end = HdrI32(f, kHdrLogicalEnd);
  int32_t room = end + 1 - f->header_area;
  return room > 0 ? room / f->node_stride + 1 : 1;
}

// The kit's module state: the slot of each file number with its open file,
// how a file number is turned into its open file, and the header fields kept
// in memory. Internal to storage/; the node buffers keep their own state
// (storage/cache.h).
#pragma once

#include <cstdint>

#include "storage/encode.h"
#include "storage/file_layer.h"
#include "storage/format.h"
#include "storage/kit_fail.h"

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

// Bytes of a file's start read at its open and kept: the header record and
// the rest of a header area of up to this size (the system's files have 512
// and 256 bytes), which a close can then write again ahead of a run of nodes
// that begins at the first node.
constexpr int kKeptHeaderArea = 512;

// One file number's open file. Lives in the kit's file-control block.
struct OpenFile {
  uint8_t state;           // SlotState
  uint8_t read_only;       // opened with mode bit 8: changes fail with 54
  uint8_t changed;         // update_flag 0xFF is on disk since the first change
  uint8_t key_type;        // key_type without the ignored bit 0x10
  int16_t file_type;       // FileType
  int16_t broken;          // error that left a change half done; 0 when sound
  int handle;              // the file layer's handle
  uint16_t buffers;        // node buffers that hold a node of the file
  int16_t buffers_from;    // while buffers > 0, they are among the buffers
  int16_t buffers_to;      //   buffers_from .. buffers_to
  const MappedView *view;  // the mapped layer's view of it, or null
  uint32_t generation;     // raised by every change of the index
  uint16_t header_area;    // bytes before the first node or piece
  uint16_t node_stride;    // file bytes one node takes (plus a piece header in a data file)
  Geometry geo;            // shape of the file's index (not used in fixed-length files)
  // The header record, current, then the rest of the file's start as read
  // at the open: the first header_kept bytes (64 at least) are the file's.
  uint8_t header[kKeptHeaderArea];
  uint16_t header_kept;

  // Current key for nxtkey.
  uint8_t cursor;                  // CursorState
  int16_t cur_slot;                // entry index in cur_node
  int32_t cur_node;                // leaf holding the current key
  uint32_t cur_generation;         // generation when the cursor was set
  uint8_t cur_key[kMaxKeyLength];  // the current key's bytes

  // The leaf of the last insertion, or of the last search that found its key
  // missing, valid while generation stays hint_generation.
  int32_t hint_leaf;
  uint32_t hint_generation;

  // The leaf holding the first key, as delfrs left it, valid while
  // generation stays first_generation.
  int32_t first_leaf;
  uint32_t first_generation;

  // The piece newvrec handed out last (0: none) and its header as newvrec
  // read or wrote it: while generation stays handed_generation and no write
  // has come since, the header is unchanged and a reused piece has no entry.
  int32_t handed_pos;
  uint32_t handed_generation;
  uint16_t handed_marker;
  uint16_t handed_space;

  // One bit per node of an index file that passed the tree checks since the
  // open: nothing but the kit changes the file while it is open, and the
  // kit's own changes keep a node sound, so a node read again is not checked
  // again.
  uint8_t checked[kCheckedNodes / 8];
  // Bytes of `checked` that may hold a set bit: those before this one. The
  // next open clears only them (a query's descent checks a handful of nodes).
  uint16_t checked_bytes;
};

struct KitState {
  uint8_t started;     // intree succeeded and clisam has not run since
  int16_t file_count;  // file numbers 0 .. file_count - 1; 0 when stopped
  int16_t sectors;     // node_size of index files created later is sectors x 128
  uint8_t touched;     // the current operation has changed a node or the file
  OpenFile *files;     // the kit's second block: file_count slots
};

extern KitState gKit;

// The open file under `file`, or null with the error (47, 22, 26) in *error.
OpenFile *FileFor(int16_t file, int16_t *error);
// The same, for an operation that changes the file: also 54 on a read-only
// file and the stored error of a broken file.
OpenFile *ChangeableFileFor(int16_t file, int16_t *error);

// Remembers that the node of `bit` (of an open index file) passed the checks.
inline void MarkNodeChecked(OpenFile *f, int bit) {
  const int byte = bit >> 3;
  f->checked[byte] |= static_cast<uint8_t>(1 << (bit & 7));
  if (byte >= f->checked_bytes) f->checked_bytes = static_cast<uint16_t>(byte + 1);
}

// Header fields of the in-memory header.
inline int32_t HdrI32(const OpenFile *f, int offset) { return GetI32Le(f->header + offset); }
inline void SetHdrI32(OpenFile *f, int offset, int32_t v) { PutI32Le(f->header + offset, v); }
inline uint16_t HdrU16(const OpenFile *f, int offset) { return GetU16Le(f->header + offset); }

// Nodes a file can hold at most: bounds every walk along links.
inline int32_t MaxNodes(const OpenFile *f) {
  int32_t end = HdrI32(f, kHdrLogicalEnd);
  int32_t room = end + 1 - f->header_area;
  return room > 0 ? room / f->node_stride + 1 : 1;
}

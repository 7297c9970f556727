// Bytes of an open file, through the file layer: reads and writes at a
// position, the header record, the first-change mark and the growth of the
// file. Internal to storage/.
#pragma once

#include <cstdint>

#include "storage/kit_state.h"

// Copies n bytes between a mapping and a buffer. Most copies are a piece
// header or a few appended bytes: up to 16 go as a word from each end,
// without a call into the library.
template <typename T>
inline void CopyEnds(uint8_t *to, const uint8_t *from, uint32_t n) {
  T head;
  T tail;
  __builtin_memcpy(&head, from, sizeof head);
  __builtin_memcpy(&tail, from + n - sizeof tail, sizeof tail);
  __builtin_memcpy(to, &head, sizeof head);
  __builtin_memcpy(to + n - sizeof tail, &tail, sizeof tail);
}
inline void CopyBytes(void *to, const void *from, uint32_t n) {
  uint8_t *t = static_cast<uint8_t *>(to);
  const uint8_t *f = static_cast<const uint8_t *>(from);
  if (n > 16) {
    __builtin_memcpy(t, f, n);
  } else if (n >= 8) {
    CopyEnds<uint64_t>(t, f, n);
  } else if (n >= 4) {
    CopyEnds<uint32_t>(t, f, n);
  } else if (n >= 2) {
    CopyEnds<uint16_t>(t, f, n);
  } else if (n == 1) {
    *t = *f;
  }
}

// Reading and writing the file: 35 for a position that cannot be reached, 36
// for a short read, 37 for a short write.
int16_t ReadAt(OpenFile *f, int64_t pos, void *buf, uint32_t n);
int16_t WriteAt(OpenFile *f, int64_t pos, const void *buf, uint32_t n);
// Drops the bytes read around a read of `f` (of every file: null).
// For the open and close of a slot, and stopping the kit.
void ForgetReadAhead(const OpenFile *f);
// Makes the file at least `length` bytes long, writing a 0 byte at
// length - 1 when it is shorter: 36 when its length cannot be had. The
// length is asked of the file layer only when the reads and writes since
// the open have not shown the file to reach that far.
int16_t EnsureLength(OpenFile *f, int64_t length);
// Writes the header record at offset 0.
int16_t WriteHeader(OpenFile *f);

// Before the first change after an open: sets update_flag to 0xFF and writes
// the header at once, so a file left unclosed is refused by later opens.
int16_t MarkChanged(OpenFile *f);
// Takes n bytes at the end of the file: *start is the old logical_end + 1.
// Claims space ahead when extend_size is set. 39 when the file would pass
// the largest position.
int16_t AllocateSpace(OpenFile *f, uint32_t n, int32_t *start);

// The one door through which the kit reaches its files. Every open, read,
// write and close of the kit goes through the current FileLayer (a read or
// write of a file that the mapped layer, being current, has mapped is a copy
// to or from that mapping: MappedBytes), so a test can swap in a layer that
// fails chosen calls (storage/fault_layer.h) and the tree code cannot tell.
// No other file of storage/ makes a file system call; only the fault hook of
// test builds (storage/fault_hook.h) also reads the environment and can kill
// the process.
#pragma once

#include <cstdint>

struct FileLayer {
  // An existing file: a handle >= 0, or -errno.
  int (*open)(const char *name, bool writable);
  // A new file, refused with -EEXIST when the name exists: a handle or -errno.
  int (*create)(const char *name);
  // Reads up to n bytes at pos: the count read (less only at end of file) or -errno.
  int32_t (*read_at)(int handle, int64_t pos, void *buf, uint32_t n);
  // Writes n bytes at pos, growing the file: the count written or -errno.
  int32_t (*write_at)(int handle, int64_t pos, const void *buf, uint32_t n);
  // The file's length in bytes, or -errno.
  int64_t (*size)(int handle);
  // 0 or -errno; the handle is gone either way.
  int (*close)(int handle);
  // 0 or -errno.
  int (*remove)(const char *name);
};

// The layer backed by the operating system's pread and pwrite.
extern const FileLayer kSystemFileLayer;
// The same files reached through a shared mapping of each file once it has
// had a few dozen reads and writes (before that by pread and pwrite): reads
// and writes inside the file are memory copies, a write that grows the file
// is a pwrite (zero-filling any gap, so the file never has a hole). A file
// that cannot be mapped is read and written as by kSystemFileLayer. The
// descriptor of a file closed without a write or a mapping is closed when the
// layer has no open file left, those of a run of such files in one call.
extern const FileLayer kMappedFileLayer;

// The layer the kit uses now (kMappedFileLayer unless swapped).
extern const FileLayer *gCurrentFileLayer;
inline const FileLayer &Files() { return *gCurrentFileLayer; }

// What the mapped layer knows of one of its open files, for the kit to copy
// to and from the file itself: the mapping (null until the file is mapped),
// the file's length (once mapped; before that perhaps only a lower bound of
// it), and whether it was opened for writing.
struct MappedView {
  uint8_t *base;
  int64_t size;
  bool writable;
};
// The view of a handle that the mapped layer, being current, has just
// given; null for a handle of any other layer.
const MappedView *MappedViewOf(int handle);
// Whether the mapped layer is the current one.
extern bool gMappedLayerCurrent;

// The n mapped bytes at pos of the file of `view`, for the kit to copy
// itself where read_at or write_at (`writing`) would copy them: only while
// the mapped layer is the current one and the file is mapped, and the bytes
// lie inside the file; else null, and the call goes through Files(). A layer
// swapped in (tests, fault injection) so sees every read and write.
inline uint8_t *MappedBytes(const MappedView *view, int64_t pos, uint32_t n, bool writing) {
  if (!gMappedLayerCurrent || view == nullptr || view->base == nullptr) return nullptr;
  if ((writing && !view->writable) || pos < 0 || pos + n > view->size) return nullptr;
  return view->base + pos;
}
// Makes `layer` current and returns the previous one; null restores the
// mapped layer, the kit's own. For tests and fault injection.
const FileLayer *SwapFileLayer(const FileLayer *layer);

#include "storage/kit_state.h"

#include <cstring>

#include "frame/allocator.h"
#include "frame/console.h"
#include "storage/cache.h"
#include "storage/file_layer.h"
#include "storage/kit.h"
#ifdef KX_FAULT_HOOKS
#include "storage/fault_hook.h"
#endif

int16_t storage_error;
KitState gKit;
int gKitFailLine;

int16_t KitFailAt(int16_t error, int line) {
  storage_error = error;
  gKitFailLine = line;
  return error;
}

int16_t KitFatalAt(int16_t error, int line) {
  ConsolePrint("\nstorage fatal error #%d.", error);
  return KitFailAt(error, line);
}

OpenFile *FileFor(int16_t file, int16_t *error) {
  if (!gKit.started) {
    *error = KitFail(kErrNotStarted);
    return nullptr;
  }
  if (file < 0 || file >= gKit.file_count) {
    *error = KitFail(kErrBadFileNumber);
    return nullptr;
  }
  OpenFile *f = &gKit.files[file];
  if (f->state == kSlotOpen) return f;
  *error = f->state == kSlotClosed ? KitFail(kErrNotOpen) : KitFatal(kFatalSlotState);
  return nullptr;
}

OpenFile *ChangeableFileFor(int16_t file, int16_t *error) {
  OpenFile *f = FileFor(file, error);
  if (f == nullptr) return nullptr;
  if (f->read_only) {
    *error = KitFail(kErrReadOnly);
    return nullptr;
  }
  if (f->broken != 0) {
    *error = KitFail(f->broken);
    return nullptr;
  }
  return f;
}

void OpBegin(void) { gKit.touched = 0; }

int16_t OpEnd(OpenFile *f, int16_t error) {
  storage_error = error;
  // A change left half done: close must not mark the file clean.
  if (error != 0 && gKit.touched && f != nullptr && f->broken == 0) f->broken = error;
  gKit.touched = 0;
  UnpinAll();
  return error;
}

int16_t ReadAt(OpenFile *f, int64_t pos, void *buf, uint32_t n) {
  if (pos < 0 || pos + n > static_cast<int64_t>(kMaxPosition) + 1) {
    return KitFail(kErrUnreachable);
  }
  int32_t r = Files().read_at(f->handle, pos, buf, n);
  if (r < 0 || static_cast<uint32_t>(r) != n) return KitFail(kErrShortRead);
  return 0;
}

int16_t WriteAt(OpenFile *f, int64_t pos, const void *buf, uint32_t n) {
  if (pos < 0 || pos + n > static_cast<int64_t>(kMaxPosition) + 1) {
    return KitFail(kErrUnreachable);
  }
  int32_t r = Files().write_at(f->handle, pos, buf, n);
  if (r < 0 || static_cast<uint32_t>(r) != n) return KitFail(kErrShortWrite);
  return 0;
}

int16_t WriteHeader(OpenFile *f) { return WriteAt(f, 0, f->header, kHeaderSize); }

int16_t MarkChanged(OpenFile *f) {
  if (f->changed) return 0;
  // Header first: a crash after this leaves the flag set and opens refuse.
  f->header[kHdrUpdateFlag] = kUpdateChanged;
  int16_t err = WriteHeader(f);
  if (err != 0) {
    f->header[kHdrUpdateFlag] = kUpdateClean;
    return err;
  }
  f->changed = 1;
  return 0;
}

int16_t AllocateSpace(OpenFile *f, uint32_t n, int32_t *start) {
  int64_t end = HdrI32(f, kHdrLogicalEnd);
  int64_t new_end = end + n;
  if (new_end > kMaxPosition) return KitFail(kErrFileFull);
  int64_t physical = HdrI32(f, kHdrPhysicalEnd);
  uint16_t extend = HdrU16(f, kHdrExtendSize);
  gKit.touched = 1;
  if (extend == 0) {
    physical = new_end;
  } else if (new_end > physical) {
    // Claim whole steps of extend_size ahead of need, written as 0xFF.
    int64_t steps = (new_end - physical + extend - 1) / extend;
    int64_t claimed = physical + steps * extend;
    if (claimed > kMaxPosition) claimed = new_end;
    uint8_t fill[256];
    memset(fill, 0xFF, sizeof fill);
    for (int64_t at = physical + 1; at <= claimed;) {
      uint32_t chunk = static_cast<uint32_t>(claimed + 1 - at < 256 ? claimed + 1 - at : 256);
      int16_t err = WriteAt(f, at, fill, chunk);
      if (err != 0) return err;
      at += chunk;
    }
    physical = claimed;
  }
  SetHdrI32(f, kHdrLogicalEnd, static_cast<int32_t>(new_end));
  SetHdrI32(f, kHdrPhysicalEnd, static_cast<int32_t>(physical));
  *start = static_cast<int32_t>(end + 1);
  return 0;
}

// Starting and stopping.

namespace {

constexpr int16_t kMaxIsamFiles = 40;

void ReleaseBlocks(void) {
  KitRelease(gKit.buffers);
  KitRelease(gKit.files);
  KitRelease(gKit.memory);
  gKit.buffers = nullptr;
  gKit.files = nullptr;
  gKit.memory = nullptr;
}

}  // namespace

int16_t intree(int16_t node_buffers, int16_t file_count, int16_t sectors) {
  if (node_buffers < 3 || sectors < 1 || file_count < 0) return KitFail(kErrBadStart);
  if (gKit.started) return KitFail(kErrAlreadyStarted);
#ifdef KX_FAULT_HOOKS
  FaultHookArm();  // test builds: a fault plan from the environment
#endif
  // The node_size field is 16 bits wide.
  if (static_cast<int32_t>(sectors) * kSectorBytes > 0xFFFF - kBufferLead) {
    return KitFail(kErrBadStart);
  }
  uint16_t buffer_bytes = static_cast<uint16_t>(sectors * kSectorBytes + kBufferLead);
  // A caller asking for the usual dozen buffers or more gets as many as fit
  // one block, up to the preferred count: a build's lookups then find most of
  // the word index in memory. Fewer is a deliberately small pool, kept.
  int16_t fitting = static_cast<int16_t>(kMaxBlockBytes / buffer_bytes);
  int16_t wanted = fitting < kPreferredBuffers ? fitting : kPreferredBuffers;
  if (node_buffers >= kUsualBuffers && node_buffers < wanted) node_buffers = wanted;
  gKit.buffers = static_cast<NodeBuffer *>(KitAlloc(node_buffers, sizeof(NodeBuffer)));
  gKit.files = static_cast<OpenFile *>(KitAlloc(file_count, sizeof(OpenFile)));
  gKit.memory = static_cast<uint8_t *>(KitAlloc(node_buffers, buffer_bytes));
  if (gKit.buffers == nullptr || gKit.files == nullptr || gKit.memory == nullptr) {
    ReleaseBlocks();
    return KitFail(kErrNoMemory);
  }
  gKit.buffer_count = node_buffers;
  gKit.file_count = file_count;
  gKit.sectors = sectors;
  gKit.buffer_bytes = buffer_bytes;
  gKit.touched = 0;
  // All buffers empty.
  for (int i = 0; i < node_buffers; ++i) {
    NodeBuffer &b = gKit.buffers[i];
    b.file = -1;
    b.chain = -1;
  }
  gKit.hand = 0;
  NumberBuffers();
  for (int i = 0; i < file_count; ++i) gKit.files[i].state = kSlotClosed;
  for (int16_t &head : gKit.hash_heads) head = -1;
  gKit.pinned_count = 0;
  gKit.pinned_over = 0;
  gKit.started = 1;
  storage_error = 0;
  return 0;
}

int16_t intisam(int16_t node_buffers, int16_t file_count, int16_t sectors) {
  if (file_count > kMaxIsamFiles) return KitFail(kErrTooManyFiles);
  return intree(node_buffers, file_count, sectors);
}

int16_t clisam(void) {
  if (gKit.started) {
    // Files still open are not closed: their headers stay as they are on
    // disk. Only the handles go, so that no descriptor is left behind.
    for (int i = 0; i < gKit.file_count; ++i) {
      if (gKit.files[i].state == kSlotOpen) Files().close(gKit.files[i].handle);
    }
    ReleaseBlocks();
  }
  gKit.started = 0;
  gKit.file_count = 0;
  gKit.buffer_count = 0;
  storage_error = 0;
  return 0;
}

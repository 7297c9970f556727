#include "storage/file_io.h"

#include <cstring>

#include "storage/file_layer.h"

namespace {

// The bytes around a read of a file that is not mapped, read with it. A
// small read (a record's piece header) brings the next 4 KiB: the record, or
// most of it, which its reader asks for next. A node-sized read brings the
// node before and the node after it: the nodes one split makes lie side by
// side, and a descent often reads such a neighbour next. Only while the
// mapped layer is current, as for the copies from a mapping, so a layer
// swapped in sees every read. Any write of the file, its mapping, its close
// and the next open of its slot forget them.
constexpr uint32_t kAheadBytes = 4096;
constexpr uint32_t kAheadBelow = 16;  // reads shorter than this bring the next 4 KiB
constexpr uint32_t kNodeReadMost = kAheadBytes / 3;  // reads up to this bring their neighbours

struct ReadAhead {
  const OpenFile *file;  // null when it holds nothing
  int64_t pos;
  uint32_t length;
  uint8_t bytes[kAheadBytes];
};
ReadAhead gAhead;

bool Unmapped(const OpenFile *f) { return f->view == nullptr || f->view->base == nullptr; }

}  // namespace

void ForgetReadAhead(const OpenFile *f) {
  if (f == nullptr || gAhead.file == f) gAhead.file = nullptr;
}

int16_t ReadAt(OpenFile *f, int64_t pos, void *buf, uint32_t n) {
  if (pos < 0 || pos + n > static_cast<int64_t>(kMaxPosition) + 1) {
    return KitFail(kErrUnreachable);
  }
  if (const uint8_t *mapped = MappedBytes(f->view, pos, n, false)) {
    CopyBytes(buf, mapped, n);
    return 0;
  }
  if (gMappedLayerCurrent && Unmapped(f)) {
    if (gAhead.file == f && pos >= gAhead.pos && pos + n <= gAhead.pos + gAhead.length) {
      CopyBytes(buf, gAhead.bytes + (pos - gAhead.pos), n);
      return 0;
    }
    if (n <= kNodeReadMost) {
      int64_t start = pos;
      uint32_t want = kAheadBytes;
      if (n >= kAheadBelow) {
        start = pos >= n ? pos - n : 0;
        want = static_cast<uint32_t>(pos - start) + 2 * n;
      }
      gAhead.file = nullptr;
      int32_t r = Files().read_at(f->handle, start, gAhead.bytes, want);
      uint32_t lead = static_cast<uint32_t>(pos - start);
      if (r < 0 || static_cast<uint32_t>(r) < lead + n) return KitFail(kErrShortRead);
      gAhead.file = f;
      gAhead.pos = start;
      gAhead.length = static_cast<uint32_t>(r);
      CopyBytes(buf, gAhead.bytes + lead, n);
      return 0;
    }
  }
  int32_t r = Files().read_at(f->handle, pos, buf, n);
  if (r < 0 || static_cast<uint32_t>(r) != n) return KitFail(kErrShortRead);
  return 0;
}

int16_t WriteAt(OpenFile *f, int64_t pos, const void *buf, uint32_t n) {
  if (pos < 0 || pos + n > static_cast<int64_t>(kMaxPosition) + 1) {
    return KitFail(kErrUnreachable);
  }
  ForgetReadAhead(f);
  if (uint8_t *mapped = MappedBytes(f->view, pos, n, true)) {
    CopyBytes(mapped, buf, n);
    return 0;
  }
  int32_t r = Files().write_at(f->handle, pos, buf, n);
  if (r < 0 || static_cast<uint32_t>(r) != n) return KitFail(kErrShortWrite);
  return 0;
}

int16_t EnsureLength(OpenFile *f, int64_t length) {
  // The mapped layer's view holds the file's length, or before the file is
  // mapped what its reads and writes have shown it to hold at least.
  if (gMappedLayerCurrent && f->view != nullptr && f->view->size >= length) return 0;
  int64_t size = Files().size(f->handle);
  if (size < 0) return KitFail(kErrShortRead);
  if (size >= length) return 0;
  uint8_t zero = 0;
  return WriteAt(f, length - 1, &zero, 1);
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

#include "storage/file_layer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// pread/pwrite ------------------------------------------------------------

int SysOpen(const char *name, bool writable) {
  int fd = ::open(name, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  return fd >= 0 ? fd : -errno;
}

// O_EXCL: a new file is new, never a link planted under its name.
int SysCreate(const char *name) {
  int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  return fd >= 0 ? fd : -errno;
}

// Reads the rest of n bytes at pos of which `done` are in buf already.
int32_t ReadRest(int handle, int64_t pos, void *buf, uint32_t n, uint32_t done) {
  uint8_t *p = static_cast<uint8_t *>(buf);
  while (done < n) {
    ssize_t r = ::pread(handle, p + done, n - done, static_cast<off_t>(pos + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -errno;
    if (r == 0) break;  // end of file
    done += static_cast<uint32_t>(r);
  }
  return static_cast<int32_t>(done);
}

// One pread serves nearly every read whole; only a short or interrupted one
// goes on in a loop.
inline int32_t ReadFully(int handle, int64_t pos, void *buf, uint32_t n) {
  ssize_t r = ::pread(handle, buf, n, static_cast<off_t>(pos));
  if (r == static_cast<ssize_t>(n)) return static_cast<int32_t>(r);
  if (r < 0) {
    if (errno != EINTR) return -errno;
    r = 0;
  } else if (r == 0) {
    return 0;  // end of file
  }
  return ReadRest(handle, pos, buf, n, static_cast<uint32_t>(r));
}

int32_t SysReadAt(int handle, int64_t pos, void *buf, uint32_t n) {
  return ReadFully(handle, pos, buf, n);
}

int32_t SysWriteAt(int handle, int64_t pos, const void *buf, uint32_t n) {
  const uint8_t *p = static_cast<const uint8_t *>(buf);
  uint32_t done = 0;
  while (done < n) {
    ssize_t w = ::pwrite(handle, p + done, n - done, static_cast<off_t>(pos + done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return -errno;
    if (w == 0) break;
    done += static_cast<uint32_t>(w);
  }
  return static_cast<int32_t>(done);
}

int64_t SysSize(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return -errno;
  return st.st_size;
}

int SysClose(int handle) { return ::close(handle) == 0 ? 0 : -errno; }

int SysRemove(const char *name) { return ::unlink(name) == 0 ? 0 : -errno; }

// Mapped files ------------------------------------------------------------

constexpr int kMaxMapped = 64;
// Positions are 31-bit, so one window of 2 GiB covers any file of the kit.
constexpr size_t kWindow = size_t(1) << 31;
constexpr uint32_t kZeroBytes = 4096;
const uint8_t kZeros[kZeroBytes] = {};

// Reads and writes of a file done by pread/pwrite before it is mapped. Mapping
// and unmapping cost more than a few small reads, so the few calls of a
// query's files never map them, while a build maps its files at once.
constexpr uint32_t kCallsBeforeMapping = 48;

// One open file: its view (the mapping, which covers the window, of which
// only [0, size) is touched; the file's length; whether it is writable),
// and how it is reached until mapped. An opened file's length is asked of
// the system only when something needs it exactly (the mapping, a write
// past what is known to be there, size); until then `size` is only what the
// reads and writes so far show the file to hold at least, and a query that
// reads a few nodes of its files never asks.
struct Mapped : MappedView {
  int fd;           // descriptor
  bool in_use;      // the entry holds an open file
  bool unmapped;    // stays with pread/pwrite (the mapping failed)
  bool size_known;  // size is the file's length, not a lower bound of it
  bool written;     // created, or a write was asked for since the open
  uint32_t calls;   // reads and writes so far, toward kCallsBeforeMapping
};

Mapped gMapped[kMaxMapped];
int gInUse;  // entries that hold an open file

// Descriptors of files closed after reads alone, whose close waits until the
// layer has no open file left: then each run of consecutive numbers goes in
// one call. A query closes its four files back to back, and a system call
// costs more than the little work of closing a file nothing was written to
// (a close that can fail is the flush of written data, never made here).
int gDeferred[kMaxMapped];
int gDeferredCount;

void CloseDeferred() {
  int *fds = gDeferred;
  const int n = gDeferredCount;
  gDeferredCount = 0;
  // Open descriptors are distinct, so n of them that span n numbers are one
  // run: a query's four files nearly always.
  int low = fds[0];
  int high = fds[0];
  for (int i = 1; i < n; ++i) {
    low = fds[i] < low ? fds[i] : low;
    high = fds[i] > high ? fds[i] : high;
  }
  if (n > 1 && high - low == n - 1) {
    if (::close_range(static_cast<unsigned>(low), static_cast<unsigned>(high), 0) != 0) {
      for (int k = 0; k < n; ++k) ::close(fds[k]);
    }
    return;
  }
  for (int i = 1; i < n; ++i) {  // a handful: insertion sort
    int fd = fds[i];
    int j = i;
    for (; j > 0 && fds[j - 1] > fd; --j) fds[j] = fds[j - 1];
    fds[j] = fd;
  }
  for (int i = 0; i < n;) {
    int j = i;
    while (j + 1 < n && fds[j + 1] == fds[j] + 1) ++j;
    // Every number of the run is a descriptor of this layer's own.
    if (j == i || ::close_range(static_cast<unsigned>(fds[i]), static_cast<unsigned>(fds[j]), 0) != 0) {
      for (int k = i; k <= j; ++k) ::close(fds[k]);
    }
    i = j + 1;
  }
}

Mapped *Entry(int handle) {
  return handle >= 0 && handle < kMaxMapped && gMapped[handle].in_use ? &gMapped[handle] : nullptr;
}

// An entry for the descriptor; `created`: the file is new, so empty.
int Adopt(int fd, bool writable, bool created) {
  for (int i = 0; i < kMaxMapped; ++i) {
    Mapped &m = gMapped[i];
    if (m.in_use) continue;
    m.fd = fd;
    m.in_use = true;
    m.writable = writable;
    m.unmapped = false;
    m.size_known = created;
    m.written = created;
    m.calls = 0;
    m.base = nullptr;
    m.size = 0;
    ++gInUse;
    return i;
  }
  ::close(fd);
  return -EMFILE;
}

int MapOpen(const char *name, bool writable) {
  int fd = SysOpen(name, writable);
  return fd < 0 ? fd : Adopt(fd, writable, false);
}

int MapCreate(const char *name) {
  int fd = SysCreate(name);
  return fd < 0 ? fd : Adopt(fd, true, true);
}

// Makes m->size the file's length: 0 or -errno.
int KnowSize(Mapped *m) {
  if (m->size_known) return 0;
  int64_t size = SysSize(m->fd);
  if (size < 0) return static_cast<int>(size);
  m->size = size;
  m->size_known = true;
  return 0;
}

// Maps the file, which has had enough calls to pay for it.
__attribute__((noinline)) void MapNow(Mapped *m) {
  if (KnowSize(m) != 0) {
    m->unmapped = true;
    return;
  }
  void *base =
      ::mmap(nullptr, kWindow, PROT_READ | (m->writable ? PROT_WRITE : 0), MAP_SHARED, m->fd, 0);
  if (base == MAP_FAILED) {
    m->unmapped = true;
  } else {
    m->base = static_cast<uint8_t *>(base);
  }
}

// Counts one call and maps the file once it has had enough of them.
inline void CountCall(Mapped *m) {
  if (m->base != nullptr || m->unmapped || ++m->calls < kCallsBeforeMapping) return;
  MapNow(m);
}

int32_t MapReadAt(int handle, int64_t pos, void *buf, uint32_t n) {
  Mapped *m = Entry(handle);
  if (m == nullptr) return -EBADF;
  CountCall(m);
  if (m->base == nullptr) {
    int32_t r = ReadFully(m->fd, pos, buf, n);
    if (r >= 0 && !m->size_known) {
      if (pos + r > m->size) m->size = pos + r;
      // A read ends short only at the end of the file.
      if (static_cast<uint32_t>(r) < n) m->size_known = true;
    }
    return r;
  }
  if (pos < 0) return -EINVAL;
  if (pos >= m->size) return 0;
  uint32_t count = m->size - pos < n ? static_cast<uint32_t>(m->size - pos) : n;
  memcpy(buf, m->base + pos, count);
  return static_cast<int32_t>(count);
}

// Grows the file to pos + n by writing: first zeros over any gap after the
// present end, so the file has no hole that a later copy into the mapping
// would have to fill (a full disk then faults instead of failing).
int32_t Grow(Mapped *m, int64_t pos, const void *buf, uint32_t n) {
  if (m->size < pos) {
    int known = KnowSize(m);
    if (known != 0) return known;
  }
  while (m->size < pos) {
    uint32_t chunk = pos - m->size < kZeroBytes ? static_cast<uint32_t>(pos - m->size) : kZeroBytes;
    int32_t w = SysWriteAt(m->fd, m->size, kZeros, chunk);
    if (w < 0) return w;
    if (w == 0) return -EIO;
    m->size += w;
  }
  int32_t w = SysWriteAt(m->fd, pos, buf, n);
  if (w > 0 && pos + w > m->size) m->size = pos + w;
  return w;
}

int32_t MapWriteAt(int handle, int64_t pos, const void *buf, uint32_t n) {
  Mapped *m = Entry(handle);
  if (m == nullptr) return -EBADF;
  m->written = true;
  CountCall(m);
  if (pos < 0 || pos + n > static_cast<int64_t>(kWindow)) return -EFBIG;
  if (m->base == nullptr || pos + n > m->size) return Grow(m, pos, buf, n);
  memcpy(m->base + pos, buf, n);
  return static_cast<int32_t>(n);
}

int64_t MapSize(int handle) {
  Mapped *m = Entry(handle);
  if (m == nullptr) return -EBADF;
  int known = KnowSize(m);
  return known != 0 ? known : m->size;
}

int MapClose(int handle) {
  Mapped *m = Entry(handle);
  if (m == nullptr) return -EBADF;
  int result = 0;
  if (m->base == nullptr && !m->written) {
    gDeferred[gDeferredCount++] = m->fd;
  } else {
    if (m->base != nullptr) ::munmap(m->base, kWindow);
    result = ::close(m->fd) == 0 ? 0 : -errno;
  }
  m->in_use = false;
  m->base = nullptr;
  if (--gInUse == 0 || gDeferredCount == kMaxMapped) CloseDeferred();
  return result;
}

}  // namespace

const FileLayer kSystemFileLayer = {SysOpen, SysCreate, SysReadAt, SysWriteAt,
                                    SysSize, SysClose,  SysRemove};

const FileLayer kMappedFileLayer = {MapOpen, MapCreate, MapReadAt, MapWriteAt,
                                    MapSize, MapClose,  SysRemove};

const FileLayer *gCurrentFileLayer = &kMappedFileLayer;
bool gMappedLayerCurrent = true;

const MappedView *MappedViewOf(int handle) {
  return gMappedLayerCurrent ? Entry(handle) : nullptr;
}

const FileLayer *SwapFileLayer(const FileLayer *layer) {
  const FileLayer *old = gCurrentFileLayer;
  gCurrentFileLayer = layer != nullptr ? layer : &kMappedFileLayer;
  gMappedLayerCurrent = gCurrentFileLayer == &kMappedFileLayer;
  return old;
}

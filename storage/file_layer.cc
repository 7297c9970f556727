#include "storage/file_layer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

int SysOpen(const char *name, bool writable) {
  int fd = ::open(name, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  return fd >= 0 ? fd : -errno;
}

int SysCreate(const char *name) {
  int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd >= 0 ? fd : -errno;
}

int32_t SysReadAt(int handle, int64_t pos, void *buf, uint32_t n) {
  uint8_t *p = static_cast<uint8_t *>(buf);
  uint32_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(handle, p + done, n - done, static_cast<off_t>(pos + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -errno;
    if (r == 0) break;  // end of file
    done += static_cast<uint32_t>(r);
  }
  return static_cast<int32_t>(done);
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

const FileLayer *gCurrent = &kSystemFileLayer;

}  // namespace

const FileLayer kSystemFileLayer = {SysOpen, SysCreate, SysReadAt, SysWriteAt,
                                    SysSize, SysClose,  SysRemove};

const FileLayer &Files() { return *gCurrent; }

const FileLayer *SwapFileLayer(const FileLayer *layer) {
  const FileLayer *old = gCurrent;
  gCurrent = layer != nullptr ? layer : &kSystemFileLayer;
  return old;
}

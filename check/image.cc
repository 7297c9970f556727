/*
 * Clips a requested range to the file's size and returns it as a view, straight from memory or
 * read with pread into a buffer. Sequential keeps one large read between calls to serve forward
 * walks.
 */
#include "check/image.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kxcheck {

namespace {

constexpr int64_t kReadAhead = 1 << 20;  // bytes Sequential reads at once

}  // namespace

ByteView FileSource::View(int64_t pos, int64_t n, std::vector<uint8_t> &buffer) const {
  if (pos < 0 || n < 0 || pos >= size_) return ByteView();
  n = std::min(n, size_ - pos);
  if (fd_ < 0)
    return ByteView(memory_.subspan(static_cast<size_t>(pos), static_cast<size_t>(n)), pos);
  buffer.resize(static_cast<size_t>(n));
  int64_t got = 0;
  while (got < n) {
    const ssize_t r = pread(fd_, buffer.data() + got, static_cast<size_t>(n - got), pos + got);
    if (r < 0 && errno == EINTR) continue;
    // Zero means the file ended before n bytes came; what was read so far still forms the view.
    if (r <= 0) {
      if (read_error_.empty()) {
        read_error_ = r < 0 ? "read failed: " + std::string(strerror(errno))
                            : std::string("the file shrank while it was checked");
      }
      break;
    }
    got += r;
  }
  return ByteView(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)), pos);
}

ByteView FileSource::Sequential(int64_t pos, int64_t n) const {
  if (fd_ < 0) return View(pos, n, ahead_);
  const ByteView held(ahead_, ahead_pos_);
  // Clipping the length lets a request that crosses the file's end be served from held bytes.
  if (held.Has(pos, std::min(n, size_ - pos))) return held;
  ahead_pos_ = pos;
  const ByteView fresh = View(pos, std::max(n, kReadAhead), ahead_);
  return fresh;
}

}  // namespace kxcheck

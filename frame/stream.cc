/*
 * Reads or writes a text file through one buffer. A reader refills it when pos reaches fill; a
 * writer appends at fill and empties it when it is full or at close. The first failure stays in
 * the stream's error field, which stops further refills and makes StreamGetLine return null.
 */
#include "frame/stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frame/allocator.h"

namespace {

int Fail(TextStream *s, int err) {
  if (s->error == 0) s->error = err;
  errno = err;
  return 0;
}

// Takes the buffer at first use.
int HaveBuffer(TextStream *s) {
  if (s->buf != nullptr) return 1;
  s->buf = static_cast<char *>(myMalloc(kStreamBufferSize));
  return s->buf != nullptr ? 1 : Fail(s, ENOMEM);
}

int Flush(TextStream *s) {
  const char *p = s->buf;
  size_t left = s->fill;
  while (left > 0) {
    ssize_t w = write(s->fd, p, left);
    // A signal can interrupt the write before any byte moves; the same bytes are then tried again.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      s->fill = 0;
      return Fail(s, w < 0 ? errno : EIO);
    }
    // A write may take only part: of 512 bytes, 200 written leave 312 for the next round.
    p += w;
    left -= static_cast<size_t>(w);
  }
  s->fill = 0;
  return 1;
}

// Next byte of the file, or -1 at end or on failure.
int NextByte(TextStream *s) {
  if (s->pos >= s->fill) {
    if (s->at_end || s->error != 0) return -1;
    if (!HaveBuffer(s)) return -1;
    ssize_t n;
    do {
      n = read(s->fd, s->buf, kStreamBufferSize);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      Fail(s, errno);
      return -1;
    }
    if (n == 0) {
      s->at_end = 1;
      return -1;
    }
    s->fill = static_cast<uint16_t>(n);
    s->pos = 0;
  }
  return static_cast<unsigned char>(s->buf[s->pos++]);
}

int PeekByte(TextStream *s) {
  int c = NextByte(s);
  // Undoes the step NextByte just made; this holds after a refill too, since pos is then 1 and the
  // byte is still in buf.
  if (c >= 0) --s->pos;
  return c;
}

}  // namespace

int StreamOpen(TextStream *s, const char *name, StreamMode mode) {
  memset(s, 0, sizeof *s);
  s->fd = -1;
  int flags = O_RDONLY;
  // A file written here (KSTOP.ERR, a dump) is written under its own name: a
  // symbolic link planted in its place is refused, not followed to truncate
  // or grow whatever it points at.
  if (mode == kStreamWrite) flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
  if (mode == kStreamAppend) flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
  int fd = open(name, flags | O_CLOEXEC, 0666);
  if (fd < 0) return 0;
  s->fd = fd;
  s->mode = mode;
  return 1;
}

char *StreamGetLine(TextStream *s, char *line, int size) {
  if (s->fd < 0 || s->mode != kStreamRead || size < 2) {
    if (s->fd < 0 || s->mode != kStreamRead) Fail(s, EBADF);
    return nullptr;
  }
  int n = 0;
  while (n < size - 1) {
    int c = NextByte(s);
    if (c < 0) break;
    if (c == '\r' && PeekByte(s) == '\n') continue;  // CR LF reads as one line end
    line[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  line[n] = 0;
  // An error discards a partly read line, while end of file still delivers a last line that has no
  // line end.
  if (s->error != 0) {
    errno = s->error;
    return nullptr;
  }
  return n > 0 ? line : nullptr;
}

int StreamPut(TextStream *s, const char *text) {
  if (s->fd < 0 || s->mode == kStreamRead) return Fail(s, EBADF);
  if (!HaveBuffer(s)) return 0;
  for (const char *p = text; *p != 0; ++p) {
    // Flushes only when another byte needs room, so exactly 512 bytes stay waiting until
    // StreamClose.
    if (s->fill == kStreamBufferSize && !Flush(s)) return 0;
    s->buf[s->fill++] = *p;
  }
  return 1;
}

int StreamClose(TextStream *s) {
  if (s->fd < 0) return 1;
  int ok = 1;
  if (s->mode != kStreamRead && s->buf != nullptr && s->fill > 0) ok = Flush(s);
  int saved = errno;
  // A close failure counts only when the flush worked; otherwise the flush's errno is the one
  // reported.
  if (close(s->fd) != 0 && ok) {
    saved = errno;
    ok = 0;
  }
  s->fd = -1;
  if (s->buf != nullptr) {
    myFree(s->buf);
    s->buf = nullptr;
  }
  errno = saved;
  return ok;
}

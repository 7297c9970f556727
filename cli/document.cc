#include "cli/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/interrupt.h"

namespace {

constexpr size_t kBlockSize = 1 << 16;
constexpr char kFormFeed = '\f';

}  // namespace

bool IsBlankText(const char *text, size_t length) {
  for (size_t i = 0; i < length; i++) {
    switch (text[i]) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
      case '\v':
      case '\f':
        break;
      default:
        return false;
    }
  }
  return true;
}

PageReader::~PageReader() {
  if (owns_fd_) close(fd_);
}

bool PageReader::Open(const std::string &path) {
  path_ = path;
  if (path == "-") {
    fd_ = STDIN_FILENO;
    return true;
  }
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    interrupted_ = errno == EINTR && InterruptRequested();
    error_ = path + ": " + strerror(errno);
    return false;
  }
  owns_fd_ = true;
  struct stat st;
  if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    error_ = path + ": " + strerror(EISDIR);
    return false;
  }
  return true;
}

bool PageReader::Fill() {
  if (at_end_) return false;
  // Drop the pages already handed out once per block, not once per page.
  buffer_.erase(0, start_);
  start_ = 0;
  char block[kBlockSize];
  for (;;) {
    const ssize_t n = read(fd_, block, sizeof block);
    if (n > 0) {
      buffer_.append(block, static_cast<size_t>(n));
      return true;
    }
    if (n == 0) break;
    if (errno == EINTR) {
      if (!InterruptRequested()) continue;
      interrupted_ = true;
    } else {
      error_ = path_ + ": " + strerror(errno);
    }
    break;
  }
  at_end_ = true;
  return false;
}

bool PageReader::Next(std::string &page) {
  if (!error_.empty() || interrupted_) return false;
  size_t searched = 0;  // bytes after start_ known to hold no form feed
  for (;;) {
    const size_t ff = buffer_.find(kFormFeed, start_ + searched);
    if (ff != std::string::npos) {
      page.assign(buffer_, start_, ff - start_);
      start_ = ff + 1;
      return true;
    }
    searched = buffer_.size() - start_;
    if (!Fill()) break;
  }
  if (!error_.empty() || interrupted_) return false;
  // The last page: whatever follows the last form feed, unless it is blank.
  const bool blank = IsBlankText(buffer_.data() + start_, buffer_.size() - start_);
  if (!blank) page.assign(buffer_, start_, std::string::npos);
  buffer_.clear();
  start_ = 0;
  return !blank;
}

int64_t CountPages(const std::string &path) {
  // Only regular files are opened here: opening a pipe would wait for its
  // writer, and what is read from it could not be read again.
  struct stat st;
  if (path == "-" || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int64_t pages = 0;
  bool tail_blank = true;  // nothing but white space since the last form feed
  char block[kBlockSize];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return -1;
    }
    if (n == 0) break;
    const char *p = block;
    const char *end = block + n;
    while (p < end) {
      const char *ff = static_cast<const char *>(memchr(p, kFormFeed, end - p));
      const char *stop = ff != nullptr ? ff : end;
      if (tail_blank && !IsBlankText(p, stop - p)) tail_blank = false;
      if (ff == nullptr) break;
      pages++;
      tail_blank = true;
      p = ff + 1;
    }
  }
  close(fd);
  return tail_blank ? pages : pages + 1;
}

#include "host/console_capture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace kx::detail {

namespace {

// The start of the capture file that stays mapped: a held capture looks at
// its first byte after each entry instead of asking for the file's offset.
constexpr size_t kViewBytes = 64 * 1024;

}  // namespace

ConsoleCapture::ConsoleCapture() = default;

bool ConsoleCapture::Open() {
  // Made at the first capture: a command that runs no module entry makes
  // no file.
  if (file_ >= 0 || tried_) return file_ >= 0;
  tried_ = true;
  file_ = memfd_create("kx-console", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (file_ < 0) {
    char name[] = "/tmp/kx-console-XXXXXX";
    file_ = mkostemp(name, O_CLOEXEC);
    if (file_ >= 0) unlink(name);
    return file_ >= 0;
  }
  // The view: the file's first bytes, zero whenever no entry has written
  // since the last Take(). The file may not shrink, so that reading the
  // view can never fault, whatever an entry does with fd 1.
  if (ftruncate(file_, kViewBytes) == 0 && fcntl(file_, F_ADD_SEALS, F_SEAL_SHRINK) == 0) {
    void *view = mmap(nullptr, kViewBytes, PROT_READ | PROT_WRITE, MAP_SHARED, file_, 0);
    if (view != MAP_FAILED) view_ = static_cast<unsigned char *>(view);
  }
  if (view_ == nullptr && ftruncate(file_, 0) != 0) {
    close(file_);
    file_ = -1;
  }
  return file_ >= 0;
}

ConsoleCapture::~ConsoleCapture() {
  held_ = false;
  if (saved_ >= 0) End();
  if (view_ != nullptr) munmap(view_, kViewBytes);
  if (file_ >= 0) close(file_);
}

bool ConsoleCapture::Begin() {
  if (held_) return true;
  if (saved_ >= 0 || !Open()) return false;
  // What the host has buffered belongs before the entry, not in its capture.
  std::cout.flush();
  fflush(stdout);
  if (!Empty()) return false;
  saved_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ < 0) return false;
  if (dup2(file_, STDOUT_FILENO) < 0) {
    close(saved_);
    saved_ = -1;
    return false;
  }
  return true;
}

std::string ConsoleCapture::End() {
  if (saved_ < 0) return "";
  fflush(stdout);
  if (held_) {
    // Nothing written since the last entry: its first byte is still zero.
    // (What begins with a NUL byte is taken with a later entry's text, at
    // the latest when the capture is released.)
    if (view_ != nullptr && view_[0] == 0) return "";
    return Take();
  }
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  saved_ = -1;
  return Take();
}

bool ConsoleCapture::Hold() {
  if (held_) return true;
  if (!Begin()) return false;
  held_ = true;
  return true;
}

void ConsoleCapture::Release() {
  if (!held_) return;
  held_ = false;
  End();
}

bool ConsoleCapture::Empty() {
  // With the view, the file keeps its length and only the bytes written
  // are read back, so emptying is moving the offset back.
  if (view_ != nullptr) return lseek(file_, 0, SEEK_SET) == 0;
  return ftruncate(file_, 0) == 0 && lseek(file_, 0, SEEK_SET) == 0;
}

std::string ConsoleCapture::Take() {
  std::string text;
  // fd 1 shares the file's offset: where the writes have got to.
  const off_t size = lseek(file_, 0, SEEK_CUR);
  if (size <= 0) return text;
  text.resize(static_cast<size_t>(size));
  size_t got = 0;
  if (view_ != nullptr) {
    got = std::min(text.size(), kViewBytes);
    memcpy(text.data(), view_, got);
    memset(view_, 0, got);  // zero again, for the next look
  }
  while (got < text.size()) {
    ssize_t n = pread(file_, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  // Emptied for the next entry (Begin() does it too when not held).
  if (held_ && !Empty()) Release();
  return text;
}

}  // namespace kx::detail

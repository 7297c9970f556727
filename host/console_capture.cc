#include "host/console_capture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace kx::detail {

ConsoleCapture::ConsoleCapture() = default;

bool ConsoleCapture::Open() {
  // Made at the first capture: a command that runs no module entry makes
  // no file.
  if (file_ >= 0 || tried_) return file_ >= 0;
  tried_ = true;
  file_ = memfd_create("kx-console", MFD_CLOEXEC);
  if (file_ < 0) {
    char name[] = "/tmp/kx-console-XXXXXX";
    file_ = mkostemp(name, O_CLOEXEC);
    if (file_ >= 0) unlink(name);
  }
  return file_ >= 0;
}

ConsoleCapture::~ConsoleCapture() {
  held_ = false;
  if (saved_ >= 0) End();
  if (file_ >= 0) close(file_);
}

bool ConsoleCapture::Begin() {
  if (held_) return true;
  if (saved_ >= 0 || !Open()) return false;
  // What the host has buffered belongs before the entry, not in its capture.
  std::cout.flush();
  fflush(stdout);
  if (ftruncate(file_, 0) != 0 || lseek(file_, 0, SEEK_SET) != 0) return false;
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
  if (held_) return Take();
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

std::string ConsoleCapture::Take() {
  std::string text;
  // fd 1 shares the file's offset: where the writes have got to.
  const off_t size = lseek(file_, 0, SEEK_CUR);
  if (size <= 0) return text;
  text.resize(static_cast<size_t>(size));
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = pread(file_, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  // Emptied for the next entry (Begin() does it too when not held).
  if (held_ && (ftruncate(file_, 0) != 0 || lseek(file_, 0, SEEK_SET) != 0)) Release();
  return text;
}

}  // namespace kx::detail

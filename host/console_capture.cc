#include "host/console_capture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace kx::detail {

ConsoleCapture::ConsoleCapture() {
  file_ = memfd_create("kx-console", MFD_CLOEXEC);
  if (file_ < 0) {
    char name[] = "/tmp/kx-console-XXXXXX";
    file_ = mkostemp(name, O_CLOEXEC);
    if (file_ >= 0) unlink(name);
  }
}

ConsoleCapture::~ConsoleCapture() {
  if (saved_ >= 0) End();
  if (file_ >= 0) close(file_);
}

bool ConsoleCapture::Begin() {
  if (file_ < 0 || saved_ >= 0) return false;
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
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  saved_ = -1;
  std::string text;
  off_t size = lseek(file_, 0, SEEK_END);
  if (size <= 0) return text;
  text.resize(static_cast<size_t>(size));
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = pread(file_, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return text;
}

}  // namespace kx::detail

// A fresh directory under /tmp for one test, fuzz run or benchmark, removed
// with everything in it when its owner goes. When asked, it is made the
// current directory for its lifetime and the old one is restored before it
// is removed.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

class ScratchDir {
 public:
  enum Where { kStayPut, kEnter };

  // `prefix` names the directory (/tmp/PREFIX-XXXXXX) so that one left by a
  // killed run shows whose it was.
  explicit ScratchDir(const std::string &prefix = "kx-test", Where where = kStayPut) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp " + pattern + ": " + strerror(errno));
    }
    path_ = pattern;
    if (where == kEnter) {
      old_dir_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    if (!old_dir_.empty()) std::filesystem::current_path(old_dir_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }

  const std::string &path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::filesystem::path old_dir_;  // empty unless entered
};

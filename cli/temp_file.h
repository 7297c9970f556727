// A scratch file that exists while its owner lives.
#pragma once

#include <string>

class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;

  // Creates an empty file in $TMPDIR (or /tmp) whose name starts with
  // `prefix`. False when that fails, with the reason in error().
  bool Create(const std::string &prefix);

  const std::string &path() const { return path_; }
  const std::string &error() const { return error_; }

 private:
  std::string path_;
  std::string error_;
};

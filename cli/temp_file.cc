#include "cli/temp_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

TempFile::~TempFile() {
  if (!path_.empty()) unlink(path_.c_str());
}

bool TempFile::Create(const std::string &prefix) {
  const char *dir = getenv("TMPDIR");
  std::string pattern =
      std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/" + prefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error_ = pattern + ": " + strerror(errno);
    return false;
  }
  close(fd);
  path_ = name.data();
  return true;
}

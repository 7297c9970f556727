/*
 * Starts and reaps child processes, reads memory figures from /proc, adds up file sizes and takes
 * medians. The helpers share no state, and failures come back as -1 or 0 rather than as exceptions
 * meant for the caller.
 */
#include "bench/compare/measure.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

extern char **environ;

int RunChild(const std::vector<std::string> &argv, long &max_rss_kib) {
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  // posix_spawn needs a null pointer at the end; the others point into argv, which outlives the
  // call.
  args.push_back(nullptr);
  pid_t pid;
  max_rss_kib = -1;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  max_rss_kib = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long SelfStatusKib(const char *field) {
  std::ifstream in("/proc/self/status");
  std::string name;
  const std::string want = std::string(field) + ":";
  while (in >> name) {
    if (name == want) {
      long kib;
      return in >> kib ? kib : -1;
    }
    // Skips the rest of the line, so only the first word of each line is compared.
    in.ignore(1 << 20, '\n');
  }
  return -1;
}

uint64_t PathBytes(const std::string &path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return fs::file_size(path, ec);
  uint64_t total = 0;
  if (!fs::is_directory(path, ec)) return 0;
  for (const auto &entry : fs::recursive_directory_iterator(path, ec)) {
    if (entry.is_regular_file(ec)) total += entry.file_size(ec);
  }
  return total;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // An even count averages the middle two: 1, 2, 4, 9 gives 3.
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

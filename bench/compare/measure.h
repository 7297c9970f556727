// Measuring helpers: child processes with their peak memory, sizes on disk,
// the process's own memory figures, medians.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Runs `argv` as a child (posix_spawn, so the child does not inherit this
// process's memory figures) and waits. Returns its exit status (-1 when it
// could not run or died of a signal) and its peak resident set in KiB.
int RunChild(const std::vector<std::string> &argv, long &max_rss_kib);

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
long SelfStatusKib(const char *field);

// Bytes of a file, or of every file under a directory; 0 when missing.
uint64_t PathBytes(const std::string &path);

double Median(std::vector<double> values);

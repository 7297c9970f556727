// The progress line of a long command on standard error: pages done of the
// total, the rate and the time left, redrawn in place a few times a second.
// It is drawn only when standard error is a terminal, so logs and pipes get
// nothing of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class Progress {
 public:
  // label starts the line ("kx build"); total is -1 when it is not known (a
  // document read from a pipe). Nothing is drawn unless enabled.
  Progress(std::string label, int64_t total, bool enabled);
  ~Progress();  // clears the line if it is still shown
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

  void Update(int64_t done);  // cheap; redraws at most every kRedrawInterval
  void Clear();               // removes the line before other output

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  std::string label_;
  int64_t total_;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point last_draw_;
};

// The text of one progress line: "412/1189 pages (34%), 2,310 pages/s, 0:03
// left", or without the total, share and time left when total is -1.
std::string ProgressLine(int64_t done, int64_t total, double seconds);

// 1234567 as "1,234,567".
std::string GroupDigits(int64_t n);
// A byte count as "812 bytes", "4.2 KB", "3.9 MB" or "1.2 GB".
std::string HumanBytes(int64_t bytes);
// Seconds as "0.42 s" below a minute, else "1:05" or "1:02:03".
std::string HumanSeconds(double seconds);

#include "cli/progress.h"

#include <cstdio>

namespace {

// "m:ss" or "h:mm:ss".
std::string Clock(int64_t seconds) {
  char text[32];
  if (seconds >= 3600) {
    snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
             static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
             static_cast<long long>(seconds % 60));
  }
  return text;
}

// The nearest whole number to a value of 0 or more, a half rounded up, as
// std::lround gives it; done here so that kx needs nothing of the maths
// library (one shared library fewer to load as every command starts).
int64_t Nearest(double value) {
  const auto whole = static_cast<int64_t>(value);
  return whole + (value - static_cast<double>(whole) >= 0.5 ? 1 : 0);
}

}  // namespace

std::string GroupDigits(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); i++) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return n < 0 ? "-" + grouped : grouped;
}

std::string HumanBytes(int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char *units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = -1;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    unit++;
  }
  char text[32];
  snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::string HumanSeconds(double seconds) {
  if (seconds < 60) {
    char text[32];
    snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
  }
  return Clock(Nearest(seconds));
}

std::string ProgressLine(int64_t done, int64_t total, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string line = GroupDigits(done);
  if (total >= 0) {
    line += "/" + GroupDigits(total) + " pages";
    const int64_t percent = total > 0 ? done * 100 / total : 100;
    line += " (" + std::to_string(percent) + "%)";
  } else {
    line += " pages";
  }
  if (rate > 0) {
    line += ", " + GroupDigits(Nearest(rate)) + " pages/s";
    if (total >= 0 && total >= done) {
      line += ", " + Clock(Nearest(static_cast<double>(total - done) / rate)) + " left";
    }
  }
  return line;
}

Progress::Progress(std::string label, int64_t total, bool enabled)
    : label_(std::move(label)),
      total_(total),
      enabled_(enabled),
      start_(Clock::now()),
      last_draw_(start_) {}

Progress::~Progress() { Clear(); }

void Progress::Update(int64_t done) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (shown_ && now - last_draw_ < kRedrawInterval && done != total_) return;
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // "\r" goes back to the start of the line, "\033[K" clears what a longer
  // earlier line left.
  fprintf(stderr, "\r%s: %s\033[K", label_.c_str(), ProgressLine(done, total_, seconds).c_str());
  fflush(stderr);
  shown_ = true;
}

void Progress::Clear() {
  if (!shown_) return;
  fputs("\r\033[K", stderr);
  fflush(stderr);
  shown_ = false;
}

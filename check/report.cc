/*
 * Turns the findings of a check into text lines and stores them in the CheckReport that the
 * Reporter was given. Problem counts each finding but keeps its line only up to kCheckMaxProblems,
 * so problem_count may exceed the number of lines. Absorb merges a second report under the same
 * limit.
 */
#include "check/report.h"

#include <cstdarg>
#include <cstdio>

namespace kxcheck {

std::string Format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char small[256];
  int n = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return std::string();
  // vsnprintf returns the length without the NUL: 255 characters still fit in small, 256 take the
  // second pass.
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string text(static_cast<size_t>(n) + 1, '\0');
  // The first pass used args up, so it is started again.
  va_start(args, format);
  vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(static_cast<size_t>(n));
  return text;
}

void Reporter::Problem(const std::string &text) {
  ++report_.problem_count;
  if (report_.problems.size() < static_cast<size_t>(kCheckMaxProblems)) {
    report_.problems.push_back(file_ + ": " + text);
  }
}

void Reporter::NodeProblem(int64_t node, const std::string &text) {
  Problem(Format("node %lld: ", static_cast<long long>(node)) + text);
}

void Reporter::Note(const std::string &text) { report_.notes.push_back(file_ + ": " + text); }

void Reporter::Summary(const std::string &text) { report_.summary.push_back(file_ + ": " + text); }

void Reporter::Absorb(const CheckReport &other) {
  for (const std::string &line : other.problems) {
    if (report_.problems.size() < static_cast<size_t>(kCheckMaxProblems)) {
      report_.problems.push_back(line);
    }
  }
  // Adds the full count, including problems whose lines the limit dropped.
  report_.problem_count += other.problem_count;
  report_.notes.insert(report_.notes.end(), other.notes.begin(), other.notes.end());
  report_.summary.insert(report_.summary.end(), other.summary.begin(), other.summary.end());
}

}  // namespace kxcheck

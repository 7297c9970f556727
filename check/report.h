// Collects the messages of one check into a CheckReport, each prefixed with
// the name of the file it is about.
#pragma once

#include <cstdint>
#include <string>

#include "check/check.h"

namespace kxcheck {

// printf into a std::string.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));

class Reporter {
 public:
  Reporter(CheckReport &report, std::string file) : report_(report), file_(std::move(file)) {}

  const std::string &file() const { return file_; }
  void Problem(const std::string &text);
  void NodeProblem(int64_t node, const std::string &text);
  void Note(const std::string &text);
  void Summary(const std::string &text);
  // Adds what another report found (its lines carry their own file names),
  // after what this one holds.
  void Absorb(const CheckReport &other);

 private:
  CheckReport &report_;
  std::string file_;
};

}  // namespace kxcheck

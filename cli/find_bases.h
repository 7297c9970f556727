// kx find over a directory of bases: every base there answers the query in
// a kx find process of its own, several at once, so that a library of many
// bases (one per document or per shelf) is searched in the time of its
// slowest few. Each answer is the one `kx find BASE QUERY` gives, from the
// kxlook module.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The bases of a directory: every NAME for which NAME.DAT and NAME.IDX are
// both there, as DIR/NAME, in name order. False with the reason in `error`
// when the directory cannot be read.
bool BasesIn(const std::string &dir, std::vector<std::string> &bases, std::string &error);

// What one base answered.
struct BaseAnswer {
  std::string base;
  int status = 0;        // the exit status of its kx find: 0 found, 1 none, 2 trouble
  std::string result;    // what it printed: the page numbers on one line
  std::string messages;  // what it said on standard error
};

// Asks every base, up to `parallel` processes at once, and hands each answer
// to `done` in the order of `bases`. `program` is the kx to run. Stops
// starting processes once Ctrl-C arrived (the ones running end by it too).
// False with the reason in `error` when a process cannot be started.
bool AskBases(const std::string &program, const std::vector<std::string> &bases,
              const std::string &query, size_t parallel,
              const std::function<void(const BaseAnswer &)> &done, std::string &error);

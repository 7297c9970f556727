// The index checker: reads an index file, a variable-length data file, or
// both files of a base, decodes every field itself and reports each broken
// rule of the on-disk format. It never trusts what it reads: every position,
// count and length is bounded before use, so a damaged file gives a report,
// never a crash or a hang.
//
// Messages are short lines naming the file and, where there is one, the node
// or piece: "idx.IDX: node 1024: keys out of order". Notes are facts that are
// no fault (space the file cannot reuse, for example); they do not make a
// report unsound.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

constexpr int kCheckMaxProblems = 50;  // problems kept in a report; the rest are only counted

struct CheckReport {
  std::vector<std::string> problems;  // the first kCheckMaxProblems problems found
  std::vector<std::string> notes;     // facts worth knowing that break no rule
  std::vector<std::string> summary;   // one line per file: what it holds
  int problem_count = 0;              // every problem found, kept or not

  bool sound() const { return problem_count == 0; }
};

// One file, by path.
CheckReport CheckIndexFile(const std::string &path);
CheckReport CheckDataFile(const std::string &path);
// BASE.IDX and BASE.DAT, plus the cross-check that every key of the word
// index points at a live page-list record of the data file.
CheckReport CheckBase(const std::string &base);

// The same over bytes already in memory; `name` prefixes the messages.
CheckReport CheckIndexImage(const std::string &name, std::span<const uint8_t> bytes);
CheckReport CheckDataImage(const std::string &name, std::span<const uint8_t> bytes);
CheckReport CheckBaseImages(const std::string &base, std::span<const uint8_t> index,
                            std::span<const uint8_t> data);

// `kx check ARG`: ARG ending in .idx or .dat (any case) is one file, anything
// else a base name. Prints the report to `out`, ending with "ARG: sound" or
// "ARG: N problems". Returns 0 when sound, 1 when not, 2 when ARG is empty.
int RunCheck(const std::string &arg, std::ostream &out);

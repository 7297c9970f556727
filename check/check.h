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

// One leaf entry of a file's tree.
struct CheckEntry {
  std::vector<uint8_t> key;  // key_length bytes
  int64_t position;          // record position stored with the key
};

// What the walk of one file found besides its messages, for callers that
// compare a file with what they wrote into it. Filled only when asked: a
// check keeps none of a file's entries otherwise, so its memory does not
// grow with the file.
struct CheckDetail {
  std::vector<CheckEntry> entries;  // the tree's entries in key order (a data file's: its
                                    // space index, keys of space then position, big-endian)
  std::vector<int64_t> free_nodes;  // the free-node list in list order
  int levels = 0;                   // levels of the tree, leaves included; 0 without a root
  // Data file: free pieces without a space-index entry. One that an
  // allocation has just taken and not yet written is such a piece; nothing
  // in the file tells it from lost space, so the check only notes them.
  std::vector<int64_t> unlisted_free_pieces;
};

struct CheckReport {
  std::vector<std::string> problems;  // the first kCheckMaxProblems problems found
  std::vector<std::string> notes;     // facts worth knowing that break no rule
  std::vector<std::string> summary;   // one line per file: what it holds
  int problem_count = 0;              // every problem found, kept or not
  CheckDetail detail;                 // when asked for (CheckOptions::detail)

  bool sound() const { return problem_count == 0; }
};

struct CheckOptions {
  bool detail = false;  // fill CheckReport::detail
};

// One file, by path. A file that is not a regular file (a FIFO, a device, a
// directory) is refused unopened, as the one problem of its report. The file
// is read a node or a piece at a time: memory is a bit per node of the file
// and a few buffers, time linear in the file's size.
CheckReport CheckIndexFile(const std::string &path, const CheckOptions &options = {});
CheckReport CheckDataFile(const std::string &path, const CheckOptions &options = {});
// BASE.IDX and BASE.DAT, plus the cross-check that every key of the word
// index points at a live page-list record of the data file.
CheckReport CheckBase(const std::string &base);

// The same over bytes already in memory; `name` prefixes the messages.
CheckReport CheckIndexImage(const std::string &name, std::span<const uint8_t> bytes,
                            const CheckOptions &options = {});
CheckReport CheckDataImage(const std::string &name, std::span<const uint8_t> bytes,
                           const CheckOptions &options = {});
CheckReport CheckBaseImages(const std::string &base, std::span<const uint8_t> index,
                            std::span<const uint8_t> data);

// `kx check ARG`: ARG ending in .idx or .dat (any case) is one file, anything
// else a base name. Prints the report to `out`, ending with "ARG: sound" or
// "ARG: N problems". Returns 0 when sound, 1 when not, 2 when ARG is empty.
int RunCheck(const std::string &arg, std::ostream &out);

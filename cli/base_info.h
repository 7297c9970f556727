// BASE.info: what `kx build` keeps beside an index so that `kx find` reads
// a query the way the index was built. A small text file, one item a line:
//
//   kx index info 1
//   folding text          (or "bytes": pages went to the module unchanged)
//   stop THE              a stop word given to the build, as its key
//   demoted LORD          a word the build demoted for being on too many pages
//
// Keys are written as the index compares them (a-z upper-cased, at most 32
// characters, no padding); a stop line that can never match a word (one
// with a blank or punctuation inside, or of one character) is not listed.
#pragma once

#include <string>
#include <vector>

#include "cli/fold.h"

struct BaseInfo {
  FoldMode folding = FoldMode::kText;
  std::vector<std::string> stop_words;
  std::vector<std::string> demoted;
};

inline std::string InfoFileName(const std::string &base) { return base + ".info"; }

// Writes the file whole (a new file renamed over the old one). False with
// the reason in `error`.
bool WriteBaseInfo(const std::string &path, const BaseInfo &info, std::string &error);

enum class InfoRead { kRead, kMissing, kFailed };

// Reads the file. kMissing when there is none (an index built without it:
// text folding, no stop words known); kFailed with the reason in `error`
// when it cannot be read or is not such a file.
InfoRead ReadBaseInfo(const std::string &path, BaseInfo &info, std::string &error);

// The keys that the lines of a stop-word file stop, as kxbuild reads the
// file: one word a line, CR LF as one line end, only the first 32
// characters counting, a-z matching A-Z. Lines that stop nothing are left
// out.
std::vector<std::string> StopKeys(const std::string &text);

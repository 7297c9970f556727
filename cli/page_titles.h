// Page titles and the BASE.pages file that `kx build` writes beside an index
// so that `kx find --titles` can say where each hit is. One line per page:
// its number, a blank and its title; a page without a title has the number
// alone. Lines are written with "\n"; "\r\n" reads as well.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>

constexpr size_t kTitleLength = 80;  // characters (UTF-8 sequences count as one)

// The first non-blank line of a page, without its surrounding white space,
// control characters turned into blanks, cut to kTitleLength characters.
std::string PageTitle(std::string_view page);

// The name of the titles file of an index base.
inline std::string PagesFileName(const std::string &base) { return base + ".pages"; }

// Writes a titles file line by line while a build runs.
class PagesWriter {
 public:
  PagesWriter() = default;
  ~PagesWriter();
  PagesWriter(const PagesWriter &) = delete;
  PagesWriter &operator=(const PagesWriter &) = delete;

  bool Open(const std::string &path);  // creates or truncates
  bool Add(int64_t page, std::string_view title);
  bool Close();  // false when a write or the close failed

 private:
  FILE *file_ = nullptr;
  bool failed_ = false;
};

// Reads a titles file. Lines that do not start with a page number are
// skipped; a page listed twice keeps its last title. False when the file
// cannot be read.
bool ReadPagesFile(const std::string &path, std::unordered_map<int64_t, std::string> &titles);

// The pages every system indexes: one or more text files whose pages are
// separated by form feeds, numbered 1, 2, ... across the files in order, as
// `kx build` numbers them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Corpus {
  std::string name;                // label in the report, e.g. "verse-4K"
  std::vector<std::string> files;  // the text files, in page order
  size_t first = 0;                // use only the first `first` pages; 0 means all
  std::vector<std::string> pages;  // page n is pages[n - 1]
  size_t bytes = 0;                // text bytes over all pages
};

// Parses "NAME=FILE[,FILE...][@PAGES]". Returns false on a malformed argument.
bool ParseCorpusArg(const std::string &arg, Corpus &corpus);

// Reads the files of `corpus` and fills its pages. Returns false, with a
// message on standard error, when a file cannot be read.
bool LoadPages(Corpus &corpus);

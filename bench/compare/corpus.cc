/*
 * Turns a command-line argument into a named list of files, then reads those files into numbered
 * pages. Parsing only fills in names and the page limit; loading needs that result, and clears
 * earlier pages first, so it can be repeated.
 */
#include "bench/compare/corpus.h"

#include <fstream>
#include <iostream>
#include <sstream>

bool ParseCorpusArg(const std::string &arg, Corpus &corpus) {
  const size_t eq = arg.find('=');
  if (eq == 0 || eq == std::string::npos) return false;
  corpus.name = arg.substr(0, eq);
  std::string rest = arg.substr(eq + 1);
  // Takes the last '@', and only digits may follow it: "v=a.txt@40" limits the corpus to 40 pages,
  // while "@0" is refused.
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    const std::string count = rest.substr(at + 1);
    if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos) return false;
    corpus.first = std::stoul(count);
    if (corpus.first == 0) return false;
    rest.resize(at);
  }
  std::stringstream list(rest);
  std::string file;
  while (std::getline(list, file, ',')) {
    if (file.empty()) return false;
    corpus.files.push_back(file);
  }
  return !corpus.files.empty();
}

bool LoadPages(Corpus &corpus) {
  corpus.pages.clear();
  corpus.bytes = 0;
  for (const std::string &file : corpus.files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::cerr << "compare: cannot read " << file << "\n";
      return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    // The "<=" keeps the page after the last form feed, even an empty one: "a\fb\f" gives "a", "b"
    // and "".
    while (start <= text.size()) {
      size_t end = text.find('\f', start);
      if (end == std::string::npos) end = text.size();
      corpus.pages.push_back(text.substr(start, end - start));
      start = end + 1;
    }
  }
  if (corpus.first != 0 && corpus.first < corpus.pages.size()) corpus.pages.resize(corpus.first);
  for (const std::string &page : corpus.pages) corpus.bytes += page.size();
  return true;
}

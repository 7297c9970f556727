// The systems under comparison behind one shape: a build that indexes every
// page of a corpus into a fresh index, and a searcher that answers queries
// against that index with the page numbers, ascending.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/compare/corpus.h"
#include "bench/compare/queries.h"
#include "bench/compare/terms.h"

// What a build needs besides the pages.
struct BuildInput {
  const Corpus *corpus;
  std::string index;      // where the index goes: a file or directory path (removed first)
  std::string stop_file;  // our build's stop-word file (may be empty of lines)
  const KeySet *skip;     // keys the other systems leave out: stop words and demoted words
  std::string modules;    // directory holding the module images
};

// Runs one build, timed from the first call that touches the index to the one
// that closes it. Returns false with a message on standard error.
bool BuildOurs(const BuildInput &in, double &seconds);
bool BuildFts5(const BuildInput &in, double &seconds);
bool BuildXapian(const BuildInput &in, double &seconds);
// The tokenising pass alone: every word cut and made a key, nothing stored.
bool RunFloor(const BuildInput &in, double &seconds);

// Bytes the index occupies on disk.
uint64_t OurIndexBytes(const std::string &index);

class Searcher {
 public:
  virtual ~Searcher() = default;
  // Turns each query into the system's own form; done before any timing.
  virtual void Prepare(const std::vector<Query> &queries) = 0;
  // Runs prepared query i and puts its pages into `pages` (any order).
  // Returns false, with a message in `error`, when the system reports one.
  virtual bool Run(size_t i, std::vector<int32_t> &pages, std::string &error) = 0;
};

std::unique_ptr<Searcher> OpenOurs(const std::string &index, const std::string &modules);
std::unique_ptr<Searcher> OpenFts5(const std::string &index);
std::unique_ptr<Searcher> OpenXapian(const std::string &index);

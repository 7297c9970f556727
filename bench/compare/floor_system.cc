// The tokenising pass alone: what any build over these pages must at least
// spend, since every system here cuts its words with the same routines.
#include <chrono>

#include "bench/compare/systems.h"

// Keeps the loop from being optimised away.
volatile uint64_t gFloorSink;

bool RunFloor(const BuildInput &in, double &seconds) {
  const auto start = std::chrono::steady_clock::now();
  uint64_t sum = 0;
  for (const std::string &page : in.corpus->pages) {
    ForEachTerm(page.c_str(), nullptr,
                [&](const char *key) { sum += static_cast<uint8_t>(key[0]); });
  }
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  gFloorSink = sum;
  return true;
}

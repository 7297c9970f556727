// Feeds arbitrary bytes to the checker as an index file, as a data file and,
// split in two, as the two files of a base. The checker must only report.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  CheckIndexImage("f.idx", bytes);
  CheckDataImage("f.dat", bytes);
  const size_t half = size / 2;
  CheckBaseImages("f", bytes.first(half), bytes.subspan(half));
  return 0;
}

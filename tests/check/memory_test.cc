// The checker's memory does not grow with the files it reads as the files
// do: it holds a bit per node, a few bytes per data-file piece and buffers
// of fixed size, never a whole file or a list of keys. Measured by counting
// every byte this program takes from the heap (its own operator new), on
// sound bases of two sizes; no time is measured.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "check/check.h"
#include "tests/check/large_base.h"
#include "tests/support/scratch_dir.h"

namespace {

std::atomic<int64_t> live_bytes{0};
std::atomic<int64_t> peak_bytes{0};
constexpr size_t kSizeField = 16;  // keeps the block's alignment

void *Take(size_t n) {
  void *block = malloc(n + kSizeField);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<size_t *>(block) = n;
  const int64_t now = live_bytes += static_cast<int64_t>(n);
  int64_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char *>(block) + kSizeField;
}

void Give(void *p) {
  if (p == nullptr) return;
  char *block = static_cast<char *>(p) - kSizeField;
  live_bytes -= static_cast<int64_t>(*reinterpret_cast<size_t *>(block));
  free(block);
}

}  // namespace

void *operator new(size_t n) { return Take(n); }
void *operator new[](size_t n) { return Take(n); }
void operator delete(void *p) noexcept { Give(p); }
void operator delete[](void *p) noexcept { Give(p); }
void operator delete(void *p, size_t) noexcept { Give(p); }
void operator delete[](void *p, size_t) noexcept { Give(p); }

namespace {

// The most the heap held during `check` above what it held before.
template <typename Check>
int64_t HeldDuring(Check check) {
  const int64_t before = live_bytes.load();
  peak_bytes = before;
  check();
  return peak_bytes.load() - before;
}

struct Measure {
  int64_t index_bytes, data_bytes;  // file sizes
  int64_t base_held, index_held;    // heap held by the base check and by the index check alone
};

Measure MeasureBase(const ScratchDir &dir, int64_t words) {
  const std::string base = dir.File("w" + std::to_string(words));
  checktest::LargeBaseSize size;
  EXPECT_TRUE(checktest::WriteLargeBase(base, words, &size));
  Measure m{size.index_bytes, size.data_bytes, 0, 0};
  m.base_held = HeldDuring([&] {
    const CheckReport r = CheckBase(base);
    EXPECT_TRUE(r.sound()) << (r.problems.empty() ? "" : r.problems[0]);
    EXPECT_EQ(r.summary.size(), 2u);
  });
  m.index_held = HeldDuring([&] { EXPECT_TRUE(CheckIndexFile(base + ".IDX").sound()); });
  return m;
}

TEST(CheckMemory, GrowsFarSlowerThanTheFiles) {
  const ScratchDir dir("kxcheck-memory");
  const Measure small = MeasureBase(dir, 20'000);
  const Measure large = MeasureBase(dir, 160'000);  // about 7 MB in each file
  const int64_t file_growth =
      large.index_bytes + large.data_bytes - small.index_bytes - small.data_bytes;
  // A data file's pieces cost a few bytes each, for the cross-check's
  // lookups; an index file's nodes a bit or two.
  EXPECT_LT(large.base_held - small.base_held, file_growth / 8)
      << small.base_held << " bytes held for the small base, " << large.base_held
      << " for the large one";
  EXPECT_LT(large.index_held - small.index_held, (large.index_bytes - small.index_bytes) / 256)
      << small.index_held << " bytes held for the small index, " << large.index_held
      << " for the large one";
  EXPECT_LT(large.base_held, (large.index_bytes + large.data_bytes) / 4);
}

}  // namespace

// Test harness of the storage kit: the heap host, whose blocks show what the
// kit still holds, a scratch directory, and small helpers for reading and
// patching files byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "frame/module.h"
#include "host/heap_host.h"
#include "storage/kit.h"
#include "tests/support/scratch_dir.h"

namespace kit_test {

// The blocks the kit holds from the heap host.
inline std::set<void *> &HeldBlocks() { return heap_host::Held(); }

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t U32(const Bytes &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline uint16_t U16(const Bytes &b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline void Put16(Bytes &b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(Bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A started kit (12 buffers, 8 files, 4 sectors, as every module starts it)
// in a scratch directory; stopped again after the test with no block held.
class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    heap_host::Install();
    ASSERT_EQ(intree(kKitNodeBuffers, kKitFileCount, kKitSectors), 0);
  }
  void TearDown() override {
    for (int16_t f = 0; f < 8; ++f) clsfil(f, 0);
    clisam();
    EXPECT_TRUE(HeldBlocks().empty()) << HeldBlocks().size() << " blocks still held";
  }
  std::string Path(const std::string &name) const { return dir_.File(name); }

  ScratchDir dir_{"kx-storage-test"};
};

}  // namespace kit_test

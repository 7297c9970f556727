// kxdump's worker in-process, for the failures a host script cannot reach: a
// disk that refuses the lines, and key files whose keys are not 32 bytes.
#include "dump/dump.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/module.h"
#include "frame/result.h"
#include "host/heap_host.h"
#include "storage/kit.h"
#include "tests/support/scratch_dir.h"

namespace {

class DumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    heap_host::Install();
    ASSERT_EQ(intree(kKitNodeBuffers, kKitFileCount, kKitSectors), 0);
  }
  void TearDown() override { clisam(); }

  // An index file of `keys`, each exactly key_length bytes.
  void MakeIndex(const std::string &name, int16_t key_length,
                 const std::vector<std::string> &keys) {
    ASSERT_EQ(creidx(3, name.c_str(), key_length, 0, 0, 0, 0, 2), 0);
    for (const std::string &key : keys) {
      ASSERT_EQ(key.size(), static_cast<size_t>(key_length));
      ASSERT_EQ(addkey(3, key.data(), 23, 0), 0);
    }
    ASSERT_EQ(clsfil(3, 0), 0);
  }

  std::string ReadFile(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  ScratchDir dir_{"kxdump-test", ScratchDir::kEnter};  // the current directory
};

std::string Word(const std::string &word) { return word + std::string(32 - word.size(), ' '); }

// Lines wait in the stream's buffer; whether they fail when the buffer fills
// or only when the stream is closed, the dump must report the lost lines.
TEST_F(DumpTest, AFullDiskIsAWriteError) {
  std::vector<std::string> many;
  for (int i = 0; i < 200; ++i) many.push_back(Word("W" + std::to_string(1000 + i)));
  MakeIndex("few.IDX", 32, {Word("CAT"), Word("SAT")});
  MakeIndex("many.IDX", 32, many);
  for (const char *name : {"few.IDX", "many.IDX"}) {
    ASSERT_EQ(KxDuInit(name), 1) << ResultBuf;
    EXPECT_EQ(DumpToDataFl("/dev/full"), 0) << name;
    EXPECT_STREQ(ResultBuf, "#98 DumpToDataFl: write err 28") << name;
    EXPECT_EQ(CloseDB(), 1);
  }
}

// The kit copies key_length bytes, up to 64, into the key buffer: longer
// keys than a word key are cut to 32, shorter ones show nothing of the keys
// of an earlier dump.
TEST_F(DumpTest, KeysOfOtherLengthsStayInsideTheBuffer) {
  MakeIndex("long.IDX", 64, {std::string(64, 'L'), std::string(40, 'M') + std::string(24, ' ')});
  MakeIndex("short.IDX", 4, {"AB  ", "WXYZ"});
  EXPECT_EQ(KxDump("long", "long.txt", 0), 1) << ResultBuf;
  EXPECT_EQ(ReadFile("long.txt"), std::string(32, 'L') + "\n" + std::string(32, 'M') + "\n");
  EXPECT_EQ(KxDump("short", "short.txt", 0), 1) << ResultBuf;
  EXPECT_EQ(ReadFile("short.txt"), "AB\nWXYZ\n");
}

}  // namespace

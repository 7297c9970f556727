// In-process harness for the builder's workers: the heap host, a scratch
// directory as the current directory, and a reader of the finished index.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "build/build_state.h"
#include "build/lifecycle.h"
#include "build/page_lists.h"
#include "build/words.h"
#include "check/check.h"
#include "frame/module.h"
#include "frame/result.h"
#include "host/heap_host.h"
#include "storage/access.h"
#include "storage/kit.h"
#include "tests/support/scratch_dir.h"

namespace build_test {

// The blocks the workers hold from the heap host.
inline std::set<void *> &HeldBlocks() { return heap_host::Held(); }

// One stored page list as the kit gives it back.
struct StoredList {
  std::string text;      // up to the NUL
  std::string raw;       // every stored byte
  int32_t position = 0;  // record position in BASE.DAT
};

class BuildTest : public ::testing::Test {
 protected:
  void SetUp() override { heap_host::Install(); }
  void TearDown() override {
    if (::BuildOpen) KxCrEnd();
  }

  void WriteFile(const std::string &name, const std::string &content) {
    std::ofstream(name, std::ios::binary) << content;
  }
  std::string ReadFile(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string &name) { return std::filesystem::exists(name); }

  // KxCrBegin with a stop-word file of `stop_words`; returns ResultBuf.
  std::string Begin(const std::string &stop_words = "", const std::string &base = "ix") {
    WriteFile("stop.txt", stop_words);
    KxCrBegin(base.c_str(), "stop.txt", 1);
    return ResultBuf;
  }
  std::string Next(int32_t page, const std::string &text) {
    KxCrNext(page, text.c_str());
    return ResultBuf;
  }
  std::string End() {
    KxCrEnd();
    return ResultBuf;
  }

  // Checks the closed index `base`, which must be sound, opens it, runs
  // `read`, closes it again.
  template <typename Fn>
  void WithIndex(const std::string &base, Fn read) {
    const CheckReport report = CheckBase(base);
    std::string problems;
    for (const std::string &p : report.problems) problems += p + "\n";
    EXPECT_TRUE(report.sound()) << problems;
    ASSERT_EQ(intisam(kKitNodeBuffers, kKitFileCount, kKitSectors), 0);
    ASSERT_EQ(opnfil(1, (base + ".DAT").c_str(), 6), 0);
    ASSERT_EQ(opnfil(2, (base + ".IDX").c_str(), 2), 0);
    read();
    EXPECT_EQ(clsfil(1, 0), 0);
    EXPECT_EQ(clsfil(2, 0), 0);
    EXPECT_EQ(clisam(), 0);
  }

  // The page list of `word` in the open index, or nothing when it has no key.
  std::optional<StoredList> ListOf(const std::string &word) {
    char key[kWordKeyLength];
    NormalizeWord(word.c_str(), key, kWordKeyLength);
    StoredList list;
    list.position = GetEqlKey(2, key);
    EXPECT_STREQ(ResultBuf, "");
    if (list.position == 0) return std::nullopt;
    uint16_t length = 0;
    EXPECT_EQ(GetVarDataLen(1, list.position, &length), 1);
    std::vector<char> bytes(length);
    EXPECT_EQ(ReadVarData(1, list.position, bytes.data(), length), 1);
    list.raw.assign(bytes.begin(), bytes.end());
    list.text = list.raw.substr(0, list.raw.find('\0'));
    return list;
  }

  // Page-list texts of `words` in the closed index; "-" for a word without key.
  std::vector<std::string> Lists(const std::vector<std::string> &words,
                                 const std::string &base = "ix") {
    std::vector<std::string> out;
    WithIndex(base, [&] {
      for (const std::string &w : words) {
        auto list = ListOf(w);
        out.push_back(list ? list->text : "-");
      }
    });
    return out;
  }

  ScratchDir dir_{"kxbuild-test", ScratchDir::kEnter};  // the current directory
};

}  // namespace build_test

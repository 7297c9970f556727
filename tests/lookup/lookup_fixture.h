// In-process harness for the lookup module: the heap host, answering event
// polls through a hook, a scratch
// directory as the current directory, and builders for small word indexes
// and page sets made with the storage kit directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "build/words.h"
#include "frame/module.h"
#include "frame/result.h"
#include "frame/services.h"
#include "host/heap_host.h"
#include "lookup/page_sets.h"
#include "lookup/state.h"
#include "storage/kit.h"
#include "tests/support/scratch_dir.h"

namespace lookup_test {

// Fills the event record of each poll; no hook means no event.
inline std::function<void(uint8_t *)> &PollHook() { return heap_host::Own().poll_event; }

// A poll hook that reports Escape at poll number `at` (0 = the first) and
// runs `also` just before reporting it.
inline std::function<void(uint8_t *)> EscapeAt(int at, std::function<void()> also = {}) {
  auto count = std::make_shared<int>(0);
  return [=](uint8_t *record) {
    if ((*count)++ != at) return;
    if (also) also();
    record[kEventKindOffset] = kEventKindKey;
    record[kEventCharOffset] = kEventCharEscape;
  };
}

// The module is loaded once per process: the kit cannot be started twice.
class LookupEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    heap_host::Install();
    ASSERT_EQ(KxLkLoaded(), 1) << ResultBuf;
  }
};

class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override { PollHook() = nullptr; }
  void TearDown() override { PollHook() = nullptr; }

  // BASE.DAT and BASE.IDX holding each word's page-list text.
  static void MakeIndex(const std::string &base, const std::map<std::string, std::string> &lists) {
    constexpr int16_t kDat = 6, kIdx = 7;
    ASSERT_EQ(credat(kDat, (base + ".DAT").c_str(), 32, 0, 6), 0);
    ASSERT_EQ(creidx(kIdx, (base + ".IDX").c_str(), kWordKeyLength, 0, 0, 0, 0, 2), 0);
    for (const auto &[word, text] : lists) {
      std::string record = text;
      record.resize((text.size() / 32 + 1) * 32, '\0');
      int32_t position = newvrec(kDat, static_cast<uint16_t>(record.size()));
      ASSERT_NE(position, 0);
      ASSERT_EQ(wrtvrec(kDat, position, record.data(), static_cast<uint16_t>(record.size())), 0);
      char key[kWordKeyLength];
      NormalizeWord(word.c_str(), key, kWordKeyLength);
      ASSERT_EQ(addkey(kIdx, key, position, 0), 0);
    }
    ASSERT_EQ(clsfil(kDat, 0), 0);
    ASSERT_EQ(clsfil(kIdx, 0), 0);
  }

  // Empty kbool1.idx and kbool2.idx: 4-byte keys in numeric order.
  static void MakeSets() {
    for (const char *name : {"kbool1.idx", "kbool2.idx"}) {
      ASSERT_EQ(creidx(kSet1FileNumber, name, kPageKeyLength, 1, 0, 0, 0, 2), 0);
      ASSERT_EQ(clsfil(kSet1FileNumber, 0), 0);
    }
  }

  // The key count of a closed page set file.
  static int32_t SetKeyCount(const char *name) {
    EXPECT_EQ(opnfil(kSet1FileNumber, name, 2), 0);
    int32_t count = keycount(kSet1FileNumber);
    EXPECT_EQ(clsfil(kSet1FileNumber, 0), 0);
    return count;
  }

 private:
  ScratchDir dir_{"kxlook-test", ScratchDir::kEnter};  // the current directory
};

}  // namespace lookup_test

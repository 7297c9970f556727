// A query run in-process: what it leaves in the page sets and which text it
// returns when the clean-up itself fails.
#include "lookup/query_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "frame/result.h"
#include "lookup/state.h"
#include "lookup/user_break.h"
#include "lookup_fixture.h"
#include "storage/kit.h"

namespace lookup_test {
namespace {

std::string FileBytes(const char *name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class QueryRunTest : public LookupTest {
 protected:
  void SetUp() override {
    LookupTest::SetUp();
    MakeIndex("t", {{"cat", "1 2 3"}, {"dog", "2 3 4"}, {"owl", "3 1 3"}});
    MakeSets();
  }
};

TEST_F(QueryRunTest, SingleExactWordNeverTouchesAPageSet) {
  const std::string set1 = FileBytes("kbool1.idx"), set2 = FileBytes("kbool2.idx");
  EXPECT_STREQ(KLookUp("t", "owl"), "3 1 3");
  EXPECT_EQ(FileBytes("kbool1.idx"), set1);
  EXPECT_EQ(FileBytes("kbool2.idx"), set2);
  EXPECT_STREQ(KLookUp("t", "cat dog |"), "1 2 3 4 ");
}

// Pages come back in key order (unsigned) and in their signed form, as the
// page lists write them, down to the widest numbers.
TEST_F(LookupTest, ResultTextWritesEveryPageAsItsSignedDecimal) {
  MakeIndex("t", {{"cat", "-1 0 10 2147483647"}, {"dog", "-2147483648 7 1000000009"}});
  MakeSets();
  EXPECT_STREQ(KLookUp("t", "cat dog |"), "0 7 10 1000000009 2147483647 -2147483648 -1 ");
  // Every width of digits, on both sides of each power of ten.
  std::string pages, expect;
  for (uint32_t bound = 10; bound <= 1000000000; bound *= 10) {
    for (uint32_t page : {bound - 1, bound, bound + 1}) {
      pages += (pages.empty() ? "" : " ") + std::to_string(page);
      expect += std::to_string(page) + " ";
    }
  }
  MakeIndex("w", {{"cat", pages}, {"dog", "1"}});
  EXPECT_STREQ(KLookUp("w", "cat dog |"), ("1 " + expect).c_str());
}

TEST_F(QueryRunTest, BreakKeepsItsMessageWhenEmptyingASetFails) {
  // Escape before the end token, once "cat dog |" has filled page set 1; page
  // set 2 is closed under the run, so emptying it fails with a kit text.
  PollHook() = EscapeAt(3, [] { clsfil(kSet2FileNumber, 0); });
  EXPECT_STREQ(KLookUp("t", "cat dog |"), "#22 UserBreak");
  PollHook() = nullptr;
  EXPECT_EQ(SetKeyCount("kbool1.idx"), 0);
  EXPECT_EQ(SetKeyCount("kbool2.idx"), 0);
  EXPECT_STREQ(KLookUp("t", "cat dog &"), "2 3 ");
}

TEST(UserBreakTest, OnlyEscapeKeyIsABreak) {
  heap_host::Install();
  const struct {
    uint8_t kind, character;
    int brk;
  } cases[] = {{kEventKindKey, kEventCharEscape, 1},
               {kEventKindKey, 'A', 0},
               {1, kEventCharEscape, 0},
               {0, 0, 0},
               {0, kEventCharEscape, 0}};
  for (const auto &c : cases) {
    PollHook() = [&](uint8_t *record) {
      record[kEventKindOffset] = c.kind;
      record[kEventCharOffset] = c.character;
    };
    ClearResult();
    EXPECT_EQ(UserBreak(), c.brk) << int(c.kind) << " " << int(c.character);
    EXPECT_STREQ(ResultBuf, c.brk ? "#22 UserBreak" : "");
  }
  PollHook() = nullptr;
}

}  // namespace
}  // namespace lookup_test

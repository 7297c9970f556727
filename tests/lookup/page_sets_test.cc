// Page sets: page-list entries become 4-byte keys, and the operators combine
// the left and right sets into the left one, exchanging the two numbers
// where they walk the smaller set.
#include "lookup/page_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frame/result.h"
#include "lookup/files.h"
#include "lookup/state.h"
#include "lookup_fixture.h"
#include "storage/access.h"
#include "storage/kit.h"

namespace lookup_test {
namespace {

TEST(PageNumberTest, ReadsLikeThePageListsAreWritten) {
  const struct {
    const char *text;
    int32_t page;
  } cases[] = {
      {"5", 5},
      {"-3", -3},
      {"+7", 7},
      {"\t\t12", 12},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", INT32_MIN},  // 32-bit arithmetic wraps
      {"4294967297", 1},
  };
  for (const auto &c : cases) EXPECT_EQ(PageNumber(c.text), c.page) << '"' << c.text << '"';
}

TEST(PageNumberTest, KeyIsTheUnsignedPageLowByteFirst) {
  uint8_t key[kPageKeyLength];
  PutPageKey(key, -3);
  EXPECT_EQ(std::vector<uint8_t>(key, key + 4), (std::vector<uint8_t>{0xFD, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(PageOfKey(key), -3);
  PutPageKey(key, 0x01020304);
  EXPECT_EQ(std::vector<uint8_t>(key, key + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(PageOfKey(key), 0x01020304);
}

class PageSetTest : public LookupTest {
 protected:
  void SetUp() override {
    LookupTest::SetUp();
    MakeSets();
    ASSERT_EQ(OpenTempIndex(1), 1) << ResultBuf;
    ASSERT_EQ(OpenTempIndex(2), 1) << ResultBuf;
    PendingFlag = 0;
  }
  void TearDown() override {
    EXPECT_EQ(CloseTempIndex(1), 1) << ResultBuf;
    EXPECT_EQ(CloseTempIndex(2), 1) << ResultBuf;
    LookupTest::TearDown();
  }

  static void Load(const std::string &list, int16_t set) {
    std::vector<char> text(list.begin(), list.end());
    text.push_back(0);
    ASSERT_EQ(LoadPageList(text.data(), set), 1) << ResultBuf;
  }

  // The pages of a set in key order.
  static std::vector<int32_t> Pages(int16_t set) {
    std::vector<int32_t> pages;
    uint8_t key[kKeyBufferSize] = {};
    for (int32_t r = GetFirst(set, key); r != 0; r = GetNext(set, key)) {
      pages.push_back(PageOfKey(key));
    }
    EXPECT_FALSE(ResultFailed()) << ResultBuf;
    return pages;
  }
};

TEST_F(PageSetTest, LoadPageListAddsEachPageOnceAndConsumesTheText) {
  char text[] = "  3 1   3 -3 ";
  ASSERT_EQ(LoadPageList(text, kSet1FileNumber), 1) << ResultBuf;
  EXPECT_EQ(Pages(kSet1FileNumber), (std::vector<int32_t>{1, 3, -3}));
  EXPECT_EQ(keycount(kSet1FileNumber), 3);
  EXPECT_STREQ(text + 2, "3");  // the blank after each entry became a NUL

  char empty[] = "";
  ASSERT_EQ(LoadPageList(empty, kSet2FileNumber), 1);
  EXPECT_EQ(keycount(kSet2FileNumber), 0);

  // Entries as PageNumber reads them, whatever follows their digits; each
  // ends at its blank, which becomes a NUL.
  char odd[] = "\t9 12x7 +4 - 8\t5";
  ASSERT_EQ(LoadPageList(odd, kSet2FileNumber), 1) << ResultBuf;
  EXPECT_EQ(Pages(kSet2FileNumber), (std::vector<int32_t>{0, 4, 8, 9, 12}));
  EXPECT_EQ(std::string(odd, sizeof odd - 1), std::string("\t9\0" "12x7\0+4\0-\0" "8\t5", 16));
}

// Lists of short and of wide entries (a last entry of five digits or more),
// odd entries among them and entries just before the text's end: each entry
// is added as PageNumber reads it, and the blank after it becomes a NUL.
TEST_F(PageSetTest, LoadPageListReadsEveryEntryAsPageNumber) {
  const char *texts[] = {
      "1 22 333 4444 55555 666666 7777777 88888888 999999999 10001",
      "7 12345 1234567 12345678 -99999 +54321 \t31102 12x7 000012 4294967297  99999",
      "31000 31001 31002 31003 31004 31005 31006 31007 31008 31009 31010 1234567",
      "  65536   65537 - + 9999999999 2147483648 65538x 100000",
      "5 6 99 1189 1000 3 1189",
      "12345",
      // Entries of the width of the one before, ended by other than a
      // blank, and widths that change from one entry to the next.
      "31000 31001x 31002 31003\t4 31004+ 31005-6 31006 31007. 31008 99999 100000 100001 99 "
      "100002 100003",
      "10 11 12x 13 14\t15 16 17+ 18 19 20",
  };
  for (const char *t : texts) {
    SCOPED_TRACE(t);
    std::string expected_text = t;
    std::set<uint32_t> model;
    for (size_t i = 0; i < expected_text.size();) {
      if (expected_text[i] == ' ') {
        ++i;
        continue;
      }
      const size_t end = std::min(expected_text.find(' ', i), expected_text.size());
      model.insert(static_cast<uint32_t>(PageNumber(expected_text.substr(i, end - i).c_str())));
      if (end < expected_text.size()) expected_text[end] = 0;
      i = end + 1;
    }
    std::vector<char> text(t, t + strlen(t) + 1);
    ASSERT_EQ(LoadPageList(text.data(), kSet1FileNumber), 1) << ResultBuf;
    std::vector<int32_t> want;
    for (uint32_t page : model) want.push_back(static_cast<int32_t>(page));
    EXPECT_EQ(Pages(kSet1FileNumber), want);
    EXPECT_EQ(std::string(text.data(), text.size() - 1), expected_text);
    ASSERT_EQ(ClearIndex(kSet1FileNumber), 1) << ResultBuf;
  }
}

// Lists long enough to fill and split many leaves, with entries that
// stop the appends (out of order, repeated, odd, of eight digits and more,
// near the text's end), loaded one after the other into a set that fills
// up (lists of wide entries) or each into an empty set (lists of up to four
// digits): after each the set is the same file, byte for byte, as one that
// took every entry by AddNewKey in turn.
TEST_F(PageSetTest, LoadPageListLeavesTheFileOfAddNewKeyInTurn) {
  std::mt19937 rng(18);
  auto ascending = [&](uint32_t from, int count, int most_step) {
    std::vector<std::string> v;
    for (uint32_t p = from; static_cast<int>(v.size()) < count; p += rng() % (most_step + 1)) {
      v.push_back(std::to_string(p));
    }
    return v;
  };
  auto join = [](const std::vector<std::string> &entries, const char *tail) {
    std::string t;
    for (const std::string &e : entries) t += (t.empty() ? "" : " ") + e;
    return t + tail;
  };
  std::vector<std::string> odd = ascending(20000, 1500, 3);
  const char *breaks[] = {"12x45", "+20999", "-5", "\t23456", "100000000", "7", "1234567",
                          "12345678",  "", "20100", "020101", "4294967297"};
  for (size_t i = 0; i < std::size(breaks); ++i) {
    odd.insert(odd.begin() + 100 + 110 * i, breaks[i]);
  }
  std::vector<std::string> down = ascending(10000, 400, 2);
  std::reverse(down.begin() + 150, down.begin() + 250);
  const std::string texts[] = {
      join(ascending(10000, 3000, 2), ""),
      join(odd, "  "),
      join(down, " "),
      join(ascending(10001, 2000, 9), ""),
      join(ascending(90000, 700, 1), " 31102"),
      // Enough pages to split the leaves' parents and then the root.
      join(ascending(100000, 40000, 1), ""),
  };
  // Loads the text into set 1 and each of its entries into set 2 by
  // AddNewKey, then compares the two files.
  auto load_both = [&](const std::string &t) {
    SCOPED_TRACE(t.substr(0, 40));
    std::vector<char> text(t.begin(), t.end());
    text.push_back(0);
    ASSERT_EQ(LoadPageList(text.data(), kSet1FileNumber), 1) << ResultBuf;
    for (size_t i = 0; i < t.size();) {
      if (t[i] == ' ') {
        ++i;
        continue;
      }
      const size_t end = std::min(t.find(' ', i), t.size());
      uint8_t key[kPageKeyLength];
      PutPageKey(key, PageNumber(t.substr(i, end - i).c_str()));
      ASSERT_EQ(AddNewKey(kSet2FileNumber, key, kPageSetPosition), 1) << ResultBuf;
      i = end;
    }
    ASSERT_EQ(CloseTempIndex(1), 1) << ResultBuf;
    ASSERT_EQ(CloseTempIndex(2), 1) << ResultBuf;
    auto bytes = [](const char *name) {
      std::ifstream in(name, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string loaded = bytes("kbool1.idx");
    EXPECT_GT(loaded.size(), 16384u);
    EXPECT_TRUE(loaded == bytes("kbool2.idx"));
    ASSERT_EQ(OpenTempIndex(1), 1) << ResultBuf;
    ASSERT_EQ(OpenTempIndex(2), 1) << ResultBuf;
  };
  for (const std::string &t : texts) ASSERT_NO_FATAL_FAILURE(load_both(t));
  ASSERT_EQ(ClearIndex(kSet1FileNumber), 1) << ResultBuf;
  ASSERT_EQ(ClearIndex(kSet2FileNumber), 1) << ResultBuf;
  // Lists of up to four digits at their end, each into an empty set (where
  // they append in the same loop as wide lists), with the same kinds of
  // entries that stop the appends.
  std::vector<std::string> narrow = ascending(1, 2500, 2);
  const char *narrow_breaks[] = {"1x4", "+999", "-5", "\t234", "0", "7", "12345", "", "0100"};
  for (size_t i = 0; i < std::size(narrow_breaks); ++i) {
    narrow.insert(narrow.begin() + 50 + 200 * i, narrow_breaks[i]);
  }
  std::vector<std::string> narrow_down = ascending(1, 2500, 1);
  std::reverse(narrow_down.begin() + 900, narrow_down.begin() + 1000);
  const std::string narrow_texts[] = {join(narrow, " "), join(narrow_down, ""),
                                      join(ascending(3, 2200, 3), "  ")};
  for (const std::string &t : narrow_texts) {
    ASSERT_NO_FATAL_FAILURE(load_both(t));
    ASSERT_EQ(ClearIndex(kSet1FileNumber), 1) << ResultBuf;
    ASSERT_EQ(ClearIndex(kSet2FileNumber), 1) << ResultBuf;
  }
}

// A list that cannot be added fails with AddNewKey's text; one without an
// entry adds nothing and refuses nothing.
TEST_F(PageSetTest, LoadPageListFailsAsAddNewKey) {
  constexpr int16_t kNotOpen = 6;
  char list[] = "4 5 6";
  strcpy(ResultBuf, "#1 Earlier: failure");
  EXPECT_EQ(LoadPageList(list, kNotOpen), 0);
  EXPECT_STREQ(ResultBuf, "#99 AddNewKey: addkey: err: 26");
  char blanks[] = "   ";
  strcpy(ResultBuf, "#1 Earlier: failure");
  EXPECT_EQ(LoadPageList(blanks, kNotOpen), 1);
  EXPECT_STREQ(ResultBuf, "");
}

TEST_F(PageSetTest, OperatorsLeaveTheResultLeftAndTheRightSetEmpty) {
  const int16_t S1 = kSet1FileNumber, S2 = kSet2FileNumber;
  const struct {
    const char *op, *left, *right;
    std::vector<int32_t> result;
    int16_t left_after;  // which file holds the result
  } cases[] = {
      // Intersection walks the smaller set: equal sizes exchange nothing.
      {"&", "1 2 3", "2 3 4 5", {2, 3}, S1},
      {"&", "2 3 4 5", "1 2 3", {2, 3}, S2},
      {"&", "1 2", "3 4", {}, S1},
      {"&", "", "1 2", {}, S1},
      // Union adds the smaller set into the larger.
      {"|", "1 2 3", "3 4", {1, 2, 3, 4}, S1},
      {"|", "3 4", "1 2 3", {1, 2, 3, 4}, S2},
      {"|", "5", "", {5}, S1},
      // Difference keeps the left side whatever the sizes.
      {"~", "1 2 3", "2 3 4 5", {1}, S1},
      {"~", "2 3 4 5", "1 2", {3, 4, 5}, S1},
      {"~", "1 2", "", {1, 2}, S1},
      {"~", "", "1 2", {}, S1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.left) + " " + c.right + " " + c.op);
    Load(c.left, S1);
    Load(c.right, S2);
    int16_t left = S1, right = S2;
    ASSERT_EQ(EvalBinOperator(c.op, &left, &right), 1) << ResultBuf;
    EXPECT_EQ(left, c.left_after);
    EXPECT_EQ(Pages(left), c.result);
    EXPECT_EQ(keycount(right), 0);
    ASSERT_EQ(ClearIndex(left), 1) << ResultBuf;
  }
}

TEST_F(PageSetTest, PendingListJoinsTheOperator) {
  // The data buffer holds the right operand's list while the right set is empty.
  const struct {
    const char *op, *left, *pending;
    std::vector<int32_t> result;
  } cases[] = {
      {"&", "1 2 3", "3 1 3 7", {1, 3}},
      {"|", "1 2", "3 1 3", {1, 2, 3}},
      {"~", "1 2 3", "3 3", {1, 2}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.left) + " | pending " + c.pending + " " + c.op);
    Load(c.left, kSet1FileNumber);
    strcpy(DataBuf, c.pending);
    PendingFlag = 1;
    int16_t left = kSet1FileNumber, right = kSet2FileNumber;
    ASSERT_EQ(EvalBinOperator(c.op, &left, &right), 1) << ResultBuf;
    EXPECT_EQ(PendingFlag, 0);
    EXPECT_EQ(Pages(left), c.result);
    EXPECT_EQ(keycount(right), 0);
    ASSERT_EQ(ClearIndex(left), 1) << ResultBuf;
  }
}

}  // namespace
}  // namespace lookup_test

// Page lists as the builder stores them: their text, their records of 32-byte
// steps, moves as they grow, and demotion of a word whose list is too long.
#include <string>
#include <vector>

#include "build_fixture.h"

namespace build_test {
namespace {

using Pages = std::vector<std::pair<int32_t, std::string>>;

struct ListCase {
  const char *name;
  Pages pages;
  std::string stop_words;
  std::vector<std::string> words;  // looked up after the build
  std::vector<std::string> lists;  // their page lists; "-" for no key
};

TEST_F(BuildTest, PageListsOfATableOfBuilds) {
  const std::vector<ListCase> cases = {
      {"one page, a word twice", {{5, "Alpha beta, alpha."}}, "", {"alpha", "BETA"}, {"5", "5"}},
      {"same page twice in a row",
       {{5, "alpha"}, {5, "alpha beta"}},
       "",
       {"alpha", "beta"},
       {"5", "5"}},
      {"page again after another",
       {{5, "alpha"}, {6, "alpha"}, {5, "alpha"}},
       "",
       {"alpha"},
       {"5 6 5"}},
      {"order of adding, not of value",
       {{3, "w"}, {17, "ww"}, {250, "ww"}, {2, "ww"}},
       "",
       {"ww"},
       {"17 250 2"}},
      {"negative and extreme pages",
       {{-3, "neg"}, {0, "neg"}, {2147483647, "neg"}, {-2147483647 - 1, "neg"}},
       "",
       {"neg"},
       {"-3 0 2147483647 -2147483648"}},
      {"short words and numbers",
       {{1, "a I 7 ab 1990 x"}},
       "",
       {"a", "I", "7", "ab", "1990"},
       {"-", "-", "-", "1", "1"}},
      {"stop words in any case",
       {{1, "The end of it"}, {2, "THE END"}},
       "The\nand\nof\n",
       {"the", "end", "of", "it", "and"},
       {"-", "1 2", "-", "1", "-"}},
      {"keys of 32 characters",
       {{1, "abcdefghijklmnopqrstuvwxyzABCDEFxyz"}, {2, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef"}},
       "",
       {"abcdefghijklmnopqrstuvwxyzabcdef"},
       {"1 2"}},
  };
  for (const ListCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Begin(c.stop_words), "");
    for (const auto &[page, text] : c.pages) ASSERT_EQ(Next(page, text), "");
    ASSERT_EQ(End(), "");
    EXPECT_TRUE(HeldBlocks().empty());
    EXPECT_EQ(Lists(c.words), c.lists);
  }
}

// Builds an index of the pages given, the first holding "word other", the
// others "word", and returns the list of "word".
class RecordTest : public BuildTest {
 protected:
  StoredList WordList(const std::vector<int32_t> &pages) {
    StoredList list;
    EXPECT_EQ(Begin(), "");
    for (size_t i = 0; i < pages.size(); i++)
      EXPECT_EQ(Next(pages[i], i == 0 ? "word other" : "word"), "");
    EXPECT_EQ(End(), "");
    WithIndex("ix", [&] {
      list = ListOf("word").value_or(StoredList{});
      EXPECT_EQ(ListOf("other").value_or(StoredList{}).text, std::to_string(pages[0]));
    });
    return list;
  }
};

TEST_F(RecordTest, GrowsInStepsOf32AndMovesWhenFull) {
  const std::vector<int32_t> nine = {10, 11, 12, 13, 14, 15, 16, 17, 18};  // 26 characters
  const StoredList first = WordList({10});
  EXPECT_EQ(first.raw, "10" + std::string(30, '\0'));

  std::vector<int32_t> pages = nine;
  pages.push_back(1000);  // 31 characters: with the NUL exactly 32 bytes
  const StoredList full = WordList(pages);
  EXPECT_EQ(full.raw, "10 11 12 13 14 15 16 17 18 1000" + std::string(1, '\0'));
  EXPECT_EQ(full.position, first.position);

  pages.push_back(7);  // 33 characters: moved to 64 bytes
  const StoredList moved = WordList(pages);
  EXPECT_EQ(moved.text, "10 11 12 13 14 15 16 17 18 1000 7");
  EXPECT_EQ(moved.raw.size(), 64u);
  EXPECT_EQ(moved.raw.substr(33), std::string(31, '\0'));
  EXPECT_NE(moved.position, full.position);

  for (int32_t p = 20; p < 30; p++) pages.push_back(p);  // 63 characters: still 64 bytes
  EXPECT_EQ(WordList(pages).raw.size(), 64u);
  pages.push_back(30);  // 66 characters: 96 bytes
  const StoredList again = WordList(pages);
  EXPECT_EQ(again.text.size(), 66u);
  EXPECT_EQ(again.raw.size(), 96u);
}

// Pages of the list: one of 4 digits, then 7-digit pages, 8 characters each.
int32_t LongListPage(int i) { return i == 0 ? 1000 : 1000000 + i; }
constexpr int kPagesTo10220 = 1 + 1277;  // 4 + 1277 * 8 = 10,220 characters

TEST_F(BuildTest, ListOver10220CharactersDemotesItsWord) {
  ASSERT_EQ(Begin(), "");
  for (int i = 0; i < kPagesTo10220; i++) ASSERT_EQ(Next(LongListPage(i), "Often kept"), "");
  ASSERT_EQ(End(), "");
  WithIndex("ix", [&] {
    auto list = ListOf("often");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->text.size(), 10220u);
    EXPECT_EQ(list->raw.size(), 10240u);
  });

  ASSERT_EQ(Begin(), "");
  for (int i = 0; i < kPagesTo10220; i++) ASSERT_EQ(Next(LongListPage(i), "Often"), "");
  ASSERT_EQ(Next(2000000, "often kept"), "");  // at 10,220 still appended: 10,228
  ASSERT_EQ(Next(2000001, "OftEN kept"), "");  // over 10,220: demoted, written as here
  ASSERT_EQ(Next(2000002, "often OFTEN kept"), "");
  ASSERT_EQ(Next(2000003, "new often"), "");
  ASSERT_EQ(End(), "");
  EXPECT_TRUE(HeldBlocks().empty());
  EXPECT_EQ(ReadFile("KSTOP.ERR"), "OftEN\n");
  EXPECT_FALSE(Exists("kstop.idx"));
  EXPECT_EQ(Lists({"often", "kept", "new"}),
            (std::vector<std::string>{"-", "2000000 2000001 2000002", "2000003"}));
}

TEST_F(BuildTest, DemotionIsForgottenByTheNextBuild) {
  ASSERT_EQ(Begin(), "");
  for (int i = 0; i < kPagesTo10220 + 2; i++) ASSERT_EQ(Next(LongListPage(i), "often"), "");
  ASSERT_EQ(End(), "");
  EXPECT_EQ(ReadFile("KSTOP.ERR"), "often\n");
  ASSERT_EQ(Begin(), "");
  EXPECT_EQ(ReadFile("KSTOP.ERR"), "");
  ASSERT_EQ(Next(1, "often"), "");
  ASSERT_EQ(End(), "");
  EXPECT_EQ(Lists({"often"}), std::vector<std::string>{"1"});
}

TEST(PageAtEnd, ComparesTheLastNumberByValue) {
  struct Case {
    const char *list, *page;
    int16_t at_end;
  } cases[] = {
      {"5", "5", 1},
      {"3 17 250", "250", 1},
      {"3 17 250", "17", 0},
      {"250", "25", 0},
      {"1 -3", "-3", 1},
      {"", "-1", 1},
      {"", "0", 0},
      {"7", "007", 1},
      {"12 5", "  5", 1},
      {"5 12", "2", 0},
      {"-2147483648", "-2147483648", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.page);
    EXPECT_EQ(PageAtEnd(c.list, c.page), c.at_end);
  }
}

TEST_F(BuildTest, PageBeforeAnyBuildIsRefused) {
  EXPECT_EQ(Next(1, "alpha"), "#17 KxCrNext: not init");
  ASSERT_EQ(Begin(), "");
  ASSERT_EQ(End(), "");
  EXPECT_EQ(Next(1, "alpha"), "#17 KxCrNext: not init");
}

// The words before it are added, a new one and one appended in place (whose
// write waits for the page's end), and the page's text is the failure's.
TEST_F(BuildTest, TooLongWordEndsThePageAfterTheWordsBeforeIt) {
  ASSERT_EQ(Begin(), "");
  ASSERT_EQ(Next(3, "known"), "");
  EXPECT_EQ(Next(4, "before known " + std::string(127, 'x') + " after"),
            "#18 GetNextWord: too long");
  // Words are cut a batch at a time: a word too long well past the first
  // batch still ends the page after every word before it.
  std::string many;
  for (int i = 0; i < 40; i++) many += "w" + std::to_string(i) + " known ";
  EXPECT_EQ(Next(5, many + std::string(127, 'z') + " late"), "#18 GetNextWord: too long");
  EXPECT_EQ(Next(6, "fits " + std::string(126, 'y')), "");
  ASSERT_EQ(End(), "");
  EXPECT_EQ(Lists({"before", "known", "after", "fits", std::string(126, 'y'), "w0", "w39", "late"}),
            (std::vector<std::string>{"4", "3 4 5", "-", "6", "6", "5", "5", "-"}));
}

}  // namespace
}  // namespace build_test

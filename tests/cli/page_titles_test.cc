#include "cli/page_titles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

TEST(PageTitleTest, FirstNonBlankLineTrimmedAndCut) {
  struct Case {
    std::string page;
    std::string title;
  };
  const Case cases[] = {
      {"Genesis 1\n\n1 In the beginning", "Genesis 1"},
      {"\n  \t\n   Psalms 23  \r\nThe LORD", "Psalms 23"},
      {"", ""},
      {" \n\t\r\n", ""},
      {"one\ttwo\x01three", "one two three"},  // control characters become blanks
      {std::string(100, 'x'), std::string(80, 'x')},
      {std::string(79, 'x') + "\xc3\xa9\xc3\xa9", std::string(79, 'x') + "\xc3\xa9"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(PageTitle(c.page), c.title) << "page: " << testing::PrintToString(c.page);
  }
  // 80 characters of two bytes each: cut by characters, not by bytes.
  std::string accents;
  for (int i = 0; i < 90; i++) accents += "\xc3\xa9";
  EXPECT_EQ(PageTitle(accents), accents.substr(0, 160));
}

TEST(PagesFileTest, WrittenTitlesReadBack) {
  char name[] = "/tmp/kx-pages-test-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    PagesWriter writer;
    ASSERT_TRUE(writer.Open(name));
    EXPECT_TRUE(writer.Add(1, "Genesis 1"));
    EXPECT_TRUE(writer.Add(2, ""));
    EXPECT_TRUE(writer.Add(3, "a  title with  blanks "));
    EXPECT_TRUE(writer.Close());
  }
  {
    std::ofstream more(name, std::ios::binary | std::ios::app);
    more << "not a page line\n12x bad\n4 from elsewhere\r\n";
  }
  std::unordered_map<int64_t, std::string> titles;
  ASSERT_TRUE(ReadPagesFile(name, titles));
  const std::unordered_map<int64_t, std::string> expected = {
      {1, "Genesis 1"}, {2, ""}, {3, "a  title with  blanks "}, {4, "from elsewhere"}};
  EXPECT_EQ(titles, expected);
  unlink(name);

  std::unordered_map<int64_t, std::string> none;
  EXPECT_FALSE(ReadPagesFile("/nonexistent/x.pages", none));
}

}  // namespace

#include "cli/document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kx-doc-test-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = name;
  }
  void TearDown() override { unlink(path_.c_str()); }

  void Write(const std::string &text) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
  }

  std::vector<std::string> ReadPages() {
    PageReader reader;
    EXPECT_TRUE(reader.Open(path_)) << reader.error();
    std::vector<std::string> pages;
    std::string page;
    while (reader.Next(page)) pages.push_back(page);
    EXPECT_EQ(reader.error(), "");
    return pages;
  }

  std::string path_;
};

TEST_F(DocumentTest, FormFeedsEndPagesAndCountAgrees) {
  struct Case {
    std::string text;
    std::vector<std::string> pages;
  };
  const Case cases[] = {
      {"", {}},
      {"\n \t\n", {}},  // white space only: no page
      {"one", {"one"}},
      {"one\ftwo", {"one", "two"}},
      {"one\ftwo\f", {"one", "two"}},      // a closing form feed adds no page
      {"one\ftwo\f\r\n", {"one", "two"}},  // nor does a line end after it
      {"one\f\ftwo", {"one", "", "two"}},  // an empty page inside counts
      {"\f", {""}},
      {"\f\f", {"", ""}},
      {"a\r\nb\f c", {"a\r\nb", " c"}},
  };
  for (const Case &c : cases) {
    Write(c.text);
    EXPECT_EQ(ReadPages(), c.pages) << "text: " << testing::PrintToString(c.text);
    EXPECT_EQ(CountPages(path_), static_cast<int64_t>(c.pages.size()))
        << "text: " << testing::PrintToString(c.text);
  }
}

TEST_F(DocumentTest, PagesSpanningReadBlocksStayWhole) {
  // Form feeds right at and around the 64 KiB block edge, and a page larger
  // than two blocks.
  const std::string first(65535, 'a');
  const std::string second(1, 'b');
  const std::string third(140000, 'c');
  const std::string last = "tail";
  Write(first + "\f" + second + "\f" + third + "\f" + last);
  const std::vector<std::string> pages = ReadPages();
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[0], first);
  EXPECT_EQ(pages[1], second);
  EXPECT_EQ(pages[2], third);
  EXPECT_EQ(pages[3], last);
  EXPECT_EQ(CountPages(path_), 4);
}

TEST_F(DocumentTest, ManySmallPagesComeOutInOrder) {
  std::string text;
  for (int i = 1; i <= 20000; i++) text += "page " + std::to_string(i) + "\f";
  Write(text);
  const std::vector<std::string> pages = ReadPages();
  ASSERT_EQ(pages.size(), 20000u);
  EXPECT_EQ(pages.front(), "page 1");
  EXPECT_EQ(pages[12345], "page 12346");
  EXPECT_EQ(pages.back(), "page 20000");
  EXPECT_EQ(CountPages(path_), 20000);
}

TEST_F(DocumentTest, UnreadableDocumentsSayWhy) {
  PageReader missing;
  EXPECT_FALSE(missing.Open("/nonexistent/doc.txt"));
  EXPECT_NE(missing.error().find("/nonexistent/doc.txt: No such file"), std::string::npos);
  EXPECT_EQ(CountPages("/nonexistent/doc.txt"), -1);

  PageReader directory;
  EXPECT_FALSE(directory.Open("/tmp"));
  EXPECT_NE(directory.error().find("Is a directory"), std::string::npos);
  EXPECT_EQ(CountPages("/tmp"), -1);
  EXPECT_EQ(CountPages("-"), -1);  // standard input is read once, never counted
}

}  // namespace

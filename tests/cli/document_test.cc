#include "cli/document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// Pages cut by lines and by form feeds, across read blocks: each page is
// the bytes of the file at its offset, every byte is in a page or is a form
// feed that ended one, and CountPages agrees.
TEST_F(DocumentTest, LinesPerPageCutsAtOffsetsThatHoldThePage) {
  std::string text;
  uint32_t seed = 7;
  for (int i = 0; i < 40000; i++) {
    seed = seed * 1103515245 + 12345;
    text += "line " + std::to_string(i) + std::string(seed % 40, 'x');
    text += (seed >> 16) % 50 == 0 ? '\f' : '\n';
  }
  Write(text);
  for (const int64_t lines : {1, 3, 64}) {
    PageReader reader;
    ASSERT_TRUE(reader.Open(path_, lines));
    std::string page;
    int64_t offset = 0;
    int64_t pages = 0;
    int64_t next = 0;  // where the page after the last one may begin
    while (reader.Next(page, offset)) {
      pages++;
      ASSERT_GE(offset, next);
      // What lies between two pages is the form feed that ended the first.
      for (int64_t b = next; b < offset; b++) ASSERT_EQ(text[b], '\f') << "at " << b;
      ASSERT_EQ(text.substr(offset, page.size()), page);
      EXPECT_LE(std::count(page.begin(), page.end(), '\n'), lines);
      EXPECT_EQ(page.find('\f'), std::string::npos);
      next = offset + static_cast<int64_t>(page.size());
    }
    EXPECT_EQ(reader.error(), "");
    EXPECT_GE(next, static_cast<int64_t>(text.size()) - 1);
    EXPECT_EQ(CountPages(path_, lines), pages) << lines << " lines a page";
  }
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

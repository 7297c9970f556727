/*
 * Checks how a page gets its title and how titles, documents and page positions survive a trip
 * through the pages file. PagesWriter writes a document's line before the lines of its pages, and
 * ReadPagesFile reads the file back either as a full index or as a bare map from page number to
 * title. Besides what the writer makes, the tests append or write raw lines by hand, to fix what
 * the reader skips, what it still accepts from the first form and what it refuses. The scratch
 * file is passed by name, so each writer is closed before a reader opens it.
 */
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

// A scratch file name, removed at the end of the test.
class ScratchFile {
 public:
  ScratchFile() {
    // mkstemp creates the file as well as choosing its name; only the name is needed, so the
    // descriptor is closed at once and the tests reopen the empty file.
    const int fd = mkstemp(name_);
    if (fd >= 0) close(fd);
  }
  ~ScratchFile() { unlink(name_); }
  const char *name() const { return name_; }

 private:
  // mkstemp overwrites the six X in place, so this has to be a writable array; the 25 characters
  // and their terminator fit in 32.
  char name_[32] = "/tmp/kx-pages-test-XXXXXX";
};

TEST(PageTitleTest, LabelBeforeTheFirstLine) {
  EXPECT_EQ(PageTitle("iv", "\n Preface\nmore"), "iv Preface");
  EXPECT_EQ(PageTitle("", "Preface"), "Preface");
  // A label that the first line already begins with is not put before it again.
  EXPECT_EQ(PageTitle("Preface", "Preface to the reader"), "Preface to the reader");
  EXPECT_EQ(PageTitle("A-3", " \n"), "A-3");
  // The limit of 80 characters covers label and title together: "x" and the blank take 2, which
  // leaves 78.
  EXPECT_EQ(PageTitle("x", std::string(100, 'y')), "x " + std::string(78, 'y'));
}

TEST(PagesFileTest, DocumentsAndPagesReadBack) {
  ScratchFile file;
  const std::string odd_name = "a\tb\\c\nd\x01.txt";  // every escape of a name field
  {
    PagesWriter writer;
    ASSERT_TRUE(writer.Open(file.name()));
    EXPECT_TRUE(writer.AddDocument("doc.txt", "/x/doc.txt", DocumentKind::kText, {120, 17}));
    EXPECT_TRUE(writer.Add(1, 1, 0, 50, "Genesis 1"));
    EXPECT_TRUE(writer.Add(2, 2, 51, 69, ""));
    // The empty stamp stands for a document without a known size and reads back as size -1.
    EXPECT_TRUE(writer.AddDocument(odd_name, "-", DocumentKind::kPdf, {}));
    EXPECT_TRUE(writer.Add(3, 1, -1, 0, "iv  a title\twith  blanks "));
    EXPECT_TRUE(writer.Close());
  }
  {
    // Lines of kinds not known, broken lines, a page of no document, CR LF.
    std::ofstream more(file.name(), std::ios::binary | std::ios::app);
    // Page 4 has a page-in-document field that is no number, and page 5 names document 9 where
    // only two exist. Both are dropped without failing the read.
    more << "note\tsomething new\npage\t4\t2\tx\t-1\t0\tbad\npage\t5\t9\t1\t-1\t0\tno doc\n"
         << "page\t6\t2\t2\t-1\t0\tlast\r\n";
  }
  PagesIndex index;
  std::string error;
  ASSERT_TRUE(ReadPagesFile(file.name(), index, error)) << error;
  ASSERT_EQ(index.documents.size(), 2u);
  EXPECT_EQ(index.documents[0].name, "doc.txt");
  EXPECT_EQ(index.documents[0].path, "/x/doc.txt");
  EXPECT_EQ(index.documents[0].kind, DocumentKind::kText);
  EXPECT_EQ(index.documents[0].stamp.size, 120);
  EXPECT_EQ(index.documents[0].stamp.mtime_ns, 17);
  EXPECT_EQ(index.documents[0].pages, 2);
  EXPECT_EQ(index.documents[1].name, odd_name);
  EXPECT_EQ(index.documents[1].path, "-");
  EXPECT_EQ(index.documents[1].kind, DocumentKind::kPdf);
  EXPECT_EQ(index.documents[1].stamp.size, -1);
  // Counted from the page lines: page 3 from the writer and page 6 from the appended text.
  EXPECT_EQ(index.documents[1].pages, 2);
  ASSERT_EQ(index.pages.size(), 4u);
  // Documents are numbered from 1 in the file but from 0 in the index, so document 1 is found at
  // 0.
  EXPECT_EQ(index.pages[2].document, 0);
  EXPECT_EQ(index.pages[2].page_in_document, 2);
  EXPECT_EQ(index.pages[2].offset, 51);
  EXPECT_EQ(index.pages[2].length, 69);
  EXPECT_EQ(index.pages[2].title, "");
  EXPECT_EQ(index.pages[3].document, 1);
  EXPECT_EQ(index.pages[3].title, "iv  a title\twith  blanks ");
  EXPECT_EQ(index.pages[6].page_in_document, 2);
  EXPECT_EQ(index.pages[6].title, "last");
  // Asked with count, since looking a page up with [] would insert it.
  EXPECT_EQ(index.pages.count(4), 0u);
  EXPECT_EQ(index.pages.count(5), 0u);

  std::unordered_map<int64_t, std::string> titles;
  ASSERT_TRUE(ReadPagesFile(file.name(), titles));
  EXPECT_EQ(titles[1], "Genesis 1");
  EXPECT_FALSE(ReadPagesFile("/nonexistent/x.pages", index, error));
  EXPECT_NE(error.find("/nonexistent/x.pages: "), std::string::npos);
}

TEST(PagesFileTest, FirstFormAndLaterVersions) {
  ScratchFile file;
  {
    std::ofstream out(file.name(), std::ios::binary);
    // A line here is a page number, a blank and the title. "2" alone is a page with an empty
    // title, "12x" is no number, and of the ends of lines only the CR is dropped, not the blank
    // after "blanks".
    out << "1 Genesis 1\n2\n3 a  title with  blanks \nnot a page line\n12x bad\n4 from "
           "elsewhere\r\n";
  }
  std::unordered_map<int64_t, std::string> titles;
  ASSERT_TRUE(ReadPagesFile(file.name(), titles));
  const std::unordered_map<int64_t, std::string> expected = {
      {1, "Genesis 1"}, {2, ""}, {3, "a  title with  blanks "}, {4, "from elsewhere"}};
  EXPECT_EQ(titles, expected);
  PagesIndex index;
  std::string error;
  ASSERT_TRUE(ReadPagesFile(file.name(), index, error));
  EXPECT_TRUE(index.documents.empty());
  // With no documents to count within, the page's own number serves as its place, and -1 marks
  // that it belongs to none.
  EXPECT_EQ(index.pages[3].page_in_document, 3);
  EXPECT_EQ(index.pages[3].document, -1);

  {
    std::ofstream out(file.name(), std::ios::binary);
    out << "kx-pages\t3\npage\t1\t1\t1\t0\t1\tx\n";
  }
  // The version in the header refuses the whole file, although the page line after it has the
  // familiar shape.
  EXPECT_FALSE(ReadPagesFile(file.name(), index, error));
  EXPECT_NE(error.find("later kx"), std::string::npos) << error;
}

TEST(PagesFileTest, FieldEscapesRoundTrip) {
  std::string every;
  for (int c = 1; c < 256; c++) every += static_cast<char>(c);
  EXPECT_EQ(UnescapeField(EscapeField(every)), every);
  // A raw tab or line end inside a field would split it or its line, so none may remain after
  // escaping.
  EXPECT_EQ(EscapeField(every).find_first_of("\t\n\r"), std::string::npos);
  EXPECT_EQ(UnescapeField("trailing\\"), "trailing\\");
  // An escape without its hex digits loses only the backslash; the other characters stay.
  EXPECT_EQ(UnescapeField("\\xZZ"), "xZZ");
}

}  // namespace

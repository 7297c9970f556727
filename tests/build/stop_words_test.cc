// The stop-word file as the builder reads it: which lines stop which words,
// and what an unreadable or over-long file leaves behind.
#include <string>
#include <vector>

#include "build_fixture.h"

namespace build_test {
namespace {

// One build over a single page numbered 1, so a word that gets a key has the list "1" and a
// stopped word has none, shown as "-".
struct StopCase {
  const char *name;
  std::string stop_file;
  std::string page;
  std::vector<std::string> indexed;  // words of the page that get a key
  std::vector<std::string> stopped;  // words of the page that do not
};

TEST_F(BuildTest, StopWordFileLines) {
  // The first 26 letters and "ABCDEF" make 32 characters, and "extra" lies beyond them. The page's
  // word has the same 32 in the other case and then "OTHER", so it is stopped only if both are cut
  // to 32 and compared without case.
  const std::string long_line = "abcdefghijklmnopqrstuvwxyzABCDEFextra";
  const std::vector<StopCase> cases = {
      {"three words", "The\nand\nof\n", "The end of it", {"end", "it"}, {"the", "of"}},
      {"empty file", "", "the end", {"the", "end"}, {}},
      {"only empty lines", "\n\n\r\n\n", "the end", {"the", "end"}, {}},
      {"duplicate lines", "end\nEND\nend\n", "the end", {"the"}, {"end"}},
      {"trailing blank stops", "end \n", "the end", {"the"}, {"end"}},
      {"leading blank does not", " end\n", "the end", {"the", "end"}, {}},
      {"trailing tab does not", "end\t\n", "the end", {"the", "end"}, {}},
      {"a delimiter inside does not", "don't\n", "don't", {"don"}, {}},
      {"last line without line end", "the\nend", "the end it", {"it"}, {"the", "end"}},
      {"CR LF line ends", "the\r\nend\r\n", "the end it", {"it"}, {"the", "end"}},
      {"bare CR stays in the word", "end\rx\n", "end", {"end"}, {}},
      {"first 32 characters count",
       long_line + "\n",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefOTHER keep",
       {"keep"},
       {"abcdefghijklmnopqrstuvwxyzabcdef"}},
      {"line of 126 characters",
       std::string(126, 'q') + "\r\n",
       std::string(126, 'q') + " qq",
       {"qq"},
       {std::string(126, 'q')}},
  };
  for (const StopCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Begin(c.stop_file), "");
    ASSERT_EQ(Next(1, c.page), "");
    ASSERT_EQ(End(), "");
    EXPECT_FALSE(Exists("kstop.idx"));
    std::vector<std::string> words = c.indexed;
    words.insert(words.end(), c.stopped.begin(), c.stopped.end());
    // Follows the order of `words`: a "1" for each indexed word, then resize fills the stopped
    // ones with "-". Two of each give 1, 1, -, -.
    std::vector<std::string> expected(c.indexed.size(), "1");
    expected.resize(words.size(), "-");
    EXPECT_EQ(Lists(words), expected);
  }
}

// A stop file that cannot be loaded fails the begin after the index files are created. The limit
// lies between the 126 characters accepted above and 127 here, with or without a line end.
TEST_F(BuildTest, StopFileFailuresLeaveBothIndexFilesAndNoStopIndex) {
  struct Case {
    const char *name;
    std::string stop_file;  // content; null name means the file is missing
    // This flag, not the content, selects the missing file; the 2 ending its result is ENOENT.
    bool missing;
    std::string result;
  } cases[] = {
      {"missing file", "", true, "#98 OpenStop: open: 2"},
      {"line of 127 characters", "ok\n" + std::string(127, 'z') + "\n", false,
       "#13 OpenStop: read ln too long"},
      {"last line of 127 characters", std::string(127, 'z'), false,
       "#13 OpenStop: read ln too long"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Without these removals, files left by the case before could satisfy the size checks below.
    std::filesystem::remove("ix.DAT");
    std::filesystem::remove("ix.IDX");
    // A begin that succeeds empties this log, so the old text shows that a failed one leaves it
    // alone.
    WriteFile("KSTOP.ERR", "from before\n");
    WriteFile("stop.txt", c.stop_file);
    if (c.missing) std::filesystem::remove("stop.txt");
    KxCrBegin("ix", "stop.txt", 1);
    EXPECT_EQ(std::string(ResultBuf), c.result);
    EXPECT_TRUE(HeldBlocks().empty());
    EXPECT_EQ(std::filesystem::file_size("ix.DAT"), 256u);
    EXPECT_EQ(std::filesystem::file_size("ix.IDX"), 512u);
    EXPECT_FALSE(Exists("kstop.idx"));
    EXPECT_EQ(ReadFile("KSTOP.ERR"), "from before\n");
    // The failed begin leaves no build open, so pages are refused.
    EXPECT_EQ(Next(1, "word"), "#17 KxCrNext: not init");
  }
}

// The same file is both input and log, so its words must be loaded before it is emptied; in the
// other order "gone" would be indexed as "1".
TEST_F(BuildTest, StopLogNamedAsStopFileIsLoadedThenEmptied) {
  WriteFile("KSTOP.ERR", "gone\n");
  KxCrBegin("ix", "KSTOP.ERR", 1);
  ASSERT_STREQ(ResultBuf, "");
  EXPECT_EQ(ReadFile("KSTOP.ERR"), "");
  // The stop index exists only while the build is open; the end removes it.
  EXPECT_TRUE(Exists("kstop.idx"));
  ASSERT_EQ(Next(1, "gone here"), "");
  ASSERT_EQ(End(), "");
  EXPECT_EQ(Lists({"gone", "here"}), (std::vector<std::string>{"-", "1"}));
}

}  // namespace
}  // namespace build_test

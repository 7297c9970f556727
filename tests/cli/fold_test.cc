#include "cli/fold.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "cli/base_info.h"
#include "cli/module_words.h"

namespace {

TEST(TextFolderTest, FoldsToAsciiWords) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain ASCII, as it is.\n", "plain ASCII, as it is.\n"},
      {"Cic\xc3\xa9ron CIC\xc3\x89RON", "Ciceron CICERON"},
      {"Cice\xcc\x81ron", "Ciceron"},  // decomposed: e and a combining accent
      {"Stra\xc3\x9f" "e", "Strasse"},
      {"\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1 \xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0",
       "Athena Moskva"},
      {"caf\xe9 na\xefve", "cafe naive"},  // not UTF-8: read as Latin-1
      {"\xe2\x80\xa2 item", "  item"},      // a bullet has no letters: a blank
      {"\xef\xac\x81ne", "fine"},          // ligature
      // Control bytes other than tab, LF, CR and FF become blanks.
      {"PWNED\x07\x1b[0m\x01x\x7fy\v", "PWNED  [0m x y "},
      {"a\tb\nc\rd\fe", "a\tb\nc\rd\fe"},
      {"B\bBO\bOL\bLD _\bu_\bn \bx", "BOLD un  x"},  // overstrikes of manual pages
      {std::string("a\0b", 3), "a b"},
      {"\xed\xa0\x80", "i  "},  // a surrogate is no character: its bytes are Latin-1
      {"\xc3", "A"},                   // cut short: Latin-1 capital A with tilde
      {"x\xc3\xa9\xe2\x80\xa2y", "xe y"},
  };
  TextFolder folder;
  for (const Case &c : cases) {
    std::string out;
    ASSERT_TRUE(folder.Fold(c.in, out)) << folder.error();
    EXPECT_EQ(out, c.out) << "in: " << testing::PrintToString(c.in);
    // A second time comes from the cache and must be the same.
    EXPECT_EQ(folder.Fold(c.in), c.out);
  }
}

// Plain ASCII is folded sixteen and eight bytes at a time: every byte value,
// at every place of a block, of a word and of the tail after them, comes out
// as the rule for one byte says, and so do line ends beside it.
TEST(TextFolderTest, AsciiFoldsEachByteWhereverItIs) {
  TextFolder folder;
  for (int c = 0; c < 0x80; c++) {
    if (c == '\b') continue;  // an overstrike, folded apart above
    for (const size_t size : {19, 27}) {
      for (size_t at = 0; at < size; at++) {
        std::string text(size, 'a');
        text[at] = static_cast<char>(c);
        text[(at + 5) % size] = '\n';
        std::string expected = text;
        const bool kept =
            c == '\t' || c == '\n' || c == '\r' || c == '\f' || (c >= 0x20 && c < 0x7F);
        if (!kept) expected[at] = ' ';
        ASSERT_EQ(folder.Fold(text), expected) << "byte " << c << " at " << at << " of " << size;
      }
    }
  }
}

TEST(TextFolderTest, BytesModePassesEverything) {
  TextFolder folder(FoldMode::kBytes);
  const std::string text = "Cic\xc3\xa9ron \x07 caf\xe9";
  EXPECT_EQ(folder.Fold(text), text);
}

TEST(TextFolderTest, FoldedTextNeverHoldsControlOrHighBytes) {
  TextFolder folder;
  std::string all;
  for (int c = 1; c < 256; c++) all += static_cast<char>(c);
  all += "\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 \xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a";
  for (const char c : folder.Fold(all)) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte < 0x80 && (byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r' ||
                                byte == '\f') &&
                byte != 0x7F)
        << int(byte);
  }
}

TEST(ModuleWordsTest, CutsAsTheModuleDoes) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(ModuleWords("don't e-mail c++ 3.14 under_score `q`"),
            (Words{"don", "t", "e", "mail", "c", "3", "14", "under", "score", "`q`"}));
  EXPECT_EQ(ModuleWords(" ,.;"), Words{});
  EXPECT_EQ(ModuleWords("a\xb3" "b\xaf"), (Words{"a", "b\xaf"}));
  EXPECT_EQ(WordKey("hello"), "HELLO");
  EXPECT_EQ(WordKey(std::string(40, 'x')), std::string(32, 'X'));
}

TEST(BaseInfoTest, StopKeysAreTheWordsALineCanStop) {
  using Keys = std::vector<std::string>;
  // A trailing blank still stops (keys are padded); a leading blank, a
  // tab or punctuation inside stop nothing; one character is never indexed.
  EXPECT_EQ(StopKeys("The\r\nand \n\n of\nx\ndon't\nthe\nof\t\nlast"),
            (Keys{"THE", "AND", "LAST"}));
}

// What BASE.info holds, read back: the items in their order, a last line
// without its line feed, items of later versions skipped; a file that is not
// one, or names a folding this kx does not know, is refused with the reason.
TEST(BaseInfoTest, ReadsWhatTheBuildWrote) {
  const std::string path = testing::TempDir() + "base_info_test.info";
  const auto read = [&](const std::string &content, BaseInfo &info, std::string &error) {
    std::ofstream(path, std::ios::binary) << content;
    return ReadBaseInfo(path, info, error);
  };
  BaseInfo info;
  std::string error;
  ASSERT_EQ(read("kx index info 1\nfolding bytes\nstop THE\nlater item\n\ndemoted LORD\n"
                 "stop OF",
                 info, error),
            InfoRead::kRead)
      << error;
  EXPECT_EQ(info.folding, FoldMode::kBytes);
  EXPECT_EQ(info.stop_words, (std::vector<std::string>{"THE", "OF"}));
  EXPECT_EQ(info.demoted, std::vector<std::string>{"LORD"});

  const struct {
    const char *content;
    const char *error;
  } refused[] = {
      {"", ": not an index information file of kx"},
      {"kx index info 1\r\nstop THE\n", ": not an index information file of kx"},
      {"kx index info 1\nfolding ebcdic\n", ": unknown folding ebcdic"},
  };
  for (const auto &c : refused) {
    EXPECT_EQ(read(c.content, info, error), InfoRead::kFailed) << c.content;
    EXPECT_EQ(error, path + c.error);
  }
  std::remove(path.c_str());
  EXPECT_EQ(ReadBaseInfo(path, info, error), InfoRead::kMissing);
}

}  // namespace

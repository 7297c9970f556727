#include "cli/hit_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The lines as shown, each matched word in [brackets].
std::vector<std::string> Shown(const std::string &page, const std::string &query, size_t limit,
                               const BaseInfo &info = BaseInfo()) {
  TextFolder folder(info.folding);
  const QueryTerms terms(folder.Fold(query), info);
  std::vector<std::string> shown;
  for (const HitLine &line : MatchingLines(page, terms, folder, limit)) {
    std::string text;
    size_t at = 0;
    for (const auto &[begin, end] : line.marks) {
      text += line.text.substr(at, begin - at) + "[" + line.text.substr(begin, end - begin) + "]";
      at = end;
    }
    shown.push_back(text + line.text.substr(at));
  }
  return shown;
}

using Lines = std::vector<std::string>;

TEST(HitLinesTest, LinesHoldingAQueryWordAsTheIndexComparesWords) {
  struct Case {
    std::string page, query;
    Lines lines;
  };
  const Case cases[] = {
      // Case does not matter; only whole words match; operators are no words.
      {"The Fox\nfoxes here\n  a fox, a FOX  \nnone", "fox dog |", {"The [Fox]", "a [fox], a [FOX]"}},
      {"cat\ndog\ncat dog", "cat dog &", {"[cat]", "[dog]", "[cat] [dog]"}},
      // A prefix term matches every word it begins.
      {"compare\ncompute it\ncomp\ncom", "comp...", {"[compare]", "[compute] it", "[comp]"}},
      // Accents, a decomposed accent, sharp s and a Latin-1 byte fold as pages do.
      {"Cic\xc3\xa9ron\nCICE\xcc\x81RON dit\nStra\xc3\x9f" "e\ncaf\xe9 noir",
       "ciceron strasse | cafe |",
       {"[Cic\xc3\xa9ron]", "[CICE\xcc\x81RON] dit", "[Stra\xc3\x9f" "e]", "[caf\xe9] noir"}},
      // Words are cut by the module's delimiters; the backquote and digits are letters.
      {"x-ray,xray\nit`s 42nd", "xray it`s | 42nd |", {"x-ray,[xray]", "[it`s] [42nd]"}},
      // An overstruck manual page shows its letters once; control bytes are blanks.
      {"N\bNA\bAM\bME\bE\n_\bb_\bo_\bl_\bd\x01word\r\n", "name bold |", {"[NAME]", "[bold] word"}},
      // Words of one character are not indexed, so they match nothing.
      {"a b\nab", "a ab |", {"[ab]"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Shown(c.page, c.query, 10), c.lines) << "query: " << c.query;
  }
}

TEST(HitLinesTest, StopAndDemotedWordsAndTheLimit) {
  BaseInfo info;
  info.stop_words = {"THE"};
  info.demoted = {"LORD"};
  EXPECT_EQ(Shown("the lord\nthe fox\nlord fox", "the lord | fox |", 10, info),
            (Lines{"the [fox]", "lord [fox]"}));
  EXPECT_EQ(Shown("fox 1\nfox 2\nfox 3\nfox 4", "fox", 3), (Lines{"[fox] 1", "[fox] 2", "[fox] 3"}));
  EXPECT_EQ(Shown("fox", "& | ~", 3), Lines{});
}

TEST(HitLinesTest, LongLinesAreCutAroundTheirFirstMatch) {
  const std::string before(300, 'a');
  const std::string after(300, 'b');
  const Lines lines = Shown(before + " fox " + after, "fox", 1);
  ASSERT_EQ(lines.size(), 1u);
  // 40 characters before the match, kHitLineWidth in all, "..." where cut.
  EXPECT_EQ(lines[0], "..." + std::string(39, 'a') + " [fox] " +
                          std::string(kHitLineWidth - 44, 'b') + "...");
  // Cut by characters: a line of two-byte characters is not split inside one.
  std::string accents;
  for (int i = 0; i < 200; i++) accents += "\xc3\xa9";
  const Lines wide = Shown("fox " + accents, "fox", 1);
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0], "[fox] " + accents.substr(0, 2 * (kHitLineWidth - 4)) + "...");
}

TEST(HitLinesTest, RenderedMarksAreTheTerminalsBoldRed) {
  const HitLine line{"The fox ran", {{4, 7}}};
  EXPECT_EQ(RenderHitLine(line, false), "The fox ran");
  EXPECT_EQ(RenderHitLine(line, true), "The \x1b[1;31mfox\x1b[0m ran");
}

}  // namespace

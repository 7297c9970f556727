// Word extraction: which words a text gives, and the keys they make.
#include "build/words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/result.h"

namespace {

// Checks how text is cut into words and how each word becomes a fixed-length key. The tables pass
// literal texts to Extract, which drives GetNextWord and GetNextWordKey in step and compares
// position, message, word and key, so each row tests both. Key calls NormalizeWord and serves as
// the reference for the keys GetNextWordKey makes. DelimiterSet and ResultBuf are shared globals:
// FillDelimiterSet runs before extraction starts, and ResultBuf holds the outcome of the latest
// call only.
struct Extraction {
  std::vector<std::string> words;
  std::string result;  // ResultBuf after the last call
};

std::string Key(const std::string &word);

// Runs GetNextWord over `text` the way the page loop does, and beside it
// GetNextWordKey, which must find the same words (in the text) at the same
// places, make their keys as NormalizeWord does and end the same way.
Extraction Extract(const std::string &text, int16_t size = kWordBufferSize) {
  // The set must be filled before the first extraction call, and filling it again in a later test
  // must leave the same contents.
  FillDelimiterSet();
  Extraction out;
  // The buffer has exactly the size passed on, so a write past that bound leaves the allocation.
  // One byte is the minimum, which keeps the vector non-empty for a size of zero.
  std::vector<char> word(size > 0 ? size : 1, 'x');
  char key[kWordKeyLength];
  const char *pos = text.c_str();
  const char *fused_pos = pos;
  for (;;) {
    const char *fused_word = nullptr;
    long fused_length = -1;
    fused_pos = GetNextWordKey(fused_pos, text.c_str() + text.size(), size, key, &fused_word,
                               &fused_length);
    // Copied now because the GetNextWord call below writes the same global ResultBuf.
    const std::string fused_result = ResultBuf;
    pos = GetNextWord(pos, word.data(), size);
    EXPECT_EQ(fused_pos, pos);
    EXPECT_EQ(fused_result, ResultBuf);
    // A null position means end of text or an error; ResultBuf tells which. No word is stored for
    // that last call.
    if (pos == nullptr || fused_pos == nullptr) break;
    out.words.push_back(word.data());
    EXPECT_TRUE(fused_word >= text.c_str() &&
                fused_word + fused_length <= text.c_str() + text.size());
    // Building a string from a null pointer or a negative length would be undefined, so the loop
    // ends here once the checks above have failed.
    if (fused_word == nullptr || fused_length < 0) break;
    EXPECT_EQ(std::string(fused_word, static_cast<size_t>(fused_length)), word.data());
    EXPECT_EQ(std::string(key, kWordKeyLength), Key(word.data()));
  }
  out.result = ResultBuf;
  return out;
}

struct Case {
  const char *name;
  std::string text;
  std::vector<std::string> words;
  std::string result;
};

const std::string kTooLong = "#18 GetNextWord: too long";

TEST(GetNextWord, TableOfTexts) {
  const std::string w126(126, 'a'), w127(127, 'b');
  // Literals such as "a\xB3" "b" are split because a hex escape takes in every hex digit that
  // follows, and b is one.
  const std::vector<Case> cases = {
      {"apostrophe", "don't", {"don", "t"}, ""},
      {"hyphen", "e-mail", {"e", "mail"}, ""},
      {"decimal point", "3.14", {"3", "14"}, ""},
      {"underscore", "under_score", {"under", "score"}, ""},
      {"backquotes are word characters", "say `quoted` now", {"say", "`quoted`", "now"}, ""},
      {"empty text", "", {}, ""},
      {"only delimiters", " ,.;\n\t\r\f-_", {}, ""},
      {"leading and trailing runs", "  one,,  two ;; ", {"one", "two"}, ""},
      {"last word without delimiter", "alpha beta", {"alpha", "beta"}, ""},
      {"block byte separates",
       "a\xB3"
       "b",
       {"a", "b"},
       ""},
      {"byte 176 separates",
       "a\xB0"
       "b",
       {"a", "b"},
       ""},
      {"byte 223 separates",
       "a\xDF"
       "b",
       {"a", "b"},
       ""},
      {"byte 175 does not",
       "a\xAF"
       "b",
       {"a\xAF"
        "b"},
       ""},
      {"byte 224 does not",
       "a\xE0"
       "b",
       {"a\xE0"
        "b"},
       ""},
      {"vertical tab does not", "a\vb", {"a\vb"}, ""},
      {"control and tab", "x\x01y\tz", {"x\x01y", "z"}, ""},
      {"every punctuation delimiter",
       "a b,c.d/e<f>g?h;i'j:k\"l[m]n\\o{p}q|r-s=t_u+v)w(x*y&z^A%B$C#D@E!F~G",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q",
        "r", "s", "t", "u", "v", "w", "x", "y", "z", "A", "B", "C", "D", "E", "F", "G"},
       ""},
      {"126 characters fit", w126, {w126}, ""},
      {"126 characters then a delimiter", w126 + " x", {w126, "x"}, ""},
      {"127 characters are too long", w127, {}, kTooLong},
      {"words before a long one stay", "ok fine " + w127 + " never", {"ok", "fine"}, kTooLong},
      {"keys of long and mixed-case words",
       "Thirty-two " + std::string(31, 'x') + "Yz " + std::string(33, 'm') + " aZ\xE1q",
       {"Thirty", "two", std::string(31, 'x') + "Yz", std::string(33, 'm'), "aZ\xE1q"},
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Extraction got = Extract(c.text);
    EXPECT_EQ(got.words, c.words);
    EXPECT_EQ(got.result, c.result);
  }
}

// Words of letters and digits are cut sixteen bytes at a time where the
// text has them: every byte value at every place of such a block, beside
// words of every length around 16, gives the words and keys that a byte at
// a time gives (Extract compares the two).
TEST(GetNextWord, BlocksOfSixteenAgreeWithOneByteAtATime) {
  const std::string letters = "aZ09bY18cX27dW36eV45fU";
  // Starts at 1, since a zero byte would end the text for GetNextWord, which is given no end
  // pointer.
  for (int c = 1; c < 256; c++) {
    for (size_t length : {1, 7, 15, 16, 17}) {
      const std::string run = letters.substr(0, length);
      // The places run from before the first word to just after the blank behind it: for length
      // 16, at = 16 lands before the blank and at = 17 after it.
      for (size_t at = 0; at < length + 2; at++) {
        std::string text = run + " " + run + "," + run + " " + letters + " " + run;
        text.insert(at, 1, static_cast<char>(c));
        SCOPED_TRACE("byte " + std::to_string(c) + " at " + std::to_string(at) + " of " +
                     std::to_string(length));
        const Extraction got = Extract(text);
        ASSERT_FALSE(got.words.empty());
      }
    }
  }
}

TEST(GetNextWord, ContinuesAfterConsumedDelimiterAndStopsAtEnd) {
  FillDelimiterSet();
  const char text[] = "ab, cd";
  char word[kWordBufferSize];
  const char *pos = GetNextWord(text, word, kWordBufferSize);
  EXPECT_STREQ(word, "ab");
  EXPECT_EQ(pos, text + 3);  // just after the comma
  pos = GetNextWord(pos, word, kWordBufferSize);
  EXPECT_STREQ(word, "cd");
  EXPECT_EQ(pos, text + 6);  // the terminating NUL
  // A stale message is planted so that the empty result below proves clearing, not a buffer that
  // was empty all along.
  strcpy(ResultBuf, "#1 stale");
  EXPECT_EQ(GetNextWord(pos, word, kWordBufferSize), nullptr);
  EXPECT_STREQ(ResultBuf, "");  // cleared at the start of every call
}

TEST(GetNextWord, BufferSizeBoundsTheWord) {
  // The longest word is two below the size: with 5, "abc" passes and "abcd" is refused, and with 2
  // even one character is too long.
  EXPECT_EQ(Extract("abc def", 5).words, (std::vector<std::string>{"abc", "def"}));
  EXPECT_EQ(Extract("abcd", 5).result, kTooLong);
  EXPECT_EQ(Extract("a", 2).result, kTooLong);
}

TEST(DelimiterSet, HoldsPunctuationThenBlockBytes) {
  FillDelimiterSet();
  std::string expected = " ,./<>?;':\"[]\\{}|-=_+)(*&^%$#@!~\n\t\r\f";
  for (int b = 176; b <= 223; b++) expected += static_cast<char>(b);
  EXPECT_EQ(std::string(DelimiterSet), expected);
  // 36 punctuation and control characters plus the 48 bytes 176 to 223 make 84.
  EXPECT_EQ(strlen(DelimiterSet), 84u);
}

std::string Key(const std::string &word) {
  char key[kWordKeyLength + 1];
  // The array is one byte longer than the key and filled with '?', so a terminator written after
  // the key would show.
  memset(key, '?', sizeof key);
  NormalizeWord(word.c_str(), key, kWordKeyLength);
  EXPECT_EQ(key[kWordKeyLength], '?');  // no terminator written
  return std::string(key, kWordKeyLength);
}

TEST(NormalizeWord, UpperCasesLettersAndPadsWithBlanks) {
  EXPECT_EQ(Key("hello"), "HELLO" + std::string(27, ' '));
  EXPECT_EQ(Key("stra\xE1"
                "e"),
            "STRA\xE1"
            "E" +
                std::string(26, ' '));
  // The backquote and the brace are the neighbours of a and z in ASCII, so a range check off by
  // one would change them.
  EXPECT_EQ(Key("`mIx3d`{"), "`MIX3D`{" + std::string(24, ' '));
  EXPECT_EQ(Key(""), std::string(32, ' '));
  EXPECT_EQ(Key(std::string(40, 'q')), std::string(32, 'Q'));
}

TEST(NormalizeWord, WordsAgreeingInFirst32CharactersShareAKey) {
  const std::string head = "abcdefghijklmnopqrstuvwxyzABCDEF";
  EXPECT_EQ(Key(head + "tail"), Key("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef" + std::string("other")));
  // The changed letter is the 32nd, the last one that counts: G in place of F must still give
  // another key.
  EXPECT_NE(Key(head.substr(0, 31) + "G"), Key(head));
}

}  // namespace

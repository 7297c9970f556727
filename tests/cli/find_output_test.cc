#include "cli/find_output.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Whatever bytes a query or a title holds, the JSON text is valid UTF-8:
// valid sequences pass, any other byte is read as Latin-1.
TEST(JsonStringTest, EveryByteBecomesValidJson) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\n\r\b\f", "\"\\t\\n\\r\\b\\f\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
      {"Caf\xc3\xa9 \xe2\x80\xa2 \xf0\x9f\x98\x80",
       "\"Caf\xc3\xa9 \xe2\x80\xa2 \xf0\x9f\x98\x80\""},
      {"Caf\xe9", "\"Caf\xc3\xa9\""},                                // Latin-1
      {"\xc0\xaf", "\"\xc3\x80\xc2\xaf\""},                          // overlong
      {"\xed\xa0\x80", "\"\xc3\xad\xc2\xa0\xc2\x80\""},              // a surrogate
      {"\xf4\x90\x80\x80", "\"\xc3\xb4\xc2\x90\xc2\x80\xc2\x80\""},  // past U+10FFFF
      {"\xe2\x82", "\"\xc3\xa2\xc2\x82\""},                          // cut short
  };
  for (const auto &c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
  EXPECT_EQ(JsonString(std::string("a\0b", 3)), "\"a\\u0000b\"");
}

TEST(PageNumbersTest, ReadsBothFormsOfTheModule) {
  EXPECT_EQ(PageNumbers("1 2 3"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(PageNumbers("4 5 "), (std::vector<std::string>{"4", "5"}));
  EXPECT_TRUE(PageNumbers("").empty());
}

}  // namespace

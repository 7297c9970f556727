/*
 * Checks the global result buffer: how error texts are formatted into it and cut, when a later
 * error may replace what it holds, and how CommandReturn hands a text to the host as a value.
 */
#include "frame/result.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/services.h"
#include "tests/frame/test_host.h"

namespace {

TEST(ResultTest, ErrorTextIsFormattedAndCutAt127Characters) {
  WriteError("%c%d KxEnd: arg cnt err", '#', 16);
  EXPECT_STREQ(ResultBuf, "#16 KxEnd: arg cnt err");
  EXPECT_TRUE(ResultFailed());

  std::string detail(300, 'x');
  // Fills the buffer with non-zero bytes, so the length of 127 below depends on WriteError writing
  // its own terminator.
  memset(ResultBuf, 'z', sizeof ResultBuf);
  WriteError("%c%d Long: %s", '#', 99, detail.c_str());
  EXPECT_EQ(strlen(ResultBuf), 127u);
  EXPECT_EQ(std::string(ResultBuf, 12), "#99 Long: xx");
}

TEST(ResultTest, FirstFailureStands) {
  ClearResult();
  WriteErrorIfClear("%c%d First: %d", '#', 12, 1);
  WriteErrorIfClear("%c%d Second: %d", '#', 13, 2);
  EXPECT_STREQ(ResultBuf, "#12 First: 1");
  // A text that is not a failure may be written over.
  strcpy(ResultBuf, "1 2 3");
  WriteErrorIfClear("%c%d Close: %d", '#', 99, 24);
  EXPECT_STREQ(ResultBuf, "#99 Close: 24");
}

TEST(ResultTest, CommandReturnMakesAValueAndHandsItOver) {
  TestHost host;
  host.Install();
  strcpy(ResultBuf, "#16 KxEnd: arg cnt err");
  // Each call makes a value first and then sets it as the result; a null text becomes an empty
  // value.
  EXPECT_EQ(CommandReturn(ResultBuf), 1);
  EXPECT_EQ(CommandReturn(nullptr), 1);
  EXPECT_EQ(host.services,
            (std::vector<uint16_t>{kSvcMakeValue, kSvcSetResult, kSvcMakeValue, kSvcSetResult}));
  EXPECT_EQ(host.made, (std::vector<std::string>{"#16 KxEnd: arg cnt err", ""}));
  ASSERT_EQ(host.results.size(), 2u);
  EXPECT_STREQ(host.results[0]->text, "#16 KxEnd: arg cnt err");
  EXPECT_STREQ(host.results[1]->text, "");
}

}  // namespace

#include "cli/progress.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressTest, LineShowsShareRateAndTimeLeft) {
  EXPECT_EQ(ProgressLine(412, 1189, 2.0), "412/1,189 pages (34%), 206 pages/s, 0:04 left");
  EXPECT_EQ(ProgressLine(0, 31102, 0.0), "0/31,102 pages (0%)");
  EXPECT_EQ(ProgressLine(100, 1000000, 1.0), "100/1,000,000 pages (0%), 100 pages/s, 2:46:39 left");
  EXPECT_EQ(ProgressLine(5, 5, 1.0), "5/5 pages (100%), 5 pages/s, 0:00 left");
  // A document from a pipe has no total: no share and no time left.
  EXPECT_EQ(ProgressLine(1500, -1, 3.0), "1,500 pages, 500 pages/s");
  // Rates and times to the nearest whole number, a half up.
  EXPECT_EQ(ProgressLine(3, -1, 2.0), "3 pages, 2 pages/s");
  EXPECT_EQ(ProgressLine(5, -1, 4.0), "5 pages, 1 pages/s");
  EXPECT_EQ(ProgressLine(2, 5, 4.0), "2/5 pages (40%), 1 pages/s, 0:06 left");
}

TEST(ProgressTest, NumbersForPeople) {
  EXPECT_EQ(GroupDigits(0), "0");
  EXPECT_EQ(GroupDigits(999), "999");
  EXPECT_EQ(GroupDigits(1000), "1,000");
  EXPECT_EQ(GroupDigits(-1234567), "-1,234,567");
  EXPECT_EQ(HumanBytes(1), "1 byte");
  EXPECT_EQ(HumanBytes(1023), "1023 bytes");
  EXPECT_EQ(HumanBytes(1536), "1.5 KB");
  EXPECT_EQ(HumanBytes(3 * 1024 * 1024), "3.0 MB");
  EXPECT_EQ(HumanSeconds(0.424), "0.42 s");
  EXPECT_EQ(HumanSeconds(65), "1:05");
  EXPECT_EQ(HumanSeconds(89.5), "1:30");
  EXPECT_EQ(HumanSeconds(89.49), "1:29");
}

}  // namespace

// Field helpers: both byte orders, round trips at 0, 1 and the top values.
#include "storage/encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "storage/key_compare.h"

namespace {

TEST(EncodeTest, LittleAndBigEndianRoundTrips) {
  uint8_t b[4];
  for (uint32_t v : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x01020304u}) {
    PutU32Le(b, v);
    EXPECT_EQ(GetU32Le(b), v);
    EXPECT_EQ(b[0], static_cast<uint8_t>(v));
    PutU32Be(b, v);
    EXPECT_EQ(GetU32Be(b), v);
    EXPECT_EQ(b[3], static_cast<uint8_t>(v));
  }
  for (uint16_t v : {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x0102}) {
    PutU16Le(b, v);
    EXPECT_EQ(GetU16Le(b), v);
    EXPECT_EQ(b[0], static_cast<uint8_t>(v));
    PutU16Be(b, v);
    EXPECT_EQ(GetU16Be(b), v);
    EXPECT_EQ(b[1], static_cast<uint8_t>(v));
  }
  PutI32Le(b, -1);
  EXPECT_EQ(GetI32Le(b), -1);
  EXPECT_EQ(GetU32Le(b), 0xFFFFFFFFu);
  PutI16Le(b, -2);
  EXPECT_EQ(GetI16Le(b), -2);
}

// The word-at-a-time comparisons order keys as a byte-by-byte comparison
// does, forward and from the last byte, at every length and at ties that
// end in any chunk.
TEST(EncodeTest, KeyComparisonsMatchByteByByteOrder) {
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  std::mt19937 random(7);
  for (int n = 1; n <= 40; ++n) {
    for (int trial = 0; trial < 400; ++trial) {
      uint8_t a[40];
      uint8_t b[40];
      for (int i = 0; i < n; ++i) a[i] = static_cast<uint8_t>(random() % 3 * 0x7F);
      std::copy(a, a + n, b);
      int at = static_cast<int>(random() % (n + 1));  // n: equal keys
      if (at < n) b[at] = static_cast<uint8_t>(random());
      int forward = 0;
      for (int i = 0; i < n && forward == 0; ++i) forward = (a[i] > b[i]) - (a[i] < b[i]);
      int reverse = 0;
      for (int i = n - 1; i >= 0 && reverse == 0; --i) reverse = (a[i] > b[i]) - (a[i] < b[i]);
      ASSERT_EQ(sign(CompareBytes(a, b, n)), forward) << "length " << n << " at " << at;
      ASSERT_EQ(sign(CompareBytesReverse(a, b, n)), reverse) << "length " << n << " at " << at;
    }
  }
}

}  // namespace

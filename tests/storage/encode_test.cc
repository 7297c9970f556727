// Field helpers: both byte orders, round trips at 0, 1 and the top values.
#include "storage/encode.h"

#include <gtest/gtest.h>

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

}  // namespace

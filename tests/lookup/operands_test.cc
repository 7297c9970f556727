// Reading page-list records: a record is taken when its stored length is 1
// to 10,240 bytes, and a prefix walk reads one record past its matching run.
#include <gtest/gtest.h>

#include <string>

#include "frame/result.h"
#include "lookup/query_run.h"
#include "lookup_fixture.h"

namespace lookup_test {
namespace {

class RecordLengthTest : public LookupTest {
 protected:
  void SetUp() override {
    LookupTest::SetUp();
    // MakeIndex stores each text in the next multiple of 32 bytes that holds
    // it and its NUL: 10,239 characters take 10,240 bytes, 10,240 take 10,272.
    big_ = "5";
    while (big_.size() < 10239) big_ += " 5";
    MakeIndex("t", {{"ant", "1"}, {"big", big_}, {"cow", "2"}, {"huge", std::string(10240, '6')}});
    MakeSets();
  }
  std::string big_;
};

TEST_F(RecordLengthTest, LongestRecordIsReadOneLongerIsRefused) {
  EXPECT_EQ(KLookUp("t", "big"), big_);
  EXPECT_STREQ(KLookUp("t", "big..."), "5 ");
  EXPECT_STREQ(KLookUp("t", "huge"), "#12 LookupData: data too long");
  // HUGE, the key after COW, does not begin with CO, but its record is read
  // before that shows.
  EXPECT_STREQ(KLookUp("t", "co..."), "#12 LookupData: data too long");
  EXPECT_EQ(SetKeyCount("kbool1.idx"), 0);
  EXPECT_EQ(SetKeyCount("kbool2.idx"), 0);
  EXPECT_STREQ(KLookUp("t", "ant big |"), "1 5 ");
}

}  // namespace
}  // namespace lookup_test

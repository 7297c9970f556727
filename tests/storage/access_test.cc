// The wrappers: their results, how an absent key differs from a failure,
// and their failure texts in ResultBuf.
#include "storage/access.h"

#include <cstring>
#include <functional>
#include <string>

#include "frame/result.h"
#include "storage/errors.h"
#include "tests/storage/kit_env.h"

namespace kit_test {
namespace {

constexpr int16_t kDat = 1;
constexpr int16_t kIdx = 2;
constexpr int16_t kSet = 3;

class AccessTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    ASSERT_EQ(credat(kDat, Path("b.dat").c_str(), 32, 0, 6), 0);
    ASSERT_EQ(creidx(kIdx, Path("b.idx").c_str(), 32, 0, 0, 0, 0, 2), 0);
    ASSERT_EQ(creidx(kSet, Path("s.idx").c_str(), 4, 1, 0, 0, 0, 2), 0);
  }
  // Pads a word with blanks to the 32 bytes of a kIdx key. The word may have at most 32
  // characters, since the subtraction is unsigned and would wrap.
  static std::string Key(const std::string &w) { return w + std::string(32 - w.size(), ' '); }
  static std::string Text() { return ResultBuf; }
  // Plants an old failure text, so that a success has to clear it and a failure has to replace it.
  static void Fail() { strcpy(ResultBuf, "#1 Earlier: failure"); }
};

// A result of 0 can mean an absent key or a failed call, and only ResultBuf tells them apart. That
// is why nearly every step here checks the text as well as the number.
TEST_F(AccessTest, KeysFoundMissingAndFailing) {
  EXPECT_EQ(AddNewKey(kIdx, Key("CAT").data(), 300), 1);
  EXPECT_EQ(Text(), "");
  Fail();
  EXPECT_EQ(AddNewKey(kIdx, Key("CAT").data(), 400), 1) << "a key already there is success";
  EXPECT_EQ(Text(), "");
  // Still 300: adding the key again with 400 reported success but left the stored position alone.
  EXPECT_EQ(GetEqlKey(kIdx, Key("CAT").data()), 300);
  // Position 0 is refused, as the lookups return 0 for a key that is not there.
  EXPECT_EQ(AddNewKey(kIdx, Key("DOG").data(), 0), 0);
  EXPECT_EQ(Text(), "#99 AddNewKey: addkey: err: 28");

  EXPECT_EQ(GetEqlKey(kIdx, Key("DOG").data()), 0);
  EXPECT_EQ(Text(), "") << "absent is no failure, and the earlier text is gone";
  // Unlike a lookup, deleting an absent key is a failure with a text. Deleting one that is there
  // returns the position it held.
  EXPECT_EQ(DeleteKey(kIdx, Key("DOG").data()), 0);
  EXPECT_EQ(Text(), "#99 DeleteKey: delbld: err: 4");
  EXPECT_EQ(DeleteKey(kIdx, Key("CAT").data()), 300);
  EXPECT_EQ(Text(), "");

  // Receives a whole 32-byte key without a terminator, so it is compared by length below.
  char out[32];
  EXPECT_EQ(GetFirst(kIdx, out), 0);
  EXPECT_EQ(Text(), "");
  AddNewKey(kIdx, Key("ANT").data(), 10);
  AddNewKey(kIdx, Key("BEE").data(), 20);
  EXPECT_EQ(GetFirst(kIdx, out), 10);
  EXPECT_EQ(GetNext(kIdx, out), 20);
  EXPECT_EQ(GetNext(kIdx, out), 0);
  EXPECT_EQ(GetNext(kIdx, out), 0);
  EXPECT_EQ(Text(), "");
  // "B" padded with blanks sorts before "BEE", so the first key not below it is BEE.
  EXPECT_EQ(GetGteKey(kIdx, Key("B").data(), out), 20);
  EXPECT_EQ(std::string(out, 32), Key("BEE"));
  EXPECT_EQ(UpdateGetNext(kIdx, Key("ANT").data(), out), 20);
  // The starting key need not be in the index: AZ falls between ANT and BEE. The key found is
  // strictly greater, so starting at BEE itself gives 0.
  EXPECT_EQ(UpdateGetNext(kIdx, Key("AZ").data(), out), 20);
  EXPECT_EQ(UpdateGetNext(kIdx, Key("BEE").data(), out), 0);
  EXPECT_EQ(GetGteKey(kIdx, Key("C").data(), out), 0);
  EXPECT_EQ(Text(), "");

  // Each failing call replaces the earlier text with its own.
  struct Case {
    // Kept as a callable so that the old text can be planted just before each call runs.
    std::function<int32_t()> call;
    const char *text;
  } failures[] = {
      {[&] { return GetEqlKey(7, Key("A").data()); }, "#99 GetEqlKey: eqlkey: err: 26"},
      {[&] { return GetFirst(7, out); }, "#99 GetFirst: frskey: err: 26"},
      {[&] { return GetNext(9, out); }, "#99 GetNext: nxtkey: err: 22"},
      {[&] { return GetGteKey(kDat, Key("A").data(), out); }, "#99 GetGteKey: gtekey: err: 48"},
      {[&] { return UpdateGetNext(7, Key("A").data(), out); }, "#99 UpdateGetNext: gtkey: err: 26"},
  };
  for (const Case &c : failures) {
    Fail();
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(Text(), c.text);
  }
}

TEST_F(AccessTest, RecordsAndTheirTexts) {
  int32_t p = GetWritePos(kDat, 32);
  EXPECT_EQ(p, 262);
  // Starts at 99 so that the 0 expected below must have been written by the call.
  uint16_t len = 99;
  EXPECT_EQ(GetVarDataLen(kDat, p, &len), 1) << "appended and unwritten: length 0, no failure";
  EXPECT_EQ(len, 0);
  // The 6 bytes are five characters and the terminator. They become the record's length, although
  // 32 were asked for.
  EXPECT_EQ(WriteNewData(kDat, p, "1 2 3", 6), 1);
  EXPECT_EQ(GetVarDataLen(kDat, p, &len), 1);
  EXPECT_EQ(len, 6);
  char buf[16];
  // A buffer one byte too short is refused; the record is not cut to fit.
  EXPECT_EQ(ReadVarData(kDat, p, buf, 5), 0);
  EXPECT_EQ(Text(), "#99 ReadVarData: rdvrec: 153");
  EXPECT_EQ(ReadVarData(kDat, p, buf, 6), 1);
  EXPECT_EQ(Text(), "");
  EXPECT_STREQ(buf, "1 2 3");
  // A part of a record is read or written for a whole read or write, and
  // fails with the text of that wrapper.
  EXPECT_EQ(ReadVarPart(kDat, p, 4, buf, 3), 0);
  EXPECT_EQ(Text(), "#99 ReadVarData: rdvrec: 148");
  EXPECT_EQ(WriteVarPart(kDat, p, 6, "x", 1), 0);
  EXPECT_EQ(Text(), "#99 WriteNewData: wrtvrec: 148");
  // Overwrites the "3" at byte 4 with a zero, so the four bytes from byte 2 are "2", a blank and
  // two zeros.
  EXPECT_EQ(WriteVarPart(kDat, p, 4, "", 1), 1);
  EXPECT_EQ(ReadVarPart(kDat, p, 2, buf, 4), 1);
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(std::string(buf, 4), std::string("2 \0\0", 4));

  EXPECT_EQ(GetWritePos(kDat, 65530), 0);
  EXPECT_EQ(Text(), "#99 GetWritePos: newvrec: err: 140");
  EXPECT_EQ(WriteNewData(kDat, p, buf, 40), 0);
  EXPECT_EQ(Text(), "#99 WriteNewData: wrtvrec: 148");
  GetWritePos(kDat, 20);  // keeps p from being the last piece
  EXPECT_EQ(DeleteData(kDat, p), 1);
  EXPECT_EQ(GetVarDataLen(kDat, p, &len), 0);
  EXPECT_EQ(Text(), "#99 GetVarDataLen: gtvlen: 158");
  // A request for 30 bytes fits the piece of 32 just freed, so the same position is returned.
  EXPECT_EQ(GetWritePos(kDat, 30), p) << "the freed piece comes back";
  // A reused piece has no readable length until it is written, whereas the freshly appended one
  // above reported length 0 and success.
  EXPECT_EQ(GetVarDataLen(kDat, p, &len), 0);
  EXPECT_EQ(Text(), "#99 GetVarDataLen: gtvlen: 158") << "reused and not yet written";
  EXPECT_EQ(DeleteData(kDat, 0), 0);
  EXPECT_EQ(Text(), "#99 DeleteData: retvrec: 159");
}

TEST_F(AccessTest, ClearIndexEmptiesAPageSet) {
  EXPECT_EQ(ClearIndex(kSet), 1) << "an empty set";
  for (uint32_t page : {3u, 1u, 2u}) {
    // The page number goes into the first of the four key bytes, which is enough for pages below
    // 256.
    uint8_t k[4] = {static_cast<uint8_t>(page), 0, 0, 0};
    ASSERT_EQ(AddNewKey(kSet, k, 23), 1);
  }
  EXPECT_EQ(keycount(kSet), 3);
  Fail();
  EXPECT_EQ(ClearIndex(kSet), 1);
  EXPECT_EQ(keycount(kSet), 0);
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(ClearIndex(7), 0);
  // The text names GetFirst, the wrapper that failed inside ClearIndex. GetFirst also returns 0
  // for an empty index, yet that case counts as success above.
  EXPECT_EQ(Text(), "#99 GetFirst: frskey: err: 26");
  // A long-keyed index is cleared too, without overrunning the key buffer.
  AddNewKey(kIdx, Key("LONG").data(), 5);
  EXPECT_EQ(ClearIndex(kIdx), 1);
  EXPECT_EQ(keycount(kIdx), 0);
}

}  // namespace
}  // namespace kit_test

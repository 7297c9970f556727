// rdvlen and its wrapper ReadVarRecord: measuring and reading a record in
// one call gives what gtvlen and then rdvrec give, errors and texts
// included; a fault anywhere fails with the text of the part it hit and
// changes nothing.
#include <cstring>
#include <set>
#include <string>

#include "frame/result.h"
#include "storage/access.h"
#include "storage/errors.h"
#include "storage/fault_layer.h"
#include "tests/storage/kit_env.h"

namespace kit_test {
namespace {

constexpr int16_t kDat = 1;
constexpr uint16_t kMost = 40;  // the buffer a caller reads into

class ReadRecordTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    ASSERT_EQ(credat(kDat, dat().c_str(), 32, 0, 6), 0);
  }
  std::string dat() const { return Path("b.dat"); }
  int32_t Record(uint16_t space, const std::string &data) {
    const int32_t pos = newvrec(kDat, space);
    EXPECT_NE(pos, 0) << storage_error;
    if (!data.empty()) {
      EXPECT_EQ(wrtvrec(kDat, pos, data.data(), static_cast<uint16_t>(data.size())), 0);
    }
    return pos;
  }
};

// The records a lookup meets, and what is not one: the length, the error
// and the text of the one call against those of the two, and the bytes read.
TEST_F(ReadRecordTest, GivesWhatMeasuringAndReadingGive) {
  const int32_t hello = Record(32, "hello 1 2 3");
  const int32_t longer = Record(64, std::string(kMost + 1, '7'));
  const int32_t gone = Record(32, "x");
  const int32_t unwritten = Record(32, "");  // appended, never written
  ASSERT_EQ(retvrec(kDat, gone), 0);
  ASSERT_EQ(creidx(2, Path("i.idx").c_str(), 4, 1, 0, 0, 0, 2), 0);
  const struct {
    const char *what;
    int16_t file;
    int32_t position;
  } cases[] = {
      {"a record", kDat, hello},
      {"longer than the buffer", kDat, longer},
      {"never written", kDat, unwritten},
      {"released", kDat, gone},
      {"no marker", kDat, hello + 2},
      {"position 0", kDat, 0},
      {"beyond the file", kDat, 100000},
      {"an index file", 2, hello},
      {"no file open", 3, hello},
      {"no such file number", 99, hello},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The two calls as the lookup made them: measure, then read unless the
    // length is 0 or too long.
    strcpy(ResultBuf, "#1 Earlier: failure");
    uint16_t want_length = 0;
    char want[kMost + 1] = {};
    int ok = GetVarDataLen(c.file, c.position, &want_length);
    if (ok && want_length != 0 && want_length <= kMost) {
      ok = ReadVarData(c.file, c.position, want, want_length);
    }
    const std::string want_text = ResultBuf;
    const int16_t want_error = storage_error;

    strcpy(ResultBuf, "#1 Earlier: failure");
    uint16_t length = 7;
    char got[kMost + 1] = {};
    EXPECT_EQ(ReadVarRecord(c.file, c.position, got, kMost, &length), ok);
    EXPECT_EQ(ResultBuf, want_text);
    EXPECT_EQ(storage_error, want_error);
    EXPECT_EQ(length, want_length);
    EXPECT_EQ(memcmp(got, want, sizeof got), 0);

    int16_t read_failed = 7;
    EXPECT_EQ(rdvlen(c.file, c.position, got, kMost, &read_failed), ok ? want_length : 0);
    EXPECT_EQ(read_failed, want_text.rfind("#99 ReadVarData", 0) == 0 ? 1 : 0);
  }
  char buf[kMost];
  int16_t read_failed = 0;
  EXPECT_EQ(rdvlen(kDat, hello, nullptr, kMost, &read_failed), 0);
  EXPECT_EQ(storage_error, kErrNoBuffer) << "as rdvrec without a buffer";
  EXPECT_EQ(read_failed, 1);
  EXPECT_EQ(rdvlen(kDat, hello, buf, 11, &read_failed), 11) << "a buffer of exactly the length";
  EXPECT_EQ(memcmp(buf, "hello 1 2 3", 11), 0);
}

// Every file call of reading a record of a reopened file failing in turn:
// the record read whole, or the text of GetVarDataLen or ReadVarData; the
// file is never changed.
TEST_F(ReadRecordTest, FaultsFailWithThePartTheyHit) {
  const std::string data(30, '5');
  const int32_t pos = Record(32, data);
  ASSERT_EQ(clsfil(kDat, 0), 0);
  const Bytes before = ReadFile(dat());
  std::set<std::string> texts;
  for (int32_t n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    ASSERT_EQ(opnfil(kDat, dat().c_str(), 6), 0);
    FaultLayerInstall(FaultPlan{kCallAny, n, 5 /* EIO */, false, 0});
    char got[kMost] = {};
    uint16_t length = 0;
    const int ok = ReadVarRecord(kDat, pos, got, kMost, &length);
    const std::string text = ResultBuf;
    const bool hit = FaultLayerFired();
    FaultLayerRemove();
    ASSERT_EQ(clsfil(kDat, 0), 0);
    ASSERT_TRUE(ReadFile(dat()) == before);
    if (!hit) {
      ASSERT_EQ(ok, 1);
      EXPECT_EQ(length, data.size());
      EXPECT_EQ(std::string(got, length), data);
      break;
    }
    ASSERT_EQ(ok, 0);
    texts.insert(text.substr(0, text.find(':')));
  }
  EXPECT_TRUE(texts.count("#99 GetVarDataLen")) << "a fault reading the piece header";
  EXPECT_TRUE(texts.count("#99 ReadVarData")) << "a fault reading the data";
}

}  // namespace
}  // namespace kit_test

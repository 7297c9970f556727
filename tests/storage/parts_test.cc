// wrtvparts and its wrapper WriteVarParts: the same bytes written at parts of
// several records leave the data file as one wrtvpart call per part would,
// after a refusal in the middle of the run and under a fault at every file
// call too; the wrapper fails with WriteNewData's text.
#include <cstring>
#include <string>
#include <vector>

#include "frame/result.h"
#include "storage/access.h"
#include "storage/errors.h"
#include "storage/fault_layer.h"
#include "tests/storage/file_check.h"
#include "tests/storage/kit_env.h"

namespace kit_test {
namespace {

constexpr int16_t kOne = 1;  // written with wrtvparts
constexpr int16_t kTwo = 2;  // the same with one wrtvpart per part

class PartsTest : public KitTest {
 protected:
  std::string Name(int16_t file) const { return Path(file == kOne ? "one.dat" : "two.dat"); }
  // Records of 64 bytes holding "list N" and zeros, the third given back:
  // the same in both files. Closed.
  void Make(std::vector<int32_t> *records, int32_t *freed) {
    for (int16_t file : {kOne, kTwo}) {
      std::filesystem::remove(Name(file));
      ASSERT_EQ(credat(file, Name(file).c_str(), 32, 0, 6), 0);
      records->clear();
      for (int i = 0; i < 8; ++i) {
        std::string data = "list " + std::to_string(i);
        data.resize(64, '\0');
        const int32_t pos = newvrec(file, 64);
        ASSERT_EQ(wrtvrec(file, pos, data.data(), 64), 0);
        records->push_back(pos);
      }
      *freed = (*records)[2];
      ASSERT_EQ(retvrec(file, *freed), 0);
      ASSERT_EQ(clsfil(file, 0), 0);
    }
  }
  void OpenBoth() {
    ASSERT_EQ(opnfil(kOne, Name(kOne).c_str(), 6), 0);
    ASSERT_EQ(opnfil(kTwo, Name(kTwo).c_str(), 6), 0);
  }
  // Both files opened and mapped: a file is mapped once it has had dozens
  // of file calls, here writes of bytes that the record holds already.
  void OpenBothMapped(int32_t record) {
    ASSERT_NO_FATAL_FAILURE(OpenBoth());
    for (int16_t file : {kOne, kTwo}) {
      for (int k = 0; k < 64; ++k) ASSERT_EQ(wrtvpart(file, record, 0, "list", 4), 0);
    }
  }
  // wrtvpart of each part on kTwo until one fails: its error and the parts
  // written before it.
  static int16_t OneByOne(const std::vector<VarPart> &parts, const char *bytes, uint16_t n,
                          int16_t *written) {
    *written = 0;
    for (const VarPart &p : parts) {
      const int16_t err = wrtvpart(kTwo, p.position, p.offset, bytes, n);
      if (err != 0) return err;
      ++*written;
    }
    return 0;
  }
};

// Parts at the start, in the middle and at the end of records' lengths,
// then a refusal in the middle of a run: the parts before it written, those
// after it not, the file not broken (a later write and the close work as
// after the same calls one by one), in files read and written by calls and
// in mapped files. No part at all is no call.
TEST_F(PartsTest, LeavesTheFileAsOneCallPerPart) {
  std::vector<int32_t> r;
  int32_t freed;
  ASSERT_NO_FATAL_FAILURE(Make(&r, &freed));
  const char bytes[] = " 1234567";
  const struct {
    const char *name;
    std::vector<VarPart> parts;
    int16_t error;
    int16_t written;
  } cases[] = {
      {"parts that fit", {{r[0], 6}, {r[1], 0}, {r[7], 55}, {r[4], 30}}, 0, 4},
      {"past a length", {{r[0], 6}, {r[1], 57}, {r[3], 6}}, kErrDataTooLong, 1},
      {"a free piece", {{r[0], 6}, {r[5], 6}, {freed, 6}, {r[3], 6}}, kErrNotActive, 2},
      {"position 0", {{0, 6}, {r[1], 6}}, kErrZeroWritePosition, 0},
      {"the header area", {{r[0], 6}, {100, 6}}, kErrUnreachable, 1},
      {"past the file's end", {{r[0], 6}, {r[7] + 100000, 6}, {r[1], 6}}, kErrUnreachable, 1},
      {"inside a record", {{r[0], 6}, {r[1] + 16, 6}}, kErrBadMarker, 1},
      // The release of r[2] made the space index's first node, after r[7].
      {"a node of the space index", {{r[0], 6}, {r[7] + 70, 6}}, kErrNotActive, 1},
  };
  for (const auto &c : cases) {
    for (bool mapped : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (mapped ? ", mapped" : ""));
      if (mapped) {
        ASSERT_NO_FATAL_FAILURE(OpenBothMapped(r[6]));
      } else {
        ASSERT_NO_FATAL_FAILURE(OpenBoth());
      }
      int16_t written = -1;
      const int16_t count = static_cast<int16_t>(c.parts.size());
      EXPECT_EQ(wrtvparts(kOne, c.parts.data(), count, bytes, 9, &written), c.error);
      EXPECT_EQ(storage_error, c.error);
      EXPECT_EQ(written, c.written);
      int16_t one_by_one;
      EXPECT_EQ(OneByOne(c.parts, bytes, 9, &one_by_one), c.error);
      EXPECT_EQ(one_by_one, c.written);
      for (int16_t file : {kOne, kTwo}) {
        ASSERT_EQ(wrtvpart(file, r[6], 40, "after", 5), 0) << "not broken";
        ASSERT_EQ(clsfil(file, 0), 0);
      }
      EXPECT_EQ(ReadFile(Name(kOne)), ReadFile(Name(kTwo)));
      CheckResult check = CheckDataFile(Name(kOne));
      EXPECT_TRUE(check.problems.empty()) << Describe(check);
    }
  }
  // No part: no check, not even of the file number.
  int16_t written = -1;
  EXPECT_EQ(wrtvparts(99, nullptr, 0, bytes, 9, &written), 0);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(storage_error, 0);
  const VarPart one[] = {{r[0], 6}};
  EXPECT_EQ(wrtvparts(99, one, 1, bytes, 9, &written), kErrBadFileNumber);
  EXPECT_EQ(wrtvparts(kOne, one, 1, bytes, 9, &written), kErrNotOpen);
  ASSERT_EQ(opnfil(kOne, Name(kOne).c_str(), 6), 0);
  EXPECT_EQ(wrtvparts(kOne, one, 1, nullptr, 9, &written), kErrNoBuffer);
  EXPECT_EQ(written, 0);

  // The wrapper: WriteNewData's text with the error of the part that failed.
  strcpy(ResultBuf, "#1 Earlier: failure");
  EXPECT_EQ(WriteVarParts(kOne, one, 1, bytes, 9), 1);
  EXPECT_STREQ(ResultBuf, "");
  const VarPart past[] = {{r[0], 6}, {r[1], 60}};
  EXPECT_EQ(WriteVarParts(kOne, past, 2, bytes, 9), 0);
  EXPECT_STREQ(ResultBuf, "#99 WriteNewData: wrtvrec: 148");
  ASSERT_EQ(clsfil(kOne, 0), 0);
  EXPECT_EQ(WriteVarParts(kOne, one, 1, bytes, 9), 0);
  EXPECT_STREQ(ResultBuf, "#99 WriteNewData: wrtvrec: 26");
}

// Every file call of a run failing in turn, and the same fault met by the
// calls one by one: the same error, the same parts written, the same files
// after the close (refused by the next open when the run had begun to write).
TEST_F(PartsTest, FaultsLeaveTheFilesOfOneCallPerPart) {
  int fired = 0;
  for (int32_t n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    std::vector<int32_t> r;
    int32_t freed;
    ASSERT_NO_FATAL_FAILURE(Make(&r, &freed));
    const std::vector<VarPart> parts = {{r[0], 6}, {r[1], 6}, {r[4], 20}, {r[7], 6}};
    ASSERT_NO_FATAL_FAILURE(OpenBoth());
    const FaultPlan plan{kCallAny, n, 5 /* EIO */, false, 0};
    FaultLayerInstall(plan);
    int16_t written;
    const int16_t err = wrtvparts(kOne, parts.data(), 4, " 42", 4, &written);
    clsfil(kOne, 0);
    const bool hit = FaultLayerFired();
    FaultLayerInstall(plan);
    int16_t one_by_one;
    EXPECT_EQ(OneByOne(parts, " 42", 4, &one_by_one), err);
    clsfil(kTwo, 0);
    EXPECT_EQ(FaultLayerFired(), hit);
    FaultLayerRemove();
    EXPECT_EQ(one_by_one, written);
    EXPECT_EQ(ReadFile(Name(kOne)), ReadFile(Name(kTwo)));
    if (!hit) {
      EXPECT_EQ(err, 0);
      EXPECT_EQ(written, 4);
      break;
    }
    ++fired;
    const int16_t opened = opnfil(kOne, Name(kOne).c_str(), 6);
    if (opened == kErrNotClosed) continue;
    ASSERT_EQ(opened, 0);
    ASSERT_EQ(clsfil(kOne, 0), 0);
    CheckResult check = CheckDataFile(Name(kOne));
    ASSERT_TRUE(check.problems.empty()) << Describe(check);
  }
  EXPECT_GT(fired, 5);
}

}  // namespace
}  // namespace kit_test

// mvvrec and its wrapper MoveVarData: a record moved with bytes added leaves
// the data file as retvrec, newvrec and wrtvrec would; its refusals, the part
// that failed and the wrapper text of that part; and every file call failing
// in turn.
#include <cstring>
#include <set>
#include <string>

#include "frame/result.h"
#include "storage/access.h"
#include "storage/errors.h"
#include "storage/fault_layer.h"
#include "tests/storage/file_check.h"
#include "tests/storage/kit_env.h"

namespace kit_test {
namespace {

constexpr int16_t kOne = 1;  // moved with mvvrec
constexpr int16_t kTwo = 2;  // the same done with three calls

class MoveTest : public KitTest {
 protected:
  std::string Name(int16_t file) const { return Path(file == kOne ? "one.dat" : "two.dat"); }
  // Removing the old file first lets every case and every fault round start from an empty data
  // file. The ASSERT inside leaves only this helper, so a failed credat is recorded but the
  // calling test goes on.
  void Create(int16_t file) {
    std::filesystem::remove(Name(file));
    ASSERT_EQ(credat(file, Name(file).c_str(), 32, 0, 6), 0);
  }

 public:
  // Public because the setup functions call it through a plain MoveTest pointer, which protected
  // access would refuse even inside a TEST_F body.
  int32_t Record(int16_t file, uint16_t space, const std::string &data) {
    int32_t pos = newvrec(file, space);
    EXPECT_NE(pos, 0) << storage_error;
    EXPECT_EQ(wrtvrec(file, pos, data.data(), static_cast<uint16_t>(data.size())), 0);
    return pos;
  }
};

// The pieces before the move, made alike in both files. Returns the record
// to move.
using Setup = int32_t (*)(MoveTest *t, int16_t file);

// The moved record is the first keep bytes of the old one followed by tail. The tail is a
// std::string because its zero bytes count towards the length.
struct MoveCase {
  const char *name;
  Setup setup;
  uint16_t keep;
  std::string tail;
};

TEST_F(MoveTest, AMoveLeavesTheFileAsItsThreeCallsWould) {
  const std::string text = "17 250 3001 40000 500000 6000000";  // 32 characters
  const MoveCase cases[] = {
      {"appended at the end",
       [](MoveTest *t, int16_t f) {
         // 32 kept and 32 added bytes need 64, more than the 32 that the release frees, so the new
         // record goes to the end.
         int32_t r = t->Record(f, 32, "17 250 3001 40000 500000 6000000");
         t->Record(f, 32, "next");
         return r;
       },
       32, std::string(" 7", 3) + std::string(29, '\0')},
      {"in its own place, grown over the free piece after it",
       [](MoveTest *t, int16_t f) {
         int32_t r = t->Record(f, 32, "17 250 3001 40000 500000 6000000");
         // Releasing r absorbs this free piece: 32 + 6 for the header + 64 = 102 bytes, enough for
         // the 64 of the moved record, which therefore keeps its position.
         int32_t gap = t->Record(f, 64, "gap");
         t->Record(f, 32, "after");
         EXPECT_EQ(retvrec(f, gap), 0);
         return r;
       },
       32, std::string(" 7", 3) + std::string(29, '\0')},
      {"into a larger free piece elsewhere, the slack split off",
       [](MoveTest *t, int16_t f) {
         int32_t big = t->Record(f, 300, "big");
         t->Record(f, 32, "keeps big apart");
         int32_t r = t->Record(f, 32, "17 250 3001 40000 500000 6000000");
         t->Record(f, 32, "after");
         EXPECT_EQ(retvrec(f, big), 0);
         return r;
       },
       20, std::string(" 99 100", 8)},
      {"nothing kept", [](MoveTest *t, int16_t f) { return t->Record(f, 32, "old"); }, 0,
       std::string("new", 4)},
  };
  for (const MoveCase &c : cases) {
    SCOPED_TRACE(c.name);
    Create(kOne);
    Create(kTwo);
    const int32_t one = c.setup(this, kOne);
    const int32_t two = c.setup(this, kTwo);
    // The byte comparison below means something only if both files start from the same layout.
    ASSERT_EQ(one, two);
    int16_t part = 9;
    int32_t moved = -1;
    const uint16_t n = static_cast<uint16_t>(c.tail.size());
    const int32_t got = mvvrec(kOne, one, c.keep, c.tail.data(), n, &part, &moved);
    ASSERT_NE(got, 0) << storage_error;
    EXPECT_EQ(storage_error, 0);

    // The expected contents come from text, so a setup whose bytes are kept must store exactly
    // that string in the record.
    std::string data = text.substr(0, c.keep) + c.tail;
    if (c.keep == 0) data = c.tail;
    // The release comes before the allocation, so that newvrec can choose the freed space again,
    // as the move may.
    ASSERT_EQ(retvrec(kTwo, two), 0);
    const int32_t want = newvrec(kTwo, static_cast<uint16_t>(data.size()));
    ASSERT_EQ(wrtvrec(kTwo, want, data.data(), static_cast<uint16_t>(data.size())), 0);
    EXPECT_EQ(got, want);

    std::string back(data.size(), 'x');
    ASSERT_EQ(rdvrec(kOne, got, back.data(), static_cast<uint16_t>(back.size())), 0);
    EXPECT_EQ(back, data);
    // Both files are closed before the comparison, so that whatever closing writes is compared
    // too, and so that the next case can create them again.
    ASSERT_EQ(clsfil(kOne, 0), 0);
    ASSERT_EQ(clsfil(kTwo, 0), 0);
    EXPECT_EQ(ReadFile(Name(kOne)), ReadFile(Name(kTwo)));
    CheckResult r = CheckDataFile(Name(kOne));
    EXPECT_TRUE(r.problems.empty()) << Describe(r);
  }
}

// One failing call with its expected error, failed part and wrapper text. The number that ends the
// text is the storage error.
struct RefusalCase {
  const char *name;
  int32_t position;
  uint16_t keep;
  const char *tail;
  uint16_t n;
  int16_t error;
  int16_t part;
  bool allocated;  // *moved holds the new record
  const char *text;
};

TEST_F(MoveTest, RefusalsAndFailuresNameTheirPart) {
  Create(kOne);
  // 13 bytes written in a space of 32: keeping 14 is refused by the written length, although the
  // space would hold them.
  const int32_t rec = Record(kOne, 32, "seven letters");
  Record(kOne, 32, "keeps the free piece apart");
  const int32_t freed = Record(kOne, 32, "free");
  Record(kOne, 32, "last");
  ASSERT_EQ(retvrec(kOne, freed), 0);
  ASSERT_EQ(clsfil(kOne, 0), 0);
  // The release above put one entry in the space index, and offset 40 of the closed file's header
  // gives the position of its node.
  const int32_t node = static_cast<int32_t>(U32(ReadFile(Name(kOne)), 40));
  const RefusalCase cases[] = {
      {"position 0", 0, 0, "x", 1, kErrZeroWritePosition, kMoveRelease, false,
       "#99 DeleteData: retvrec: 159"},
      {"a free piece", freed, 0, "x", 1, kErrNotActive, kMoveRelease, false,
       "#99 DeleteData: retvrec: 158"},
      {"a space-index node", node, 0, "x", 1, kErrBadMarker, kMoveRelease, false,
       "#99 DeleteData: retvrec: 123"},
      {"more kept than the record holds", rec, 14, "x", 1, kErrDataTooLong, kMoveRelease, false,
       "#99 DeleteData: retvrec: 148"},
      {"too long a record", rec, 13, "x", 65529, kErrRecordTooLong, kMoveAllocate, false,
       "#99 GetWritePos: newvrec: err: 140"},
  };
  for (const RefusalCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(opnfil(kOne, Name(kOne).c_str(), 6), 0);
    // Read after the open, so the comparison below sees only what the move changed. These bytes
    // also serve to restore the file, which must then open normally.
    const Bytes before = ReadFile(Name(kOne));
    int16_t part = 9;
    // Starts non-zero, so the check of moved below passes only if the call itself stores 0 when
    // nothing was allocated.
    int32_t moved = -1;
    EXPECT_EQ(mvvrec(kOne, c.position, c.keep, c.tail, c.n, &part, &moved), 0);
    EXPECT_EQ(storage_error, c.error);
    EXPECT_EQ(part, c.part);
    EXPECT_EQ(moved != 0, c.allocated);
    if (c.part == kMoveRelease) {
      EXPECT_EQ(ReadFile(Name(kOne)), before) << "refused before any change";
      // An older text is put in first: the exact comparison then shows that the wrapper replaces
      // it and neither keeps it nor appends to it.
      strcpy(ResultBuf, "#1 Earlier: failure");
      EXPECT_EQ(MoveVarData(kOne, c.position, c.keep, c.tail, c.n, &moved), 0);
      EXPECT_STREQ(ResultBuf, c.text);
    } else {
      // A length of 0 alone proves little, since a record not yet written also gives 0; the error
      // on the next line shows that the piece is free.
      EXPECT_EQ(gtvlen(kOne, rec), 0) << "released before the allocation failed";
      EXPECT_EQ(storage_error, kErrNotActive);
      // The old record is gone after such a failure, so a second, otherwise valid move of it fails
      // too.
      EXPECT_EQ(mvvrec(kOne, rec, 0, "x", 1, &part, &moved), 0);
      ASSERT_EQ(clsfil(kOne, 0), 0);
      // The same failure again through the wrapper, on the record as it was.
      WriteFile(Name(kOne), before);
      ASSERT_EQ(opnfil(kOne, Name(kOne).c_str(), 6), 0);
      strcpy(ResultBuf, "#1 Earlier: failure");
      EXPECT_EQ(MoveVarData(kOne, c.position, c.keep, c.tail, c.n, &moved), 0);
      EXPECT_STREQ(ResultBuf, c.text);
    }
    // The file is closed before its bytes are put back, so every case, and the part after the
    // loop, finds the same records.
    ASSERT_EQ(clsfil(kOne, 0), 0);
    WriteFile(Name(kOne), before);
  }
  // No tail: the write fails after the allocation, which *moved names.
  ASSERT_EQ(opnfil(kOne, Name(kOne).c_str(), 6), 0);
  int32_t moved = 0;
  strcpy(ResultBuf, "#1 Earlier: failure");
  EXPECT_EQ(MoveVarData(kOne, rec, 5, nullptr, 3, &moved), 0);
  EXPECT_STREQ(ResultBuf, "#99 WriteNewData: wrtvrec: 33");
  EXPECT_NE(moved, 0);
  // Once given back, the piece is listed as free again, so the checker below needs no list of
  // pieces handed out.
  EXPECT_EQ(retvrec(kOne, moved), 0) << "the new record can be given back";
  ASSERT_EQ(clsfil(kOne, 0), 0);
  CheckResult r = CheckDataFile(Name(kOne));
  EXPECT_TRUE(r.problems.empty()) << Describe(r);
  strcpy(ResultBuf, "");
  EXPECT_EQ(MoveVarData(kOne, rec, 0, "x", 1, &moved), 0);
  EXPECT_STREQ(ResultBuf, "#99 DeleteData: retvrec: 26") << "file not open";
}

// Every file call of a move failing in turn: the text of the part that
// failed, and a data file that every later open refuses or that is sound.
TEST_F(MoveTest, FaultsLeaveARefusedOrSoundFile) {
  std::set<std::string> texts;
  int fired = 0;
  // Each round fails the next later call on a freshly built file; the loop ends when a move and
  // its close finish before call n is reached.
  for (int32_t n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    Create(kOne);
    int32_t rec = 0;
    for (int i = 0; i < 120; ++i) {
      const int32_t pos = Record(kOne, 32, "record " + std::to_string(i));
      if (i == 60) rec = pos;
      // Every third record is released at once, and the next one, of the same size, takes its
      // place. Of 120 records 80 stay live and no free piece is left, so the 9 + 40 = 49 bytes of
      // the move do not fit the 32 it releases and go to the end.
      if (i % 3 == 1) {
        ASSERT_EQ(retvrec(kOne, pos), 0);
      }
    }
    ASSERT_EQ(clsfil(kOne, 0), 0);
    ASSERT_EQ(opnfil(kOne, Name(kOne).c_str(), 6), 0);
    // Installed after the reopening, so that call 1 is the first file call of the move and not one
    // of the setup.
    FaultLayerInstall(FaultPlan{kCallAny, n, 5 /* EIO */, false, 0});
    int32_t moved = 0;
    const std::string tail(40, 'z');
    const int32_t got = MoveVarData(kOne, rec, 9, tail.data(), 40, &moved);
    const std::string text = ResultBuf;
    // Closed with the plan still active: its calls are counted too, so a fault can strike here
    // after the move itself has succeeded.
    clsfil(kOne, 0);
    const bool hit = FaultLayerFired();
    FaultLayerRemove();
    if (!hit) {
      ASSERT_NE(got, 0);
      ASSERT_EQ(opnfil(kOne, Name(kOne).c_str(), 6), 0);
      std::string back(49, ' ');
      ASSERT_EQ(rdvrec(kOne, got, back.data(), 49), 0);
      EXPECT_EQ(back, "record 60" + tail);
      ASSERT_EQ(clsfil(kOne, 0), 0);
      break;
    }
    ++fired;
    // Only the part's name is kept: "#99 DeleteData: retvrec: 26" becomes "#99 DeleteData".
    if (got == 0) texts.insert(text.substr(0, text.find(':')));
    const int16_t err = opnfil(kOne, Name(kOne).c_str(), 6);
    // A refused open is an accepted outcome; a file that does open has to pass the checker.
    if (err == kErrNotClosed) continue;
    ASSERT_EQ(err, 0);
    ASSERT_EQ(clsfil(kOne, 0), 0);
    std::vector<int32_t> handed_out;
    // A move that failed after its allocation leaves a piece that is neither a written record nor
    // listed as free, so the checker must be told of it.
    if (got == 0 && moved != 0) handed_out.push_back(moved);
    CheckResult r = CheckDataFile(Name(kOne), handed_out);
    ASSERT_TRUE(r.problems.empty()) << Describe(r);
  }
  EXPECT_GT(fired, 3);
  EXPECT_TRUE(texts.count("#99 DeleteData")) << "faults reading the record";
  EXPECT_TRUE(texts.count("#99 WriteNewData")) << "faults writing the moved record";
}

}  // namespace
}  // namespace kit_test

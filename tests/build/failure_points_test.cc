// A build with one file call of the kit failing, for every call in turn: the
// failure must reach the result text, every block must come back, and an
// index file left behind must be sound or refused by the kit.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "build_fixture.h"
#include "storage/fault_layer.h"

namespace build_test {
namespace {

// What one run of commands gave: every result text in order.
struct Results {
  std::vector<std::string> results;
  // The first failure text, or "" when every result was a success.
  std::string FirstFailure() const {
    for (const std::string &r : results)
      if (!r.empty() && r[0] == '#') return r;
    return "";
  }
  bool Failed() const { return !FirstFailure().empty(); }
};

// The failure texts of the builder's storage and file work: the wrappers it
// calls, and its own calls of the kit and of plain files. Every faster path
// fails with the text of the routine whose work it does.
bool IsBuilderFailure(const std::string &text) {
  static const char *const kHeads[] = {
      "#99 AddNewKey: addkey: err: ", "#99 DeleteData: retvrec: ",
      "#99 DeleteKey: delbld: err: ", "#99 GetEqlKey: eqlkey: err: ",
      "#99 GetVarDataLen: gtvlen: ",  "#99 GetWritePos: newvrec: err: ",
      "#99 ReadVarData: rdvrec: ",    "#99 WriteNewData: wrtvrec: ",
      "#99 CreateDB: credat: ",       "#99 CreateDB: creidx: ",
      "#99 OpenStop: creidx: ",       "#99 CloseStop: clsfil: index: ",
      "#99 CloseDB: clsfil: data: ",  "#99 CloseDB: clsfil: index: ",
      "#98 OpenStop: open: ",         "#98 OpenStop: read: ",
      "#98 AddToStop: open: ",        "#98 AddToStop: write: ",
  };
  for (const char *head : kHeads) {
    const size_t n = strlen(head);
    if (text.compare(0, n, head) == 0 && text.size() > n &&
        text.find_first_not_of("0123456789", n) == std::string::npos) {
      return true;
    }
  }
  return false;
}

class FailurePointTest : public BuildTest {
 protected:
  // The index files after a run: each one either refused by an open or
  // sound, so no reader ever takes a damaged index for a good one.
  void ExpectIndexSoundOrRefused(const std::string &base) {
    const CheckReport report = CheckBase(base);
    if (report.sound()) return;
    ASSERT_EQ(intisam(kKitNodeBuffers, kKitFileCount, kKitSectors), 0);
    const struct {
      int16_t number;
      std::string name;
      int16_t mode;
    } files[] = {{1, base + ".DAT", 6}, {2, base + ".IDX", 2}};
    bool refused = false;
    for (const auto &f : files) {
      if (opnfil(f.number, f.name.c_str(), f.mode) == 0) {
        clsfil(f.number, 0);
      } else {
        refused = true;
      }
    }
    EXPECT_EQ(clisam(), 0);
    std::string problems;
    for (const std::string &p : report.problems) problems += p + "\n";
    EXPECT_TRUE(refused) << "an index that opens must be sound:\n" << problems;
  }

  // Runs `steps` with the counted call `n` failing (and every later one when
  // `lasting`); returns whether the fault fired.
  template <typename Steps>
  bool RunWithFault(int32_t n, bool lasting, Steps steps, Results &run) {
    FaultLayerInstall(FaultPlan{kCallAny, n, EIO, lasting, 0});
    steps(run);
    const bool fired = FaultLayerFired();
    FaultLayerRemove();
    return fired;
  }
};

// A small build that adds keys past one leaf, moves records and reads the
// stop-word file.
void SmallBuild(Results &run) {
  KxCrBegin("ix", "stop.txt", 1);
  run.results.push_back(ResultBuf);
  const char *pages[] = {
      "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron",
      "alpha beta gamma pi rho sigma tau upsilon phi chi psi omega",
      "alpha beta the and of gamma",
      "alpha beta gamma delta",
  };
  for (int page = 1; page <= 12; page++) {
    KxCrNext(page * 1000, pages[page % 4]);
    run.results.push_back(ResultBuf);
  }
  KxCrEnd();
  run.results.push_back(ResultBuf);
}

TEST_F(FailurePointTest, EveryFileCallOfABuild) {
  WriteFile("stop.txt", "the\nand\nof\n");
  for (bool lasting : {false, true}) {
    for (int32_t n = 1;; n++) {
      SCOPED_TRACE((lasting ? "lasting fault at call " : "fault at call ") + std::to_string(n));
      std::filesystem::remove("ix.DAT");
      std::filesystem::remove("ix.IDX");
      std::filesystem::remove("kstop.idx");
      Results run;
      const bool fired = RunWithFault(
          n, lasting, [&](Results &r) { SmallBuild(r); }, run);
      EXPECT_TRUE(HeldBlocks().empty());
      EXPECT_EQ(::BuildOpen, 0);
      if (!fired) {
        EXPECT_FALSE(run.Failed());
        EXPECT_EQ(Lists({"alpha", "omega"}),
                  (std::vector<std::string>{"1000 2000 3000 4000 5000 6000 7000 8000 9000 "
                                            "10000 11000 12000",
                                            "1000 5000 9000"}));
        break;
      }
      EXPECT_TRUE(run.Failed());
      EXPECT_TRUE(IsBuilderFailure(run.FirstFailure())) << run.FirstFailure();
      // A file whose creation failed is the kit's to clean up; from then on
      // every file is the builder's.
      if (run.FirstFailure().rfind("#99 CreateDB: ", 0) != 0) ExpectIndexSoundOrRefused("ix");
      ASSERT_LT(n, 100000);
    }
  }
}

// Pages of a list of 10,220 characters (as in the page-list tests).
int32_t LongListPage(int i) { return i == 0 ? 1000 : 1000000 + i; }

TEST_F(FailurePointTest, EveryFileCallOfADemotion) {
  WriteFile("stop.txt", "");
  for (int32_t n = 1;; n++) {
    SCOPED_TRACE("fault at call " + std::to_string(n));
    ASSERT_EQ(Begin(), "");
    for (int i = 0; i < 1278; i++) KxCrNext(LongListPage(i), "often");
    ASSERT_EQ(Next(2000000, "often"), "");
    Results run;
    const bool fired = RunWithFault(
        n, false,
        [&](Results &r) {
          r.results.push_back(Next(2000001, "often kept"));
          r.results.push_back(End());
        },
        run);
    EXPECT_TRUE(HeldBlocks().empty());
    if (!fired) {
      EXPECT_FALSE(run.Failed());
      EXPECT_EQ(ReadFile("KSTOP.ERR"), "often\n");
      EXPECT_EQ(Lists({"often", "kept"}), (std::vector<std::string>{"-", "2000001"}));
      break;
    }
    EXPECT_TRUE(run.Failed());
    EXPECT_TRUE(IsBuilderFailure(run.FirstFailure())) << run.FirstFailure();
    ExpectIndexSoundOrRefused("ix");
    ASSERT_LT(n, 10000);
  }
}

}  // namespace
}  // namespace build_test

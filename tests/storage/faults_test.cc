// File-layer faults: a build-like run of the kit with call N failing (once,
// lasting, or as a short write) for N = 1, 2, ... until no fault fires.
// Every run must end in success or an I/O error, hold no extra block, and
// leave files that are refused with 14 or pass the checker.
#include <set>

#include "storage/errors.h"
#include "storage/fault_layer.h"
#include "tests/storage/file_check.h"
#include "tests/storage/kit_env.h"

namespace kit_test {
namespace {

constexpr int16_t kDat = 1;
constexpr int16_t kIdx = 2;

class FaultsTest : public KitTest {
 protected:
  std::string dat() const { return Path("f.dat"); }
  std::string idx() const { return Path("f.idx"); }

  // Words with growing page lists, some moved and some removed, as a build
  // does. Returns the first error; *pending is a record allocated and not
  // yet written when it failed.
  int16_t Run(int32_t *pending) {
    *pending = 0;
    int16_t err = credat(kDat, dat().c_str(), 32, 0, 6);
    if (err == 0) err = creidx(kIdx, idx().c_str(), 32, 0, 0, 0, 0, 2);
    for (int i = 0; err == 0 && i < 70; ++i) {
      std::string key = "W" + std::to_string(i * 37 % 70);
      key.resize(32, ' ');
      int32_t pos = newvrec(kDat, static_cast<uint16_t>(32 + i % 3 * 32));
      if (pos == 0) return storage_error;
      *pending = pos;
      std::string list(10 + i % 20 + i % 3 * 32, 'x');
      err = wrtvrec(kDat, pos, list.data(), static_cast<uint16_t>(list.size()));
      if (err != 0) return err;
      *pending = 0;
      // Half the keys handed their leaf's hint, which some moves then take,
      // as found again by a search.
      int32_t leaf = 0;
      err = i % 2 == 0 ? addkey(kIdx, key.data(), pos, 0) : addkeyat(kIdx, key.data(), pos, &leaf);
      if (err == 0 && i % 4 == 1) {
        if (i % 8 == 5 && eqlkeyat(kIdx, key.data(), &leaf) != pos) {
          return storage_error != 0 ? storage_error : static_cast<int16_t>(kErrKeyNotFound);
        }
        int16_t add_failed;
        err = rplkey(kIdx, key.data(), pos, &leaf, &add_failed) == 0 ? storage_error : 0;
      }
      if (err == 0 && i % 4 == 3) {
        int32_t old = delbld(kIdx, key.data());
        err = old == 0 ? storage_error : retvrec(kDat, old);
      }
    }
    if (err == 0) err = clsfil(kIdx, 0);
    int16_t closed = clsfil(kDat, 0);
    return err != 0 ? err : closed;
  }

  // After a run (layer removed): each file is missing, refused as not
  // closed, refused for want of a header (a creation cut short writes the
  // header last), or sound.
  void Verify(const std::string &what, int32_t pending) {
    for (const std::string &path : {dat(), idx()}) {
      if (!std::filesystem::exists(path)) continue;
      bool is_dat = path == dat();
      // A creation that failed, and whose removal failed too, leaves less
      // than a header area.
      if (std::filesystem::file_size(path) < (is_dat ? 256u : 512u)) continue;
      int16_t err = opnfil(3, path.c_str(), is_dat ? 6 : 2);
      if (err == kErrNotClosed || err == kErrBadFormat) continue;
      ASSERT_EQ(err, 0) << what << ": " << path;
      ASSERT_EQ(clsfil(3, 0), 0);
      CheckResult r = is_dat ? CheckDataFile(path, {pending}) : CheckIndexFile(path);
      ASSERT_TRUE(r.problems.empty()) << what << ": " << path << "\n" << Describe(r);
    }
  }

  void ForEachFailurePoint(bool lasting, bool short_writes) {
    std::set<int16_t> io_errors = {kErrUnreachable, kErrShortRead,        kErrShortWrite,
                                   kErrCannotClose, kErrCannotCreateData, kErrCannotCreateIndex};
    int fired = 0;
    for (int32_t n = 1;; ++n) {
      std::string what = "call " + std::to_string(n) + (lasting ? " lasting" : "") +
                         (short_writes ? " short" : "");
      FaultPlan plan = {short_writes ? kCallWrite : kCallAny, short_writes ? 0 : n, 5 /* EIO */,
                        lasting, short_writes ? n : 0};
      FaultLayerInstall(plan);
      int32_t pending;
      int16_t err = Run(&pending);
      for (int16_t f = 0; f < 8; ++f) clsfil(f, 0);
      bool hit = FaultLayerFired();
      FaultLayerRemove();
      if (!hit) {
        ASSERT_EQ(err, 0) << what;
        Verify(what, 0);
        break;
      }
      ++fired;
      if (err != 0) {
        ASSERT_TRUE(io_errors.count(err)) << what << ": error " << err;
      }
      Verify(what, pending);
      std::filesystem::remove(dat());
      std::filesystem::remove(idx());
    }
    EXPECT_GT(fired, 100);
  }
};

TEST_F(FaultsTest, EachCallFailingOnce) { ForEachFailurePoint(false, false); }
TEST_F(FaultsTest, EachCallFailingForGood) { ForEachFailurePoint(true, false); }
TEST_F(FaultsTest, EachWriteCutShort) { ForEachFailurePoint(false, true); }

}  // namespace
}  // namespace kit_test

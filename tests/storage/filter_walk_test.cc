// fltkey and its wrapper FilterKeys: the walk of & and ~ leaves both page
// sets byte for byte as the key-by-key walk would; its errors are those of
// the parts it does; a fault anywhere leaves files that are refused or sound,
// with the text of the wrapper whose part failed.
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "frame/result.h"
#include "storage/access.h"
#include "storage/errors.h"
#include "storage/fault_layer.h"
#include "storage/format.h"
#include "tests/storage/file_check.h"
#include "tests/storage/kit_env.h"

namespace kit_test {
namespace {

constexpr int16_t kFused = 1;   // filtered by fltkey
constexpr int16_t kSteps = 2;   // filtered key by key
constexpr int16_t kProbe = 3;   // the other set

Bytes PageKey(uint32_t page, int width = 4) {
  Bytes key = {static_cast<uint8_t>(page), static_cast<uint8_t>(page >> 8),
               static_cast<uint8_t>(page >> 16), static_cast<uint8_t>(page >> 24)};
  key.resize(width, 0);
  return key;
}

class FilterWalkTest : public KitTest {
 protected:
  std::string Set(int16_t file) const { return Path("set" + std::to_string(file) + ".idx"); }
  // A set of `width`-byte keys (4: page numbers; wider ones take the
  // entries of other sizes).
  void Fill(int16_t file, const std::set<uint32_t> &pages, int width = 4) {
    std::filesystem::remove(Set(file));
    ASSERT_EQ(creidx(file, Set(file).c_str(), static_cast<int16_t>(width), 1, 0, 0, 0, 2), 0);
    for (uint32_t page : pages) ASSERT_EQ(addkey(file, PageKey(page, width).data(), 1, 0), 0);
  }
  // The walk as the lookup made it before: frskey, eqlkey in the other set,
  // delbld, gtkey.
  void StepByStep(int16_t file, bool delete_if_found, int width = 4) {
    Bytes key(width), next(width);
    for (int32_t r = frskey(file, key.data()); r != 0; key = next) {
      const bool found = eqlkey(kProbe, key.data()) != 0;
      ASSERT_EQ(storage_error, 0);
      if (found == delete_if_found) {
        ASSERT_NE(delbld(file, key.data()), 0);
      }
      r = gtkey(file, key.data(), next.data());
      ASSERT_EQ(storage_error, 0);
    }
  }
};

// Sets of many shapes (sparse or dense, overlapping or apart, one empty) for
// & (delete what is missing) and ~ (delete what is there); every third
// shape with keys of six bytes.
TEST_F(FilterWalkTest, LeavesBothSetsAsTheKeyByKeyWalk) {
  std::mt19937 rng(15);
  int cases = 0;
  for (int shape = 0; shape < 24; ++shape) {
    const uint32_t span = shape % 3 == 0 ? 300 : shape % 3 == 1 ? 5000 : 40000;
    const int left_count = shape % 4 == 0 ? 0 : static_cast<int>(rng() % 3000);
    const int right_count = shape % 5 == 0 ? 0 : static_cast<int>(rng() % 3000);
    const uint32_t right_from = shape % 6 == 1 ? span : 0;  // apart from the left
    std::set<uint32_t> left, right;
    for (int i = 0; i < left_count; ++i) left.insert(rng() % span);
    for (int i = 0; i < right_count; ++i) right.insert(right_from + rng() % span);
    const int width = shape % 3 == 2 ? 6 : 4;
    for (bool delete_if_found : {false, true}) {
      SCOPED_TRACE("shape " + std::to_string(shape) + (delete_if_found ? " ~" : " &"));
      Fill(kFused, left, width);
      Fill(kSteps, left, width);
      Fill(kProbe, right, width);
      ASSERT_EQ(clsfil(kProbe, 0), 0);
      const Bytes probe_before = ReadFile(Set(kProbe));
      ASSERT_EQ(opnfil(kProbe, Set(kProbe).c_str(), 2), 0);
      int16_t part = 9;
      ASSERT_EQ(fltkey(kFused, kProbe, delete_if_found, &part), 0);
      StepByStep(kSteps, delete_if_found, width);
      size_t kept = 0;
      for (uint32_t page : left) kept += right.count(page) != delete_if_found;
      EXPECT_EQ(keycount(kFused), static_cast<int32_t>(kept));
      for (int16_t f : {kFused, kSteps, kProbe}) ASSERT_EQ(clsfil(f, 0), 0);
      ASSERT_TRUE(ReadFile(Set(kFused)) == ReadFile(Set(kSteps)));
      ASSERT_TRUE(ReadFile(Set(kProbe)) == probe_before);
      CheckResult r = CheckIndexFile(Set(kFused));
      ASSERT_TRUE(r.problems.empty()) << Describe(r);
      ++cases;
    }
  }
  EXPECT_EQ(cases, 48);
}

TEST_F(FilterWalkTest, ErrorsAreThoseOfThePartsItDoes) {
  Fill(kFused, {1, 2, 3});
  Fill(kProbe, {2});
  Fill(4, {});
  ASSERT_EQ(creidx(5, Set(5).c_str(), 4, 1, 1, 0, 0, 2), 0);
  ASSERT_EQ(addkey(5, PageKey(1).data(), 7, 0), 0);
  Fill(6, {1, 2});
  ASSERT_EQ(clsfil(6, 0), 0);
  ASSERT_EQ(opnfil(6, Set(6).c_str(), kModeReadOnly), 0);
  ASSERT_EQ(credat(7, Path("d.dat").c_str(), 32, 0, 6), 0);
  const struct {
    int16_t file, probe, delete_if_found, error, part;
    const char *text;  // FilterKeys's
  } cases[] = {
      {0, kProbe, 1, kErrNotOpen, kWalkFirst, "#99 GetFirst: frskey: err: 26"},
      {7, kProbe, 1, kErrWrongFileType, kWalkFirst, "#99 GetFirst: frskey: err: 48"},
      {kFused, 0, 1, kErrNotOpen, kWalkProbe, "#99 GetEqlKey: eqlkey: err: 26"},
      {kFused, 99, 1, kErrBadFileNumber, kWalkProbe, "#99 GetEqlKey: eqlkey: err: 22"},
      {4, 0, 1, 0, kWalkFirst, ""},  // nothing to probe: the other set is never reached
      {5, kProbe, 0, kErrDeleteDuplicates, kWalkDelete, "#99 DeleteKey: delbld: err: 5"},
      {6, kProbe, 0, kErrReadOnly, kWalkDelete, "#99 DeleteKey: delbld: err: 54"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("file " + std::to_string(c.file) + " probe " + std::to_string(c.probe));
    int16_t part = 9;
    EXPECT_EQ(fltkey(c.file, c.probe, c.delete_if_found, &part), c.error);
    EXPECT_EQ(storage_error, c.error);
    if (c.error != 0) {
      EXPECT_EQ(part, c.part);
    }
    strcpy(ResultBuf, "#1 Earlier: failure");
    EXPECT_EQ(FilterKeys(c.file, c.probe, c.delete_if_found != 0), c.error == 0 ? 1 : 0);
    EXPECT_STREQ(ResultBuf, c.text);
  }
  EXPECT_EQ(keycount(kFused), 3) << "refused walks change nothing";
  EXPECT_EQ(keycount(5), 1);
  EXPECT_EQ(keycount(6), 2);
  EXPECT_EQ(FilterKeys(kFused, kProbe, false), 1);
  EXPECT_STREQ(ResultBuf, "");
  Bytes key(4);
  EXPECT_NE(frskey(kFused, key.data()), 0);
  EXPECT_EQ(key, PageKey(2));
  EXPECT_EQ(keycount(kFused), 1);
}

// Every file call of a walk over reopened sets of several levels failing in
// turn, for & and ~: success or one of the four texts, and files that are
// refused or sound.
TEST_F(FilterWalkTest, FaultsLeaveRefusedOrSoundFiles) {
  std::set<uint32_t> left, right;
  for (uint32_t p = 1; p < 4000; p += 2) left.insert(p);
  for (uint32_t p = 1; p < 4000; p += 3) right.insert(p);
  std::set<std::string> texts;
  for (bool delete_if_found : {false, true}) {
    int fired = 0;
    for (int32_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(delete_if_found ? "~" : "&") + " call " + std::to_string(n));
      Fill(kFused, left);
      Fill(kProbe, right);
      ASSERT_EQ(clsfil(kFused, 0), 0);
      ASSERT_EQ(clsfil(kProbe, 0), 0);
      ASSERT_EQ(opnfil(kFused, Set(kFused).c_str(), 2), 0);
      ASSERT_EQ(opnfil(kProbe, Set(kProbe).c_str(), 2), 0);
      FaultLayerInstall(FaultPlan{kCallAny, n, 5 /* EIO */, false, 0});
      const int ok = FilterKeys(kFused, kProbe, delete_if_found);
      const std::string text = ResultBuf;
      clsfil(kFused, 0);
      clsfil(kProbe, 0);
      const bool hit = FaultLayerFired();
      FaultLayerRemove();
      if (!hit) {
        ASSERT_EQ(ok, 1);
        break;
      }
      ++fired;
      if (!ok) texts.insert(text.substr(0, text.find(':')));
      for (int16_t f : {kFused, kProbe}) {
        ASSERT_NO_FATAL_FAILURE(ExpectRefusedOrSound(f, Set(f)));
      }
    }
    EXPECT_GT(fired, 5);
  }
  EXPECT_TRUE(texts.count("#99 GetFirst")) << "faults reading the first leaf";
  EXPECT_TRUE(texts.count("#99 GetEqlKey")) << "faults reading the other set";
  EXPECT_TRUE(texts.count("#99 UpdateGetNext")) << "faults reading the next leaf";
}

}  // namespace
}  // namespace kit_test

// delfrs and its wrapper DeleteFirst: taking the first key leaves the index
// byte for byte as frskey and delbld would; the errors are theirs; a fault
// anywhere leaves a file that is refused or sound, with the text of the
// wrapper whose part failed.
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>
#include <algorithm>

#include "frame/result.h"
#include "storage/access.h"
#include "storage/errors.h"
#include "storage/fault_layer.h"
#include "storage/format.h"
#include "tests/storage/file_check.h"
#include "tests/storage/kit_env.h"
#include "tests/storage/tree_gaps.h"

namespace kit_test {
namespace {

constexpr int16_t kOne = 1;  // emptied by delfrs
constexpr int16_t kTwo = 2;  // emptied by frskey and delbld

Bytes PageKey(uint32_t page) {
  return {static_cast<uint8_t>(page), static_cast<uint8_t>(page >> 8),
          static_cast<uint8_t>(page >> 16), static_cast<uint8_t>(page >> 24)};
}

class DeleteFirstTest : public KitTest {
 protected:
  std::string one() const { return Path("one.idx"); }
  std::string two() const { return Path("two.idx"); }
  void Create(int16_t file, const std::string &path) {
    ASSERT_EQ(creidx(file, path.c_str(), 4, 1, 0, 0, 0, 2), 0);
  }
};

// Page sets filled at random and emptied a stretch at a time, with adds in
// between: the keys come in ascending order with their positions, and the
// closed files are the same bytes after every stretch.
TEST_F(DeleteFirstTest, LeavesTheBytesOfFirstAndDelete) {
  Create(kOne, one());
  Create(kTwo, two());
  std::mt19937 rng(15);
  std::set<uint32_t> model;
  for (int round = 0; round < 10; ++round) {
    for (int i = 0; i < 600; ++i) {
      const uint32_t page = rng() % 20000;
      if (!model.insert(page).second) continue;
      ASSERT_EQ(addkey(kOne, PageKey(page).data(), static_cast<int32_t>(page + 1), 0), 0);
      ASSERT_EQ(addkey(kTwo, PageKey(page).data(), static_cast<int32_t>(page + 1), 0), 0);
    }
    const size_t take = round == 9 ? model.size() + 1 : model.size() * 2 / 3;
    for (size_t i = 0; i < take; ++i) {
      Bytes got(4), first(4);
      int16_t failed = 1;
      const int32_t pos = delfrs(kOne, got.data(), &failed);
      ASSERT_EQ(failed, 0);
      if (model.empty()) {
        ASSERT_EQ(pos, 0);
        ASSERT_EQ(storage_error, 0);
        ASSERT_EQ(frskey(kTwo, first.data()), 0);
        break;
      }
      const uint32_t page = *model.begin();
      model.erase(model.begin());
      ASSERT_EQ(pos, static_cast<int32_t>(page + 1));
      ASSERT_EQ(got, PageKey(page));
      ASSERT_EQ(frskey(kTwo, first.data()), pos);
      ASSERT_EQ(delbld(kTwo, first.data()), pos);
    }
    ASSERT_EQ(keycount(kOne), static_cast<int32_t>(model.size()));
    ASSERT_EQ(clsfil(kOne, 0), 0);
    ASSERT_EQ(clsfil(kTwo, 0), 0);
    ASSERT_TRUE(ReadFile(one()) == ReadFile(two())) << "round " << round;
    CheckResult r = CheckIndexFile(one());
    ASSERT_TRUE(r.problems.empty()) << Describe(r);
    ASSERT_EQ(opnfil(kOne, one().c_str(), 2), 0);
    ASSERT_EQ(opnfil(kTwo, two().c_str(), 2), 0);
  }
}

// Takes the keys clrkey deletes, and stops after stop_after of them.
struct Taker {
  int stop_after = -1;
  int32_t position = 23;  // the position every key was added with
  std::vector<Bytes> keys;
};

int Take(void *sink, const void *key, int32_t position) {
  Taker *t = static_cast<Taker *>(sink);
  EXPECT_EQ(position, t->position);
  const uint8_t *k = static_cast<const uint8_t *>(key);
  t->keys.emplace_back(k, k + 4);
  return static_cast<int>(t->keys.size()) < t->stop_after ? 1 : 0;
}

// Sets of many shapes (one leaf, several levels, holes that deletions of
// other keys left, freed nodes on the list) emptied by clrkey, or cut short
// by its taker, and by frskey and delbld key by key: the same bytes and the
// same keys in the same order, and a set that takes keys again as the
// other does.
TEST_F(DeleteFirstTest, ClearLeavesTheBytesOfFirstAndDeleteInTurn) {
  std::mt19937 rng(15);
  for (int shape = 0; shape < 16; ++shape) {
    SCOPED_TRACE("shape " + std::to_string(shape));
    std::filesystem::remove(one());
    std::filesystem::remove(two());
    Create(kOne, one());
    Create(kTwo, two());
    const int count = shape == 0 ? 0 : shape == 1 ? 1 : shape == 2 ? 61 : static_cast<int>(rng() % 6000);
    std::set<uint32_t> model;
    for (int i = 0; i < count; ++i) model.insert(rng() % (shape % 2 ? 8000 : 80000));
    for (uint32_t page : model) {
      ASSERT_EQ(addkey(kOne, PageKey(page).data(), 23, 0), 0);
      ASSERT_EQ(addkey(kTwo, PageKey(page).data(), 23, 0), 0);
    }
    if (shape % 3 == 0) {
      // Holes: every key of some stretches gone.
      for (auto it = model.begin(); it != model.end();) {
        if (*it / 300 % 3 != 1) {
          ++it;
          continue;
        }
        ASSERT_NE(delbld(kOne, PageKey(*it).data()), 0);
        ASSERT_NE(delbld(kTwo, PageKey(*it).data()), 0);
        it = model.erase(it);
      }
    }
    if (shape % 4 == 1) {
      // Reopened: the nodes come from the file.
      ASSERT_EQ(clsfil(kOne, 0), 0);
      ASSERT_EQ(opnfil(kOne, one().c_str(), 2), 0);
    }
    // Half the shapes taken by a taker that stops the run part way (or at
    // the end, or never), the others emptied.
    Taker taker;
    taker.stop_after = shape % 2 == 0 ? -1 : 1 + static_cast<int>(rng() % (model.size() + 1));
    int16_t failed = 7;
    ASSERT_EQ(clrkey(kOne, taker.stop_after < 0 ? nullptr : Take, &taker, &failed), 0);
    ASSERT_EQ(failed, 0);
    const size_t taken = taker.stop_after < 0
                             ? model.size()
                             : std::min(model.size(), static_cast<size_t>(taker.stop_after));
    if (taker.stop_after >= 0) {
      ASSERT_EQ(taker.keys.size(), taken);
    }
    Bytes key(4);
    for (size_t i = 0; i < taken; ++i) {
      const int32_t r = frskey(kTwo, key.data());
      ASSERT_EQ(delbld(kTwo, key.data()), r);
      if (taker.stop_after >= 0) {
        ASSERT_EQ(taker.keys[i], key);
      }
    }
    ASSERT_EQ(frskey(kTwo, key.data()) != 0, taken < model.size());
    ASSERT_EQ(storage_error, 0);
    ASSERT_EQ(keycount(kOne), keycount(kTwo));
    for (uint32_t page = 5; page < 2000; page += 9) {
      ASSERT_EQ(addkey(kOne, PageKey(page).data(), 23, 0), 0);
      ASSERT_EQ(addkey(kTwo, PageKey(page).data(), 23, 0), 0);
    }
    ASSERT_EQ(clsfil(kOne, 0), 0);
    ASSERT_EQ(clsfil(kTwo, 0), 0);
    ASSERT_TRUE(ReadFile(one()) == ReadFile(two()));
    CheckResult r = CheckIndexFile(one());
    ASSERT_TRUE(r.problems.empty()) << Describe(r);
  }
}

// Two levels of non-leaf nodes of other making, emptied by clrkey (whole,
// or cut short by its taker) and key by key by frskey and delbld: the same
// bytes and the same keys. With gaps above the nodes the first leaf is
// still reached along first entries; with the first leaf left empty the
// first key lies in the next leaf, which first entries do not lead to.
// A first key above a later first leaf lowered below that leaf's keys
// (its parent's, or the root's): first entries do not lead there either,
// and the deletion of that leaf's last key fails. There delbld's descent
// misses that leaf's other keys too, which a deletion of the first key
// where it stands takes, so the keys go by delfrs in turn, whose deletions
// of a leaf's last key clrkey makes along the path of the one before.
TEST_F(DeleteFirstTest, ClearOnTreesOfOtherMakingIsFirstAndDeleteInTurn) {
  const Geometry g = MakeGeometry(512, 4, false);
  enum Shape { kGaps, kEmptyFirst, kParentKeyLow, kRootKeyLow };
  const char *const names[] = {"gaps", "empty first leaf", "parent key low", "root key low"};
  for (const Shape shape : {kGaps, kEmptyFirst, kParentKeyLow, kRootKeyLow}) {
    const bool empty_first = shape == kEmptyFirst;
    const bool lowered = shape == kParentKeyLow || shape == kRootKeyLow;
    for (const int stop_after : {-1, 700}) {
      // A tree that keeps an empty first leaf never shrinks to one empty
      // leaf: its last deletion is refused, either way.
      if (empty_first && stop_after < 0) continue;
      SCOPED_TRACE(std::string(names[shape]) + ", stop after " + std::to_string(stop_after));
      std::filesystem::remove(one());
      Create(kOne, one());
      std::vector<uint32_t> pages;
      for (uint32_t page = 2; page <= 12000; page += 2) pages.push_back(page);
      std::shuffle(pages.begin(), pages.end(), std::mt19937(15));
      for (uint32_t page : pages) ASSERT_EQ(addkey(kOne, PageKey(page).data(), 23, 0), 0);
      // The highest keys of many leaves gone, so that tightening lowers bounds.
      for (size_t i = 0; i < pages.size(); i += 3) ASSERT_NE(delbld(kOne, PageKey(pages[i]).data()), 0);
      ASSERT_EQ(clsfil(kOne, 0), 0);
      Bytes b = ReadFile(one());
      int levels = 0;
      size_t leaf = U32(b, kHdrRootNode);
      for (; b[leaf + kNodeLeaf] != 1; ++levels) leaf = U32(b, leaf + kNodeHeaderSize);
      ASSERT_EQ(levels, 2);
      int leaf_gaps = 0, branch_gaps = 0;
      if (empty_first) {
        const uint16_t count = U16(b, leaf + kNodeCount);
        Put16(b, leaf + kNodeCount, 0);
        Put16(b, leaf + kNodeBytes, 0);
        Put32(b, kHdrKeyCount, U32(b, kHdrKeyCount) - count);
      } else if (lowered) {
        // The key of entry `i` of the first node below the root (of the
        // root itself) set to the first key of that node's leaf i (2).
        const size_t mid = U32(b, U32(b, kHdrRootNode) + kNodeHeaderSize);
        const int i = shape == kParentKeyLow ? 1 : 2;
        const size_t later = U32(b, mid + kNodeHeaderSize + i * g.branch_entry);
        ASSERT_GT(U16(b, later + kNodeCount), 1);
        const size_t at = shape == kParentKeyLow ? mid + kNodeHeaderSize + i * g.branch_entry
                                                 : U32(b, kHdrRootNode) + kNodeHeaderSize;
        Put32(b, at + kPositionSize, U32(b, later + kNodeHeaderSize + g.leaf_key));
      } else {
        Tightener(b, g).Run(&leaf_gaps, &branch_gaps);
        ASSERT_GT(leaf_gaps, 0);
      }
      WriteFile(one(), b);
      WriteFile(two(), b);
      ASSERT_EQ(opnfil(kOne, one().c_str(), 2), 0);
      ASSERT_EQ(opnfil(kTwo, two().c_str(), 2), 0);
      const int32_t keys = keycount(kOne);
      Taker taker;
      taker.stop_after = stop_after < 0 ? keys + 1 : stop_after;
      int16_t failed = 7;
      const int16_t cleared = clrkey(kOne, Take, &taker, &failed);
      const int16_t cleared_error = storage_error;
      // Key by key: the keys clrkey handed over, then, when it failed, the
      // step that fails.
      int16_t error = 0;
      Bytes key(4);
      for (size_t i = 0; cleared != 0 || i < taker.keys.size(); ++i) {
        if (lowered) {
          int16_t delete_failed = 0;
          if (delfrs(kTwo, key.data(), &delete_failed) == 0) {
            error = storage_error;
            break;
          }
        } else {
          const int32_t r = frskey(kTwo, key.data());
          if (r == 0) {
            error = storage_error;
            break;
          }
          if (delbld(kTwo, key.data()) != r) {
            error = storage_error;
            break;
          }
        }
        ASSERT_LT(i, taker.keys.size());
        ASSERT_EQ(taker.keys[i], key);
      }
      EXPECT_EQ(cleared, error);
      EXPECT_EQ(cleared_error, error);
      EXPECT_EQ(keycount(kOne), keycount(kTwo));
      if (stop_after > 0 && !lowered) {
        EXPECT_EQ(taker.keys.size(), static_cast<size_t>(stop_after));
      }
      EXPECT_EQ(cleared != 0, lowered);
      ASSERT_EQ(clsfil(kOne, 0), 0);
      ASSERT_EQ(clsfil(kTwo, 0), 0);
      EXPECT_TRUE(ReadFile(one()) == ReadFile(two()));
    }
  }
}

TEST_F(DeleteFirstTest, ErrorsAreThoseOfFirstAndDelete) {
  Create(kOne, one());
  ASSERT_EQ(creidx(3, Path("dup.idx").c_str(), 4, 1, 1, 0, 0, 2), 0);
  ASSERT_EQ(addkey(3, PageKey(1).data(), 5, 0), 0);
  ASSERT_EQ(credat(4, Path("d.dat").c_str(), 32, 0, 6), 0);
  Create(5, Path("ro.idx"));
  ASSERT_EQ(addkey(5, PageKey(1).data(), 5, 0), 0);
  ASSERT_EQ(clsfil(5, 0), 0);
  ASSERT_EQ(opnfil(5, Path("ro.idx").c_str(), kModeReadOnly), 0);
  const struct {
    int16_t file;
    int16_t error;
    int16_t delete_failed;
    const char *text;  // DeleteFirst's
  } cases[] = {
      {kOne, 0, 0, ""},
      {3, kErrDeleteDuplicates, 1, "#99 DeleteKey: delbld: err: 5"},
      {5, kErrReadOnly, 1, "#99 DeleteKey: delbld: err: 54"},
      {4, kErrWrongFileType, 0, "#99 GetFirst: frskey: err: 48"},
      {6, kErrNotOpen, 0, "#99 GetFirst: frskey: err: 26"},
      {99, kErrBadFileNumber, 0, "#99 GetFirst: frskey: err: 22"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("file " + std::to_string(c.file));
    Bytes key(4, 0xEE);
    int16_t failed = 7;
    EXPECT_EQ(delfrs(c.file, key.data(), &failed), 0);
    EXPECT_EQ(storage_error, c.error);
    EXPECT_EQ(failed, c.delete_failed);
    EXPECT_EQ(key[0], 0);
    strcpy(ResultBuf, "#1 Earlier: failure");
    EXPECT_EQ(DeleteFirst(c.file, key.data()), 0);
    EXPECT_STREQ(ResultBuf, c.text);
    failed = 7;
    EXPECT_EQ(clrkey(c.file, nullptr, nullptr, &failed), c.error);
    EXPECT_EQ(failed, c.delete_failed);
    strcpy(ResultBuf, "#1 Earlier: failure");
    EXPECT_EQ(ClearIndex(c.file), c.error == 0 ? 1 : 0);
    EXPECT_STREQ(ResultBuf, c.text);
  }
  EXPECT_EQ(keycount(3), 1) << "a refused deletion changes nothing";
  EXPECT_EQ(keycount(5), 1);
  Bytes key(4);
  ASSERT_EQ(addkey(kOne, PageKey(8).data(), 9, 0), 0);
  EXPECT_EQ(DeleteFirst(kOne, key.data()), 9);
  EXPECT_STREQ(ResultBuf, "");
  EXPECT_EQ(key, PageKey(8));
}

// Every file call of emptying a set of several levels (reopened, so nodes
// are read) failing in turn: success or an I/O error with the text of
// GetFirst or DeleteKey, and a file that is refused or sound; a sound one
// lost exactly the keys handed over.
TEST_F(DeleteFirstTest, FaultsLeaveARefusedOrSoundFile) {
  std::set<std::string> texts;
  int fired = 0;
  for (int32_t n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    std::filesystem::remove(one());
    Create(kOne, one());
    for (uint32_t page = 1; page <= 3000; page += 3) {
      ASSERT_EQ(addkey(kOne, PageKey(page).data(), 1, 0), 0);
    }
    ASSERT_EQ(clsfil(kOne, 0), 0);
    ASSERT_EQ(opnfil(kOne, one().c_str(), 2), 0);
    FaultLayerInstall(FaultPlan{kCallAny, n, 5 /* EIO */, false, 0});
    // Odd calls empty the set as the result text does, every key handed over.
    Taker taker;
    taker.stop_after = n % 2 ? 100000 : -1;
    taker.position = 1;
    const int ok = n % 2 ? DeleteEach(kOne, Take, &taker) : ClearIndex(kOne);
    const std::string text = ResultBuf;
    const int16_t closed = clsfil(kOne, 0);
    const bool hit = FaultLayerFired();
    FaultLayerRemove();
    if (hit && closed == 0 && n % 2) {
      // A set closed properly lost exactly the keys handed over.
      ASSERT_EQ(opnfil(kOne, one().c_str(), 2), 0);
      EXPECT_EQ(keycount(kOne), 1000 - static_cast<int32_t>(taker.keys.size()));
      ASSERT_EQ(clsfil(kOne, 0), 0);
    }
    if (!hit) {
      ASSERT_EQ(ok, 1);
      ASSERT_EQ(opnfil(kOne, one().c_str(), 2), 0);
      EXPECT_EQ(keycount(kOne), 0);
      ASSERT_EQ(clsfil(kOne, 0), 0);
      break;
    }
    ++fired;
    if (!ok) texts.insert(text.substr(0, text.find(':')));
    ASSERT_NO_FATAL_FAILURE(ExpectRefusedOrSound(kOne, one()));
  }
  EXPECT_GT(fired, 5);
  EXPECT_TRUE(texts.count("#99 GetFirst")) << "faults reading the first leaf";
}

}  // namespace
}  // namespace kit_test

// rplkey and its wrapper MoveKey: a key given a new position leaves the index
// byte for byte as delbld and addkey would, in place or not, with the hint of
// its leaf, a stale hint or none; its errors are delbld's and addkey's; a
// fault anywhere leaves a file that is refused or sound, and the wrapper's
// text names the part that failed. addkeyat and eqlkeyat, and their
// wrappers AddNewKey and GetEqlKey, hand out the hint of a key just added or
// found.
#include <cstring>
#include <random>
#include <set>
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

constexpr int16_t kOne = 1;  // moved by rplkey
constexpr int16_t kTwo = 2;  // moved by delbld and addkey

std::string Key(int i) {
  std::string k = "K" + std::to_string(i * 7919 % 100000);
  k.resize(32, ' ');
  return k;
}

// A call refused with `error`: its file, key and position.
struct ErrorCase {
  int16_t file;
  const void *key;
  int32_t position;
  int16_t error;
};

class ReplaceTest : public KitTest {
 protected:
  std::string one() const { return Path("one.idx"); }
  std::string two() const { return Path("two.idx"); }
};

// Adds, deletes (so that leaves of one entry come up) and moves in both
// indexes, the moves one way in each; after every round the closed files are
// the same bytes, and sound. rplkey gets the hint its last move of the key
// left, made stale by the splits and shrinks since, or that of another key,
// or a position that is no leaf, or none.
TEST_F(ReplaceTest, LeavesTheBytesOfDeleteAndAdd) {
  ASSERT_EQ(creidx(kOne, one().c_str(), 32, 0, 0, 0, 0, 2), 0);
  ASSERT_EQ(creidx(kTwo, two().c_str(), 32, 0, 0, 0, 0, 2), 0);
  std::mt19937 rng(15);
  std::vector<int> present;
  std::vector<int32_t> where(4000, 0);
  std::vector<int32_t> hint(where.size(), 0);
  int32_t next_pos = 1;
  int moved = 0;
  int hinted = 0;
  for (int round = 0; round < 12; ++round) {
    for (int op = 0; op < 400; ++op) {
      const unsigned r = rng() % 100;
      if (present.empty() || r < (round < 6 ? 45u : 10u)) {
        const int i = static_cast<int>(rng() % where.size());
        if (where[i] != 0) continue;
        where[i] = next_pos++;
        ASSERT_EQ(addkey(kOne, Key(i).data(), where[i], 0), 0);
        ASSERT_EQ(addkey(kTwo, Key(i).data(), where[i], 0), 0);
        present.push_back(i);
      } else if (r < 75) {
        const size_t at = rng() % present.size();
        const int i = present[at];
        ASSERT_EQ(delbld(kOne, Key(i).data()), where[i]);
        ASSERT_EQ(delbld(kTwo, Key(i).data()), where[i]);
        where[i] = 0;
        present[at] = present.back();
        present.pop_back();
      } else {
        const int i = present[rng() % present.size()];
        const int32_t to = next_pos++;
        int16_t add_failed = 1;
        // Mostly the key's own hint; else another key's, the root, a
        // position inside a node, past the file's end, or none.
        const int32_t odd[] = {hint[present[rng() % present.size()]], 512, 700, 1 << 30, 0};
        int32_t leaf = r < 90 ? hint[i] : odd[r % 5];
        hinted += leaf != 0 && leaf == hint[i];
        ASSERT_EQ(rplkey(kOne, Key(i).data(), to, r < 97 ? &leaf : nullptr, &add_failed), where[i]);
        EXPECT_EQ(add_failed, 0);
        hint[i] = r < 97 ? leaf : 0;
        ASSERT_EQ(delbld(kTwo, Key(i).data()), where[i]);
        ASSERT_EQ(addkey(kTwo, Key(i).data(), to, 0), 0);
        ASSERT_EQ(eqlkey(kOne, Key(i).data()), to);
        where[i] = to;
        moved++;
      }
    }
    ASSERT_EQ(clsfil(kOne, 0), 0);
    ASSERT_EQ(clsfil(kTwo, 0), 0);
    ASSERT_TRUE(ReadFile(one()) == ReadFile(two())) << "round " << round;
    CheckResult r = CheckIndexFile(one());
    ASSERT_TRUE(r.problems.empty()) << Describe(r);
    ASSERT_EQ(opnfil(kOne, one().c_str(), 2), 0);
    ASSERT_EQ(opnfil(kTwo, two().c_str(), 2), 0);
  }
  EXPECT_GT(moved, 1000);
  EXPECT_GT(hinted, 200);
  // The last key of a one-key root, and of the whole index.
  for (int i : present) {
    ASSERT_EQ(delbld(kOne, Key(i).data()), where[i]);
    ASSERT_EQ(delbld(kTwo, Key(i).data()), where[i]);
  }
  ASSERT_EQ(addkey(kOne, Key(1).data(), 5, 0), 0);
  ASSERT_EQ(addkey(kTwo, Key(1).data(), 5, 0), 0);
  int16_t add_failed;
  ASSERT_EQ(rplkey(kOne, Key(1).data(), 6, nullptr, &add_failed), 5);
  ASSERT_EQ(delbld(kTwo, Key(1).data()), 5);
  ASSERT_EQ(addkey(kTwo, Key(1).data(), 6, 0), 0);
  ASSERT_EQ(clsfil(kOne, 0), 0);
  ASSERT_EQ(clsfil(kTwo, 0), 0);
  EXPECT_TRUE(ReadFile(one()) == ReadFile(two()));
}

TEST_F(ReplaceTest, ErrorsAreThoseOfDeleteAndAdd) {
  ASSERT_EQ(creidx(kOne, one().c_str(), 32, 0, 0, 0, 0, 2), 0);
  ASSERT_EQ(creidx(3, Path("dup.idx").c_str(), 32, 0, 1, 0, 0, 2), 0);
  ASSERT_EQ(credat(4, Path("d.dat").c_str(), 32, 0, 6), 0);
  int16_t add_failed = 1;
  EXPECT_EQ(rplkey(kOne, Key(1).data(), 9, nullptr, &add_failed), 0) << "an empty index";
  EXPECT_EQ(storage_error, kErrKeyNotFound);
  ASSERT_EQ(addkey(kOne, Key(1).data(), 5, 0), 0);
  // Named: the cases point into them.
  const std::string one = Key(1), two = Key(2);
  const ErrorCase cases[] = {
      {kOne, two.data(), 9, kErrKeyNotFound}, {3, one.data(), 9, kErrDeleteDuplicates},
      {kOne, nullptr, 9, kErrNoBuffer},       {kOne, one.data(), 0, kErrZeroKeyPosition},
      {4, one.data(), 9, kErrWrongFileType},  {6, one.data(), 9, kErrNotOpen},
      {99, one.data(), 9, kErrBadFileNumber},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("error " + std::to_string(c.error));
    add_failed = 1;
    EXPECT_EQ(rplkey(c.file, c.key, c.position, nullptr, &add_failed), 0);
    EXPECT_EQ(storage_error, c.error);
    EXPECT_EQ(add_failed, 0);
  }
  EXPECT_EQ(eqlkey(kOne, Key(1).data()), 5) << "a refused move changes nothing";
  // A hint is no way past the checks, and one for another key finds nothing.
  int32_t leaf = 0;
  ASSERT_EQ(rplkey(kOne, one.data(), 5, &leaf, &add_failed), 5);
  ASSERT_NE(leaf, 0) << "the leaf of a key moved in place";
  for (const auto &c : cases) {
    SCOPED_TRACE("hinted, error " + std::to_string(c.error));
    int32_t hinted = leaf;
    EXPECT_EQ(rplkey(c.file, c.key, c.position, &hinted, &add_failed), 0);
    EXPECT_EQ(storage_error, c.error);
    EXPECT_EQ(hinted, 0);
  }

  // The wrapper: the old position, or the text of the wrapper whose part failed.
  strcpy(ResultBuf, "#1 Earlier: failure");
  EXPECT_EQ(MoveKey(kOne, Key(1).data(), 7), 5);
  EXPECT_STREQ(ResultBuf, "");
  EXPECT_EQ(MoveKey(kOne, Key(2).data(), 7), 0);
  EXPECT_STREQ(ResultBuf, "#99 DeleteKey: delbld: err: 4");
  EXPECT_EQ(MoveKey(kOne, Key(1).data(), 0), 0);
  EXPECT_STREQ(ResultBuf, "#99 DeleteKey: delbld: err: 28");
}

std::string AscendingKey(int i) {
  std::string k = "W" + std::to_string(1000 + i);
  k.resize(32, ' ');
  return k;
}

// An index of `count` keys W1000, W1001, ... added in ascending order, which
// fills leaves: the last key sits alone in the rightmost leaf when the count
// leaves one over. Closed.
void AscendingIndex(const std::string &path, int count) {
  std::filesystem::remove(path);
  ASSERT_EQ(creidx(kOne, path.c_str(), 32, 0, 0, 0, 0, 2), 0);
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(addkey(kOne, AscendingKey(i).data(), 100 + i, 0), 0);
  }
  ASSERT_EQ(clsfil(kOne, 0), 0);
}

// The point of the hint: a move with it reads the leaf alone, without the
// nodes above it, and hands the same leaf back; one without reads the path.
TEST_F(ReplaceTest, AHintSavesTheDescent) {
  ASSERT_NO_FATAL_FAILURE(AscendingIndex(one(), 12 * 6 + 5));
  ASSERT_EQ(opnfil(kOne, one().c_str(), 2), 0);
  int32_t leaf = 0;
  ASSERT_EQ(MoveKey(kOne, AscendingKey(3).data(), 4000, &leaf), 103);
  ASSERT_NE(leaf, 0);
  ASSERT_EQ(clsfil(kOne, 0), 0);
  // Three buffers read each node alone (a larger kit reads a small file's
  // nodes in groups), so the reads count the nodes read.
  ASSERT_EQ(clisam(), 0);
  ASSERT_EQ(intree(3, kKitFileCount, kKitSectors), 0);
  for (bool with_hint : {true, false}) {
    SCOPED_TRACE(with_hint ? "with the hint" : "without");
    ASSERT_EQ(opnfil(kOne, one().c_str(), 2), 0);
    FaultLayerInstall(FaultPlan{kCallRead, 0, 0, false, 0});
    const int32_t reads_before = FaultLayerCalls();
    int32_t hint = with_hint ? leaf : 0;
    EXPECT_EQ(MoveKey(kOne, AscendingKey(3).data(), with_hint ? 5000 : 6000, &hint),
              with_hint ? 4000 : 5000);
    EXPECT_EQ(FaultLayerCalls() - reads_before, with_hint ? 1 : 2);
    FaultLayerRemove();
    EXPECT_EQ(hint, leaf);
    ASSERT_EQ(clsfil(kOne, 0), 0);
  }
}

// A hint made before its leaf split: a key the split kept is found where
// the hint says; one it handed to the new leaf after it is found there,
// reading the two leaves and not the nodes above them, with the new leaf's
// hint handed back. The bytes are those of delbld and addkey.
TEST_F(ReplaceTest, AHintFollowsItsKeyToTheLeafAfterASplit) {
  ASSERT_EQ(creidx(kOne, one().c_str(), 32, 0, 0, 0, 0, 2), 0);
  ASSERT_EQ(creidx(kTwo, two().c_str(), 32, 0, 0, 0, 0, 2), 0);
  std::vector<int32_t> hint(13, 0);
  // Twelve keys fill the root leaf; the thirteenth splits it, the first
  // seven staying.
  for (int i = 0; i < 13; ++i) {
    ASSERT_EQ(addkeyat(kOne, AscendingKey(i).data(), 100 + i, &hint[i]), 0);
    ASSERT_EQ(addkey(kTwo, AscendingKey(i).data(), 100 + i, 0), 0);
  }
  ASSERT_EQ(hint[3], hint[0] + 3);
  ASSERT_EQ(hint[11], hint[0] + 11);
  ASSERT_EQ(clsfil(kOne, 0), 0);
  ASSERT_EQ(clsfil(kTwo, 0), 0);
  ASSERT_EQ(clisam(), 0);
  ASSERT_EQ(intree(3, kKitFileCount, kKitSectors), 0);
  ASSERT_EQ(opnfil(kTwo, two().c_str(), 2), 0);
  const struct {
    int key;
    int32_t reads;
  } moves[] = {{3, 1}, {11, 2}, {6, 1}, {7, 2}};
  for (const auto &m : moves) {
    SCOPED_TRACE("key " + std::to_string(m.key));
    const std::string key = AscendingKey(m.key);
    ASSERT_EQ(opnfil(kOne, one().c_str(), 2), 0);
    FaultLayerInstall(FaultPlan{kCallRead, 0, 0, false, 0});
    const int32_t reads_before = FaultLayerCalls();
    int32_t at = hint[m.key];
    ASSERT_EQ(MoveKey(kOne, key.data(), 1000 + m.key, &at), 100 + m.key);
    EXPECT_EQ(FaultLayerCalls() - reads_before, m.reads);
    FaultLayerRemove();
    ASSERT_EQ(clsfil(kOne, 0), 0);
    int32_t unhinted = 0;
    ASSERT_EQ(MoveKey(kTwo, key.data(), 1000 + m.key, &unhinted), 100 + m.key);
    EXPECT_EQ(at, unhinted);
    EXPECT_EQ(at == hint[m.key], m.reads == 1);
  }
  ASSERT_EQ(clsfil(kTwo, 0), 0);
  EXPECT_TRUE(ReadFile(one()) == ReadFile(two()));
}

// A hinted move whose leaf no buffer holds any more (three buffers, a mapped
// file, the leaf read and checked since the open) changes the entry where
// the leaf stands in the file: each key found at once with its new
// position, the same bytes as delbld and addkey, and the same leaf handed
// back.
TEST_F(ReplaceTest, AHintedLeafOutOfTheBuffersIsChangedInTheFile) {
  ASSERT_EQ(clisam(), 0);
  ASSERT_EQ(intree(3, kKitFileCount, kKitSectors), 0);
  constexpr int kKeys = 400;
  ASSERT_NO_FATAL_FAILURE(AscendingIndex(two(), kKeys));
  ASSERT_NO_FATAL_FAILURE(AscendingIndex(one(), kKeys));
  ASSERT_EQ(opnfil(kOne, one().c_str(), 2), 0);
  ASSERT_EQ(opnfil(kTwo, two().c_str(), 2), 0);
  std::vector<int32_t> leaf(kKeys, 0);
  auto move_both = [&](int i, int32_t from, int32_t to, int32_t *hint) {
    ASSERT_EQ(MoveKey(kOne, AscendingKey(i).data(), to, hint), from) << i;
    ASSERT_EQ(eqlkey(kOne, AscendingKey(i).data()), to) << i;
    ASSERT_EQ(delbld(kTwo, AscendingKey(i).data()), from) << i;
    ASSERT_EQ(addkey(kTwo, AscendingKey(i).data(), to, 0), 0) << i;
  };
  for (int i = 0; i < kKeys; ++i) {
    ASSERT_NO_FATAL_FAILURE(move_both(i, 100 + i, 1000 + i, &leaf[i]));
    ASSERT_NE(leaf[i], 0);
  }
  // Keys far apart one after the other: a key's leaf has left the buffers;
  // moved again while the search after the move holds it, it is in one.
  for (int k = 0; k < kKeys; ++k) {
    const int i = k * 37 % kKeys;
    const std::string key = AscendingKey(i);
    int32_t hint = leaf[i];
    ASSERT_EQ(MoveKey(kOne, key.data(), 5000 + i, &hint), 1000 + i) << i;
    ASSERT_EQ(eqlkey(kOne, key.data()), 5000 + i) << i;
    EXPECT_EQ(hint, leaf[i]) << i;
    int32_t to = 5000 + i;
    if (k % 5 == 0) {
      ASSERT_EQ(MoveKey(kOne, key.data(), 9000 + i, &hint), 5000 + i) << i;
      ASSERT_EQ(eqlkey(kOne, key.data()), 9000 + i) << i;
      to = 9000 + i;
    }
    ASSERT_EQ(delbld(kTwo, key.data()), 1000 + i) << i;
    ASSERT_EQ(addkey(kTwo, key.data(), to, 0), 0) << i;
  }
  ASSERT_EQ(clsfil(kOne, 0), 0);
  ASSERT_EQ(clsfil(kTwo, 0), 0);
  EXPECT_TRUE(ReadFile(one()) == ReadFile(two()));
  CheckResult r = CheckIndexFile(one());
  EXPECT_TRUE(r.problems.empty()) << Describe(r);
}

// addkeyat hands out the hint of the leaf and slot that take the key: a move
// right after it finds the key at that very slot (rplkey hands the same hint
// back) and leaves the bytes of delbld and addkey, whatever order the keys
// come in (a first key, the leaf of the last insertion, descents, splits
// keeping the key in either half). Its errors are addkey's, and hand out no
// hint; so does a key already there.
TEST_F(ReplaceTest, AddingAKeyHandsOutItsHint) {
  const struct {
    const char *order;
    int (*key)(int);
  } orders[] = {
      {"ascending", [](int i) { return i; }},
      {"descending", [](int i) { return 5000 - i; }},
      {"scattered", [](int i) { return i * 7919 % 1009; }},
  };
  for (const auto &o : orders) {
    SCOPED_TRACE(o.order);
    std::filesystem::remove(one());
    std::filesystem::remove(two());
    ASSERT_EQ(creidx(kOne, one().c_str(), 32, 0, 0, 0, 0, 2), 0);
    ASSERT_EQ(creidx(kTwo, two().c_str(), 32, 0, 0, 0, 0, 2), 0);
    for (int i = 0; i < 400; ++i) {
      const std::string key = AscendingKey(o.key(i));
      int32_t leaf = 0;
      ASSERT_EQ(addkeyat(kOne, key.data(), 100 + i, &leaf), 0) << i;
      ASSERT_NE(leaf, 0) << i;
      ASSERT_EQ(addkey(kTwo, key.data(), 100 + i, 0), 0) << i;
      int32_t hint = leaf;
      int16_t add_failed = 1;
      ASSERT_EQ(rplkey(kOne, key.data(), 1000 + i, &hint, &add_failed), 100 + i) << i;
      EXPECT_EQ(hint, leaf) << i;
      ASSERT_EQ(delbld(kTwo, key.data()), 100 + i) << i;
      ASSERT_EQ(addkey(kTwo, key.data(), 1000 + i, 0), 0) << i;
    }
    ASSERT_EQ(clsfil(kOne, 0), 0);
    ASSERT_EQ(clsfil(kTwo, 0), 0);
    EXPECT_TRUE(ReadFile(one()) == ReadFile(two()));
    CheckResult r = CheckIndexFile(one());
    EXPECT_TRUE(r.problems.empty()) << Describe(r);
  }

  ASSERT_EQ(opnfil(kOne, one().c_str(), 2), 0);
  ASSERT_EQ(creidx(3, Path("dup.idx").c_str(), 32, 0, 1, 0, 0, 2), 0);
  ASSERT_EQ(credat(4, Path("d.dat").c_str(), 32, 0, 6), 0);
  const std::string there = AscendingKey(0), other = AscendingKey(6000);
  const ErrorCase cases[] = {
      {kOne, there.data(), 9, kErrDuplicateKey}, {kOne, nullptr, 9, kErrNoBuffer},
      {kOne, other.data(), 0, kErrZeroKeyPosition}, {4, other.data(), 9, kErrWrongFileType},
      {6, other.data(), 9, kErrNotOpen},          {99, other.data(), 9, kErrBadFileNumber},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("error " + std::to_string(c.error));
    int32_t leaf = 12345;
    EXPECT_EQ(addkeyat(c.file, c.key, c.position, &leaf), c.error);
    EXPECT_EQ(storage_error, c.error);
    EXPECT_EQ(leaf, 0);
    EXPECT_EQ(addkey(c.file, c.key, c.position, 0), c.error);
  }
  EXPECT_EQ(eqlkey(kOne, other.data()), 0) << "a refused key is not added";
  EXPECT_EQ(addkeyat(kOne, other.data(), 9, nullptr), 0) << "no hint asked for";
  EXPECT_EQ(eqlkey(kOne, other.data()), 9);

  // The wrapper: AddNewKey's text, a key already there is success.
  int32_t leaf = 12345;
  EXPECT_EQ(AddNewKey(kOne, AscendingKey(7000).data(), 0, &leaf), 0);
  EXPECT_STREQ(ResultBuf, "#99 AddNewKey: addkey: err: 28");
  EXPECT_EQ(leaf, 0);
  EXPECT_EQ(AddNewKey(kOne, AscendingKey(7000).data(), 11, &leaf), 1);
  EXPECT_STREQ(ResultBuf, "");
  EXPECT_NE(leaf, 0);
  EXPECT_EQ(AddNewKey(kOne, AscendingKey(7000).data(), 12, &leaf), 1);
  EXPECT_EQ(leaf, 0);
  EXPECT_EQ(eqlkey(kOne, AscendingKey(7000).data()), 11);
}

// eqlkeyat hands out the hint of the leaf and slot where it found the key,
// which a move then finds at once and hands back; none for a key that is
// not there, nor with eqlkey's errors.
TEST_F(ReplaceTest, FindingAKeyHandsOutItsHint) {
  ASSERT_EQ(creidx(kOne, one().c_str(), 32, 0, 0, 0, 0, 2), 0);
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(addkey(kOne, AscendingKey(i * 7919 % 1009).data(), 100 + i, 0), 0);
  }
  for (int i = 0; i < 300; ++i) {
    const std::string key = AscendingKey(i * 7919 % 1009);
    int32_t leaf = 0;
    ASSERT_EQ(eqlkeyat(kOne, key.data(), &leaf), 100 + i) << i;
    ASSERT_NE(leaf, 0) << i;
    int32_t hint = leaf;
    int16_t add_failed;
    ASSERT_EQ(rplkey(kOne, key.data(), 1000 + i, &hint, &add_failed), 100 + i) << i;
    EXPECT_EQ(hint, leaf) << i;
  }
  ASSERT_EQ(credat(4, Path("d.dat").c_str(), 32, 0, 6), 0);
  const std::string missing = AscendingKey(2000);
  const ErrorCase cases[] = {
      {kOne, missing.data(), 0, 0},           {kOne, nullptr, 0, kErrNoBuffer},
      {4, missing.data(), 0, kErrWrongFileType}, {6, missing.data(), 0, kErrNotOpen},
      {99, missing.data(), 0, kErrBadFileNumber},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("error " + std::to_string(c.error));
    int32_t leaf = 12345;
    EXPECT_EQ(eqlkeyat(c.file, c.key, &leaf), 0);
    EXPECT_EQ(storage_error, c.error);
    EXPECT_EQ(leaf, 0);
  }
  // The wrapper: GetEqlKey's text.
  int32_t leaf = 0;
  EXPECT_EQ(GetEqlKey(kOne, AscendingKey(0).data(), &leaf), 1000);
  EXPECT_NE(leaf, 0);
  EXPECT_EQ(GetEqlKey(6, AscendingKey(0).data(), &leaf), 0);
  EXPECT_STREQ(ResultBuf, "#99 GetEqlKey: eqlkey: err: 26");
  EXPECT_EQ(leaf, 0);
}

// Every file call of a move failing in turn, for a move in place, one with
// the hint of the key's leaf and one deleted and added again (the key alone
// in its leaf): an I/O error with DeleteKey's text (the adding part works on
// nodes the deletion has just read) or success, and a file that is refused
// or sound.
TEST_F(ReplaceTest, FaultsLeaveARefusedOrSoundFile) {
  std::set<std::string> texts;
  enum Move { kInPlace, kHinted, kLoneLeaf };
  for (Move how : {kInPlace, kHinted, kLoneLeaf}) {
    const bool lone_leaf = how == kLoneLeaf;
    int fired = 0;
    for (int32_t n = 1;; ++n) {
      SCOPED_TRACE(std::to_string(how) + ", call " + std::to_string(n));
      const int count = lone_leaf ? 12 * 6 + 1 : 12 * 6 + 5;
      ASSERT_NO_FATAL_FAILURE(AscendingIndex(one(), count));
      const std::string moved = AscendingKey(lone_leaf ? count - 1 : 3);
      int32_t leaf = 0;
      if (how == kHinted) {
        ASSERT_EQ(opnfil(kOne, one().c_str(), 2), 0);
        ASSERT_NE(MoveKey(kOne, moved.data(), 4000, &leaf), 0);
        ASSERT_NE(leaf, 0);
        ASSERT_EQ(clsfil(kOne, 0), 0);
      }
      ASSERT_EQ(opnfil(kOne, one().c_str(), 2), 0);
      FaultLayerInstall(FaultPlan{kCallAny, n, 5 /* EIO */, false, 0});
      const int32_t was = MoveKey(kOne, moved.data(), 5000, &leaf);
      const std::string text = ResultBuf;
      const int16_t closed = clsfil(kOne, 0);
      const bool hit = FaultLayerFired();
      FaultLayerRemove();
      if (!hit) {
        ASSERT_NE(was, 0);
        ASSERT_EQ(closed, 0);
        ASSERT_EQ(opnfil(kOne, one().c_str(), 2), 0);
        EXPECT_EQ(eqlkey(kOne, moved.data()), 5000);
        ASSERT_EQ(clsfil(kOne, 0), 0);
        break;
      }
      ++fired;
      if (was == 0) {
        ASSERT_EQ(text.rfind("#99 ", 0), 0u) << text;
        texts.insert(text.substr(0, text.find(':')));
      }
      ASSERT_NO_FATAL_FAILURE(ExpectRefusedOrSound(kOne, one()));
    }
    EXPECT_GT(fired, 2);
  }
  EXPECT_EQ(texts, std::set<std::string>{"#99 DeleteKey"});
}

}  // namespace
}  // namespace kit_test

// Damaged files: loops in links, a child that is its own parent, a free-node
// list into the tree, and random bytes. Every operation must end with a
// result or an error number; nothing may hang or read outside a buffer (the
// sanitizer build and the fuzz target check the latter).
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "storage/errors.h"
#include "tests/storage/file_check.h"
#include "tests/storage/kit_env.h"

namespace kit_test {
namespace {

constexpr int16_t kIdx = 2;

std::string Key(int i) {
  std::string k = "K" + std::to_string(i * 7919 % 1000);
  k.resize(32, ' ');
  return k;
}

class DamageTest : public KitTest {
 protected:
  // A closed index of 300 keys: several leaves under two non-leaf levels.
  Bytes Build() {
    EXPECT_EQ(creidx(kIdx, idx().c_str(), 32, 0, 0, 0, 0, 2), 0);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(addkey(kIdx, Key(i).data(), 1000 + i, 0), 0);
    EXPECT_EQ(clsfil(kIdx, 0), 0);
    return ReadFile(idx());
  }
  std::string idx() const { return Path("d.idx"); }

  // Walks the whole index; returns the error that ended it (0 at the end).
  // A walk of a damaged file must end within a bound.
  int16_t Walk(int limit = 1000) {
    char out[32];
    int32_t p = frskey(kIdx, out);
    for (int n = 0; p != 0; ++n) {
      if (n > limit) return -1;
      p = nxtkey(kIdx, out);
    }
    return storage_error;
  }
};

TEST_F(DamageTest, LoopInTheLeafChainEndsTheWalk) {
  Bytes b = Build();
  CheckResult r = CheckIndexFile(idx());
  ASSERT_TRUE(r.problems.empty());
  // Point the rightmost leaf back at the leftmost one.
  int32_t leftmost = 0;
  int32_t rightmost = 0;
  for (size_t pos = 512; pos < b.size(); pos += 512) {
    if (b[pos + 12] != 1 || U16(b, pos + 8) == 0) continue;
    if (U32(b, pos + 4) == 0) leftmost = static_cast<int32_t>(pos);
    if (U32(b, pos) == 0) rightmost = static_cast<int32_t>(pos);
  }
  ASSERT_NE(leftmost, 0);
  ASSERT_NE(rightmost, leftmost);
  Put32(b, rightmost, leftmost);
  WriteFile(idx(), b);
  ASSERT_EQ(opnfil(kIdx, idx().c_str(), 2), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Walk(), kFatalSearchBounds);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nstorage fatal error #207.");
}

TEST_F(DamageTest, ChildThatIsItsOwnParentStopsTheDescent) {
  Bytes b = Build();
  int32_t root = static_cast<int32_t>(U32(b, 40));
  ASSERT_EQ(b[root + 12], 0);
  for (int i = 0; i < U16(b, root + 8); ++i) Put32(b, root + 14 + i * 36, root);
  WriteFile(idx(), b);
  ASSERT_EQ(opnfil(kIdx, idx().c_str(), 2), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(eqlkey(kIdx, Key(5).data()), 0);
  EXPECT_EQ(storage_error, kFatalTooDeep);
  EXPECT_EQ(addkey(kIdx, Key(5000).data(), 1, 0), kFatalTooDeep);
  EXPECT_EQ(Walk(), kFatalTooDeep);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(clsfil(kIdx, 0), 0);
  EXPECT_EQ(ReadFile(idx()), b) << "failed operations changed nothing";
}

// Two neighbouring keys of a leaf swapped: the node check refuses the leaf,
// whether the keys differ in their first eight bytes or only after them.
TEST_F(DamageTest, LeafWithKeysOutOfOrderIsRefused) {
  struct Case {
    const char *low;
    const char *high;
  };
  for (const Case c : {Case{"APPLE", "BERRY"}, Case{"SAMEHEADA", "SAMEHEADB"},
                       Case{"SAMEHEADSAMEHEADSAMEHEADSAMEHEA1", "SAMEHEADSAMEHEADSAMEHEADSAMEHEA2"}}) {
    auto key = [](std::string k) {
      k.resize(32, ' ');
      return k;
    };
    ASSERT_EQ(creidx(kIdx, idx().c_str(), 32, 0, 0, 0, 0, 2), 0);
    ASSERT_EQ(addkey(kIdx, key(c.low).data(), 1, 0), 0);
    ASSERT_EQ(addkey(kIdx, key(c.high).data(), 2, 0), 0);
    ASSERT_EQ(clsfil(kIdx, 0), 0);
    Bytes b = ReadFile(idx());
    std::string text(b.begin(), b.end());
    const size_t low = text.find(key(c.low));
    const size_t high = text.find(key(c.high));
    ASSERT_NE(low, std::string::npos);
    ASSERT_NE(high, std::string::npos);
    std::swap_ranges(b.begin() + low, b.begin() + low + 32, b.begin() + high);
    WriteFile(idx(), b);
    ASSERT_EQ(opnfil(kIdx, idx().c_str(), 2), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(eqlkey(kIdx, key(c.low).data()), 0) << c.low;
    EXPECT_EQ(storage_error, kFatalSearchBounds) << c.low;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(clsfil(kIdx, 0), 0);
    std::remove(idx().c_str());
  }
}

TEST_F(DamageTest, FreeListIntoTheTreeIsRefused) {
  Bytes b = Build();
  Put32(b, 24, U32(b, 40));  // free_node = the root
  WriteFile(idx(), b);
  ASSERT_EQ(opnfil(kIdx, idx().c_str(), 2), 0);
  int err = 0;
  for (int i = 0; i < 300 && err == 0; ++i) {
    std::string k = "NEW" + std::to_string(i);
    k.resize(32, ' ');
    err = addkey(kIdx, k.data(), 7, 0);
  }
  EXPECT_EQ(err, kErrFreeNodeNotFree);
  EXPECT_EQ(clsfil(kIdx, 0), 0) << "refused before the split changed anything";
  ASSERT_EQ(opnfil(kIdx, idx().c_str(), 2), 0);
  EXPECT_EQ(Walk(), 0);
  EXPECT_GE(keycount(kIdx), 300);
}

TEST_F(DamageTest, RootOutsideTheFileIsUnreachable) {
  Bytes b = Build();
  for (uint32_t root : {100000u, 700u, 0xFFFFFFF0u}) {
    Bytes bad = b;
    Put32(bad, 40, root);
    WriteFile(idx(), bad);
    ASSERT_EQ(opnfil(kIdx, idx().c_str(), 2), 0);
    EXPECT_EQ(eqlkey(kIdx, Key(1).data()), 0);
    EXPECT_EQ(storage_error, kErrUnreachable) << root;
    ASSERT_EQ(clsfil(kIdx, 0), 0);
  }
}

// Random bytes over the nodes: every operation returns, with a result or an
// error number.
TEST_F(DamageTest, RandomBytesInNodes) {
  Bytes good = Build();
  std::mt19937 rng(7);
  testing::internal::CaptureStdout();
  for (int round = 0; round < 300; ++round) {
    Bytes b = good;
    int flips = 1 + static_cast<int>(rng() % 20);
    for (int i = 0; i < flips; ++i) b[512 + rng() % (b.size() - 512)] = static_cast<uint8_t>(rng());
    WriteFile(idx(), b);
    ASSERT_EQ(opnfil(kIdx, idx().c_str(), 2), 0);
    ASSERT_NE(Walk(), -1) << "round " << round << ": the walk did not end";
    for (int i = 0; i < 40; ++i) {
      char out[32];
      eqlkey(kIdx, Key(i).data());
      gtkey(kIdx, Key(i + 1).data(), out);
      if (i % 3 == 0) delbld(kIdx, Key(i).data());
      addkey(kIdx, Key(2000 + i).data(), 5, 0);
    }
    ASSERT_NE(Walk(), -1) << "round " << round << ": the walk did not end";
    clsfil(kIdx, 0);
  }
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace kit_test

// The builder's word cache: its blocks come from the allocator's budget, its
// entries are kept in order of use, and a build with it leaves the same files
// as one without it, also when a word is moved, demoted, or a failed step is
// taken back.
#include "build/word_cache.h"

#include <string>
#include <vector>

#include "build_fixture.h"
#include "frame/allocator.h"
#include "storage/fault_layer.h"

namespace build_test {
namespace {

constexpr int kEntriesPerBlock = 2044;  // sets of four 32-byte entries in 65,535 bytes

int FreeAllocSlots() {
  int free = 0;
  for (int i = 0; i < kAllocSlots; i++) free += AllocSlot(i) == nullptr;
  return free;
}

// Blocks of the module held before a build begins, so that the cache gets
// fewer. The end of the build gives them back with everything else.
void HoldBlocks(int count) {
  for (int i = 0; i < count; i++) ASSERT_NE(myCalloc(16, 1), nullptr);
}

std::string KeyOf(const std::string &word) {
  char key[kWordKeyLength];
  NormalizeWord(word.c_str(), key, kWordKeyLength);
  return std::string(key, kWordKeyLength);
}

TEST_F(BuildTest, WordCacheTakesItsBlocksFromTheBudgetLeavingOneSlot) {
  const struct {
    int held_elsewhere;
    int blocks;  // the cache's
  } cases[] = {{0, 5}, {3, 2}, {4, 1}, {5, 0}, {6, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE("held elsewhere " + std::to_string(c.held_elsewhere));
    HoldBlocks(c.held_elsewhere);
    const int free_before = FreeAllocSlots();
    if (c.held_elsewhere == 6) {
      // Without the slot for a stream buffer the stop-word file cannot be read.
      EXPECT_EQ(Begin("stop\n"), "#98 OpenStop: read: 12");
      EXPECT_EQ(FreeAllocSlots(), kAllocSlots);
      continue;
    }
    ASSERT_EQ(Begin("stop\n"), "");
    EXPECT_EQ(WordCacheCapacity(), c.blocks * kEntriesPerBlock);
    EXPECT_EQ(FreeAllocSlots(), free_before - 4 - c.blocks);
    EXPECT_GE(FreeAllocSlots(), 1);
    ASSERT_EQ(Next(1, "alpha beta stop alpha"), "");
    ASSERT_EQ(End(), "");
    EXPECT_EQ(FreeAllocSlots(), kAllocSlots);
    EXPECT_EQ(WordCacheCapacity(), 0);
    EXPECT_EQ(Lists({"alpha", "beta", "stop"}), (std::vector<std::string>{"1", "1", "-"}));
  }
  EXPECT_TRUE(HeldBlocks().empty());
}

TEST_F(BuildTest, WordCacheKeepsWhatIsUsedAndForgetsOnRequest) {
  HoldBlocks(8);  // one block for the cache: 511 sets
  WordCacheStart();
  ASSERT_EQ(WordCacheCapacity(), kEntriesPerBlock);
  const std::string kept = KeyOf("kept");
  WordEntry *k = WordCacheAdd(kept.data());
  k->position = 77;
  k->stored = 32;
  // Far more keys than entries: the one used after every add stays, and
  // every key found is the key asked for.
  for (int i = 0; i < 5 * kEntriesPerBlock; i++) {
    const std::string key = KeyOf("word" + std::to_string(i));
    ASSERT_EQ(WordCacheFind(key.data()), nullptr);
    WordEntry *e = WordCacheAdd(key.data());
    ASSERT_NE(e, nullptr);
    e->position = i + 1;
    e->stored = 32;
    const WordEntry *k = WordCacheFind(kept.data());
    ASSERT_NE(k, nullptr) << "after " << i;
    EXPECT_EQ(k->position, 77);
  }
  int found = 0;
  for (int i = 0; i < 5 * kEntriesPerBlock; i++) {
    const std::string key = KeyOf("word" + std::to_string(i));
    const WordEntry *e = WordCacheFind(key.data());
    if (e == nullptr) continue;
    found++;
    EXPECT_EQ(std::string(e->key, kWordCacheKeyBytes), key.substr(0, kWordCacheKeyBytes));
    EXPECT_EQ(e->position, i + 1);
  }
  EXPECT_GT(found, kEntriesPerBlock / 2);
  EXPECT_LT(found, kEntriesPerBlock);
  // The last four added share no set with more recent keys but `kept`.
  for (int i = 5 * kEntriesPerBlock - 3; i < 5 * kEntriesPerBlock; i++)
    EXPECT_NE(WordCacheFind(KeyOf("word" + std::to_string(i)).data()), nullptr) << i;

  WordCacheForget(kept.data());
  EXPECT_EQ(WordCacheFind(kept.data()), nullptr);
  WordCacheClear();
  for (int i = 0; i < 5 * kEntriesPerBlock; i++)
    ASSERT_EQ(WordCacheFind(KeyOf("word" + std::to_string(i)).data()), nullptr);
  // A word of 16 characters has an entry; longer ones, which a 16-byte
  // entry could not tell apart from it or from each other, have none.
  const std::string sixteen = KeyOf("abcdefghijklmnop");
  WordEntry *e = WordCacheAdd(sixteen.data());
  ASSERT_NE(e, nullptr);
  e->position = 16;
  e->stored = 32;
  for (const char *word : {"abcdefghijklmnopq", "abcdefghijklmnopqtwo"}) {
    SCOPED_TRACE(word);
    const std::string key = KeyOf(word);
    EXPECT_EQ(WordCacheAdd(key.data()), nullptr);
    EXPECT_EQ(WordCacheFind(key.data()), nullptr);
    WordCacheForget(key.data());
  }
  ASSERT_NE(WordCacheFind(sixteen.data()), nullptr);
  EXPECT_EQ(WordCacheFind(sixteen.data())->position, 16);
  WordCacheStop();
  EXPECT_EQ(WordCacheCapacity(), 0);
  EXPECT_EQ(WordCacheFind(kept.data()), nullptr);
  EXPECT_EQ(WordCacheAdd(kept.data()), nullptr);
  EXPECT_EQ(myFreeAll(), 8);
}

// A build with words past one block's entries, lists that move many times,
// a page added twice in a row and again later, pages out of order, stop words,
// a demoted word, and words longer than a cache entry's key that are alike in
// their first 16 characters, and one of 16 that begins them all.
void MixedBuild(uint32_t seed) {
  std::vector<std::string> pool;
  for (int i = 0; i < 4000; i++) pool.push_back("w" + std::to_string(i * 7919 % 100003));
  for (int i = 0; i < 1400; i++) {
    std::string text = "often the ";
    for (int j = 0; j < 24; j++) {
      seed = seed * 1103515245 + 12345;
      const uint32_t r = (seed >> 8) % 4000;
      const std::string &word = pool[r * r / 4000 * (j % 3 == 0 ? 1 : 0) + (j % 3 == 0 ? 0 : r)];
      text += (r % 5 == 0 ? "abcdefghijklmnop" + (r % 10 == 0 ? word : "") : word) + " ";
    }
    int32_t page = 1000000 + i;
    if (i % 97 == 5) page = 1000000 + i - 1;     // the page before again
    if (i % 131 == 7) page = 1000000 + i - 100;  // an earlier page again
    if (i % 211 == 3) page = -i;                 // out of order
    KxCrNext(page, text.c_str());
    ASSERT_STREQ(ResultBuf, "") << "page " << i;
  }
}

TEST_F(BuildTest, WordCacheLeavesTheFilesOfABuildWithoutIt) {
  std::vector<std::string> files[3];
  for (int blocks : {5, 1, 0}) {
    SCOPED_TRACE("cache blocks " + std::to_string(blocks));
    HoldBlocks(5 - blocks);
    ASSERT_EQ(Begin("the\n"), "");
    ASSERT_EQ(WordCacheCapacity(), blocks * kEntriesPerBlock);
    MixedBuild(15);
    ASSERT_EQ(End(), "");
    std::vector<std::string> &f = files[blocks == 5 ? 0 : blocks == 1 ? 1 : 2];
    for (const char *name : {"ix.DAT", "ix.IDX", "KSTOP.ERR"}) f.push_back(ReadFile(name));
  }
  EXPECT_EQ(files[2][2], "often\n");
  for (int i = 0; i < 3; i++) {
    EXPECT_TRUE(files[0][i] == files[2][i]) << "file " << i << " differs with 5 blocks";
    EXPECT_TRUE(files[1][i] == files[2][i]) << "file " << i << " differs with 1 block";
  }
  EXPECT_EQ(Lists({"often", "the"}), (std::vector<std::string>{"-", "-"}));
}

// A failure in the middle of a page forgets what the cache knew: a move or a
// new word that was taken back is not written to a place the files no longer
// hold for the word. For every write of a page that appends to two cached
// words' records (written together before the next call), moves a third's,
// adds a new word and appends to a fourth (written at the page's end), the
// build with the cache and the one without it give the same results and
// leave the same files.
TEST_F(BuildTest, WordCacheForgetsAfterEveryFailure) {
  const auto build = [&](int cache_blocks, int32_t fail_at, std::vector<std::string> &out) {
    HoldBlocks(5 - cache_blocks);
    ASSERT_EQ(Begin(), "");
    ASSERT_EQ(WordCacheCapacity(), cache_blocks * kEntriesPerBlock);
    for (int32_t p : {10, 11, 12, 13, 14, 15, 16, 17, 18, 1000}) ASSERT_EQ(Next(p, "word"), "");
    ASSERT_EQ(Next(1001, "fresh"), "");
    ASSERT_EQ(Next(1002, "other"), "");
    ASSERT_EQ(Next(1003, "again"), "");
    FaultLayerInstall(FaultPlan{kCallWrite, fail_at, EIO, false, 0});
    out.push_back(Next(7, "fresh other word newer again"));
    out.push_back(FaultLayerFired() ? "fired" : "not fired");
    FaultLayerRemove();
    out.push_back(Next(8, "word fresh newer"));
    out.push_back(Next(9, "newer word"));
    out.push_back(End());
    for (const char *name : {"ix.DAT", "ix.IDX"}) out.push_back(ReadFile(name));
    EXPECT_TRUE(HeldBlocks().empty());
  };
  for (int32_t n = 1;; n++) {
    SCOPED_TRACE("fault at write " + std::to_string(n));
    std::vector<std::string> with, without;
    build(5, n, with);
    build(0, n, without);
    ASSERT_EQ(with.size(), without.size());
    for (size_t i = 0; i < with.size(); i++) EXPECT_TRUE(with[i] == without[i]) << "item " << i;
    if (with[1] == "not fired") {
      EXPECT_EQ(with[0], "");
      EXPECT_EQ(Lists({"word", "fresh", "newer", "other", "again"}),
                (std::vector<std::string>{"10 11 12 13 14 15 16 17 18 1000 7 8 9", "1001 7 8",
                                          "7 8 9", "1002 7", "1003 7"}));
      break;
    }
    EXPECT_EQ(with[0][0], '#') << with[0];
    ASSERT_LT(n, 100);
  }
}

}  // namespace
}  // namespace build_test

// Index files: the node layout of a growing tree, the searches and the
// ordered walk, and long random sequences of adds and deletes checked against
// an in-memory model and the file checker.
#include "storage/tree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "storage/kit_state.h"
#include "storage/operation.h"
#include "tests/storage/file_check.h"
#include "tests/storage/kit_env.h"
#include "tests/storage/tree_gaps.h"
#include "tests/support/scratch_dir.h"

namespace kit_test {
namespace {

constexpr int16_t kIdx = 2;

// A 32-byte word key: the word, blank-padded.
Bytes Word(const std::string &w) {
  Bytes k(32, ' ');
  std::copy(w.begin(), w.end(), k.begin());
  return k;
}

std::string Text(const uint8_t *key, int n = 32) {
  std::string s(reinterpret_cast<const char *>(key), n);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

class TreeTest : public KitTest {
 protected:
  void CreateWordIndex() { ASSERT_EQ(creidx(kIdx, Path("w.idx").c_str(), 32, 0, 0, 0, 0, 2), 0); }
  void Add(const std::string &w, int32_t pos) {
    ASSERT_EQ(addkey(kIdx, Word(w).data(), pos, 0), 0) << w;
  }
  void CloseAndCheck() {
    ASSERT_EQ(clsfil(kIdx, 0), 0);
    ExpectSound();
  }
  void ExpectSound() {
    CheckResult r = CheckIndexFile(Path("w.idx"));
    ASSERT_TRUE(r.problems.empty()) << Describe(r);
  }
  // A closed index of n keys added in order, at positions 1000 on.
  void Build(int n, const std::function<std::string(int)> &word) {
    CreateWordIndex();
    for (int i = 0; i < n; ++i) Add(word(i), 1000 + i);
    ASSERT_EQ(clsfil(kIdx, 0), 0);
  }
  size_t WalkLength() {
    size_t n = 0;
    uint8_t out[32];
    for (int32_t p = frskey(kIdx, out); p != 0; p = nxtkey(kIdx, out)) ++n;
    EXPECT_EQ(storage_error, 0);
    return n;
  }
};

TEST_F(TreeTest, FirstKeyMakesARootLeafAt512) {
  CreateWordIndex();
  Add("ALPHA", 262);
  ASSERT_EQ(clsfil(kIdx, 0), 0);
  Bytes f = ReadFile(Path("w.idx"));
  ASSERT_EQ(f.size(), 1024u);
  EXPECT_EQ(U32(f, 40), 512u);  // root_node
  EXPECT_EQ(U32(f, 20), 1u);    // key_count
  EXPECT_EQ(U32(f, 28), 1023u);
  EXPECT_EQ(U32(f, 512 + 0), 0u);  // next_node
  EXPECT_EQ(U32(f, 512 + 4), 0u);  // prev_node
  EXPECT_EQ(U16(f, 512 + 8), 1);   // entry_count
  EXPECT_EQ(U16(f, 512 + 10), 36);
  EXPECT_EQ(f[512 + 12], 1);  // leaf
  EXPECT_EQ(f[512 + 13], 0);
  EXPECT_EQ(U32(f, 512 + 14), 262u);
  EXPECT_EQ(Text(&f[512 + 18]), "ALPHA");
  EXPECT_TRUE(std::all_of(f.begin() + 512 + 450, f.begin() + 512 + 482,
                          [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(TreeTest, ThirteenthKeySplitsTheLeaf) {
  CreateWordIndex();
  for (int i = 0; i < 12; ++i) Add(std::string(1, static_cast<char>('A' + i)), 1000 + i);
  ASSERT_EQ(clsfil(kIdx, 0), 0);
  Bytes f = ReadFile(Path("w.idx"));
  EXPECT_EQ(f.size(), 1024u) << "twelve keys fit one leaf";
  EXPECT_EQ(U16(f, 512 + 8), 12);

  ASSERT_EQ(opnfil(kIdx, Path("w.idx").c_str(), 2), 0);
  Add("M", 1012);
  CloseAndCheck();
  f = ReadFile(Path("w.idx"));
  int32_t root = static_cast<int32_t>(U32(f, 40));
  ASSERT_NE(root, 512);
  EXPECT_EQ(f[root + 12], 0) << "the root is no longer a leaf";
  ASSERT_EQ(U16(f, root + 8), 2);
  EXPECT_EQ(U32(f, root + 14), 512u) << "the old leaf keeps its place as the left child";
  EXPECT_TRUE(std::all_of(f.begin() + root + 14 + 36 + 4, f.begin() + root + 14 + 36 + 36,
                          [](uint8_t b) { return b == 0xFF; }))
      << "second entry keyed with 32 bytes 0xFF";
  int32_t right = static_cast<int32_t>(U32(f, root + 14 + 36));
  EXPECT_EQ(U16(f, 512 + 8) + U16(f, right + 8), 13);
  EXPECT_EQ(U32(f, 512), static_cast<uint32_t>(right));
  EXPECT_EQ(U32(f, right + 4), 512u);
  // The left leaf's high key is its last key and the root's first key.
  int left_count = U16(f, 512 + 8);
  EXPECT_EQ(Text(&f[512 + 450]), Text(&f[512 + 14 + (left_count - 1) * 36 + 4]));
  EXPECT_EQ(Text(&f[root + 18]), Text(&f[512 + 450]));
}

// Adds to two files in turn, keys ascending in one and descending in the
// other: their nodes stand at the same places, so each descent goes down a
// tree whose last insertion path belongs to the other file.
TEST_F(TreeTest, AddsToTwoFilesInTurnKeepEachTree) {
  ASSERT_EQ(creidx(2, Path("a.idx").c_str(), 32, 0, 0, 0, 0, 2), 0);
  ASSERT_EQ(creidx(3, Path("b.idx").c_str(), 32, 0, 0, 0, 0, 2), 0);
  constexpr int kKeys = 600;
  auto word = [](int i) {
    char w[16];
    snprintf(w, sizeof w, "K%05d", i);
    return Word(w);
  };
  for (int i = 0; i < kKeys; ++i) {
    ASSERT_EQ(addkey(2, word(i).data(), 1 + i, 0), 0) << i;
    ASSERT_EQ(addkey(3, word(kKeys - 1 - i).data(), 1 + i, 0), 0) << i;
  }
  for (int16_t file : {2, 3}) {
    uint8_t out[32];
    int i = 0;
    for (int32_t p = frskey(file, out); p != 0; p = nxtkey(file, out), ++i) {
      ASSERT_EQ(Bytes(out, out + 32), word(i)) << "file " << file;
      ASSERT_EQ(p, file == 2 ? 1 + i : kKeys - i) << "file " << file << " key " << i;
    }
    EXPECT_EQ(i, kKeys) << "file " << file;
    ASSERT_EQ(clsfil(file, 0), 0);
  }
  for (const char *name : {"a.idx", "b.idx"}) {
    CheckResult r = CheckIndexFile(Path(name));
    EXPECT_TRUE(r.problems.empty()) << name << ": " << Describe(r);
  }
}

TEST_F(TreeTest, DuplicatesZeroPositionsAndMissingKeys) {
  CreateWordIndex();
  Add("CAT", 300);
  EXPECT_EQ(addkey(kIdx, Word("CAT").data(), 400, 0), kErrDuplicateKey);
  EXPECT_EQ(storage_error, kErrDuplicateKey);
  EXPECT_EQ(eqlkey(kIdx, Word("CAT").data()), 300) << "the old position stays";
  EXPECT_EQ(addkey(kIdx, Word("DOG").data(), 0, 0), kErrZeroKeyPosition);
  EXPECT_EQ(eqlkey(kIdx, Word("DOG").data()), 0);
  EXPECT_EQ(storage_error, 0);
  EXPECT_EQ(delbld(kIdx, Word("DOG").data()), 0);
  EXPECT_EQ(storage_error, kErrKeyNotFound);
  EXPECT_EQ(delbld(kIdx, Word("CAT").data()), 300);
  EXPECT_EQ(storage_error, 0);
  EXPECT_EQ(keycount(kIdx), 0);
  CloseAndCheck();

  ASSERT_EQ(creidx(3, Path("d.idx").c_str(), 8, 0, 1, 0, 0, 2), 0);
  EXPECT_EQ(delbld(3, "ABCDEFGH"), 0);
  EXPECT_EQ(storage_error, kErrDeleteDuplicates);
}

TEST_F(TreeTest, OrderedWalkAndItsCurrentKey) {
  CreateWordIndex();
  uint8_t out[32];
  EXPECT_EQ(frskey(kIdx, out), 0);
  EXPECT_EQ(storage_error, 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(nxtkey(kIdx, out), 0) << "no current key yet";
  for (const char *w : {"BEE", "ANT", "DOG", "CAT"}) Add(w, 100 + w[0]);

  EXPECT_EQ(frskey(kIdx, out), 100 + 'A');
  EXPECT_EQ(Text(out), "ANT");
  std::vector<std::string> seen;
  while (nxtkey(kIdx, out) != 0) seen.push_back(Text(out));
  EXPECT_EQ(seen, (std::vector<std::string>{"BEE", "CAT", "DOG"}));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(nxtkey(kIdx, out), 0) << "past the end it stays at the end";
  EXPECT_EQ(storage_error, 0);

  EXPECT_EQ(gtekey(kIdx, Word("C").data(), out), 100 + 'C');
  EXPECT_EQ(Text(out), "CAT");
  EXPECT_EQ(nxtkey(kIdx, out), 100 + 'D') << "a search sets a new current key";
  EXPECT_EQ(gtkey(kIdx, Word("BEE").data(), out), 100 + 'C') << "a key that is there: the next one";
  EXPECT_EQ(gtkey(kIdx, Word("BA").data(), out), 100 + 'B')
      << "a key that is not: the first greater";
  EXPECT_EQ(gtkey(kIdx, Word("DOG").data(), out), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(nxtkey(kIdx, out), 0);
  EXPECT_EQ(gtekey(kIdx, Word("ZZZ").data(), out), 0);
  EXPECT_EQ(storage_error, 0);
  EXPECT_EQ(nxtkey(kIdx, out), 0) << "a failed search clears the current key";
  EXPECT_EQ(eqlkey(kIdx, Word("BEE").data()), 100 + 'B');
  EXPECT_EQ(nxtkey(kIdx, out), 100 + 'C') << "eqlkey sets the current key";

  // A change under the walk: the walk goes on after the current key's bytes.
  EXPECT_EQ(delbld(kIdx, Word("CAT").data()), 100 + 'C');
  EXPECT_EQ(nxtkey(kIdx, out), 100 + 'D');
  CloseAndCheck();
}

// Page sets: 4-byte page numbers stored low byte first.
TEST_F(TreeTest, KeyTypeOneSortsPageNumbersByValue) {
  for (int16_t type : {0, 1}) {
    ASSERT_EQ(creidx(3, Path("p" + std::to_string(type)).c_str(), 4, type, 0, 0, 0, 2), 0);
    for (uint32_t page : {256u, 1u, 2u, 65536u, 513u}) {
      uint8_t k[4] = {static_cast<uint8_t>(page), static_cast<uint8_t>(page >> 8),
                      static_cast<uint8_t>(page >> 16), static_cast<uint8_t>(page >> 24)};
      ASSERT_EQ(addkey(3, k, 23, 0), 0);
    }
    std::vector<uint32_t> order;
    uint8_t k[4];
    for (int32_t p = frskey(3, k); p != 0; p = nxtkey(3, k)) {
      EXPECT_EQ(p, 23);
      order.push_back(k[0] | k[1] << 8 | k[2] << 16 | static_cast<uint32_t>(k[3]) << 24);
    }
    if (type == 1) {
      EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 256, 513, 65536}));
    } else {
      EXPECT_EQ(order, (std::vector<uint32_t>{65536, 256, 1, 513, 2})) << "low byte first";
    }
    ASSERT_EQ(clsfil(3, 0), 0);
    CheckResult r = CheckIndexFile(Path("p" + std::to_string(type)));
    EXPECT_TRUE(r.problems.empty()) << Describe(r);
  }
}

// Deleting every key frees every node but the rightmost leaf, which stays
// as an empty root; the freed nodes are reused before the file grows.
TEST_F(TreeTest, EmptiedTreeShrinksToOneLeafAndReusesFreedNodes) {
  CreateWordIndex();
  for (int i = 0; i < 400; ++i) Add("K" + std::to_string(i), 1000 + i);
  ASSERT_EQ(clsfil(kIdx, 0), 0);
  size_t full_size = ReadFile(Path("w.idx")).size();
  ASSERT_EQ(opnfil(kIdx, Path("w.idx").c_str(), 2), 0);
  for (int i = 0; i < 400; ++i)
    ASSERT_EQ(delbld(kIdx, Word("K" + std::to_string(i)).data()), 1000 + i);
  CloseAndCheck();
  Bytes f = ReadFile(Path("w.idx"));
  EXPECT_EQ(f.size(), full_size) << "the file is never shortened";
  int32_t root = static_cast<int32_t>(U32(f, 40));
  EXPECT_NE(root, 0) << "root_node does not return to 0";
  EXPECT_EQ(f[root + 12], 1);
  EXPECT_EQ(U16(f, root + 8), 0);
  CheckResult r = CheckIndexFile(Path("w.idx"));
  EXPECT_EQ(r.free_nodes.size(), full_size / 512 - 2) << "all nodes but the root are free";
  for (int32_t pos : r.free_nodes) {
    EXPECT_EQ(U32(f, pos + 4), 0xFFFFFFFFu);
    EXPECT_EQ(U16(f, pos + 8), 0);
  }

  ASSERT_EQ(opnfil(kIdx, Path("w.idx").c_str(), 2), 0);
  for (int i = 0; i < 400; ++i) Add("K" + std::to_string(i), 1000 + i);
  CloseAndCheck();
  EXPECT_LE(ReadFile(Path("w.idx")).size(), full_size + 2 * 512);
}

// Trees of other making: a non-leaf key may lie above its child's bound (a
// gap between a leaf's high key and its parent entry, or between a non-leaf
// node's last key and the entry above it). The model test below also runs
// on such trees.
std::string Numbered(int i) {
  std::string w = std::to_string(i + 1);
  return "K" + std::string(3 - w.size(), '0') + w;
}

// K001 to K013: a root over two leaves; the root's first key is raised from
// K007 (the left leaf's high key) to K0075, leaving a gap for K0071.
TEST_F(TreeTest, KeyInTheGapAboveALeafIsAdded) {
  Build(13, Numbered);
  Bytes b = ReadFile(Path("w.idx"));
  int32_t root = static_cast<int32_t>(U32(b, 40));
  ASSERT_EQ(b[root + kNodeLeaf], 0);
  ASSERT_EQ(Text(&b[root + 18]), "K007");
  Bytes raised = Word("K0075");
  std::copy(raised.begin(), raised.end(), b.begin() + root + 18);
  WriteFile(Path("w.idx"), b);
  ExpectSound();

  ASSERT_EQ(opnfil(kIdx, Path("w.idx").c_str(), 2), 0);
  Bytes out(32);
  EXPECT_EQ(eqlkey(kIdx, Word("K0071").data()), 0);
  EXPECT_EQ(storage_error, 0);
  EXPECT_EQ(gtekey(kIdx, Word("K0071").data(), out.data()), 1007);
  EXPECT_EQ(Text(out.data()), "K008");
  EXPECT_EQ(gtkey(kIdx, Word("K007").data(), out.data()), 1007);
  EXPECT_EQ(delbld(kIdx, Word("K0071").data()), 0);
  EXPECT_EQ(storage_error, kErrKeyNotFound) << "a key in the gap is not there";

  ASSERT_EQ(addkey(kIdx, Word("K0071").data(), 2000, 0), 0);
  ASSERT_EQ(addkey(kIdx, Word("K0075").data(), 2001, 0), 0);
  EXPECT_EQ(addkey(kIdx, Word("K0071").data(), 2002, 0), kErrDuplicateKey);
  EXPECT_EQ(eqlkey(kIdx, Word("K0071").data()), 2000);
  EXPECT_EQ(gtkey(kIdx, Word("K007").data(), out.data()), 2000);
  EXPECT_EQ(nxtkey(kIdx, out.data()), 2001);
  EXPECT_EQ(nxtkey(kIdx, out.data()), 1007);
  ASSERT_EQ(clsfil(kIdx, 0), 0);
  ExpectSound();
  b = ReadFile(Path("w.idx"));
  EXPECT_EQ(Text(&b[512 + kWordIndexGeometry.high_key]), "K0075")
      << "the left leaf's high key rose to its parent's key";
  EXPECT_EQ(Text(&b[root + 18]), "K0075");

  ASSERT_EQ(opnfil(kIdx, Path("w.idx").c_str(), 2), 0);
  EXPECT_EQ(WalkLength(), 15u);
  ASSERT_EQ(delbld(kIdx, Word("K0071").data()), 2000);
  ASSERT_EQ(delbld(kIdx, Word("K003").data()), 1002);
  ASSERT_EQ(clsfil(kIdx, 0), 0);
  ExpectSound();
}

// The positions of the children of a non-leaf node, and the keys of a leaf.
std::vector<int32_t> Children(const Bytes &b, int32_t node) {
  std::vector<int32_t> out;
  for (int i = 0; i < U16(b, node + kNodeCount); ++i)
    out.push_back(static_cast<int32_t>(U32(b, node + kNodeHeaderSize + i * 36)));
  return out;
}
std::vector<Bytes> LeafKeys(const Bytes &b, int32_t leaf) {
  std::vector<Bytes> out;
  for (int i = 0; i < U16(b, leaf + kNodeCount); ++i) {
    auto at = b.begin() + leaf + kNodeHeaderSize + i * 36 + 4;
    out.emplace_back(at, at + 32);
  }
  return out;
}

// 97 ascending keys: a root over A and B, seven leaves each. Emptying B's
// first six leaves leaves B with one entry; emptying A then frees A, and B,
// the root's second child, becomes the root. B keeps its one entry: it was
// never emptied, so it stays in the tree.
TEST_F(TreeTest, RootGivesWayToItsSecondChildOnly) {
  Build(97, [](int i) { return "W" + std::to_string(1000 + i); });
  Bytes b = ReadFile(Path("w.idx"));
  int32_t root = static_cast<int32_t>(U32(b, 40));
  std::vector<int32_t> top = Children(b, root);
  ASSERT_EQ(top.size(), 2u);
  std::vector<int32_t> a = Children(b, top[0]), bee = Children(b, top[1]);
  ASSERT_EQ(a.size(), 7u);
  ASSERT_EQ(bee.size(), 7u);
  ASSERT_EQ(b[a[0] + kNodeLeaf], 1);

  ASSERT_EQ(opnfil(kIdx, Path("w.idx").c_str(), 2), 0);
  for (int leaf = 0; leaf < 6; ++leaf)
    for (const Bytes &k : LeafKeys(b, bee[leaf])) ASSERT_NE(delbld(kIdx, k.data()), 0);
  for (int32_t leaf : a)
    for (const Bytes &k : LeafKeys(b, leaf)) ASSERT_NE(delbld(kIdx, k.data()), 0);
  ASSERT_EQ(clsfil(kIdx, 0), 0);
  ExpectSound();
  Bytes after = ReadFile(Path("w.idx"));
  EXPECT_EQ(static_cast<int32_t>(U32(after, 40)), top[1]) << "B is the root";
  EXPECT_EQ(after[top[1] + kNodeLeaf], 0);
  EXPECT_EQ(Children(after, top[1]), std::vector<int32_t>{bee[6]});
  CheckResult r = CheckIndexFile(Path("w.idx"));
  EXPECT_EQ(r.free_nodes.size(), 1u + 7u + 6u + 1u) << "A, its leaves, B's six and the old root";
  EXPECT_EQ(r.entries.size(), LeafKeys(b, bee[6]).size());

  // The one-entry root grows and shrinks again like any other.
  ASSERT_EQ(opnfil(kIdx, Path("w.idx").c_str(), 2), 0);
  for (int i = 0; i < 60; ++i)
    ASSERT_EQ(addkey(kIdx, Word("A" + std::to_string(i)).data(), 5 + i, 0), 0);
  EXPECT_EQ(WalkLength(), 60u + LeafKeys(b, bee[6]).size());
  for (int i = 0; i < 60; ++i) ASSERT_EQ(delbld(kIdx, Word("A" + std::to_string(i)).data()), 5 + i);
  ASSERT_EQ(clsfil(kIdx, 0), 0);
  ExpectSound();
}

// The model: stored key -> position, for an index of any shape.
struct Shape {
  int16_t sectors;
  int16_t key_length;
  int16_t key_type;
  int16_t dup;
};

std::string ShapeName(const ::testing::TestParamInfo<Shape> &info) {
  const Shape &s = info.param;
  return "s" + std::to_string(s.sectors) + "_k" + std::to_string(s.key_length) + "_t" +
         std::to_string(s.key_type) + "_d" + std::to_string(s.dup);
}

class TreeModelTest : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override {
    heap_host::Install();
    ASSERT_EQ(intree(4, 4, GetParam().sectors), 0) << "few buffers: nodes go to disk often";
  }
  void TearDown() override {
    clsfil(0, 0);
    clisam();
    EXPECT_TRUE(HeldBlocks().empty());
  }
  std::string path() const { return dir_.File("m.idx"); }

  // The key as the index stores it (the position in its last 4 bytes with duplicates).
  Bytes Stored(Bytes key, int32_t pos) const {
    if (GetParam().dup) {
      for (int i = 0; i < 4; ++i)
        key[key.size() - 4 + i] = static_cast<uint8_t>(pos >> (24 - 8 * i));
    }
    return key;
  }
  bool Less(const Bytes &a, const Bytes &b) const {
    if (GetParam().key_type == 1)
      return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
    return a < b;
  }

  // delbld refuses indexes with duplicates; their entries leave through the
  // kit's internal deletion, as space-index entries do.
  int32_t Delete(const Bytes &stored) {
    if (!GetParam().dup) return delbld(0, stored.data());
    OpBegin();
    int32_t pos = 0;
    int16_t err = TreeDelete(0, &gKit.files[0], stored.data(), &pos);
    OpEnd(&gKit.files[0], err);
    return err == 0 ? pos : 0;
  }

  void ExpectMatchesModel(const std::map<Bytes, int32_t> &model) {
    std::vector<std::pair<Bytes, int32_t>> want(model.begin(), model.end());
    std::sort(want.begin(), want.end(), [&](auto &a, auto &b) { return Less(a.first, b.first); });
    std::vector<std::pair<Bytes, int32_t>> got;
    Bytes k(GetParam().key_length);
    for (int32_t p = frskey(0, k.data()); p != 0; p = nxtkey(0, k.data())) got.push_back({k, p});
    ASSERT_EQ(storage_error, 0);
    ASSERT_EQ(got, want);
    ASSERT_EQ(keycount(0), static_cast<int32_t>(model.size()));
  }

  void ReopenAndCheck(const std::map<Bytes, int32_t> &model) {
    ASSERT_EQ(clsfil(0, 0), 0);
    CheckResult r = CheckIndexFile(path());
    ASSERT_TRUE(r.problems.empty()) << Describe(r);
    ASSERT_EQ(r.entries.size(), model.size());
    max_depth_ = std::max(max_depth_, r.depth);
    max_free_ = std::max(max_free_, r.free_nodes.size());
    ASSERT_EQ(opnfil(0, path().c_str(), 2), 0);
  }

  // Few distinct bytes, so that keys collide, share prefixes and come back.
  Bytes RandomKey(std::mt19937 &rng) const {
    Bytes k(GetParam().key_length);
    for (auto &b : k) b = static_cast<uint8_t>("\x00\x01\x41\x42\x7F\xFE\xFF"[rng() % 7]);
    for (int i = 0; i < std::min<int>(3, GetParam().key_length); ++i)
      k[i] = static_cast<uint8_t>(rng() % 20);
    return k;
  }

  // Exact, nearest and next searches for keys that are there and keys that are not.
  void ExpectSearches(const std::map<Bytes, int32_t> &model, const std::vector<Bytes> &keys,
                      std::mt19937 &rng) {
    std::vector<std::pair<Bytes, int32_t>> sorted(model.begin(), model.end());
    std::sort(sorted.begin(), sorted.end(),
              [&](auto &a, auto &b) { return Less(a.first, b.first); });
    for (int i = 0; i < 50; ++i) {
      Bytes probe = i % 2 && !keys.empty() ? keys[rng() % keys.size()] : RandomKey(rng);
      auto it = model.find(probe);
      ASSERT_EQ(eqlkey(0, probe.data()), it == model.end() ? 0 : it->second);
      ASSERT_EQ(storage_error, 0);
      const std::pair<Bytes, int32_t> *ge = nullptr, *gt = nullptr;
      for (const auto &e : sorted) {
        if (ge == nullptr && !Less(e.first, probe)) ge = &e;
        if (gt == nullptr && Less(probe, e.first)) gt = &e;
      }
      Bytes out(GetParam().key_length);
      ASSERT_EQ(gtekey(0, probe.data(), out.data()), ge ? ge->second : 0);
      if (ge) {
        ASSERT_EQ(out, ge->first);
      }
      ASSERT_EQ(gtkey(0, probe.data(), out.data()), gt ? gt->second : 0);
      if (gt) {
        ASSERT_EQ(out, gt->first);
      }
    }
  }

  void RunRandomModel(bool gaps);

  int max_depth_ = 0;
  size_t max_free_ = 0;

  ScratchDir dir_{"kx-storage-model"};
};

// Random adds and deletes in phases (mostly adds, then mixed, then mostly
// deletes down to nothing), with the model checked and searched after each
// batch and the file checked across close and reopen.
//
// With `gaps` the trees are of other making: every 50 operations the file is
// closed and its bounds are lowered to leave gaps at every level
// (tree_gaps.h), and half of the deletes ask for a key that is not there,
// many of them in a gap.
void TreeModelTest::RunRandomModel(bool gaps) {
  const Shape s = GetParam();
  ASSERT_EQ(creidx(0, path().c_str(), s.key_length, s.key_type, s.dup, 0, 0, 2), 0);
  std::mt19937 rng((gaps ? 4321 : 1234) + s.key_length * 7 + s.key_type * 3 + s.dup);
  const Geometry g = MakeGeometry(static_cast<uint16_t>(128 * s.sectors),
                                  static_cast<uint16_t>(s.key_length), s.dup != 0);
  int leaf_gaps = 0, branch_gaps = 0;
  std::map<Bytes, int32_t> model;
  std::vector<Bytes> keys;
  int32_t next_pos = 1;
  for (int batch = 0; batch < 24; ++batch) {
    int add_percent = batch < 8 ? 85 : batch < 16 ? 50 : 10;
    for (int op = 0; op < 250; ++op) {
      if (static_cast<int>(rng() % 100) < add_percent || model.empty()) {
        Bytes key = RandomKey(rng);
        int32_t pos = next_pos++;
        Bytes stored = Stored(key, pos);
        int16_t err = addkey(0, key.data(), pos, 0);
        if (model.count(stored)) {
          ASSERT_EQ(err, kErrDuplicateKey);
        } else {
          ASSERT_EQ(err, 0) << "batch " << batch << " op " << op;
          model[stored] = pos;
          keys.push_back(stored);
        }
      } else {
        Bytes stored =
            !gaps || rng() % 2 ? keys[rng() % keys.size()] : Stored(RandomKey(rng), next_pos);
        auto it = model.find(stored);
        int32_t got = Delete(stored);
        if (it == model.end()) {
          ASSERT_EQ(got, 0);
          ASSERT_EQ(storage_error, kErrKeyNotFound) << "batch " << batch << " op " << op;
        } else {
          ASSERT_EQ(got, it->second) << "batch " << batch << " op " << op;
          model.erase(it);
        }
      }
      if (gaps && op % 50 == 49) {
        ReopenAndCheck(model);
        ASSERT_EQ(clsfil(0, 0), 0);
        Bytes b = ReadFile(path());
        Tightener(b, g).Run(&leaf_gaps, &branch_gaps);
        WriteFile(path(), b);
        CheckResult r = CheckIndexFile(path());
        ASSERT_TRUE(r.problems.empty()) << "lowered bounds keep the rules: " << Describe(r);
        ASSERT_EQ(opnfil(0, path().c_str(), 2), 0);
      }
    }
    ExpectMatchesModel(model);
    ExpectSearches(model, keys, rng);
    if (batch % 4 == 3) ReopenAndCheck(model);
  }
  while (!model.empty()) {
    ASSERT_EQ(Delete(model.begin()->first), model.begin()->second);
    model.erase(model.begin());
  }
  ExpectMatchesModel(model);
  ReopenAndCheck(model);
  // Short keys fill wide nodes: one non-leaf level is all they reach here.
  EXPECT_GE(max_depth_, s.key_length > 4 ? 3 : 1) << "splits reached the non-leaf levels";
  EXPECT_GT(max_free_, 10u) << "deletions freed nodes";
  if (gaps) {
    EXPECT_GT(leaf_gaps, 20) << "gaps above leaves";
    if (max_depth_ >= 2) {
      EXPECT_GT(branch_gaps, 0) << "gaps above non-leaf nodes";
    }
  }
}

TEST_P(TreeModelTest, RandomAddsAndDeletesMatchTheModel) { RunRandomModel(false); }
TEST_P(TreeModelTest, TreesWithGapsMatchTheModel) { RunRandomModel(true); }

// Runs of ascending adds, as page sets get them, between deletes and repeated
// keys: each run goes on from the leaf the last add used until a split or
// any other change moves it elsewhere.
TEST_P(TreeModelTest, AscendingRunsMatchTheModel) {
  const Shape s = GetParam();
  ASSERT_EQ(creidx(0, path().c_str(), s.key_length, s.key_type, s.dup, 0, 0, 2), 0);
  std::mt19937 rng(99 + s.key_length + s.key_type * 5 + s.dup);
  // The next key in the index's order: the least significant byte first.
  auto step = [&](Bytes k) {
    for (int n = 0; n < s.key_length; ++n) {
      int i = s.key_type == 1 ? n : s.key_length - 1 - n;
      if (++k[i] != 0) break;
    }
    return k;
  };
  std::map<Bytes, int32_t> model;
  int32_t next_pos = 1;
  for (int run = 0; run < 40; ++run) {
    Bytes key(s.key_length);
    for (auto &b : key) b = static_cast<uint8_t>(rng() % 4 * 0x40);
    const int length = 20 + static_cast<int>(rng() % 200);
    const Bytes start = key;
    for (int i = 0; i < length; ++i, key = step(key)) {
      int32_t pos = next_pos++;
      Bytes stored = Stored(key, pos);
      int16_t err = addkey(0, key.data(), pos, 0);
      ASSERT_EQ(err, model.count(stored) ? kErrDuplicateKey : 0) << "run " << run << " add " << i;
      model.emplace(stored, pos);
      if (rng() % 16 == 0 && !model.empty()) {
        auto victim = std::next(model.begin(), static_cast<long>(rng() % model.size()));
        ASSERT_EQ(Delete(victim->first), victim->second);
        model.erase(victim);
      }
    }
    // Ascending probes over the run, found and missing keys alike, as the
    // walk of a page set makes them.
    Bytes probe = start;
    for (int i = 0; i < 80 && !s.dup; ++i, probe = step(step(step(probe)))) {
      auto it = model.find(probe);
      ASSERT_EQ(eqlkey(0, probe.data()), it == model.end() ? 0 : it->second);
      const std::pair<const Bytes, int32_t> *best = nullptr;
      for (const auto &e : model) {
        if (!Less(e.first, probe) && (best == nullptr || Less(e.first, best->first))) best = &e;
      }
      Bytes out(s.key_length);
      ASSERT_EQ(gtekey(0, probe.data(), out.data()), best ? best->second : 0) << "run " << run;
      if (best) {
        ASSERT_EQ(out, best->first);
      }
    }
    if (run % 10 == 9) {
      ExpectMatchesModel(model);
      ReopenAndCheck(model);
    }
  }
  ExpectMatchesModel(model);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TreeModelTest,
                         ::testing::Values(Shape{4, 32, 0, 0}, Shape{4, 32, 1, 0},
                                           Shape{4, 32, 0, 1}, Shape{4, 32, 1, 1},
                                           Shape{1, 8, 0, 0}, Shape{1, 8, 1, 1}, Shape{1, 6, 0, 1},
                                           Shape{4, 4, 1, 0}),
                         ShapeName);

}  // namespace
}  // namespace kit_test

// The node buffers under a kit of three: a pinned buffer keeps its node while
// others come and go, and one node more than there are buffers is the
// all-pinned inconsistency, not a reuse of a pinned buffer.
#include "storage/cache.h"

#include <cstring>
#include <string>

#include "storage/node.h"
#include "tests/storage/file_check.h"
#include "tests/storage/kit_env.h"

namespace kit_test {
namespace {

constexpr int16_t kIdx = 2;

class BufferTest : public KitTest {
 protected:
  // An open index of 200 word keys (about twenty nodes) under a kit of
  // three node buffers, the fewest it starts with.
  void SetUp() override {
    KitTest::SetUp();
    ASSERT_EQ(clisam(), 0);
    ASSERT_EQ(intree(3, kKitFileCount, kKitSectors), 0);
    ASSERT_EQ(gPool.count, 3);
    ASSERT_EQ(creidx(kIdx, Path("b.idx").c_str(), 32, 0, 0, 0, 0, kOpenKept), 0);
    for (int i = 0; i < 200; ++i) {
      std::string key = "W" + std::to_string(i * 7919 % 1000);
      key.resize(32, ' ');
      ASSERT_EQ(addkey(kIdx, key.data(), 100 + i, 0), 0);
    }
    ASSERT_EQ(clsfil(kIdx, 0), 0);
    ASSERT_EQ(opnfil(kIdx, Path("b.idx").c_str(), kOpenKept), 0);
    f_ = &gKit.files[kIdx];
    nodes_ = (HdrI32(f_, kHdrLogicalEnd) + 1 - f_->header_area) / f_->geo.node_size;
    ASSERT_GE(nodes_, 10);
  }
  void TearDown() override {
    UnpinAll();
    KitTest::TearDown();
  }
  int32_t NodeAt(int k) const { return f_->header_area + k * f_->geo.node_size; }

  OpenFile *f_ = nullptr;
  int nodes_ = 0;
};

TEST_F(BufferTest, PinnedBuffersKeepTheirNodesWhileTheOthersAreReused) {
  uint8_t *first;
  uint8_t *second;
  ASSERT_EQ(NodeGet(kIdx, f_, NodeAt(0), &first), 0);
  ASSERT_EQ(NodeGet(kIdx, f_, NodeAt(1), &second), 0);
  const Bytes kept_first(first, first + f_->geo.node_size);
  const Bytes kept_second(second, second + f_->geo.node_size);
  // Every other node passes through the one buffer left, twice over.
  for (int round = 0; round < 2; ++round) {
    for (int k = 2; k < nodes_; ++k) {
      uint8_t *n;
      ASSERT_EQ(NodeGet(kIdx, f_, NodeAt(k), &n), 0) << k;
      EXPECT_NE(n, first);
      EXPECT_NE(n, second);
      NodeRelease(n);
    }
  }
  EXPECT_EQ(BufferFind(kIdx, NodeAt(0)), first);
  EXPECT_EQ(BufferFind(kIdx, NodeAt(1)), second);
  EXPECT_EQ(Bytes(first, first + f_->geo.node_size), kept_first);
  EXPECT_EQ(Bytes(second, second + f_->geo.node_size), kept_second);
}

TEST_F(BufferTest, ANodeMoreThanTheBuffersIsFatalAndUnpinningFreesThemAgain) {
  uint8_t *held[3];
  for (int k = 0; k < 3; ++k) ASSERT_EQ(NodeGet(kIdx, f_, NodeAt(k), &held[k]), 0) << k;
  uint8_t *extra = nullptr;
  testing::internal::CaptureStdout();
  EXPECT_EQ(NodeGet(kIdx, f_, NodeAt(3), &extra), kFatalAllBuffersPinned);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nstorage fatal error #208.");
  EXPECT_EQ(storage_error, kFatalAllBuffersPinned);
  // A node already held is found without a buffer of its own.
  uint8_t *again;
  ASSERT_EQ(NodeGet(kIdx, f_, NodeAt(1), &again), 0);
  EXPECT_EQ(again, held[1]);
  UnpinAll();
  ASSERT_EQ(NodeGet(kIdx, f_, NodeAt(3), &extra), 0);
  const Bytes file = ReadFile(Path("b.idx"));
  EXPECT_EQ(Bytes(extra, extra + f_->geo.node_size),
            Bytes(file.begin() + NodeAt(3), file.begin() + NodeAt(4)));
}

int BuffersHolding(int16_t file) {
  int n = 0;
  for (int i = 0; i < gPool.count; ++i) n += gPool.controls[i].file == file;
  return n;
}

// Two files changed side by side through five buffers, which pass from one
// file to the other: closing one writes every changed node it still has and
// lets go of all its buffers, the other's stay; reopened, both hold every
// key.
TEST_F(BufferTest, AClosedFileWritesAndLetsGoOfEveryBufferItHolds) {
  constexpr int16_t kOther = kIdx + 1;
  ASSERT_EQ(clsfil(kIdx, 0), 0);
  ASSERT_EQ(clisam(), 0);
  ASSERT_EQ(intree(5, kKitFileCount, kKitSectors), 0);
  ASSERT_EQ(opnfil(kIdx, Path("b.idx").c_str(), kOpenKept), 0);
  ASSERT_EQ(creidx(kOther, Path("c.idx").c_str(), 32, 0, 0, 0, 0, kOpenKept), 0);
  for (int i = 0; i < 300; ++i) {
    std::string key = "Z" + std::to_string(i * 7919 % 1000);
    key.resize(32, ' ');
    ASSERT_EQ(addkey(kIdx, key.data(), 500 + i, 0), 0);
    ASSERT_EQ(addkey(kOther, key.data(), 900 + i, 0), 0);
  }
  std::string first = "W0";
  first.resize(32, ' ');
  ASSERT_EQ(eqlkey(kIdx, first.data()), 100);  // the last node read is the first file's
  ASSERT_GT(BuffersHolding(kIdx), 0);
  ASSERT_GT(BuffersHolding(kOther), 0);
  const int other_held = BuffersHolding(kOther);
  ASSERT_EQ(clsfil(kIdx, 0), 0);
  EXPECT_EQ(BuffersHolding(kIdx), 0);
  EXPECT_EQ(BuffersHolding(kOther), other_held);
  ASSERT_EQ(clsfil(kOther, 0), 0);
  EXPECT_EQ(BuffersHolding(kOther), 0);

  CheckResult b = CheckIndexFile(Path("b.idx"));
  CheckResult c = CheckIndexFile(Path("c.idx"));
  EXPECT_TRUE(b.problems.empty()) << Describe(b);
  EXPECT_TRUE(c.problems.empty()) << Describe(c);
  EXPECT_EQ(b.entries.size(), 500u);
  EXPECT_EQ(c.entries.size(), 300u);
  // The number closed is opened again on the other file: none of the first
  // file's nodes is found for it.
  ASSERT_EQ(opnfil(kIdx, Path("c.idx").c_str(), kOpenKept), 0);
  std::string key = "Z0";
  key.resize(32, ' ');
  EXPECT_EQ(eqlkey(kIdx, key.data()), 900);
}

}  // namespace
}  // namespace kit_test

/*
 * Checks the frame's block allocator against a recording host: the fixed table of kAllocSlots
 * entries, the size limit, zero-filling and the messages printed on misuse. The fixture gives each
 * test a fresh TestHost; the test acts through the my* calls or the Kit* hooks, and the outcome is
 * read from the slot table, the host's records and the captured console text. The table belongs to
 * the module and outlives a test, so the host's destructor sweeps it afterwards.
 */
#include "frame/allocator.h"

#include <gtest/gtest.h>

#include <array>

#include "tests/frame/test_host.h"

namespace {

class AllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override { host.Install(); }

  // Copies the slots by value, so a snapshot taken before a call can be compared with one taken
  // after it.
  std::array<void *, kAllocSlots> Table() {
    std::array<void *, kAllocSlots> slots;
    for (int i = 0; i < kAllocSlots; ++i) slots[i] = AllocSlot(i);
    return slots;
  }

  TestHost host;
};

bool AllZero(const void *block, size_t bytes) {
  const auto *p = static_cast<const unsigned char *>(block);
  for (size_t i = 0; i < bytes; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

TEST_F(AllocatorTest, EleventhBlockIsRefusedAndGivenBack) {
  for (int i = 0; i < kAllocSlots; ++i) ASSERT_NE(myCalloc(1, 8), nullptr);
  auto before = Table();
  void *block = nullptr;
  std::string console = CaptureConsole([&] { block = myCalloc(1, 8); });
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(console, "myCalloc: too many alloc's");
  EXPECT_EQ(Table(), before);
  EXPECT_EQ(host.blocks.size(), 10u);  // the eleventh went back to the host
  // The host is asked even though the table is full; with no slot to record the block, it is
  // handed back rather than lost.
  EXPECT_EQ(host.alloc_requests.size(), 11u);
}

TEST_F(AllocatorTest, ProductAbove65535IsRefusedWithoutAskingTheHost) {
  struct Case {
    uint16_t count, size;
    bool passed;
  };
  // The product must be judged in more than 16 bits: 256 x 256 is 65536, which would wrap to 0,
  // and 65535 x 65535 would wrap to 1. The passing rows all come to exactly 65535, such as 255 x
  // 257.
  const Case cases[] = {
      {256, 256, false}, {65535, 2, false}, {65535, 65535, false},
      {65535, 1, true},  {1, 65535, true},  {255, 257, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.size));
    host.alloc_requests.clear();
    void *block = nullptr;
    std::string console = CaptureConsole([&] { block = myCalloc(c.count, c.size); });
    if (c.passed) {
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(console, "");
      ASSERT_EQ(host.alloc_requests.size(), 1u);
      EXPECT_EQ(host.alloc_requests[0], 65535u);
      myFree(block);
    } else {
      EXPECT_EQ(block, nullptr);
      EXPECT_EQ(console, "myCalloc: cnt * sz too big");
      EXPECT_TRUE(host.alloc_requests.empty());
    }
  }
  EXPECT_EQ(Table(), decltype(Table()){});
}

TEST_F(AllocatorTest, BlocksReadAsZeroThoughTheHostDeliversThemDirty) {
  void *a = myCalloc(100, 3);
  void *b = myMalloc(512);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(AllZero(a, 300));
  EXPECT_TRUE(AllZero(b, 512));
  EXPECT_EQ(host.alloc_requests, (std::vector<unsigned>{300, 512}));
}

TEST_F(AllocatorTest, FreedSlotIsTheFirstReused) {
  void *a = myCalloc(1, 1);
  void *b = myCalloc(1, 1);
  void *c = myCalloc(1, 1);
  myFree(b);
  // Freeing b left a hole at slot 1, so d must land there and not in slot 3.
  void *d = myCalloc(1, 1);
  EXPECT_EQ(AllocSlot(0), a);
  EXPECT_EQ(AllocSlot(1), d);
  EXPECT_EQ(AllocSlot(2), c);
  EXPECT_EQ(host.blocks.size(), 3u);
}

TEST_F(AllocatorTest, SecondFreeOfABlockIsReportedAndNotPassedOn) {
  void *a = myCalloc(4, 4);
  EXPECT_EQ(CaptureConsole([&] { myFree(a); }), "");
  EXPECT_EQ(host.frees, 1);
  EXPECT_EQ(CaptureConsole([&] { myFree(a); }), "myFree: not found");
  EXPECT_EQ(host.frees, 1);
  int outside = 0;
  EXPECT_EQ(CaptureConsole([&] { myFree(&outside); }), "myFree: not found");
  EXPECT_EQ(host.frees, 1);
}

TEST_F(AllocatorTest, FreeOfNullDoesNothing) {
  myCalloc(1, 1);
  // Drops the record of the allocation, so an empty list below proves that freeing null made no
  // host call.
  host.services.clear();
  EXPECT_EQ(CaptureConsole([] { myFree(nullptr); }), "");
  EXPECT_TRUE(host.services.empty());
  EXPECT_NE(AllocSlot(0), nullptr);
}

TEST_F(AllocatorTest, FreeAllCountsWhatItGivesBack) {
  myCalloc(1, 1);
  void *b = myCalloc(1, 1);
  myCalloc(1, 1);
  myCalloc(1, 1);
  myFree(b);  // a hole in the table is skipped
  EXPECT_EQ(myFreeAll(), 3);
  EXPECT_TRUE(host.blocks.empty());
  EXPECT_EQ(myFreeAll(), 0);
  EXPECT_EQ(Table(), decltype(Table()){});
}

TEST_F(AllocatorTest, HostOutOfMemoryGivesNullSilently) {
  void *a = myCalloc(1, 1);
  host.allocs_left = 0;
  // Starts non-null, so the null seen below must come from myMalloc.
  void *block = a;
  EXPECT_EQ(CaptureConsole([&] { block = myMalloc(10); }), "");
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(AllocSlot(0), a);
  EXPECT_EQ(AllocSlot(1), nullptr);
}

TEST_F(AllocatorTest, StorageKitHooks) {
  struct Case {
    unsigned count, size, asked;
  };
  // A zero count or size still asks for one byte, so the kit gets a real block; otherwise the
  // product is asked for, as in 12 x 512 = 6144.
  const Case cases[] = {{0, 0, 1}, {0, 512, 1}, {12, 0, 1}, {12, 512, 6144}, {1, 65535, 65535}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.size));
    host.alloc_requests.clear();
    void *block = KitAlloc(c.count, c.size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(host.alloc_requests, std::vector<unsigned>{c.asked});
    EXPECT_TRUE(AllZero(block, c.asked));
    KitRelease(block);
    EXPECT_EQ(AllocSlot(0), nullptr);
  }
  EXPECT_EQ(CaptureConsole([] { EXPECT_EQ(KitAlloc(256, 256), nullptr); }),
            "myCalloc: cnt * sz too big");
  host.services.clear();
  EXPECT_EQ(CaptureConsole([] { KitRelease(nullptr); }), "");
  EXPECT_TRUE(host.services.empty());
}

}  // namespace

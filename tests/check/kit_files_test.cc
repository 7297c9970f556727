// Files written by the storage kit and by the builder pass the checker: the
// two read the format independently, so each checks the other. Random runs
// of adds, deletes, allocations, writes and releases, checked after every
// batch across close and reopen.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "build/lifecycle.h"
#include "build/page_lists.h"
#include "check/check.h"
#include "frame/module.h"
#include "frame/result.h"
#include "host/heap_host.h"
#include "storage/kit.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string Lines(const std::vector<std::string> &lines) {
  std::string all;
  for (const std::string &l : lines) all += l + "\n";
  return all;
}

// The summary's first number: keys of an index file, records of a data file.
long SummaryCount(const CheckReport &r) {
  return r.summary.empty() ? -1 : std::stol(r.summary[0].substr(r.summary[0].find(": ") + 2));
}

class KitFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { heap_host::Install(); }
  void TearDown() override { clisam(); }

  ScratchDir dir_{"kxcheck-kit", ScratchDir::kEnter};  // the current directory
};

struct IndexKind {
  const char *name;
  int16_t key_length;
  int16_t key_type;
  int16_t dup_flag;
};

// Keys for an index of `kind`: page numbers low byte first for 4-byte keys,
// else words made of a few letters so that keys share long prefixes.
std::string MakeKey(const IndexKind &kind, uint32_t n) {
  std::string key(static_cast<size_t>(kind.key_length), ' ');
  if (kind.key_length == 4) {
    for (int i = 0; i < 4; ++i) key[static_cast<size_t>(i)] = static_cast<char>(n >> (8 * i));
    return key;
  }
  const size_t letters = std::min<size_t>(key.size() - (kind.dup_flag ? 4 : 0), 6);
  for (size_t i = 0; i < letters; ++i) {
    key[i] = static_cast<char>('A' + n % 7);
    n /= 7;
  }
  return key;
}

TEST_F(KitFilesTest, IndexFilesStaySoundThroughAddsAndDeletes) {
  const IndexKind kinds[] = {
      {"words.idx", 32, 0, 0},
      {"pages.idx", 4, 1, 0},
      {"pages0.idx", 4, 0, 0},
      {"dups.idx", 12, 0, 1},
  };
  ASSERT_EQ(intree(kKitNodeBuffers, kKitFileCount, kKitSectors), 0);
  std::mt19937 rng(7);
  for (const IndexKind &kind : kinds) {
    SCOPED_TRACE(kind.name);
    ASSERT_EQ(creidx(3, kind.name, kind.key_length, kind.key_type, kind.dup_flag, 0, 0, 2), 0);
    std::set<uint32_t> present;
    int32_t next_position = 1;
    for (int batch = 0; batch < 12; ++batch) {
      // Mostly adds at first, mostly deletes later, so the tree grows and
      // then shrinks onto the free-node list.
      const int adds = batch < 8 ? 400 : 40;
      const int deletes = batch < 4 ? 50 : 300;
      for (int i = 0; i < adds; ++i) {
        const uint32_t n = rng() % 5000;
        const std::string key = MakeKey(kind, n);
        const int16_t e = addkey(3, key.data(), next_position++, 0);
        if (kind.dup_flag == 0 && present.count(n)) {
          ASSERT_EQ(e, 2);
        } else {
          ASSERT_EQ(e, 0);
          present.insert(n);
        }
      }
      if (kind.dup_flag == 0) {
        for (int i = 0; i < deletes && !present.empty(); ++i) {
          auto it = present.begin();
          std::advance(it, static_cast<long>(rng() % present.size()));
          const std::string key = MakeKey(kind, *it);
          ASSERT_NE(delbld(3, key.data()), 0) << storage_error;
          present.erase(it);
        }
      }
      ASSERT_EQ(clsfil(3, 0), 0);
      const CheckReport r = CheckIndexFile(kind.name);
      ASSERT_TRUE(r.sound()) << "batch " << batch << "\n" << Lines(r.problems);
      if (kind.dup_flag == 0) {
        EXPECT_EQ(SummaryCount(r), static_cast<long>(present.size()));
      }
      ASSERT_EQ(opnfil(3, kind.name, 2), 0);
    }
    // Emptied completely: an empty leaf root and every other node free.
    if (kind.dup_flag == 0) {
      for (uint32_t n : present) ASSERT_NE(delbld(3, MakeKey(kind, n).data()), 0);
      ASSERT_EQ(clsfil(3, 0), 0);
      const CheckReport r = CheckIndexFile(kind.name);
      EXPECT_TRUE(r.sound()) << Lines(r.problems);
      EXPECT_EQ(SummaryCount(r), 0);
    } else {
      ASSERT_EQ(clsfil(3, 0), 0);
    }
  }
}

TEST_F(KitFilesTest, DataFilesStaySoundThroughAllocationWriteAndRelease) {
  ASSERT_EQ(intree(kKitNodeBuffers, kKitFileCount, kKitSectors), 0);
  ASSERT_EQ(credat(1, "t.dat", 32, 0, 6), 0);
  std::mt19937 rng(11);
  std::map<int32_t, uint16_t> live;  // record position -> space asked for
  std::string buffer(2000, 'x');
  for (int batch = 0; batch < 15; ++batch) {
    for (int i = 0; i < 300; ++i) {
      const uint32_t op = rng() % 10;
      if (op < 5 || live.empty()) {
        const uint16_t n = static_cast<uint16_t>(1 + rng() % 1500);
        const int32_t pos = newvrec(1, n);
        ASSERT_NE(pos, 0) << storage_error;
        // Most records are written at once, some shorter than asked (a split).
        const uint16_t written = rng() % 3 == 0 ? static_cast<uint16_t>(1 + rng() % n) : n;
        ASSERT_EQ(wrtvrec(1, pos, buffer.data(), written), 0);
        live[pos] = n;
      } else {
        auto it = live.begin();
        std::advance(it, static_cast<long>(rng() % live.size()));
        ASSERT_EQ(retvrec(1, it->first), 0);
        live.erase(it);
      }
    }
    ASSERT_EQ(clsfil(1, 0), 0);
    const CheckReport r = CheckDataFile("t.dat");
    ASSERT_TRUE(r.sound()) << "batch " << batch << "\n" << Lines(r.problems);
    EXPECT_TRUE(r.notes.empty()) << Lines(r.notes);
    EXPECT_EQ(SummaryCount(r), static_cast<long>(live.size()));
    ASSERT_EQ(opnfil(1, "t.dat", 6), 0);
  }
  // Every other record of a long run released: a deep space index. Then the
  // rest: free pieces merge and the space index shrinks onto its free list.
  std::vector<int32_t> run;
  for (int i = 0; i < 2400; ++i) {
    const int32_t pos = newvrec(1, static_cast<uint16_t>(8 + i % 50));
    ASSERT_NE(pos, 0) << storage_error;
    ASSERT_EQ(wrtvrec(1, pos, buffer.data(), static_cast<uint16_t>(8 + i % 50)), 0);
    run.push_back(pos);
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = static_cast<size_t>(pass); i < run.size(); i += 2) {
      ASSERT_EQ(retvrec(1, run[i]), 0) << storage_error;
    }
    ASSERT_EQ(clsfil(1, 0), 0);
    const CheckReport r = CheckDataFile("t.dat");
    ASSERT_TRUE(r.sound()) << "pass " << pass << "\n" << Lines(r.problems);
    const size_t left = pass == 0 ? run.size() / 2 : 0;
    EXPECT_EQ(SummaryCount(r), static_cast<long>(live.size() + left));
    ASSERT_EQ(opnfil(1, "t.dat", 6), 0);
  }
  ASSERT_EQ(clsfil(1, 0), 0);
}

// A base that the builder writes: records that grow and move, and words
// demoted when their lists pass 10,220 characters.
TEST_F(KitFilesTest, BuiltBasesPassTheCrossCheck) {
  FILE *stop = fopen("stop.txt", "w");
  ASSERT_NE(stop, nullptr);
  fputs("the\n", stop);
  fclose(stop);
  KxCrBegin("ix", "stop.txt", 1);
  ASSERT_STREQ(ResultBuf, "");
  std::mt19937 rng(3);
  const char *words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
  for (int32_t page = 1; page <= 2600; ++page) {
    std::string text = "the always present words ";
    for (int w = 0; w < 3; ++w)
      text += std::string(words[rng() % 8]) + std::to_string(rng() % 40) + " ";
    KxCrNext(page, text.c_str());
    ASSERT_STREQ(ResultBuf, "") << page;
  }
  KxCrEnd();
  ASSERT_STREQ(ResultBuf, "");
  const CheckReport r = CheckBase("ix");
  EXPECT_TRUE(r.sound()) << Lines(r.problems);
  EXPECT_TRUE(r.notes.empty()) << Lines(r.notes);
  // "always", "present" and "words" were demoted: their records are gone.
  EXPECT_EQ(SummaryCount(r), 8 * 40) << Lines(r.summary);
}

}  // namespace

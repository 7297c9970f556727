// Variable-length data files: the piece chain, the free-piece choices,
// splitting on write, merging on release, the record errors, and random
// allocate/write/read/release sequences against a model.
#include <algorithm>
#include <map>
#include <random>

#include "storage/kit_state.h"
#include "tests/storage/file_check.h"
#include "tests/storage/kit_env.h"

namespace kit_test {
namespace {

constexpr int16_t kDat = 1;

class PiecesTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    ASSERT_EQ(credat(kDat, dat().c_str(), 32, 0, 6), 0);
  }
  std::string dat() const { return Path("b.dat"); }

  int32_t Record(uint16_t space, const std::string &data) {
    int32_t pos = newvrec(kDat, space);
    EXPECT_NE(pos, 0) << storage_error;
    if (!data.empty()) {
      EXPECT_EQ(wrtvrec(kDat, pos, data.data(), static_cast<uint16_t>(data.size())), 0);
    }
    return pos;
  }
  // Closes, checks the file and returns its bytes.
  Bytes CloseAndCheck(const std::vector<int32_t> &handed_out = {}) {
    EXPECT_EQ(clsfil(kDat, 0), 0);
    CheckResult r = CheckDataFile(dat(), handed_out);
    EXPECT_TRUE(r.problems.empty()) << Describe(r);
    return ReadFile(dat());
  }
  // The space-index entries of a closed data file as (space, position).
  std::vector<std::pair<int, int32_t>> Entries() {
    std::vector<std::pair<int, int32_t>> out;
    for (const IndexEntry &e : CheckDataFile(dat()).entries)
      out.push_back({e.key[0] << 8 | e.key[1], e.position});
    return out;
  }
};

TEST_F(PiecesTest, FirstRecordFollowsThe256ByteHeaderArea) {
  EXPECT_EQ(newvrec(kDat, 32), 262);
  EXPECT_EQ(gtvlen(kDat, 262), 0) << "appended, not yet written";
  EXPECT_EQ(storage_error, 0);
  uint8_t buf[64];
  EXPECT_EQ(rdvrec(kDat, 262, buf, sizeof buf), kErrNeverWritten);
  ASSERT_EQ(wrtvrec(kDat, 262, "3 17 250", 9), 0);
  EXPECT_EQ(gtvlen(kDat, 262), 9);
  Bytes f = CloseAndCheck();
  ASSERT_EQ(f.size(), 256u + 6 + 32);
  EXPECT_EQ(U16(f, 256), 0xFAFA);
  EXPECT_EQ(U16(f, 258), 32);
  EXPECT_EQ(U16(f, 260), 9);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(&f[262])), "3 17 250");
  EXPECT_EQ(U32(f, 36), 1u) << "alloc_count";
  EXPECT_EQ(U32(f, 28), 293u) << "logical_end";
}

TEST_F(PiecesTest, AllocationTakesTheLeastSufficientLowestPiece) {
  int32_t a = Record(40, "a");
  Record(10, "x");
  int32_t b = Record(64, "b");
  Record(10, "y");
  int32_t c = Record(40, "c");
  Record(10, "z");
  for (int32_t p : {a, b, c}) ASSERT_EQ(retvrec(kDat, p), 0);
  EXPECT_EQ(newvrec(kDat, 32), a);
  EXPECT_EQ(gtvlen(kDat, a), 0);
  EXPECT_EQ(storage_error, kErrNotActive) << "a reused piece keeps its free header until written";
  CloseAndCheck({a});
  EXPECT_EQ(Entries(), (std::vector<std::pair<int, int32_t>>{{40, c}, {64, b}}));
  ASSERT_EQ(opnfil(kDat, dat().c_str(), 6), 0);
  EXPECT_EQ(newvrec(kDat, 41), b) << "no 40-byte piece is enough";
  // Nothing is big enough: appended after z and the space-index node.
  EXPECT_EQ(newvrec(kDat, 65), c + 40 + 6 + 10 + 6 + 256 + 6);
}

TEST_F(PiecesTest, WriteSplitsOffLargeSlackOnly) {
  int32_t p = Record(100, "");
  Record(10, "next");  // the following piece is not free
  ASSERT_EQ(wrtvrec(kDat, p, "0123456789", 10), 0);
  Bytes f = CloseAndCheck();
  EXPECT_EQ(U16(f, p - 4), 10) << "record space cut to the data";
  EXPECT_EQ(U16(f, p + 10), 0xFDFD);
  EXPECT_EQ(U16(f, p + 12), 84) << "100 - 10 - 6";
  EXPECT_EQ(Entries(), (std::vector<std::pair<int, int32_t>>{{84, p + 16}}));

  ASSERT_EQ(opnfil(kDat, dat().c_str(), 6), 0);
  int32_t q = Record(100, "");
  Record(10, "after");
  std::string forty(40, 'x');
  ASSERT_EQ(wrtvrec(kDat, q, forty.data(), 40), 0);
  f = CloseAndCheck();
  EXPECT_EQ(U16(f, q - 4), 100) << "60 bytes of slack stay";
  EXPECT_EQ(U16(f, q - 2), 40);
}

TEST_F(PiecesTest, ReleaseMergesWithTheFollowingFreePieceOnly) {
  int32_t a = Record(32, "a");
  int32_t b = Record(32, "b");
  int32_t c = Record(32, "c");
  Record(32, "d");
  ASSERT_EQ(retvrec(kDat, a), 0);  // a is before b: never merged with it
  ASSERT_EQ(retvrec(kDat, c), 0);
  ASSERT_EQ(retvrec(kDat, b), 0);  // b absorbs c
  Bytes f = CloseAndCheck();
  EXPECT_EQ(U16(f, b - 4), 32 + 6 + 32);
  EXPECT_EQ(Entries(), (std::vector<std::pair<int, int32_t>>{{32, a}, {70, b}}));
  EXPECT_EQ(U32(f, 20), 2u) << "key_count counts the space-index entries";
}

// A free piece that newvrec handed out has no entry and is not merged away:
// the release before it and a write that splits next to it both succeed.
TEST_F(PiecesTest, HandedOutPieceIsNotMerged) {
  int32_t a = Record(200, std::string(150, 'a'));
  int32_t b = Record(32, "b");
  Record(32, "c");
  ASSERT_EQ(retvrec(kDat, b), 0);
  ASSERT_EQ(newvrec(kDat, 32), b) << "b is handed out, unwritten";
  ASSERT_EQ(wrtvrec(kDat, a, "short", 5), 0) << "splits off a free piece just before b";
  Bytes f = ReadFile(dat());
  EXPECT_EQ(U16(f, a + 5), 0xFDFD);
  EXPECT_EQ(U16(f, a + 7), 200 - 5 - 6);
  ASSERT_EQ(retvrec(kDat, a), 0);
  f = CloseAndCheck({b});
  EXPECT_EQ(U16(f, a - 4), 200) << "a merged with its split-off piece, not with b";
  EXPECT_EQ(Entries(), (std::vector<std::pair<int, int32_t>>{{200, a}}));
}

// The write after an allocation trusts what the allocation found only while
// nothing has touched the piece or the space index since.
TEST_F(PiecesTest, AWriteTrustsTheAllocationJustBeforeItOnly) {
  int32_t a = Record(32, "a");
  Record(32, "x");  // keeps a from merging with b
  int32_t b = Record(32, "b");
  Record(32, "c");
  ASSERT_EQ(retvrec(kDat, a), 0);
  ASSERT_EQ(retvrec(kDat, b), 0);
  ASSERT_EQ(newvrec(kDat, 32), a);
  ASSERT_EQ(retvrec(kDat, a), 0) << "given back unwritten: listed again";
  EXPECT_EQ(wrtvrec(kDat, a, "x", 1), kErrNotActive);
  ASSERT_EQ(newvrec(kDat, 32), a);
  ASSERT_EQ(newvrec(kDat, 32), b);
  ASSERT_EQ(wrtvrec(kDat, a, "first", 5), 0) << "an older allocation is read again";
  ASSERT_EQ(wrtvrec(kDat, b, "second", 6), 0);
  int32_t d = newvrec(kDat, 100);
  ASSERT_GT(d, b) << "appended";
  EXPECT_EQ(wrtvrec(kDat, d, std::string(101, 'x').data(), 101), kErrDataTooLong);
  Bytes f = CloseAndCheck({d});
  EXPECT_EQ(std::string(reinterpret_cast<char *>(&f[a]), 5), "first");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(&f[b]), 6), "second");
}

TEST_F(PiecesTest, RecordErrors) {
  int32_t p = Record(32, "hello");
  uint8_t buf[64];
  struct Case {
    const char *what;
    int16_t got;
    int16_t want;
  } cases[] = {
      {"rdvrec position 0", rdvrec(kDat, 0, buf, 64), kErrZeroReadPosition},
      {"rdvrec no buffer", rdvrec(kDat, p, nullptr, 64), kErrNoBuffer},
      {"rdvrec buffer too small", rdvrec(kDat, p, buf, 4), kErrBufferTooSmall},
      {"rdvrec bad marker", rdvrec(kDat, p + 2, buf, 64), kErrBadMarker},
      {"wrtvrec position 0", wrtvrec(kDat, 0, "x", 1), kErrZeroWritePosition},
      {"wrtvrec no buffer", wrtvrec(kDat, p, nullptr, 1), kErrNoBuffer},
      {"wrtvrec too long", wrtvrec(kDat, p, buf, 33), kErrDataTooLong},
      {"retvrec bad marker", retvrec(kDat, p + 2), kErrBadMarker},
      {"rdvrec beyond the file", rdvrec(kDat, 100000, buf, 64), kErrUnreachable},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(newvrec(kDat, 65530), 0);
  EXPECT_EQ(storage_error, kErrRecordTooLong);
  EXPECT_EQ(gtvlen(kDat, 0), 0);
  EXPECT_EQ(storage_error, kErrZeroReadPosition);
  EXPECT_EQ(rdvrec(kDat, p, buf, 5), 0) << "a buffer of exactly the length";
  EXPECT_EQ(newvrec(kDat, 65529), p + 32 + 6) << "the largest record";
  CloseAndCheck();
}

// Measuring needs a live record: any other marker is 158, also one that is
// no marker at all; a record header that breaks the piece chain stays 123.
TEST_F(PiecesTest, MeasuringAnythingButARecordIsNotActive) {
  int32_t p = Record(32, "hello");
  int32_t gone = Record(32, "x");
  Record(32, "end");
  ASSERT_EQ(retvrec(kDat, gone), 0);
  EXPECT_EQ(gtvlen(kDat, p + 2), 0);
  EXPECT_EQ(storage_error, kErrNotActive) << "no marker";
  EXPECT_EQ(gtvlen(kDat, gone), 0);
  EXPECT_EQ(storage_error, kErrNotActive) << "free";
  uint8_t buf[64];
  EXPECT_EQ(rdvrec(kDat, p + 2, buf, sizeof buf), kErrBadMarker) << "reading keeps 123";
  ASSERT_EQ(clsfil(kDat, 0), 0);
  Bytes b = ReadFile(dat());
  Put16(b, p - 4, 60000);  // the record's space passes logical_end
  WriteFile(dat(), b);
  ASSERT_EQ(opnfil(kDat, dat().c_str(), 6), 0);
  EXPECT_EQ(gtvlen(kDat, p), 0);
  EXPECT_EQ(storage_error, kErrBadMarker);
}

// What follows a released piece is merged only when it is a well-formed free
// piece; anything else stays as it is, and the release (or the write that
// splits off slack) succeeds.
TEST_F(PiecesTest, NoMergeWithAFollowingPieceThatIsNotFree) {
  struct Case {
    const char *what;
    uint16_t marker;
    uint16_t space;  // 0: keep
  } cases[] = {
      {"no marker", 0x1234, 0},
      {"free, passing logical_end", 0xFDFD, 60000},
      {"record, passing logical_end", 0xFAFA, 60000},
  };
  for (const Case &c : cases) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (split ? ", split on write" : ", release"));
      int32_t a = Record(200, split ? "" : std::string(150, 'a'));
      int32_t next = a + 200 + 6;
      ASSERT_EQ(Record(32, "b"), next);
      ASSERT_EQ(clsfil(kDat, 0), 0);
      Bytes b = ReadFile(dat());
      Put16(b, next - 6, c.marker);
      if (c.space != 0) Put16(b, next - 4, c.space);
      WriteFile(dat(), b);
      ASSERT_EQ(opnfil(kDat, dat().c_str(), 6), 0);
      if (split) {
        ASSERT_EQ(wrtvrec(kDat, a, "0123456789", 10), 0);
        EXPECT_EQ(gtvlen(kDat, a), 10);
        EXPECT_EQ(newvrec(kDat, 184), a + 16) << "the split-off piece, unmerged";
      } else {
        ASSERT_EQ(retvrec(kDat, a), 0);
        EXPECT_EQ(newvrec(kDat, 200), a) << "the released piece, unmerged";
      }
      ASSERT_EQ(clsfil(kDat, 0), 0);
      Bytes after = ReadFile(dat());
      EXPECT_EQ(U16(after, next - 6), c.marker) << "the following piece is left alone";
      EXPECT_EQ(U16(after, next - 4), c.space != 0 ? c.space : 32);
      // Start again from an empty file for the next case.
      std::filesystem::remove(dat());
      ASSERT_EQ(credat(kDat, dat().c_str(), 32, 0, 6), 0);
    }
  }
}

// A part written in place leaves the record as a whole write of the changed
// bytes would; parts outside the written length are refused.
TEST_F(PiecesTest, PartsOfARecord) {
  std::string before("1 2 3");
  before.resize(32, '\0');
  std::string after("1 2 3 9");
  after.resize(32, '\0');
  int32_t p = Record(32, before);
  int32_t q = Record(32, before);
  int32_t unwritten = Record(32, "");
  int32_t gone = Record(32, "x");
  ASSERT_EQ(retvrec(kDat, gone), 0);

  ASSERT_EQ(wrtvpart(kDat, p, 5, " 9", 3), 0);
  ASSERT_EQ(wrtvrec(kDat, q, after.data(), 32), 0);
  char buf[40] = {};
  ASSERT_EQ(rdvpart(kDat, p, 0, buf, 8), 0);
  EXPECT_STREQ(buf, "1 2 3 9");
  ASSERT_EQ(rdvpart(kDat, p, 31, buf, 1), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(gtvlen(kDat, p), 32) << "length and space unchanged";

  struct Case {
    const char *what;
    int16_t got;
    int16_t want;
  } cases[] = {
      {"rdvpart position 0", rdvpart(kDat, 0, 0, buf, 1), kErrZeroReadPosition},
      {"wrtvpart position 0", wrtvpart(kDat, 0, 0, "x", 1), kErrZeroWritePosition},
      {"rdvpart no buffer", rdvpart(kDat, p, 0, nullptr, 1), kErrNoBuffer},
      {"wrtvpart no buffer", wrtvpart(kDat, p, 0, nullptr, 1), kErrNoBuffer},
      {"rdvpart past the length", rdvpart(kDat, p, 30, buf, 3), kErrDataTooLong},
      {"wrtvpart past the length", wrtvpart(kDat, p, 32, "x", 1), kErrDataTooLong},
      {"rdvpart never written", rdvpart(kDat, unwritten, 0, buf, 1), kErrNeverWritten},
      {"wrtvpart never written", wrtvpart(kDat, unwritten, 0, "x", 1), kErrNeverWritten},
      {"rdvpart released", rdvpart(kDat, gone, 0, buf, 1), kErrNotActive},
      {"wrtvpart released", wrtvpart(kDat, gone, 0, "x", 1), kErrNotActive},
      {"wrtvpart bad marker", wrtvpart(kDat, p + 2, 0, "x", 1), kErrBadMarker},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  Bytes f = CloseAndCheck({unwritten});
  ASSERT_GE(f.size(), static_cast<size_t>(q + 32));
  EXPECT_EQ(Bytes(f.begin() + p - 6, f.begin() + p + 32),
            Bytes(f.begin() + q - 6, f.begin() + q + 32));
}

// Counters and positions at their limits, set in the header of a closed file.
TEST_F(PiecesTest, AllocationCountAndFileEndLimits) {
  ASSERT_EQ(clsfil(kDat, 0), 0);
  Bytes b = ReadFile(dat());
  Put32(b, 36, 0xFFFFFFFF);  // alloc_count
  WriteFile(dat(), b);
  ASSERT_EQ(opnfil(kDat, dat().c_str(), 6), 0);
  EXPECT_EQ(newvrec(kDat, 10), 0);
  EXPECT_EQ(storage_error, kErrAllocWrapped);
  ASSERT_EQ(clsfil(kDat, 0), 0);
  EXPECT_EQ(ReadFile(dat()), b) << "refused before any change";

  Put32(b, 36, 0);
  Put32(b, 28, 0x7FFFFF00);  // logical_end near the largest position
  Put32(b, 32, 0x7FFFFF00);
  WriteFile(dat(), b);
  ASSERT_EQ(opnfil(kDat, dat().c_str(), 6), 0);
  EXPECT_EQ(newvrec(kDat, 300), 0);
  EXPECT_EQ(storage_error, kErrFileFull);
  ASSERT_EQ(clsfil(kDat, 0), 0);
  EXPECT_EQ(ReadFile(dat()), b);
}

// Writes and releases that would break the space index are refused.
TEST_F(PiecesTest, NodesAndListedFreePiecesAreNoRecords) {
  int32_t p = Record(32, "one");
  Record(32, "two");
  ASSERT_EQ(retvrec(kDat, p), 0);
  EXPECT_EQ(wrtvrec(kDat, p, "x", 1), kErrNotActive) << "free and still listed";
  EXPECT_EQ(retvrec(kDat, p), kErrNotActive) << "released twice";
  ASSERT_EQ(clsfil(kDat, 0), 0);
  Bytes f = ReadFile(dat());
  int32_t node = static_cast<int32_t>(U32(f, 40));
  ASSERT_EQ(U16(f, node - 6), 0xFBFB);
  ASSERT_EQ(opnfil(kDat, dat().c_str(), 6), 0);
  EXPECT_EQ(wrtvrec(kDat, node, "x", 1), kErrBadMarker);
  EXPECT_EQ(retvrec(kDat, node), kErrBadMarker);
  EXPECT_EQ(rdvrec(kDat, node, f.data(), 1), kErrNotActive);
  CloseAndCheck();
}

TEST_F(PiecesTest, OperationsNeedTheRightKindOfFile) {
  ASSERT_EQ(creidx(2, Path("w.idx").c_str(), 32, 0, 0, 0, 0, 2), 0);
  ASSERT_EQ(credat(3, Path("f.dat").c_str(), 20, 0, 2), 0);
  uint8_t buf[32] = {};
  EXPECT_EQ(newvrec(2, 10), 0);
  EXPECT_EQ(storage_error, kErrWrongFileType);
  EXPECT_EQ(gtvlen(3, 300), 0);
  EXPECT_EQ(storage_error, kErrWrongFileType);
  EXPECT_EQ(rdvrec(3, 300, buf, 32), kErrWrongFileType);
  EXPECT_EQ(wrtvrec(3, 300, buf, 1), kErrWrongFileType);
  EXPECT_EQ(keycount(3), 0);
  EXPECT_EQ(storage_error, kErrWrongFileType);
  EXPECT_EQ(addkey(kDat, buf, 5, 0), kErrWrongFileType) << "the space index is the kit's own";
  EXPECT_EQ(keycount(kDat), 0);
  EXPECT_EQ(storage_error, 0);
}

// Many records of random sizes: their contents against a model, the piece
// chain and space index against the checker, across close and reopen.
TEST_F(PiecesTest, RandomRecordsMatchTheModel) {
  std::mt19937 rng(99);
  std::map<int32_t, std::string> live;  // written records
  std::vector<int32_t> handed_out;      // allocated, not yet written
  size_t max_entries = 0;
  for (int batch = 0; batch < 30; ++batch) {
    for (int op = 0; op < 200; ++op) {
      int action = static_cast<int>(rng() % 10);
      if (action < 4 || live.empty()) {
        uint16_t len = static_cast<uint16_t>(rng() % 3 == 0 ? rng() % 2000 : rng() % 120);
        int32_t pos = newvrec(kDat, len);
        ASSERT_NE(pos, 0) << storage_error;
        ASSERT_EQ(live.count(pos), 0u) << "handed out twice";
        std::string data(rng() % (len + 1), '\0');
        for (char &ch : data) ch = static_cast<char>('a' + rng() % 26);
        if (rng() % 8 == 0) {
          handed_out.push_back(pos);
          continue;
        }
        ASSERT_EQ(wrtvrec(kDat, pos, data.data(), static_cast<uint16_t>(data.size())), 0);
        if (!data.empty()) live[pos] = data;
      } else if (action < 7) {
        auto it = std::next(live.begin(), static_cast<long>(rng() % live.size()));
        ASSERT_EQ(retvrec(kDat, it->first), 0) << storage_error;
        live.erase(it);
      } else if (!handed_out.empty()) {
        // Give an unwritten allocation back, as a failed build step would.
        ASSERT_EQ(retvrec(kDat, handed_out.back()), 0) << storage_error;
        handed_out.pop_back();
      }
    }
    for (const auto &[pos, data] : live) {
      std::string back(data.size(), '\0');
      ASSERT_EQ(gtvlen(kDat, pos), data.size());
      ASSERT_EQ(rdvrec(kDat, pos, back.data(), static_cast<uint16_t>(back.size())), 0);
      ASSERT_EQ(back, data);
    }
    if (batch % 5 == 4) {
      ASSERT_EQ(clsfil(kDat, 0), 0);
      CheckResult r = CheckDataFile(dat(), handed_out);
      ASSERT_TRUE(r.problems.empty()) << Describe(r);
      max_entries = std::max(max_entries, r.entries.size());
      ASSERT_EQ(opnfil(kDat, dat().c_str(), 6), 0);
    }
  }
  EXPECT_GT(max_entries, 39u) << "the space index grew beyond one leaf";
}

// Records that grow a step at a time, as page lists do: each released and
// allocated again one step longer (by mvvrec, or retvrec and newvrec), so
// that the search for the new piece follows the release of the old one
// into the space index. A second file gets the same calls but is closed and
// opened before every allocation, so that its search starts from the root:
// every allocation takes the same piece, and the files end the same.
TEST_F(PiecesTest, AnAllocationAfterAReleaseTakesWhatASearchFromTheRootTakes) {
  constexpr int16_t kTwo = 2;
  const std::string two = Path("two.dat");
  ASSERT_EQ(credat(kTwo, two.c_str(), 32, 0, 6), 0);
  std::mt19937 rng(7);
  std::vector<std::pair<int32_t, uint16_t>> records;  // position and length, same in both
  auto both = [&](auto call) {
    const int32_t one = call(kDat);
    const int32_t other = call(kTwo);
    EXPECT_EQ(one, other);
    return one;
  };
  auto reopen_two = [&] {
    ASSERT_EQ(clsfil(kTwo, 0), 0);
    ASSERT_EQ(opnfil(kTwo, two.c_str(), 6), 0);
  };
  const std::string filler(4000, 'p');
  int allocations = 0;
  for (int op = 0; op < 3000 && !HasFailure(); ++op) {
    const unsigned r = rng() % 10;
    if (records.size() < 600 || r < 2) {
      const uint16_t len = static_cast<uint16_t>(32 * (1 + rng() % 12) + (rng() % 4 == 0 ? 7 : 0));
      const int32_t pos = both([&](int16_t f) { return newvrec(f, len); });
      both([&](int16_t f) { return static_cast<int32_t>(wrtvrec(f, pos, filler.data(), len)); });
      records.push_back({pos, len});
    } else if (r < 5 || records[op % records.size()].second > 700) {
      const size_t at = r < 5 ? rng() % records.size() : op % records.size();
      both([&](int16_t f) { return static_cast<int32_t>(retvrec(f, records[at].first)); });
      records[at] = records.back();
      records.pop_back();
    } else {
      auto &[pos, len] = records[rng() % records.size()];
      const uint16_t grown = static_cast<uint16_t>(len + 32);
      int32_t moved;
      if (r < 6) {
        int16_t part;
        int32_t allocated;
        moved = mvvrec(kDat, pos, len, filler.data(), 32, &part, &allocated);
        ASSERT_EQ(retvrec(kTwo, pos), 0);
        reopen_two();
        const int32_t want = newvrec(kTwo, grown);
        ASSERT_EQ(wrtvrec(kTwo, want, filler.data(), grown), 0);
        ASSERT_EQ(moved, want) << "op " << op;
      } else {
        both([&](int16_t f) { return static_cast<int32_t>(retvrec(f, pos)); });
        reopen_two();
        moved = both([&](int16_t f) { return newvrec(f, grown); });
        both([&](int16_t f) {
          return static_cast<int32_t>(wrtvrec(f, moved, filler.data(), grown));
        });
      }
      ASSERT_NE(moved, 0) << storage_error;
      pos = moved;
      len = grown;
      ++allocations;
    }
  }
  EXPECT_GT(allocations, 1000);
  ASSERT_EQ(clsfil(kTwo, 0), 0);
  EXPECT_EQ(CloseAndCheck(), ReadFile(two));
  EXPECT_GT(Entries().size(), 39u) << "free pieces in more than one leaf";
}

}  // namespace
}  // namespace kit_test

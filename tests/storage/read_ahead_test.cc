// Reading a small index file a group of nodes at a time: a page set that is
// filled, emptied and filled again over opens holds the same keys and the
// same bytes as under a kit of three buffers (which reads each node alone),
// reads no node twice in an open and a set of up to 32 KiB in one read,
// writes the changed nodes of a close in one write with the clean ones
// between them (also when it takes the buffers of a file opened for
// lookups), and fails as lone reads fail: a file cut short before its
// logical end, and every file call failing in turn.
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "storage/cache.h"
#include "storage/errors.h"
#include "storage/fault_layer.h"
#include "storage/file_layer.h"
#include "tests/storage/file_check.h"
#include "tests/storage/kit_env.h"

namespace kit_test {
namespace {

constexpr int16_t kSet = 2;
constexpr uint32_t kNode = 512;  // four sectors of 128 bytes

// The pread/pwrite layer, recording the position and length of each read
// and write, and the closes among the writes (position -1).
std::vector<std::pair<int64_t, uint32_t>> gReads;
std::vector<std::pair<int64_t, uint32_t>> gWrites;
std::map<int, std::string> gNames;        // the name each open handle was opened by
std::map<std::string, int> gNodeReads;    // reads of nodes (past the header) by file name
int RecordedOpen(const char *name, bool writable) {
  const int handle = kSystemFileLayer.open(name, writable);
  if (handle >= 0) gNames[handle] = std::filesystem::path(name).filename();
  return handle;
}
int32_t RecordedRead(int handle, int64_t pos, void *buf, uint32_t n) {
  gReads.emplace_back(pos, n);
  if (pos > 0) ++gNodeReads[gNames[handle]];
  return kSystemFileLayer.read_at(handle, pos, buf, n);
}
int32_t RecordedWrite(int handle, int64_t pos, const void *buf, uint32_t n) {
  gWrites.emplace_back(pos, n);
  return kSystemFileLayer.write_at(handle, pos, buf, n);
}
int RecordedClose(int handle) {
  gWrites.emplace_back(-1, 0);
  return kSystemFileLayer.close(handle);
}
const FileLayer kRecordingLayer = {RecordedOpen,          kSystemFileLayer.create,
                                   RecordedRead,          RecordedWrite,
                                   kSystemFileLayer.size, RecordedClose,
                                   kSystemFileLayer.remove};

void PutPage(uint8_t *key, int32_t page) {
  for (int i = 0; i < 4; ++i) key[i] = static_cast<uint8_t>(static_cast<uint32_t>(page) >> (8 * i));
}
int32_t PageOf(const uint8_t *key) {
  return static_cast<int32_t>(key[0] | key[1] << 8 | key[2] << 16 | static_cast<uint32_t>(key[3]) << 24);
}

// What a run saw: the keys of its walk, and its first error (0 when none).
struct Outcome {
  std::vector<int32_t> walked;
  int16_t error = 0;
  bool operator==(const Outcome &) const = default;
  bool Fail(int16_t err) {
    if (error == 0) error = err;
    return err != 0;
  }
};

class ReadAheadTest : public KitTest {
 protected:
  std::string set() const { return Path("s.idx"); }

  // A page set of 1,500 keys added out of order (about thirty nodes).
  void Fill() { FillPages(kSet, set(), 1500); }

  // A new index `name` as file `file` holding the pages first + 1 to
  // first + count, added out of order.
  static void FillPages(int16_t file, const std::string &name, int count, int first = 0) {
    ASSERT_EQ(creidx(file, name.c_str(), 4, 1, 0, 0, 0, kOpenKept), 0);
    uint8_t key[4];
    for (int i = 0; i < count; ++i) {
      PutPage(key, i * 7919 % count + 1 + first);
      ASSERT_EQ(addkey(file, key, 1, 0), 0);
    }
    ASSERT_EQ(clsfil(file, 0), 0);
  }

  // Runs `work` through the recording layer under a kit started again with
  // eleven buffers, which hold a small set but not two; *o is what it saw.
  template <typename Work>
  static void RecordedUnderElevenBuffers(Work work, Outcome *o) {
    EXPECT_EQ(clisam(), 0);
    ASSERT_EQ(intree(11, kKitFileCount, kKitSectors), 0);
    ASSERT_EQ(gPool.count, 11);
    const FileLayer *old = SwapFileLayer(&kRecordingLayer);
    *o = work();
    SwapFileLayer(old);
  }

  // Moves the pages 1, 1 + step, ... up to `last` of the open file `file`
  // to `by` pages above them, a delbld and an addkey each.
  static void MovePages(Outcome &o, int16_t file, int last, int step, int by) {
    uint8_t key[4];
    for (int i = 1; i <= last && o.error == 0; i += step) {
      PutPage(key, i);
      if (delbld(file, key) == 0) o.Fail(storage_error);
      PutPage(key, by + i);
      o.Fail(addkey(file, key, 1, 0));
    }
  }

  // Every key of the open set, first to last.
  static void Walk(Outcome &o) {
    uint8_t key[4];
    int32_t r = frskey(kSet, key);
    for (; r != 0; r = nxtkey(kSet, key)) o.walked.push_back(PageOf(key));
    o.Fail(storage_error);
  }

  // Two opens as queries use a page set: the first empties it (every node to
  // the free list) and loads 900 other keys, the second deletes a third of
  // them, adds 400 more from the free list and walks the set.
  Outcome Reuse() {
    Outcome o;
    uint8_t key[4];
    int16_t part;
    if (o.Fail(opnfil(kSet, set().c_str(), kOpenKept))) return o;
    o.Fail(clrkey(kSet, nullptr, nullptr, &part));
    for (int i = 0; i < 900 && o.error == 0; ++i) {
      PutPage(key, 2000 + i * 331 % 900);
      o.Fail(addkey(kSet, key, 1, 0));
    }
    o.Fail(clsfil(kSet, 0));
    if (o.error != 0 || o.Fail(opnfil(kSet, set().c_str(), kOpenKept))) return o;
    for (int i = 0; i < 900 && o.error == 0; i += 3) {
      PutPage(key, 2000 + i);
      if (delbld(kSet, key) == 0) o.Fail(storage_error);
    }
    for (int i = 0; i < 400 && o.error == 0; ++i) {
      PutPage(key, 5000 + i * 7 % 400);
      o.Fail(addkey(kSet, key, 1, 0));
    }
    if (o.error == 0) Walk(o);
    o.Fail(clsfil(kSet, 0));
    return o;
  }

  // Runs `work` under a kit of three buffers, which reads every node alone,
  // and starts the usual kit again.
  template <typename Work>
  Outcome UnderThreeBuffers(Work work) {
    EXPECT_EQ(clisam(), 0);
    EXPECT_EQ(intree(3, kKitFileCount, kKitSectors), 0);
    Outcome o = work();
    EXPECT_EQ(clisam(), 0);
    EXPECT_EQ(intree(kKitNodeBuffers, kKitFileCount, kKitSectors), 0);
    return o;
  }
};

TEST_F(ReadAheadTest, APageSetReusedOverOpensIsThatOfNodesReadAlone) {
  Fill();
  const Bytes filled = ReadFile(set());
  gReads.clear();
  gWrites.clear();
  const FileLayer *old = SwapFileLayer(&kRecordingLayer);
  const Outcome grouped = Reuse();
  SwapFileLayer(old);
  ASSERT_EQ(grouped.error, 0);
  ASSERT_EQ(grouped.walked.size(), 600u + 400u);
  const Bytes grouped_file = ReadFile(set());
  CheckResult x = CheckIndexFile(set());
  EXPECT_TRUE(x.problems.empty()) << Describe(x);

  WriteFile(set(), filled);
  EXPECT_EQ(UnderThreeBuffers([this] { return Reuse(); }), grouped);
  EXPECT_EQ(ReadFile(set()), grouped_file);

  // Node reads come in node-aligned groups of up to 16 KiB, or of the whole
  // file when it holds no more than 32 KiB of nodes, and no node is read
  // twice in one open (the header read of an open starts it afresh).
  std::set<int64_t> seen;
  size_t nodes = 0;
  size_t calls = 0;
  for (auto [pos, n] : gReads) {
    if (pos == 0) {
      seen.clear();
      continue;
    }
    EXPECT_EQ(pos % kNode, 0) << pos;
    EXPECT_EQ(n % kNode, 0u) << n;
    EXPECT_TRUE(n <= 16384u || (pos == kNode && n <= 32768u)) << pos << " " << n;
    for (int64_t p = pos; p < pos + n; p += kNode) EXPECT_TRUE(seen.insert(p).second) << p;
    nodes += n / kNode;
    ++calls;
  }
  EXPECT_GT(nodes, 40u);
  EXPECT_LE(calls * 4, nodes) << "nodes side by side come in one read";

  // The buffers hold the whole file at each close: its changed nodes go out
  // in one write, with the clean ones between them.
  size_t closes = 0;
  size_t node_writes = 0;
  for (auto [pos, n] : gWrites) {
    if (pos < 0) {
      ++closes;
      EXPECT_EQ(node_writes, 1u) << "close " << closes;
      node_writes = 0;
    } else if (pos >= kNode) {
      ++node_writes;
    }
  }
  EXPECT_EQ(closes, 2u);
}

// Two small page sets under a kit of eleven buffers, which holds one but
// not both: a probe of the first brings all its nodes in, and the walk of
// the second takes the buffers of the first's nodes that nothing used, so
// its nodes too come in one read. Changes to both after that leave the
// files and keys of a kit of three buffers.
TEST_F(ReadAheadTest, AGroupReadTakesTheBuffersOfNodesBroughtAlongAndUnused) {
  const std::string names[2] = {Path("a.idx"), Path("b.idx")};
  uint8_t key[4];
  for (int s = 0; s < 2; ++s) ASSERT_NO_FATAL_FAILURE(FillPages(kSet + s, names[s], 250, 1000 * s));
  const Bytes filled[2] = {ReadFile(names[0]), ReadFile(names[1])};
  for (const Bytes &b : filled) {
    ASSERT_GE(b.size(), kNode * 6);
    ASSERT_LE(b.size(), kNode * 9) << "a set of 8 nodes at most, which 11 buffers read in groups";
  }
  int walk_reads = 0;  // node reads of the walked set up to the end of its walk
  auto run = [&] {
    Outcome o;
    for (int s = 0; s < 2; ++s) o.Fail(opnfil(kSet + s, names[s].c_str(), kOpenKept));
    PutPage(key, 100);
    if (eqlkey(kSet, key) != 1) o.Fail(storage_error ? storage_error : -1);
    int32_t r = frskey(kSet + 1, key);
    for (; r != 0; r = nxtkey(kSet + 1, key)) o.walked.push_back(PageOf(key));
    o.Fail(storage_error);
    walk_reads = gNodeReads["b.idx"];
    for (int i = 1; i <= 250 && o.error == 0; i += 4) {
      for (int s = 0; s < 2; ++s) {
        PutPage(key, i + 1000 * s);
        if (delbld(kSet + s, key) == 0) o.Fail(storage_error);
        PutPage(key, 5000 + i + 1000 * s);
        o.Fail(addkey(kSet + s, key, 1, 0));
      }
    }
    for (int s = 0; s < 2; ++s) o.Fail(clsfil(kSet + s, 0));
    return o;
  };
  gNodeReads.clear();
  Outcome grouped;
  ASSERT_NO_FATAL_FAILURE(RecordedUnderElevenBuffers(run, &grouped));
  ASSERT_EQ(grouped.error, 0);
  ASSERT_EQ(grouped.walked.size(), 250u);
  EXPECT_EQ(walk_reads, 1) << "the walked set in one read";
  const Bytes changed[2] = {ReadFile(names[0]), ReadFile(names[1])};
  for (int s = 0; s < 2; ++s) WriteFile(names[s], filled[s]);
  EXPECT_EQ(UnderThreeBuffers(run), grouped);
  for (int s = 0; s < 2; ++s) EXPECT_EQ(ReadFile(names[s]), changed[s]) << names[s];
}

// A page set changed under a kit of eleven buffers while a larger index
// opened for lookups only holds some of them: the buffers the set needs
// beyond the empty ones are taken from the index, whose nodes cost at most
// a read again, so the set's nodes stay in buffers and its changed nodes go
// out in one write at its close. Files and keys are those of a kit of three
// buffers.
TEST_F(ReadAheadTest, AChangedSetTakesTheBuffersOfAFileWithoutChanges) {
  const std::string words = Path("w.idx");
  uint8_t key[4];
  ASSERT_NO_FATAL_FAILURE(FillPages(kSet + 1, words, 1500));
  ASSERT_NO_FATAL_FAILURE(FillPages(kSet, set(), 250));
  const Bytes filled = ReadFile(set());
  const Bytes words_bytes = ReadFile(words);
  ASSERT_GE(filled.size(), kNode * 6);
  ASSERT_LE(filled.size(), kNode * 9) << "a set of 8 nodes at most, which 11 buffers read in groups";
  ASSERT_GT(words_bytes.size(), kNode * 20) << "an index too large for group reads";
  auto run = [&] {
    Outcome o;
    o.Fail(opnfil(kSet + 1, words.c_str(), kOpenKept));
    o.Fail(opnfil(kSet, set().c_str(), kOpenKept));
    for (int page = 100; page <= 1500 && o.error == 0; page += 350) {
      PutPage(key, page);
      if (eqlkey(kSet + 1, key) != 1) o.Fail(storage_error ? storage_error : -1);
    }
    MovePages(o, kSet, 250, 4, 5000);
    o.Fail(clsfil(kSet, 0));
    o.Fail(clsfil(kSet + 1, 0));
    return o;
  };
  gWrites.clear();
  Outcome grouped;
  ASSERT_NO_FATAL_FAILURE(RecordedUnderElevenBuffers(run, &grouped));
  ASSERT_EQ(grouped.error, 0);
  size_t node_writes = 0;
  for (auto [pos, n] : gWrites) node_writes += pos >= static_cast<int64_t>(kNode);
  EXPECT_EQ(node_writes, 1u) << "the set's changed nodes in one write";
  const Bytes changed = ReadFile(set());
  EXPECT_EQ(ReadFile(words), words_bytes);
  WriteFile(set(), filled);
  EXPECT_EQ(UnderThreeBuffers(run), grouped);
  EXPECT_EQ(ReadFile(set()), changed);
}

// A set of more than 16 KiB of nodes but no more than 32 KiB is read in one
// read from its first node to its last, so its close knows the file's
// length; its walk and changes leave the files and keys of a kit of three
// buffers.
TEST_F(ReadAheadTest, ASetOfUpTo32KiBIsReadWhole) {
  ASSERT_NO_FATAL_FAILURE(FillPages(kSet, set(), 2500));
  const Bytes filled = ReadFile(set());
  ASSERT_GT(filled.size(), kNode + 16384);
  ASSERT_LE(filled.size(), kNode + 32768);
  auto run = [&] {
    Outcome o;
    o.Fail(opnfil(kSet, set().c_str(), kOpenKept));
    if (o.error == 0) Walk(o);
    MovePages(o, kSet, 2500, 97, 9000);
    o.Fail(clsfil(kSet, 0));
    return o;
  };
  gReads.clear();
  const FileLayer *old = SwapFileLayer(&kRecordingLayer);
  const Outcome grouped = run();
  SwapFileLayer(old);
  ASSERT_EQ(grouped.error, 0);
  ASSERT_EQ(grouped.walked.size(), 2500u);
  std::vector<std::pair<int64_t, uint32_t>> node_reads;
  for (auto read : gReads) {
    if (read.first > 0) node_reads.push_back(read);
  }
  const std::vector<std::pair<int64_t, uint32_t>> one_read = {
      {kNode, static_cast<uint32_t>(filled.size() - kNode)}};
  EXPECT_EQ(node_reads, one_read);
  const Bytes changed = ReadFile(set());
  WriteFile(set(), filled);
  EXPECT_EQ(UnderThreeBuffers(run), grouped);
  EXPECT_EQ(ReadFile(set()), changed);
}

// The file ends inside its last node, a leaf: a group read comes back
// short, its whole nodes serve, and the leaf cut short fails with 36 when
// the walk comes to it, as its lone read does.
TEST_F(ReadAheadTest, AFileCutShortFailsWhereItsNodeIsNeeded) {
  Fill();
  // Keys above all others go to new leaves at the end of the file.
  ASSERT_EQ(opnfil(kSet, set().c_str(), kOpenKept), 0);
  uint8_t key[4];
  for (int page = 1501; page <= 1600; ++page) {
    PutPage(key, page);
    ASSERT_EQ(addkey(kSet, key, 1, 0), 0);
  }
  ASSERT_EQ(clsfil(kSet, 0), 0);
  const auto size = std::filesystem::file_size(set());
  std::filesystem::resize_file(set(), size - 100);
  const Bytes cut = ReadFile(set());
  auto walk = [this] {
    Outcome o;
    if (!o.Fail(opnfil(kSet, set().c_str(), kOpenKept))) Walk(o);
    clsfil(kSet, 0);
    return o;
  };
  const Outcome grouped = walk();
  EXPECT_EQ(grouped.error, kErrShortRead);
  EXPECT_GT(grouped.walked.size(), 1500u);
  EXPECT_LT(grouped.walked.size(), 1600u);
  WriteFile(set(), cut);
  EXPECT_EQ(UnderThreeBuffers(walk), grouped);
}

// Each file call of the reuse failing in turn (once, then for good): the
// run ends in success or the error of the call, and the file is refused as
// not closed or is sound.
TEST_F(ReadAheadTest, EachCallFailing) {
  Fill();
  const Bytes filled = ReadFile(set());
  const std::set<int16_t> io_errors = {kErrShortRead, kErrShortWrite, kErrCannotOpen,
                                       kErrCannotClose};
  for (bool lasting : {false, true}) {
    int fired = 0;
    for (int32_t n = 1;; ++n) {
      const std::string what = "call " + std::to_string(n) + (lasting ? " lasting" : "");
      WriteFile(set(), filled);
      FaultLayerInstall({kCallAny, n, 5 /* EIO */, lasting, 0});
      const Outcome o = Reuse();
      clsfil(kSet, 0);
      const bool hit = FaultLayerFired();
      FaultLayerRemove();
      if (!hit) {
        ASSERT_EQ(o.error, 0) << what;
        break;
      }
      ++fired;
      ASSERT_TRUE(o.error == 0 || io_errors.count(o.error)) << what << ": error " << o.error;
      const int16_t err = opnfil(kSet, set().c_str(), kOpenKept);
      if (err == kErrNotClosed) continue;
      ASSERT_EQ(err, 0) << what;
      ASSERT_EQ(clsfil(kSet, 0), 0);
      CheckResult x = CheckIndexFile(set());
      ASSERT_TRUE(x.problems.empty()) << what << "\n" << Describe(x);
    }
    EXPECT_GT(fired, 15) << lasting;
  }
}

}  // namespace
}  // namespace kit_test

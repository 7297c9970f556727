// Both file layers: reads and writes at positions, growth without holes,
// short reads at the end, length, close and reopen; and a kit run on the
// pread/pwrite layer, which production keeps as the fallback.
#include "storage/file_layer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "storage/fault_layer.h"
#include "tests/storage/file_check.h"
#include "tests/storage/kit_env.h"
#include "tests/support/scratch_dir.h"

namespace kit_test {
namespace {

class FileLayerTest : public ::testing::TestWithParam<const FileLayer *> {
 protected:
  ScratchDir dir_{"kx-layer-test"};
};

TEST_P(FileLayerTest, ReadsWritesAndGrows) {
  const FileLayer &l = *GetParam();
  std::string name = dir_.File("f");
  int h = l.create(name.c_str());
  ASSERT_GE(h, 0);
  EXPECT_EQ(l.create(name.c_str()), -EEXIST);
  EXPECT_EQ(l.size(h), 0);
  EXPECT_EQ(l.write_at(h, 0, "head", 4), 4);
  EXPECT_EQ(l.write_at(h, 10000, "tail", 4), 4) << "grows past a gap";
  EXPECT_EQ(l.size(h), 10004);
  EXPECT_EQ(l.write_at(h, 2, "AD", 2), 2) << "inside the file";
  char buf[16] = {};
  EXPECT_EQ(l.read_at(h, 0, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "heAD");
  EXPECT_EQ(l.read_at(h, 9998, buf, 16), 6) << "short at the end";
  EXPECT_EQ(std::string(buf, 6), std::string("\0\0tail", 6));
  EXPECT_EQ(l.read_at(h, 20000, buf, 4), 0);
  EXPECT_EQ(l.close(h), 0);

  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 10004);
  if (GetParam() == &kMappedFileLayer) {
    EXPECT_GE(st.st_blocks * 512, 10000) << "the gap was written, not left as a hole";
  }
  h = l.open(name.c_str(), false);
  ASSERT_GE(h, 0);
  EXPECT_EQ(l.read_at(h, 10000, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "tail");
  EXPECT_EQ(l.close(h), 0);
  EXPECT_EQ(l.remove(name.c_str()), 0);
  EXPECT_LT(l.open(name.c_str(), true), 0);
}

// A file opened again: its length is the file's, whatever was read of it
// first. A write past the end fills the gap from the real end (the bytes
// before it stay), and a file mapped after a few small reads reads to its end.
TEST_P(FileLayerTest, AnOpenedFileKeepsItsLength) {
  const FileLayer &l = *GetParam();
  std::string name = dir_.File("g");
  int h = l.create(name.c_str());
  ASSERT_GE(h, 0);
  std::string body(10000, 'x');
  ASSERT_EQ(l.write_at(h, 0, body.data(), 10000), 10000);
  ASSERT_EQ(l.close(h), 0);

  char buf[16] = {};
  h = l.open(name.c_str(), true);
  ASSERT_GE(h, 0);
  ASSERT_EQ(l.read_at(h, 0, buf, 4), 4);
  EXPECT_EQ(l.write_at(h, 20000, "tail", 4), 4);
  EXPECT_EQ(l.size(h), 20004);
  ASSERT_EQ(l.close(h), 0);
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 20004);
  if (GetParam() == &kMappedFileLayer) {
    EXPECT_GE(st.st_blocks * 512, 20000) << "the gap was written, not left as a hole";
  }

  h = l.open(name.c_str(), false);
  ASSERT_GE(h, 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(l.read_at(h, i, buf, 1), 1);  // mapped by now
  ASSERT_EQ(l.read_at(h, 9998, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), std::string("xx\0\0", 4)) << "the old end, then the zeros";
  EXPECT_EQ(l.read_at(h, 19998, buf, 16), 6) << "short at the end";
  EXPECT_EQ(std::string(buf, 6), std::string("\0\0tail", 6));
  EXPECT_EQ(l.size(h), 20004);
  EXPECT_EQ(l.close(h), 0);
}

// Every descriptor of the layer's files is closed once none is open, read
// alone or written, mapped or not, and a descriptor between them that is not
// the layer's stays open.
TEST_P(FileLayerTest, ClosesItsDescriptorsAndNoOther) {
  const FileLayer &l = *GetParam();
  // The number the next open gets: the lowest free one.
  auto next_fd = [] {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
  };
  auto is_open = [](int fd) { return fcntl(fd, F_GETFD) != -1; };
  std::vector<std::string> names;
  for (const char *n : {"a", "b", "c", "d"}) {
    names.push_back(dir_.File(n));
    int h = l.create(names.back().c_str());
    ASSERT_GE(h, 0);
    ASSERT_EQ(l.write_at(h, 0, "body", 4), 4);
    ASSERT_EQ(l.close(h), 0);
  }
  struct Opened {
    int handle;
    int fd;
  };
  auto open = [&](const std::string &name) {
    int fd = next_fd();
    return Opened{l.open(name.c_str(), true), fd};
  };
  char buf[4];
  Opened a = open(names[0]);
  Opened b = open(names[1]);
  int foreign = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(foreign, 0);
  Opened c = open(names[2]);
  Opened d = open(names[3]);
  for (const Opened &o : {a, b, c, d}) {
    ASSERT_GE(o.handle, 0);
    ASSERT_TRUE(is_open(o.fd));
  }
  ASSERT_EQ(l.read_at(a.handle, 0, buf, 4), 4);
  ASSERT_EQ(l.read_at(c.handle, 0, buf, 4), 4);
  ASSERT_EQ(l.write_at(d.handle, 0, "BODY", 4), 4);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(l.read_at(b.handle, 0, buf, 1), 1);  // mapped by now
  EXPECT_EQ(l.close(c.handle), 0);
  EXPECT_EQ(l.close(a.handle), 0);
  EXPECT_EQ(l.close(d.handle), 0);
  EXPECT_TRUE(is_open(foreign));
  Opened e = open(names[0]);  // a file opened while others wait to be closed
  ASSERT_GE(e.handle, 0);
  ASSERT_EQ(l.read_at(e.handle, 0, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "body");
  EXPECT_EQ(l.close(b.handle), 0);
  EXPECT_EQ(l.close(e.handle), 0);
  for (const Opened &o : {a, b, c, d, e}) EXPECT_FALSE(is_open(o.fd)) << "descriptor " << o.fd;
  EXPECT_TRUE(is_open(foreign)) << "not the layer's";
  ::close(foreign);
  EXPECT_EQ(ReadFile(names[3]), (Bytes{'B', 'O', 'D', 'Y'}));
}

INSTANTIATE_TEST_SUITE_P(Layers, FileLayerTest,
                         ::testing::Values(&kSystemFileLayer, &kMappedFileLayer),
                         [](const auto &info) { return info.index == 0 ? "pread" : "mapped"; });

// The kit on the pread/pwrite layer: records and keys, then the checker.
TEST_F(KitTest, KitRunsOnThePreadLayer) {
  const FileLayer *old = SwapFileLayer(&kSystemFileLayer);
  ASSERT_EQ(credat(1, Path("p.dat").c_str(), 32, 0, 6), 0);
  ASSERT_EQ(creidx(2, Path("p.idx").c_str(), 32, 0, 0, 0, 0, 2), 0);
  for (int i = 0; i < 500; ++i) {
    std::string key = "P" + std::to_string(i * 13 % 500);
    key.resize(32, ' ');
    int32_t pos = newvrec(1, 32);
    ASSERT_NE(pos, 0);
    ASSERT_EQ(wrtvrec(1, pos, key.data(), 32), 0);
    ASSERT_EQ(addkey(2, key.data(), pos, 0), 0);
    if (i % 3 == 0) {
      ASSERT_EQ(retvrec(1, delbld(2, key.data())), 0);
    }
  }
  ASSERT_EQ(clsfil(1, 0), 0);
  ASSERT_EQ(clsfil(2, 0), 0);
  SwapFileLayer(old);
  CheckResult d = CheckDataFile(Path("p.dat"));
  CheckResult x = CheckIndexFile(Path("p.idx"));
  EXPECT_TRUE(d.problems.empty()) << Describe(d);
  EXPECT_TRUE(x.problems.empty()) << Describe(x);
  EXPECT_EQ(x.entries.size(), 333u);
}

// The kit copies to and from a mapped file itself, but only while the mapped
// layer is current: a layer put over it sees, and can fail, every read and
// write of a file that is already mapped.
TEST_F(KitTest, ALayerPutOverAMappedFileSeesEveryCall) {
  ASSERT_EQ(credat(1, Path("m.dat").c_str(), 32, 0, 6), 0);
  int32_t pos = 0;
  for (int i = 0; i < 100; ++i) {  // enough calls for the file to be mapped
    pos = newvrec(1, 32);
    ASSERT_NE(pos, 0);
    ASSERT_EQ(wrtvrec(1, pos, "mapped record", 14), 0);
  }
  char buf[32];
  FaultLayerInstall(FaultPlan{kCallRead | kCallWrite, 0, 0, false, 0});
  ASSERT_EQ(rdvrec(1, pos, buf, sizeof buf), 0);
  ASSERT_EQ(wrtvpart(1, pos, 0, "M", 1), 0);
  EXPECT_EQ(FaultLayerCalls(), 4) << "two header reads, the data read and the write";
  FaultLayerInstall(FaultPlan{kCallRead, 2, 5 /* EIO */, false, 0});
  EXPECT_EQ(rdvrec(1, pos, buf, sizeof buf), kErrShortRead);
  FaultLayerInstall(FaultPlan{kCallWrite, 1, 5 /* EIO */, false, 0});
  EXPECT_EQ(wrtvpart(1, pos, 0, "m", 1), kErrShortWrite);
  FaultLayerRemove();
  ASSERT_EQ(rdvrec(1, pos, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "Mapped record");
  EXPECT_EQ(clsfil(1, 0), kErrShortWrite) << "the failed write left the file broken";
}

// A read of a file that is not mapped brings the bytes around it too (a
// piece header the next 4 KiB, a node its neighbours), and the next reads of
// them are served from memory; they must never be served once the bytes have
// changed, once the slot holds another file, or to a layer put over the
// mapped one.
TEST_F(KitTest, BytesReadAheadAreNeverServedStale) {
  auto make = [this](const std::string &name, const char *first, const char *second,
                     int32_t *a, int32_t *b) {
    ASSERT_EQ(credat(1, Path(name).c_str(), 32, 0, 6), 0);
    *a = newvrec(1, 32);
    *b = newvrec(1, 32);
    ASSERT_NE(*a, 0);
    ASSERT_NE(*b, 0);
    ASSERT_EQ(wrtvrec(1, *a, first, 16), 0);
    ASSERT_EQ(wrtvrec(1, *b, second, 16), 0);
    ASSERT_EQ(clsfil(1, 0), 0);
  };
  int32_t a, b, a2, b2;
  make("x.dat", "x first record.", "x second record", &a, &b);
  make("y.dat", "y first record.", "y second record", &a2, &b2);
  ASSERT_EQ(a, a2);
  ASSERT_EQ(b, b2);
  char buf[32];
  ASSERT_EQ(opnfil(1, Path("x.dat").c_str(), kOpenKeptVariable), 0);
  ASSERT_EQ(rdvrec(1, a, buf, sizeof buf), 0);  // the header read brings b too
  ASSERT_EQ(wrtvrec(1, b, "x changed recor", 16), 0);
  ASSERT_EQ(rdvrec(1, b, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "x changed recor") << "after a write";
  ASSERT_EQ(clsfil(1, 0), 0);

  ASSERT_EQ(opnfil(1, Path("x.dat").c_str(), kOpenKeptVariable), 0);
  ASSERT_EQ(rdvrec(1, a, buf, sizeof buf), 0);
  ASSERT_EQ(clsfil(1, 0), 0);
  ASSERT_EQ(opnfil(1, Path("y.dat").c_str(), kOpenKeptVariable), 0);
  ASSERT_EQ(rdvrec(1, b, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "y second record") << "the slot's next file";
  ASSERT_EQ(rdvrec(1, a, buf, sizeof buf), 0);
  FaultLayerInstall(FaultPlan{kCallRead, 1, 5 /* EIO */, false, 0});
  EXPECT_EQ(rdvrec(1, b, buf, sizeof buf), kErrShortRead) << "a layer put over sees the read";
  FaultLayerRemove();
  ASSERT_EQ(rdvrec(1, b, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "y second record");
  ASSERT_EQ(clsfil(1, 0), 0);
}

// The pread/pwrite layer, recording the position and length of each write.
std::vector<std::pair<int64_t, uint32_t>> gWrites;
int32_t RecordedWrite(int handle, int64_t pos, const void *buf, uint32_t n) {
  gWrites.emplace_back(pos, n);
  return kSystemFileLayer.write_at(handle, pos, buf, n);
}
const FileLayer kRecordingLayer = {
    kSystemFileLayer.open, kSystemFileLayer.create, kSystemFileLayer.read_at, RecordedWrite,
    kSystemFileLayer.size, kSystemFileLayer.close,  kSystemFileLayer.remove};

// Ascending keys fill one new leaf after another, so the changed nodes at
// close lie side by side: they are written in runs of several nodes, and the
// file is byte for byte the file of a kit with three buffers, which writes
// nearly every node alone when it reuses its buffer.
TEST_F(KitTest, CloseWritesNeighbouringChangedNodesTogether) {
  auto build = [this](const std::string &name, bool log_close) {
    ASSERT_EQ(creidx(2, Path(name).c_str(), 32, 0, 0, 0, 0, 2), 0);
    for (int i = 0; i < 600; ++i) {
      char key[33];
      snprintf(key, sizeof key, "K%05d%-26s", i, "");
      ASSERT_EQ(addkey(2, key, i + 1, 0), 0);
    }
    gWrites.clear();
    ASSERT_EQ(clsfil(2, 0), 0);
    if (!log_close) return;
    const uint32_t node = 512;  // four sectors of 128 bytes
    size_t nodes = 0;
    size_t calls = 0;
    for (auto [pos, n] : gWrites) {
      if (n < node) continue;  // the header and the flag
      EXPECT_EQ(pos % node, 0) << pos;
      EXPECT_EQ(n % node, 0u) << n;
      nodes += n / node;
      ++calls;
    }
    EXPECT_GT(nodes, 10u);
    EXPECT_LT(calls * 3, nodes) << "nodes side by side go in one write";
    EXPECT_EQ(gWrites.back(), std::make_pair(int64_t{16}, 1u)) << "the flag is still written last";
  };
  const FileLayer *old = SwapFileLayer(&kRecordingLayer);
  build("runs.idx", true);
  ASSERT_EQ(clisam(), 0);
  ASSERT_EQ(intree(3, kKitFileCount, kKitSectors), 0);
  build("alone.idx", false);
  SwapFileLayer(old);
  CheckResult x = CheckIndexFile(Path("runs.idx"));
  EXPECT_TRUE(x.problems.empty()) << Describe(x);
  EXPECT_EQ(x.entries.size(), 600u);
  EXPECT_EQ(ReadFile(Path("runs.idx")), ReadFile(Path("alone.idx")));
}

}  // namespace
}  // namespace kit_test

// The host's rules that no script can show: one Host at a time, in every
// build, and entries run in a batch giving what they give one by one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

TEST(HostTest, ASecondHostIsRefusedWhileTheFirstLives) {
  std::optional<kx::Host> first;
  first.emplace();
  EXPECT_THROW(kx::Host second, std::logic_error);
  // The refused one changed nothing: the first still serves, and once it is
  // gone another may be made.
  EXPECT_FALSE(first->TakeInterrupt());
  first.reset();
  EXPECT_NO_THROW(kx::Host again);
}

volatile sig_atomic_t g_caught = 0;
void Catch(int) { g_caught = g_caught + 1; }

struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileId &) const = default;
};
FileId StdoutId() {
  struct stat st = {};
  EXPECT_EQ(fstat(STDOUT_FILENO, &st), 0);
  return {st.st_dev, st.st_ino};
}

// The same entries with and without a batch: each entry's console is what it
// printed, a Ctrl-C inside an entry is an Escape to its poll, and one between
// entries goes to the handler the caller had. Afterwards fd 1 and the
// SIGINT handler are what they were.
TEST(HostTest, ABatchGivesEachEntryWhatItGivesAlone) {
  struct sigaction mine = {}, before = {}, after = {};
  mine.sa_handler = Catch;
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &mine, &before), 0);
  const FileId out = StdoutId();
  for (bool batched : {false, true}) {
    SCOPED_TRACE(batched ? "batch" : "one by one");
    kx::Host host;
    kx::LoadResult loaded = host.Load(KXTEST_IMAGE);
    ASSERT_NE(loaded.module, nullptr) << loaded.error;
    kx::Module &m = *loaded.module;
    std::vector<kx::EntryOutcome> outs;
    int caught_between = -1;
    {
      std::optional<kx::Host::Batch> batch;
      if (batched) batch.emplace(host);
      outs.push_back(m.Call("KtPrint", {"one\n"}));
      outs.push_back(m.Call("KtEcho", {"x"}));
      outs.push_back(m.Call("KtFlood", {"3000"}));
      outs.push_back(m.Call("KtRaise", {}));
      g_caught = 0;
      raise(SIGINT);
      caught_between = g_caught;
      outs.push_back(m.Call("KtPrint", {"two"}));
      outs.push_back(m.Unload());
    }
    ASSERT_EQ(outs.size(), 6u);
    EXPECT_EQ(outs[0].console, "one\n");
    EXPECT_EQ(outs[1].console, "");
    EXPECT_EQ(outs[1].result, "1 [x]");
    EXPECT_EQ(outs[2].console.size(), 3000u * 64);
    EXPECT_EQ(outs[2].console.substr(0, 64), std::string(63, '0') + "\n");
    EXPECT_EQ(outs[3].result, "6/27");
    EXPECT_EQ(outs[3].console, "");
    EXPECT_EQ(caught_between, 1);
    EXPECT_FALSE(host.TakeInterrupt());
    EXPECT_EQ(outs[4].console, "two");
    EXPECT_EQ(outs[5].console, "\nKtStop: freeing 1 ptrs");
    EXPECT_TRUE(StdoutId() == out);
    ASSERT_EQ(sigaction(SIGINT, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, &Catch);
  }
  sigaction(SIGINT, &before, nullptr);
}

// Whether a file of that path is mapped into this process.
bool Mapped(const std::string &path) {
  char *real = realpath(path.c_str(), nullptr);
  const std::string target = real != nullptr ? real : path;
  free(real);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.size() >= target.size() && line.ends_with(target)) return true;
  }
  return false;
}

// An image kept mapped at unload is unloaded all the same (its term entry
// runs, its blocks go back, it takes no more calls); only its mapping stays.
TEST(HostTest, AnImageKeptMappedIsUnloadedAllTheSame) {
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept mapped" : "unmapped");
    kx::Host host;
    host.KeepUnloadedMapped(kept);
    kx::LoadResult loaded = host.Load(KXTEST_IMAGE);
    ASSERT_NE(loaded.module, nullptr) << loaded.error;
    kx::Module &m = *loaded.module;
    EXPECT_EQ(m.Call("KtEcho", {"x"}).result, "1 [x]");
    EXPECT_TRUE(Mapped(KXTEST_IMAGE));
    EXPECT_EQ(m.Unload().console, "\nKtStop: freeing 1 ptrs");
    EXPECT_FALSE(m.Loaded());
    EXPECT_EQ(m.Blocks(), 0);
    EXPECT_FALSE(m.Call("KtEcho", {"x"}).error.empty());
    EXPECT_EQ(Mapped(KXTEST_IMAGE), kept);
  }
}

}  // namespace

#include "cli/workspace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kx-workspace-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    parent_ = pattern;
  }
  void TearDown() override { fs::remove_all(parent_); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(parent_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string parent_;
};

TEST_F(ScratchDirTest, CleanUpRemovesOnlyTheUnlockedDirectoriesOfItsPrefix) {
  ScratchDir live;
  ASSERT_TRUE(live.Create(parent_, "kx-t-")) << live.error();
  EXPECT_EQ(live.path().rfind(parent_ + "/kx-t-", 0), 0u) << live.path();
  fs::create_directory(parent_ + "/kx-t-stale");  // left by a killed command
  std::ofstream(parent_ + "/kx-t-stale/kbool1.idx") << "x";
  fs::create_directory(parent_ + "/kx-other-stale");
  RemoveStaleScratchDirs(parent_, "kx-t-");
  EXPECT_EQ(Names(), (std::vector<std::string>{"kx-other-stale",
                                               fs::path(live.path()).filename().string()}));
}

// A clean-up running all the time beside a maker never takes a directory
// from it: each one is there, usable, when Create returns.
TEST_F(ScratchDirTest, ACleanUpNeverRemovesADirectoryWhoseMakerLives) {
  const pid_t cleaner = fork();
  ASSERT_GE(cleaner, 0);
  if (cleaner == 0) {
    for (;;) RemoveStaleScratchDirs(parent_, "kx-t-");
  }
  int lost = 0;
  for (int i = 0; i < 500; i++) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Create(parent_, "kx-t-")) << dir.error();
    if (symlinkat("target", dir.fd(), "link") != 0) lost++;
  }
  kill(cleaner, SIGKILL);
  waitpid(cleaner, nullptr, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_TRUE(Names().empty());  // nothing left under any name
}

}  // namespace

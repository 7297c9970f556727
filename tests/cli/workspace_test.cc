#include "cli/workspace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class WorkDirTest : public ::testing::Test {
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

TEST_F(WorkDirTest, CleanUpRemovesOnlyTheUnlockedDirectoriesOfItsPrefix) {
  WorkDir live;
  ASSERT_TRUE(live.Create(parent_, "kx-t-")) << live.error();
  EXPECT_EQ(live.path().rfind(parent_ + "/kx-t-", 0), 0u) << live.path();
  fs::create_directory(parent_ + "/kx-t-stale");  // left by a killed command
  std::ofstream(parent_ + "/kx-t-stale/kbool1.idx") << "x";
  fs::create_directory(parent_ + "/kx-other-stale");
  RemoveStaleWorkDirs(parent_, "kx-t-");
  EXPECT_EQ(Names(), (std::vector<std::string>{"kx-other-stale",
                                               fs::path(live.path()).filename().string()}));
}

// A clean-up running all the time beside a maker never takes a directory
// from it: each one is there, usable, when Create returns.
TEST_F(WorkDirTest, ACleanUpNeverRemovesADirectoryWhoseMakerLives) {
  const pid_t cleaner = fork();
  ASSERT_GE(cleaner, 0);
  if (cleaner == 0) {
    for (;;) RemoveStaleWorkDirs(parent_, "kx-t-");
  }
  int lost = 0;
  for (int i = 0; i < 500; i++) {
    WorkDir dir;
    if (!dir.Create(parent_, "kx-t-")) {
      ADD_FAILURE() << dir.error();  // and the cleaner is stopped all the same
      break;
    }
    if (symlinkat("target", dir.fd(), "link") != 0) lost++;
  }
  kill(cleaner, SIGKILL);
  waitpid(cleaner, nullptr, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_TRUE(Names().empty());  // nothing left under any name
}

// The user's directory in $TMPDIR is used only when it is a directory of
// this user's that nobody else can enter; anything else there is left
// alone, a link never followed.
TEST_F(WorkDirTest, TheUsersDirectoryIsUsedOnlyWhenItIsTheirsAlone) {
  const std::string own = parent_ + "/kx-" + std::to_string(geteuid());
  std::string path;
  int fd = OpenUserScratchParent(parent_, path);  // made when missing
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(path, own);
  EXPECT_EQ(fs::status(own).permissions(), fs::perms::owner_all);
  fd = OpenUserScratchParent(parent_, path);  // and taken as it is
  EXPECT_GE(fd, 0);
  close(fd);
  fs::remove(own);

  const std::string elsewhere = parent_ + "/elsewhere";
  fs::create_directory(elsewhere);
  chmod(elsewhere.c_str(), 0700);
  struct Case {
    const char *what;
    std::function<void()> make;
  };
  std::vector<Case> cases = {
      {"a link to a directory of the user's", [&] { fs::create_directory_symlink(elsewhere, own); }},
      {"a directory others can enter", [&] { fs::create_directory(own); chmod(own.c_str(), 0755); }},
      {"a file", [&] { std::ofstream(own) << "x"; }},
  };
  if (geteuid() == 0) {
    cases.push_back({"another user's directory", [&] {
                       fs::create_directory(own);
                       chmod(own.c_str(), 0700);
                       ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
                     }});
  }
  for (const Case &c : cases) {
    c.make();
    fd = OpenUserScratchParent(parent_, path);
    EXPECT_LT(fd, 0) << c.what;
    if (fd >= 0) close(fd);
    fs::remove(own);
  }
}

// In the user's directory every unlocked directory is a killed command's:
// each new one clears them, whatever their names, and a directory goes with
// whatever is in it.
TEST_F(WorkDirTest, InTheUsersDirectoryCleanUpRemovesEveryUnlockedDirectory) {
  std::string own;
  {
    WorkDir live;
    ASSERT_TRUE(live.CreateIn(OpenUserScratchParent(parent_, own), own, "find-")) << live.error();
    EXPECT_EQ(live.path().rfind(own + "/find-", 0), 0u) << live.path();
    fs::create_directory(own + "/dump-stale");
    std::ofstream(own + "/dump-stale/base.DAT") << "x";
    fs::create_directory(own + "/find-stale");
    WorkDir next;
    ASSERT_TRUE(next.CreateIn(OpenUserScratchParent(parent_, own), own, "find-")) << next.error();
    std::ofstream(next.path() + "/kbool1.idx") << "x";
    std::ofstream(next.path() + "/other") << "x";  // not a name kx expects
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(own)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {live.path(), next.path()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
  EXPECT_TRUE(fs::is_empty(own));
}

// Commands making and clearing directories in the user's directory all the
// time never take one from a living maker.
TEST_F(WorkDirTest, InTheUsersDirectoryAnotherCommandNeverRemovesALiveOne) {
  std::string own;
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    for (;;) {
      WorkDir dir;
      dir.CreateIn(OpenUserScratchParent(parent_, own), own, "dump-");
    }
  }
  int lost = 0;
  for (int i = 0; i < 500; i++) {
    WorkDir dir;
    if (!dir.CreateIn(OpenUserScratchParent(parent_, own), own, "find-")) {
      ADD_FAILURE() << dir.error();  // and the other command is stopped all the same
      break;
    }
    if (symlinkat("target", dir.fd(), "base.DAT") != 0) lost++;
  }
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  EXPECT_EQ(lost, 0);
  WorkDir last;  // clears what the killed one left
  ASSERT_TRUE(last.CreateIn(OpenUserScratchParent(parent_, own), own, "find-"));
  EXPECT_EQ(std::distance(fs::directory_iterator(own), fs::directory_iterator()), 1);
}

}  // namespace

#include "cli/workspace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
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

std::vector<std::string> EntriesOf(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The first command works in the user's directory itself, claimed with a
// lock file; one at the same time gets a directory of its own there. Each
// leaves nothing when it goes, whichever goes first.
TEST_F(WorkDirTest, InTheUsersDirectoryTheFirstCommandWorksInItAndTheNextBeside) {
  std::string own;
  for (const bool first_goes_first : {true, false}) {
    auto first = std::make_unique<WorkDir>();
    ASSERT_TRUE(first->CreateIn(OpenUserScratchParent(parent_, own), own, "find-"))
        << first->error();
    EXPECT_EQ(first->path(), own);
    auto second = std::make_unique<WorkDir>();
    ASSERT_TRUE(second->CreateIn(OpenUserScratchParent(parent_, own), own, "find-"))
        << second->error();
    EXPECT_EQ(second->path().rfind(own + "/find-", 0), 0u) << second->path();
    for (const WorkDir *place : {first.get(), second.get()}) {
      ASSERT_EQ(symlinkat("target", place->fd(), "base.DAT"), 0) << place->path();
      std::ofstream(place->path() + "/kbool1.idx") << "x";
    }
    const std::string second_name = fs::path(second->path()).filename().string();
    std::vector<std::string> expected = {"base.DAT", "kbool1.idx", "place.lock", second_name};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(EntriesOf(own), expected);
    if (first_goes_first) first.reset();
    second.reset();
    first.reset();
    EXPECT_TRUE(fs::is_empty(own)) << first_goes_first;
  }
}

// In the user's directory every unlocked directory is a killed command's,
// and so are the files there when nobody holds place.lock: each new command
// clears them, whatever their names, and a directory goes with whatever is
// in it. Files whose place.lock is held are a live command's and stay.
TEST_F(WorkDirTest, InTheUsersDirectoryCleanUpRemovesWhatNobodyHolds) {
  std::string own;
  close(OpenUserScratchParent(parent_, own));
  fs::create_directory(own + "/dump-stale");
  std::ofstream(own + "/dump-stale/base.DAT") << "x";
  fs::create_directory(own + "/find-stale");
  std::ofstream(own + "/place.lock") << "";  // a killed command's place
  std::ofstream(own + "/kbool1.idx") << "x";
  std::ofstream(own + "/other") << "x";  // not a name kx expects
  ASSERT_EQ(symlink("target", (own + "/base.IDX").c_str()), 0);
  {
    WorkDir next;
    ASSERT_TRUE(next.CreateIn(OpenUserScratchParent(parent_, own), own, "find-")) << next.error();
    EXPECT_EQ(next.path(), own);
    EXPECT_EQ(EntriesOf(own), std::vector<std::string>{"place.lock"});
  }
  EXPECT_TRUE(fs::is_empty(own));

  // A live command's place: its lock held on another descriptor.
  const int held = open((own + "/place.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  std::ofstream(own + "/kbool1.idx") << "x";
  {
    WorkDir next;
    ASSERT_TRUE(next.CreateIn(OpenUserScratchParent(parent_, own), own, "find-")) << next.error();
    EXPECT_EQ(next.path().rfind(own + "/find-", 0), 0u) << next.path();
    std::ofstream(next.path() + "/other") << "x";  // a directory goes with all in it
  }
  EXPECT_EQ(EntriesOf(own), (std::vector<std::string>{"kbool1.idx", "place.lock"}));
  close(held);
}

// Commands making and clearing places in the user's directory all the time
// never take one from a living maker, neither the directory itself nor one
// in it.
TEST_F(WorkDirTest, InTheUsersDirectoryAnotherCommandNeverRemovesALiveOne) {
  std::string own;
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    for (;;) {
      WorkDir dir;
      if (dir.CreateIn(OpenUserScratchParent(parent_, own), own, "dump-") &&
          (symlinkat("target", dir.fd(), "base.IDX") != 0 ||
           faccessat(dir.fd(), "base.IDX", F_OK, AT_SYMLINK_NOFOLLOW) != 0)) {
        _exit(1);  // its link was taken or never made
      }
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
    if (faccessat(dir.fd(), "base.DAT", F_OK, AT_SYMLINK_NOFOLLOW) != 0) lost++;
  }
  int status = 0;
  EXPECT_EQ(waitpid(other, &status, WNOHANG), 0) << "the other command lost its link";
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  EXPECT_EQ(lost, 0);
  WorkDir last;  // clears what the killed one left
  ASSERT_TRUE(last.CreateIn(OpenUserScratchParent(parent_, own), own, "find-"));
  EXPECT_EQ(last.path(), own);
  EXPECT_EQ(EntriesOf(own), std::vector<std::string>{"place.lock"});
}

}  // namespace

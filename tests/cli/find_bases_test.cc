#include "cli/find_bases.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cli/interrupt.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

void Touch(const ScratchDir &dir, const std::string &name) { std::ofstream(dir.File(name)) << "x"; }

TEST(FindBasesTest, BasesAreTheNamesWithBothFiles) {
  const ScratchDir dir("kx-bases-test");
  for (const char *name : {"b.DAT", "b.IDX", "a.DAT", "a.IDX", "a.pages", "data-only.DAT",
                           "index-only.IDX", ".DAT", "notes.txt"}) {
    Touch(dir, name);
  }
  fs::create_directory(dir.path() + "/sub.DAT");  // a directory is no data file
  Touch(dir, "sub.IDX");
  std::vector<std::string> bases;
  std::string error;
  ASSERT_TRUE(BasesIn(dir.path() + "/", bases, error)) << error;
  EXPECT_EQ(bases, (std::vector<std::string>{dir.path() + "/a", dir.path() + "/b"}));
  EXPECT_FALSE(BasesIn(dir.path() + "/missing", bases, error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// A stand-in for kx that answers `find -- BASE QUERY`: it says something on
// standard error, and fails for base "bad". Base "first" waits until base
// "last" has answered, so that answers end out of order (and gives up after
// a minute, so that a fault shows as a wrong answer rather than a hang).
constexpr const char *kStandIn = R"sh(#!/bin/sh
[ "$1 $2" = "find --" ] || exit 9
name=$(basename "$3")
if [ "$name" = first ]; then
  tries=0
  while [ ! -e "$MARK" ] && [ $tries -lt 6000 ]; do sleep 0.01; tries=$((tries + 1)); done
  [ -e "$MARK" ] || echo "last never answered while first waited"
fi
echo "$name [$4]"
echo "kx find: note from $name" >&2
[ "$name" = last ] && touch "$MARK"
[ "$name" = bad ] && exit 2
exit 0
)sh";

TEST(FindBasesTest, AnswersComeInTheOrderOfTheBasesWhateverOrderTheyEnd) {
  const ScratchDir dir("kx-bases-test");
  const std::string program = dir.path() + "/stand-in";
  std::ofstream(program) << kStandIn;
  chmod(program.c_str(), 0755);
  setenv("MARK", (dir.path() + "/mark").c_str(), 1);

  std::vector<BaseAnswer> answers;
  std::string error;
  const std::vector<std::string> bases = {dir.path() + "/first", dir.path() + "/bad",
                                          dir.path() + "/last"};
  ASSERT_TRUE(AskBases(
      program, bases, "fox -x", 3, [&](const BaseAnswer &answer) { answers.push_back(answer); },
      error))
      << error;
  ASSERT_EQ(answers.size(), 3u);
  const std::string results[] = {"first [fox -x]\n", "bad [fox -x]\n", "last [fox -x]\n"};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(answers[i].base, bases[i]);
    EXPECT_EQ(answers[i].result, results[i]);
  }
  EXPECT_EQ(answers[0].messages, "kx find: note from first\n");
  EXPECT_EQ(answers[0].status, 0);
  EXPECT_EQ(answers[1].status, 2);
}

// Base "slow" says in the file $READY that it waits, then sleeps a minute
// unless Ctrl-C ends it; the others answer at once.
constexpr const char *kWaitsForCtrlC = R"sh(#!/bin/sh
case $3 in
  */slow) touch "$READY"; exec sleep 60 ;;
esac
echo "$3"
)sh";

TEST(FindBasesTest, CtrlCIsPassedOnAndNoMoreBasesStart) {
  ScratchDir dir;
  const std::string program = dir.path() + "/stand-in";
  std::ofstream(program) << kWaitsForCtrlC;
  chmod(program.c_str(), 0755);
  // Started in the background, this test may have SIGINT ignored, which
  // the scope would keep so (and the stand-in too).
  signal(SIGINT, SIG_DFL);
  std::optional<InterruptScope> interrupt(std::in_place);
  std::vector<BaseAnswer> answers;
  std::string error;
  const std::string ready = dir.path() + "/ready";
  setenv("READY", ready.c_str(), 1);
  // Ctrl-C comes once the first answer is in, while "slow" waits for it.
  const auto done = [&](const BaseAnswer &answer) {
    answers.push_back(answer);
    if (answers.size() > 1) return;
    for (int tries = 0; tries < 6000 && !fs::exists(ready); tries++) usleep(10000);
    raise(SIGINT);
  };
  ASSERT_TRUE(AskBases(program, {dir.path() + "/quick", dir.path() + "/slow", dir.path() + "/never"},
                       "fox", 2, done, error))
      << error;
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].result, dir.path() + "/quick\n");
  EXPECT_EQ(answers[1].result, "");
  EXPECT_EQ(answers[1].status, 130);
  EXPECT_TRUE(InterruptRequested());
  // The flag outlives its scope; a new scope clears it for the tests after.
  interrupt.reset();
  interrupt.emplace();
}

TEST(FindBasesTest, AProgramThatCannotStartIsSaid) {
  const ScratchDir dir("kx-bases-test");
  std::string error;
  bool called = false;
  EXPECT_FALSE(AskBases(
      dir.path() + "/no-such-kx", {dir.path() + "/x"}, "fox", 2,
      [&](const BaseAnswer &) { called = true; }, error));
  EXPECT_FALSE(called);
  EXPECT_NE(error.find("no-such-kx"), std::string::npos) << error;
}

}  // namespace

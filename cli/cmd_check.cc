// kx check BASE|FILE: verifies the files of an index against the rules of
// their on-disk format with the host's own checker.
#include <iostream>
#include <memory>
#include <string>

#include "check/check.h"
#include "cli/guard.h"
#include "cli/session.h"
#include "cli/subcommands.h"
#include "cli/workspace.h"

void AddCheckCommand(CLI::App &app, int &status) {
  CLI::App *check = app.add_subcommand("check", "Verify the files of an index");
  auto target = std::make_shared<std::string>();
  check
      ->add_option("BASE|FILE", *target,
                   "an index base name (both BASE.IDX and BASE.DAT), or one .idx or .dat file")
      ->required();
  check->footer(
      "Exit status 0 when every file is sound, 1 when a problem was found.\n"
      "Page sets (kbool1.idx, kbool2.idx) and kstop.idx are checked as index files.");
  check->callback([target, &status] {
    // A build that moves a new index in waits until the check is done, so
    // that the files checked belong together.
    Session session("check");
    DirLock lock;
    if (!lock.Take(session, SplitBaseName(*target).dir, false)) {
      status = kExitFailed;
      return;
    }
    const int code = RunCheck(*target, std::cout);
    status = code == 0 ? kExitOk : code == 2 ? kExitUsage : kExitFailed;
  });
}

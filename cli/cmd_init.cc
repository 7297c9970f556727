// kx init: makes the empty page sets kbool1.idx and kbool2.idx that queries
// work in, in the current directory.
#include <iostream>
#include <string>

#include "cli/session.h"
#include "cli/subcommands.h"
#include "host/host.h"

void AddInitCommand(CLI::App &app, int &status) {
  CLI::App *init = app.add_subcommand("init", "Make the page sets kbool1.idx and kbool2.idx here");
  init->footer(
      "kx find makes them itself when they are missing; kx init makes them again,\n"
      "empty, replacing any that are there.");
  init->callback([&status] {
    Session session("init");
    const std::string error = kx::MakePageSets();
    if (!error.empty()) {
      session.Say(error);
      status = kExitFailed;
      return;
    }
    std::cout << "made empty page sets kbool1.idx and kbool2.idx\n";
    status = kExitOk;
  });
}

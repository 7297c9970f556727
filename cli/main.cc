// kx: builds and queries word indexes through the module images, and runs
// host scripts. Exit status 2 for bad usage.
#include <iostream>
#include <string>
#include <string_view>

#include "cli/help_text.h"
#include "cli/interrupt.h"
#include "cli/session.h"
#include "cli/subcommands.h"
#include "kx/config.h"

namespace {

constexpr int kUsageStatus = 2;

// The commands, in the order kx --help lists them.
struct CommandEntry {
  const char *name;
  void (*add)(CLI::App &app, int &status);
};
constexpr CommandEntry kCommands[] = {
    {"build", AddBuildCommand}, {"find", AddFindCommand}, {"dump", AddDumpCommand},
    {"check", AddCheckCommand}, {"init", AddInitCommand}, {"run", AddRunCommand},
};

// What a command printed and lost is a failure of the command: kx find's
// trouble status (its 1 means no pages), 1 for the others.
int StatusAfterOutput(const std::string &command, int status) {
  if (OutputWritten(Session(command))) return status;
  constexpr int kFindTrouble = 2;
  if (command == "find") return kFindTrouble;
  return status == 0 ? kExitFailed : status;
}

}  // namespace

int main(int argc, char **argv) {
  IgnoreWriteSignals();
  // The commonest command, a query without options, skips setting up the
  // command line parser (most of what a short query spent before its work).
  if (argc == 4 && argv[1] == std::string_view("find")) {
    const int status = RunPlainFind(argv[2], argv[3]);
    if (status >= 0) return StatusAfterOutput("find", status);
  }
  CLI::App app("kx: a word index over pages, driven through its module images", "kx");
  app.require_subcommand(1);
  app.set_version_flag("--version", "kx " KX_VERSION, "Print the version of kx and exit");
  int status = 0;
  app.footer(std::string(kCommandsHelp) + "\n\n" + kQueryHelp);
  // A first word that names a command: only that command is set up (its
  // options and help), the others would be work thrown away. A first word
  // that names no command would otherwise be reported as a missing command.
  std::string command;
  if (argc > 1 && argv[1][0] != '-') {
    for (const CommandEntry &known : kCommands)
      if (argv[1] == std::string_view(known.name)) {
        command = known.name;
        known.add(app, status);
      }
    if (command.empty()) {
      std::cerr << "kx: no command " << argv[1] << " (kx --help lists them)\n";
      return kUsageStatus;
    }
  } else {
    for (const CommandEntry &known : kCommands) known.add(app, status);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    int code = app.exit(e);
    status = code == 0 ? 0 : kUsageStatus;
  }
  return StatusAfterOutput(command, status);
}

// kx: builds and queries word indexes through the module images, and runs
// host scripts. Exit status 2 for bad usage.
#include <iostream>
#include <string>

#include "cli/help_text.h"
#include "cli/interrupt.h"
#include "cli/subcommands.h"
#include "kx/config.h"

namespace {

constexpr int kUsageStatus = 2;

}  // namespace

int main(int argc, char **argv) {
  IgnoreWriteSignals();
  CLI::App app("kx: a word index over pages, driven through its module images", "kx");
  app.require_subcommand(1);
  app.set_version_flag("--version", "kx " KX_VERSION, "Print the version of kx and exit");
  int status = 0;
  AddBuildCommand(app, status);
  AddFindCommand(app, status);
  AddDumpCommand(app, status);
  AddCheckCommand(app, status);
  AddInitCommand(app, status);
  AddRunCommand(app, status);
  app.footer(std::string(kCommandsHelp) + "\n\n" + kQueryHelp);
  // A first word that names no command would otherwise be reported as a
  // missing command.
  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    for (const CLI::App *command : app.get_subcommands({}))
      known = known || command->check_name(argv[1]);
    if (!known) {
      std::cerr << "kx: no command " << argv[1] << " (kx --help lists them)\n";
      return kUsageStatus;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    int code = app.exit(e);
    return code == 0 ? 0 : kUsageStatus;
  }
  return status;
}

// kx run [FILE]: runs a host script, from standard input when FILE is absent
// or "-".
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "cli/guard.h"
#include "cli/help_text.h"
#include "cli/session.h"
#include "cli/subcommands.h"
#include "host/script.h"

namespace {

int RunCommand(const std::string &file) {
  const bool from_stdin = file.empty() || file == "-";
  kx::ScriptOptions options;
  // The Escape key is read from the terminal only when the script does not
  // come from it.
  options.watch_terminal = !from_stdin && isatty(STDIN_FILENO);
  if (from_stdin) return kx::RunScript(std::cin, std::cout, options);
  // A directory would read as an empty script, a FIFO could wait forever.
  const std::string problem = InputFileProblem(file, "the script");
  if (!problem.empty()) {
    std::cerr << "kx run: " << problem << "\n";
    return kExitUsage;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "kx run: cannot open " << file << ": " << strerror(errno) << "\n";
    return kExitUsage;
  }
  return kx::RunScript(in, std::cout, options);
}

}  // namespace

void AddRunCommand(CLI::App &app, int &status) {
  CLI::App *run =
      app.add_subcommand("run", "Run a host script (standard input when FILE is absent or -)");
  auto file = std::make_shared<std::string>();
  run->add_option("FILE", *file, "the script");
  run->footer(kScriptHelp);
  run->callback([file, &status] { status = RunCommand(*file); });
}

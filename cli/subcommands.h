// The subcommands of kx. Each lives in its own cmd_NAME.cc and registers
// itself on the application with an Add function listed here and called
// from main.cc. A subcommand's callback stores its exit status in `status`.
#pragma once

#include <CLI/CLI.hpp>

void AddRunCommand(CLI::App &app, int &status);
void AddBuildCommand(CLI::App &app, int &status);
void AddFindCommand(CLI::App &app, int &status);
void AddDumpCommand(CLI::App &app, int &status);
void AddCheckCommand(CLI::App &app, int &status);
void AddInitCommand(CLI::App &app, int &status);

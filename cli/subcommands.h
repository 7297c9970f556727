// The subcommands of kx. Each lives in its own cmd_NAME.cc and registers
// itself on the application with an Add function listed here and called
// from main.cc. A subcommand's callback stores its exit status in `status`.
#pragma once

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

// A count option's check: a whole number of 1 or more, else `what` and the
// text given ("a page holds 1 line or more, not 0").
inline CLI::Validator AtLeastOne(const std::string &what) {
  return CLI::Validator(
      [what](std::string &text) {
        int64_t n = 0;
        const auto [rest, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        return ec == std::errc() && rest == text.data() + text.size() && n > 0
                   ? std::string()
                   : what + ", not " + text;
      },
      "N");
}

void AddRunCommand(CLI::App &app, int &status);
void AddBuildCommand(CLI::App &app, int &status);
void AddFindCommand(CLI::App &app, int &status);
// kx find BASE QUERY with neither word an option (nor empty), run as the
// parser would run it, without setting the parser up: the exit status, or
// -1 for any other words.
int RunPlainFind(std::string_view base, std::string_view query);
void AddDumpCommand(CLI::App &app, int &status);
void AddCheckCommand(CLI::App &app, int &status);
void AddInitCommand(CLI::App &app, int &status);

// The stop lists that kx ships, found by their language: `--stop en` is
// DATA_DIR/stop-en.txt (host/locate.h says where DATA_DIR is).
//
// What --stop NAME reads:
//   - NAME holds a '/': the file NAME (./en is the file en here);
//   - NAME is a file here (not a directory): that file, as --stop has always
//     read it. A command that names the user's own file keeps reading it even
//     when a later version ships a list of that name; a note says so when a
//     shipped list of that name exists;
//   - NAME is a language of a shipped list: that list;
//   - NAME could be a language (letters, digits, '-', '_') but is neither
//     (nor anything else here, such as a directory, which the build refuses):
//     refused before the build begins, naming the shipped languages;
//   - otherwise NAME as it is, which the build then reports it cannot read.
#pragma once

#include <string>
#include <vector>

struct StopList {
  std::string path;   // what the build reads
  std::string note;   // a line for the user, or ""
  std::string error;  // why there is no such list, or "" (path is then usable)
};

StopList ResolveStopList(const std::string &name);

// The languages of the shipped stop lists, sorted ("en", ...).
std::vector<std::string> ShippedStopLanguages();

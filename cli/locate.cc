/*
 * Turns the argument of --stop into the path the build reads, with a note or an error for the
 * user. A name that holds a slash passes through untouched; otherwise a file in the current
 * directory wins over a shipped list, and only a well-formed name that matches nothing is refused.
 * Resolving a name and listing the languages both go through ShippedStopList, so they agree on
 * what counts as a shipped list.
 */
#include "cli/locate.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "host/locate.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStopPrefix = "stop-";
constexpr std::string_view kStopSuffix = ".txt";

bool IsLanguageName(const std::string &name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

bool IsFileHere(const std::string &name) {
  // Anything but a directory counts, a FIFO or a device too. stat follows links, so a link to
  // nothing does not count.
  struct stat st;
  return stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// DATA_DIR/stop-LANG.txt when it exists, else "".
std::string ShippedStopList(const std::string &language) {
  // The name becomes part of a path, so it is checked first: a dot or a slash in it ends the
  // lookup here.
  if (!IsLanguageName(language)) return "";
  const std::string dir = kx::DataDir();
  if (dir.empty()) return "";
  const fs::path path =
      fs::path(dir) / (std::string(kStopPrefix) + language + std::string(kStopSuffix));
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? path.string() : "";
}

}  // namespace

StopList ResolveStopList(const std::string &name) {
  if (name.find('/') != std::string::npos) return {name, "", ""};
  const std::string shipped = ShippedStopList(name);
  if (IsFileHere(name)) {
    if (shipped.empty()) return {name, "", ""};
    return {name,
            "--stop " + name + " reads the file " + name +
                " in this directory; the shipped list of that language is " + shipped,
            ""};
  }
  if (!shipped.empty()) return {shipped, "", ""};
  // Not a language name, or a directory or the like here: the build says
  // what is wrong with it.
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link, which IsFileHere does not see,
  // still counts as present and is left to the build.
  if (!IsLanguageName(name) || fs::exists(fs::symlink_status(name, ec))) return {name, "", ""};
  std::string error = "there is no file " + name + " here and no shipped stop list " + name;
  const std::vector<std::string> languages = ShippedStopLanguages();
  if (!languages.empty()) {
    error += " (shipped:";
    for (const std::string &language : languages) error += " " + language;
    error += ")";
  }
  return {name, "", error};
}

std::vector<std::string> ShippedStopLanguages() {
  std::vector<std::string> languages;
  const std::string dir = kx::DataDir();
  if (dir.empty()) return languages;
  std::error_code ec;
  for (const fs::directory_entry &entry : fs::directory_iterator(dir, ec)) {
    const std::string file = entry.path().filename().string();
    // Prefix and suffix take 9 characters, so stop-.txt, with no language between them, is passed
    // over; stop-en.txt has 11 and leaves substr(5, 2), "en".
    if (file.size() <= kStopPrefix.size() + kStopSuffix.size() || !file.starts_with(kStopPrefix) ||
        !file.ends_with(kStopSuffix))
      continue;
    const std::string language =
        file.substr(kStopPrefix.size(), file.size() - kStopPrefix.size() - kStopSuffix.size());
    if (!ShippedStopList(language).empty()) languages.push_back(language);
  }
  std::sort(languages.begin(), languages.end());
  return languages;
}

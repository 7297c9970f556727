#include "cli/base_info.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/guard.h"
#include "cli/module_words.h"

namespace {

constexpr const char *kHeader = "kx index info 1";
// The longest BASE.info read: far more than the stop and demoted words of
// any index take.
constexpr size_t kLongestInfo = 64 * 1024 * 1024;

// True when a key can be the key of a page word: two characters or more
// (shorter words are never indexed) and no delimiter inside.
bool CanBeWord(const std::string &key) {
  if (key.size() < 2) return false;
  for (const char c : key) {
    if (IsWordDelimiter(c)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> StopKeys(const std::string &text) {
  std::vector<std::string> keys;
  std::set<std::string> seen;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r' && end < text.size()) line.pop_back();
    const std::string key = WordKey(line);
    if (CanBeWord(key) && seen.insert(key).second) keys.push_back(key);
  }
  return keys;
}

bool WriteBaseInfo(const std::string &path, const BaseInfo &info, std::string &error) {
  const std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = temp + ": " + strerror(errno);
      return false;
    }
    out << kHeader << "\nfolding " << FoldModeName(info.folding) << "\n";
    for (const std::string &word : info.stop_words) out << "stop " << word << "\n";
    for (const std::string &word : info.demoted) out << "demoted " << word << "\n";
    out.close();
    if (!out) {
      error = temp + ": cannot be written";
      unlink(temp.c_str());
      return false;
    }
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    error = path + ": " + strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

InfoRead ReadBaseInfo(const std::string &path, BaseInfo &info, std::string &error) {
  info = BaseInfo();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return InfoRead::kMissing;
    error = path + ": " + strerror(errno);
    return InfoRead::kFailed;
  }
  // A FIFO would wait for a writer and a device such as /dev/zero never
  // ends; a regular file is read up to kLongestInfo bytes.
  error = InputFileProblem(path, st);
  if (!error.empty()) return InfoRead::kFailed;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = path + ": " + strerror(errno);
    return InfoRead::kFailed;
  }
  std::string text;
  char block[64 * 1024];
  while (text.size() <= kLongestInfo &&
         file.read(block, sizeof block).gcount() > 0) {
    text.append(block, static_cast<size_t>(file.gcount()));
  }
  if (file.bad()) {
    error = path + ": " + strerror(errno);
    return InfoRead::kFailed;
  }
  if (text.size() > kLongestInfo) {
    error = path + ": longer than " + std::to_string(kLongestInfo / (1024 * 1024)) +
            " MiB, not an index information file of kx";
    return InfoRead::kFailed;
  }
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) {
    error = path + ": not an index information file of kx";
    return InfoRead::kFailed;
  }
  while (std::getline(in, line)) {
    const size_t blank = line.find(' ');
    const std::string item = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (item == "folding") {
      if (!ParseFoldMode(value, info.folding)) {
        error = path + ": unknown folding " + value;
        return InfoRead::kFailed;
      }
    } else if (item == "stop") {
      info.stop_words.push_back(value);
    } else if (item == "demoted") {
      info.demoted.push_back(value);
    }
    // Other items are of later versions and are skipped.
  }
  return InfoRead::kRead;
}

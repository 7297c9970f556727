#include "cli/base_info.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include <fcntl.h>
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
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + strerror(errno);
    return InfoRead::kFailed;
  }
  std::string text;
  // One read takes an index's file (the size is known); the loop takes one
  // that grew meanwhile, up to the bound.
  text.resize(std::min(static_cast<size_t>(std::max<off_t>(st.st_size, 0)), kLongestInfo) + 1);
  size_t got = 0;
  for (;;) {
    if (got == text.size()) text.resize(std::min(2 * text.size(), kLongestInfo + 1));
    const ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int read_error = errno;
      close(fd);
      error = path + ": " + strerror(read_error);
      return InfoRead::kFailed;
    }
    got += static_cast<size_t>(n);
    if (n == 0 || got > kLongestInfo) break;
  }
  close(fd);
  text.resize(got);
  if (text.size() > kLongestInfo) {
    error = path + ": longer than " + std::to_string(kLongestInfo / (1024 * 1024)) +
            " MiB, not an index information file of kx";
    return InfoRead::kFailed;
  }
  // Lines end at line feeds; a last one without it is a line too.
  std::string_view rest = text;
  const auto next_line = [&rest](std::string_view &line) {
    if (rest.empty()) return false;
    const size_t end = rest.find('\n');
    line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return true;
  };
  std::string_view line;
  if (!next_line(line) || line != kHeader) {
    error = path + ": not an index information file of kx";
    return InfoRead::kFailed;
  }
  while (next_line(line)) {
    const size_t blank = line.find(' ');
    const std::string_view item = line.substr(0, blank);
    const std::string_view value =
        blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    if (item == "folding") {
      if (!ParseFoldMode(value, info.folding)) {
        error = path + ": unknown folding " + std::string(value);
        return InfoRead::kFailed;
      }
    } else if (item == "stop") {
      info.stop_words.emplace_back(value);
    } else if (item == "demoted") {
      info.demoted.emplace_back(value);
    }
    // Other items are of later versions and are skipped.
  }
  return InfoRead::kRead;
}

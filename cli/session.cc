#include "cli/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <iostream>
#include <optional>

#include "cli/workspace.h"

namespace {

// Console text as lines, without the empty lines a leading "\n" makes.
void SayLines(const Session &session, std::string_view prefix, std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) session.Say(std::string(prefix) + std::string(line));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// The entry directory for the life of one entry, and back to `home` after.
class EntryDirectory {
 public:
  EntryDirectory(int dir_fd, int home_fd) : home_(home_fd) { ok_ = fchdir(dir_fd) == 0; }
  ~EntryDirectory() {
    if (ok_) (void)!fchdir(home_);
  }
  EntryDirectory(const EntryDirectory &) = delete;
  EntryDirectory &operator=(const EntryDirectory &) = delete;
  bool ok() const { return ok_; }

 private:
  int home_;
  bool ok_;
};

}  // namespace

Session::Session(std::string command) : command_(std::move(command)) {}

Session::~Session() {
  if (home_dir_ >= 0) close(home_dir_);
}

void Session::RunEntriesIn(int dir_fd) {
  entry_dir_ = dir_fd;
  if (dir_fd >= 0 && home_dir_ < 0) home_dir_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

template <typename Entry>
auto Session::InEntryScope(Entry entry) {
  if (in_entry_dir_) return entry();
  std::optional<InDirectory> in_dir;
  std::optional<EntryDirectory> entry_dir;
  if (entry_dir_ >= 0 && home_dir_ >= 0) {
    entry_dir.emplace(entry_dir_, home_dir_);
  } else if (entry_dir_ >= 0) {
    in_dir.emplace(entry_dir_);
  }
  if (entry_dir_ >= 0) {
    if (!(entry_dir ? entry_dir->ok() : in_dir->ok())) {
      // Run elsewhere, the module would leave its working files where kx runs.
      decltype(entry()) refused{};
      refused.error = std::string("cannot enter the working directory: ") + strerror(errno);
      return refused;
    }
  }
  return entry();
}

Session::StayInEntryDir::StayInEntryDir(Session &session) : session_(session) {
  if (session_.in_entry_dir_ || session_.entry_dir_ < 0 || session_.home_dir_ < 0) return;
  stays_ = fchdir(session_.entry_dir_) == 0;
  session_.in_entry_dir_ = stays_;
}

Session::StayInEntryDir::~StayInEntryDir() {
  if (!stays_) return;
  session_.in_entry_dir_ = false;
  (void)!fchdir(session_.home_dir_);
}

void Session::Say(std::string_view text) const {
  std::cout.flush();
  std::cerr << "kx" << (command_.empty() ? "" : " ") << command_ << ": " << text << '\n';
}

bool OutputWritten(const Session &session) {
  static bool said = false;
  std::cout.flush();
  const bool written = std::cout.good() && fflush(stdout) == 0 && ferror(stdout) == 0;
  if (!written && !said) {
    said = true;
    session.Say("standard output cannot be written");
  }
  return written;
}

std::unique_ptr<kx::Module> Session::Load(std::string_view name) {
  const std::string path = kx::Host::FindImage(name);
  kx::LoadResult loaded = InEntryScope([&] { return host_.Load(path); });
  if (!loaded.module) {
    Say(loaded.error);
    Say("kx looks for its module images in $KX_MODULE_DIR when that is set, else beside itself "
        "or in ../lib/kx from its own directory");
    return nullptr;
  }
  ShowSideOutput(*loaded.module, loaded.module->InitOutcome());
  return std::move(loaded.module);
}

bool Session::Call(kx::Module &module, std::string_view name, std::span<const std::string> args,
                   std::string &result) {
  kx::EntryOutcome out = InEntryScope([&] { return module.Call(name, args); });
  ShowSideOutput(module, out);
  if (!out.error.empty()) {
    Say(out.error);
    return false;
  }
  result = std::move(out.result);
  return true;
}

void Session::Unload(std::unique_ptr<kx::Module> &module) {
  if (!module) return;
  kx::EntryOutcome out = InEntryScope([&] { return module->Unload(); });
  for (const std::string &warning : out.warnings) Say(module->Name() + ": " + warning);
  module.reset();
}

void Session::ShowSideOutput(const kx::Module &module, const kx::EntryOutcome &out) const {
  SayLines(*this, module.Name() + ": ", out.console);
  for (const std::string &warning : out.warnings) Say(module.Name() + ": " + warning);
}

int ErrorCode(std::string_view text) {
  if (!IsErrorText(text)) return -1;
  int code = -1;
  const auto [end, ec] = std::from_chars(text.data() + 1, text.data() + text.size(), code);
  return ec == std::errc() ? code : -1;
}

int LastNumber(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') end--;
  size_t begin = end;
  while (begin > 0 && isdigit(static_cast<unsigned char>(text[begin - 1]))) begin--;
  if (begin == end) return -1;
  int number = -1;
  std::from_chars(text.data() + begin, text.data() + end, number);
  return number;
}

bool FileExists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

#include "cli/workspace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <ctime>
#include <vector>

#include "cli/guard.h"
#include "cli/interrupt.h"
#include "cli/module_errors.h"
#include "cli/session.h"
#include "host/host.h"

namespace {

// The name the modules know the index by in a read place.
constexpr const char *kModuleBase = "base";

// How long a lock is tried quietly before kx says what it waits for.
constexpr int kQuietTries = 10;
constexpr long kQuietTryNanoseconds = 50'000'000;

// Removes every entry of a directory that kx made (files and links only:
// kx makes no directories inside it).
void EmptyDirectory(int fd) {
  const int dup_fd = dup(fd);
  if (dup_fd < 0) return;
  DIR *dir = fdopendir(dup_fd);
  if (dir == nullptr) {
    close(dup_fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  for (const std::string &name : names) unlinkat(fd, name.c_str(), 0);
}

// Removes the directories in `parent_fd` whose names begin with `prefix` and
// whose lock nobody holds, with what is in them. The names of the other
// entries there go to `others`, when given.
void RemoveUnlocked(int parent_fd, std::string_view prefix,
                    std::vector<std::string> *others = nullptr) {
  std::vector<std::string> names;
  const int list_fd = dup(parent_fd);
  if (DIR *dir = list_fd >= 0 ? fdopendir(list_fd) : nullptr) {
    while (const dirent *entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || !name.starts_with(prefix)) continue;
      if (others != nullptr && entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) {
        others->emplace_back(name);
      } else {
        names.emplace_back(name);
      }
    }
    closedir(dir);
  } else if (list_fd >= 0) {
    close(list_fd);
  }
  for (const std::string &name : names) {
    const int fd = openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (others != nullptr && errno == ENOTDIR) others->push_back(name);
      continue;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      EmptyDirectory(fd);
      unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
    }
    close(fd);
  }
}

// What a read place holds when its module is done: the links to the index
// and kxlook's page sets. Removed by name, which spares listing the
// directory; anything else there is found by listing it.
constexpr const char *kReadPlaceFiles[] = {"base.DAT", "base.IDX", "kbool1.idx", "kbool2.idx"};

// In the user's directory, the lock of the command that works in that
// directory itself (WorkDir::CreateIn): its files are the directory's only
// entries that are not directories.
constexpr const char *kParentPlaceLock = "place.lock";

// Whether `fd` is the file `name` in `dir_fd` now (not one that was removed
// or replaced after it was opened).
bool IsNamed(int fd, int dir_fd, const char *name) {
  struct stat opened;
  struct stat named;
  return fstat(fd, &opened) == 0 && fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Six characters for a new name, different for each call.
std::string UniqueSuffix() {
  static unsigned counter = 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t mix = (static_cast<uint64_t>(getpid()) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
                 (static_cast<uint64_t>(now.tv_sec) << 20) ^ (++counter * 0x9E3779B97F4A7C15ull);
  mix *= 0xBF58476D1CE4E5B9ull;
  mix ^= mix >> 31;
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (int i = 0; i < 6; i++, mix /= 62) out += kLetters[mix % 62];
  return out;
}

}  // namespace

WorkDir::~WorkDir() {
  if (lock_fd_ >= 0) {
    // The user's directory itself: its files go, then the lock's name, and
    // the lock only with the descriptor, so that no other command takes
    // the place while anything of this one is left.
    for (const char *name : kReadPlaceFiles) unlinkat(parent_fd_, name, 0);
    unlinkat(parent_fd_, kParentPlaceLock, 0);
    close(lock_fd_);
    close(parent_fd_);
    return;
  }
  if (fd_ < 0) {
    if (parent_fd_ >= 0) close(parent_fd_);
    return;
  }
  if (parent_fd_ >= 0) {
    for (const char *name : kReadPlaceFiles) unlinkat(fd_, name, 0);
    if (unlinkat(parent_fd_, name_.c_str(), AT_REMOVEDIR) != 0) {
      EmptyDirectory(fd_);
      unlinkat(parent_fd_, name_.c_str(), AT_REMOVEDIR);
    }
    close(fd_);  // the lock goes only once the directory has
    close(parent_fd_);
    return;
  }
  EmptyDirectory(fd_);
  close(fd_);
  rmdir(path_.c_str());
}

bool WorkDir::CreateIn(int parent_fd, const std::string &parent, const std::string &prefix) {
  parent_fd_ = parent_fd;
  while (flock(parent_fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      error_ = parent + ": cannot be locked: " + strerror(errno);
      return false;
    }
  }
  // Every directory in the parent is a command's: one left unlocked was
  // left by a command that was killed. Its other entries are the files of
  // the command that works in the parent itself.
  std::vector<std::string> files;
  RemoveUnlocked(parent_fd_, "", &files);
  if (ClaimParent(files)) {
    fd_ = parent_fd_;
    path_ = parent;
    flock(parent_fd_, LOCK_UN);
    return true;
  }
  for (;;) {
    name_ = prefix + UniqueSuffix();
    if (mkdirat(parent_fd_, name_.c_str(), 0700) == 0) break;
    if (errno != EEXIST) {
      error_ = "cannot make a working directory in " + parent + ": " + strerror(errno);
      flock(parent_fd_, LOCK_UN);
      return false;
    }
  }
  fd_ = openat(parent_fd_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    error_ = parent + "/" + name_ + ": " + strerror(errno);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    unlinkat(parent_fd_, name_.c_str(), AT_REMOVEDIR);
    flock(parent_fd_, LOCK_UN);
    return false;
  }
  flock(parent_fd_, LOCK_UN);
  path_ = parent + "/" + name_;
  return true;
}

bool WorkDir::ClaimParent(const std::vector<std::string> &files) {
  // Making a directory and removing it again costs more than the rest of
  // a short command's files: when no other command works in the user's
  // directory itself, this one does. The parent's lock is held: nobody
  // else claims it meanwhile.
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  lock_fd_ = openat(parent_fd_, kParentPlaceLock, kFlags | O_CREAT | O_EXCL, 0600);
  const bool made = lock_fd_ >= 0;
  if (!made && errno == EEXIST) lock_fd_ = openat(parent_fd_, kParentPlaceLock, kFlags);
  if (lock_fd_ < 0) return false;
  // A lock that nobody holds on the file of that name now was left by a
  // command that was killed: what it left goes.
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0 ||
      (!made && !IsNamed(lock_fd_, parent_fd_, kParentPlaceLock))) {
    close(lock_fd_);
    lock_fd_ = -1;
    return false;
  }
  for (const std::string &name : files) {
    if (name != kParentPlaceLock) unlinkat(parent_fd_, name.c_str(), 0);
  }
  return true;
}

int OpenUserScratchParent(const std::string &temp_dir, std::string &path) {
  path = temp_dir + "/kx-" + std::to_string(geteuid());
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(path.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT && (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)) {
    fd = open(path.c_str(), kFlags);
  }
  if (fd < 0) return -1;
  // Checked on what was opened, so that nothing can be swapped in between.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 07777) != 0700) {
    close(fd);
    return -1;
  }
  return fd;
}

bool WorkDir::Create(const std::string &parent, const std::string &prefix) {
  // The directory is made under a name that no clean-up looks at ("~" before
  // the prefix), locked, and only then given its name PREFIXXXXXXX: a
  // clean-up (RemoveStaleWorkDirs) can therefore never find it unlocked
  // while its maker lives.
  const std::string pattern = parent + "/~" + prefix + "XXXXXX";
  for (;;) {
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (mkdtemp(name.data()) == nullptr) {
      error_ = "cannot make a working directory in " + parent + ": " + strerror(errno);
      return false;
    }
    fd_ = open(name.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      error_ = std::string(name.data()) + ": " + strerror(errno);
      if (fd_ >= 0) close(fd_);
      fd_ = -1;
      rmdir(name.data());
      return false;
    }
    const std::string made = name.data();
    const std::string final_name =
        parent + "/" + prefix + made.substr(made.size() - std::string_view("XXXXXX").size());
    if (renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, final_name.c_str(), RENAME_NOREPLACE) == 0) {
      path_ = final_name;
      return true;
    }
    const int error = errno;
    close(fd_);
    fd_ = -1;
    rmdir(made.c_str());
    if (error != EEXIST) {
      error_ = final_name + ": " + strerror(error);
      return false;
    }
  }
}

void RemoveStaleWorkDirs(const std::string &parent, const std::string &prefix) {
  const int parent_fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return;
  RemoveUnlocked(parent_fd, prefix);
  close(parent_fd);
}

std::string TempDirectory() {
  const char *dir = getenv("TMPDIR");
  return dir != nullptr && *dir != 0 ? dir : "/tmp";
}

DirLock::~DirLock() {
  if (fd_ >= 0) close(fd_);  // closing the descriptor lets the lock go
}

bool DirLock::Take(const Session &session, const std::string &dir, bool exclusive,
                   bool interruptible) {
  fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    session.Say(dir + ": " + strerror(errno));
    return false;
  }
  const int mode = exclusive ? LOCK_EX : LOCK_SH;
  for (int i = 0; i < kQuietTries; i++) {
    if (flock(fd_, mode | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (interruptible && InterruptRequested()) return false;
    const timespec pause = {0, kQuietTryNanoseconds};
    nanosleep(&pause, nullptr);
  }
  if (errno == EWOULDBLOCK || errno == EINTR) {
    session.Say("waiting for another kx command that is using " + dir + " ...");
  }
  while (flock(fd_, mode) != 0) {
    if (errno != EINTR) {
      session.Say(dir + ": cannot be locked: " + strerror(errno));
      return false;
    }
    if (interruptible && InterruptRequested()) return false;
  }
  return true;
}

bool PrepareReadPlace(const Session &session, WorkDir &place, const std::string &base,
                      bool page_sets, std::string &module_base) {
  std::string parent;
  const int parent_fd = OpenUserScratchParent(TempDirectory(), parent);
  bool made = false;
  if (parent_fd >= 0) {
    made = place.CreateIn(parent_fd, parent, session.command() + "-");
  } else {
    const std::string prefix = "kx-" + session.command() + "-";
    RemoveStaleWorkDirs(TempDirectory(), prefix);
    made = place.Create(TempDirectory(), prefix);
  }
  if (!made) {
    session.Say(place.error());
    return false;
  }
  // The module opens the index under a short name of its own, whatever the
  // length of the base name; a file that is missing gets no link, so that
  // the module says so as it would beside the index.
  const std::string target = AbsolutePath(base);
  for (const char *suffix : {".DAT", ".IDX"}) {
    const std::string file = target + suffix;
    struct stat st;
    const bool seen = stat(file.c_str(), &st) == 0;
    if (!seen && errno == ENOENT) continue;
    // A FIFO would make the module wait forever, a device never end.
    const std::string problem = seen ? InputFileProblem(file, st) : InputFileProblem(file);
    if (!problem.empty()) {
      session.Say(base + suffix + problem.substr(target.size() + std::string_view(suffix).size()));
      return false;
    }
    if (symlinkat(file.c_str(), place.fd(),
                  (std::string(kModuleBase) + suffix).c_str()) != 0) {
      session.Say(place.path() + ": " + strerror(errno));
      return false;
    }
  }
  if (page_sets && !MakePageSetsIn(session, place)) return false;
  module_base = kModuleBase;
  return true;
}

bool MakePageSetsIn(const Session &session, const WorkDir &place) {
  InDirectory in(place.fd());
  const std::string error = in.ok() ? kx::MakePageSets() : strerror(errno);
  if (error.empty()) return true;
  session.Say(place.path() + ": page sets: " + error);
  // "creidx kbool1.idx: storage error 37": a full disk says so.
  ModuleError failure;
  failure.code = kStorageFailure;
  failure.detail = error;
  const size_t digits = error.find_last_not_of("0123456789");
  if (digits != std::string::npos && digits + 1 < error.size()) {
    failure.number = std::atoi(error.c_str() + digits + 1);
  }
  const std::string cause = WriteFailureCause(failure, TempDirectory(), "");
  if (!cause.empty()) session.Say(cause);
  return false;
}

InDirectory::InDirectory(int dir_fd) {
  saved_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ok_ = saved_ >= 0 && fchdir(dir_fd) == 0;
}

InDirectory::~InDirectory() {
  if (saved_ < 0) return;
  if (ok_) (void)!fchdir(saved_);
  close(saved_);
}

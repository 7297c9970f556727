/*
 * Decides whether a path may name an index, be read, or be written over, and answers with a
 * message that is empty when nothing is wrong. The checks go by the name and by what stat, lstat
 * and access report; none opens a file, so a FIFO cannot block them. Input checks follow symbolic
 * links, while the checks on places to write look at the link itself. The output check draws on
 * the rest: it lists the index's files and compares each with the path.
 */
#include "cli/guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// The symbolic link case can only come from an lstat mode, since stat reports the target of a
// link.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO (a named pipe)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

std::string Named(const std::string &path, const std::string &what) {
  return what.empty() ? path : what + " " + path;
}

}  // namespace

// "texts/bible" gives "texts" and "bible", "/bible" gives "/" and "bible", and "texts/" leaves the
// name empty, which BaseNameProblem turns down.
BaseName SplitBaseName(const std::string &base) {
  const size_t slash = base.rfind('/');
  if (slash == std::string::npos) return {".", base};
  return {slash == 0 ? "/" : base.substr(0, slash), base.substr(slash + 1)};
}

std::string BaseNameProblem(const std::string &base) {
  if (base.empty()) return "the index base name is empty";
  const std::string name = SplitBaseName(base).name;
  if (name.empty()) {
    return "the index base name " + base +
           " ends in /: name the index in that directory, as in " + base +
           (base.back() == '/' ? "" : "/") + "NAME";
  }
  if (name == "." || name == "..") {
    return "the index base name " + base + " names a directory: name the index, as in " + base +
           "/NAME";
  }
  return "";
}

// Works on the text alone, so the file need not exist: in /home, "a/../b" becomes "/home/b". On an
// error the path comes back as it was given.
std::string AbsolutePath(const std::string &path) {
  if (path == "-") return path;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

std::string InputFileProblem(const std::string &path, const std::string &what) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Named(path, what) + ": " + strerror(errno);
  return InputFileProblem(path, st, what);
}

std::string InputFileProblem(const std::string &path, const struct stat &st,
                             const std::string &what) {
  if (!S_ISREG(st.st_mode)) {
    return Named(path, what) + " is " + KindOf(st.st_mode) + ", not a file kx can read";
  }
  if (access(path.c_str(), R_OK) != 0) return Named(path, what) + ": " + strerror(errno);
  return "";
}

std::string ReplacedFileProblem(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? "" : path + ": " + strerror(errno);
  // A link passes because a rename replaces the link and leaves its target alone.
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return "";
  return path + " is " + KindOf(st.st_mode) + ": kx puts a file of that name there; move it away";
}

FileId IdOf(const std::string &path, bool follow) {
  struct stat st;
  FileId id;
  // A failed call leaves exists false, and such an id equals no other, so two missing files never
  // count as the same file.
  if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.exists = true;
  return id;
}

std::vector<std::string> IndexOwnFiles(const std::string &base) {
  std::vector<std::string> files;
  for (const char *suffix : {".DAT", ".IDX", ".pages", ".info"}) files.push_back(base + suffix);
  const std::string dir = SplitBaseName(base).dir;
  for (const char *work : {"kstop.idx", "KSTOP.ERR", "kbool1.idx", "kbool2.idx"}) {
    files.push_back(work);
    // With "." the second entry would repeat the first: base "bible" gives 8 names, "texts/bible"
    // gives 12.
    if (dir != ".") files.push_back(dir + "/" + work);
  }
  return files;
}

std::string OutputFileProblem(const std::string &path, const std::string &base) {
  // By name first: a working file that does not exist yet is refused too,
  // since a module makes it later and would write over the output.
  const std::string own_message =
      " is a file of the index " + base + " or of kx itself: name another output";
  const std::string absolute = AbsolutePath(path);
  for (const std::string &own : IndexOwnFiles(base)) {
    if (AbsolutePath(own) == absolute) return path + own_message;
  }
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "";  // a new file
  if (!S_ISREG(st.st_mode)) {
    return path + " is " + KindOf(st.st_mode) + ": kx writes only to a regular file or a new name";
  }
  if (st.st_nlink > 1) {
    return path + " has other names (hard links): kx replaces only a file of one name; name "
           "another output";
  }
  // The second pass finds an own file reached by another route, such as a linked directory, which
  // AbsolutePath does not resolve.
  const FileId out = IdOf(path, false);
  for (const std::string &own : IndexOwnFiles(base)) {
    if (IdOf(own, false) == out) {
      return path + " is " + own + ", which" + own_message;
    }
  }
  return "";
}

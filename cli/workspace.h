// Where a module runs, and how commands that run at the same time keep out of
// each other's way.
//
// The modules keep fixed-name working files in their current directory
// (kxbuild: kstop.idx and KSTOP.ERR; kxlook: the page sets kbool1.idx and
// kbool2.idx), and take base names of a few dozen characters at most. So kx
// runs each module entry in a scratch directory of the command's own:
//
//   kx build  builds the new index under a short name in a scratch
//             directory beside the index (.kx-build-XXXXXX), and only when
//             the build is closed moves its files over the index's names.
//             An old index stays whole until then, whatever happens.
//   kx find   runs the query in a scratch directory in $TMPDIR holding fresh
//             page sets and links to the index files under a short name,
//             so queries at once never share page sets. The scratch
//             directories live in a directory of the user's own there,
//             $TMPDIR/kx-UID (mode 0700), so that clearing what killed
//             commands left looks only at kx's entries. A command that
//             finds nobody else working in kx-UID itself works there,
//             which spares making and removing a directory.
//   kx dump   likewise, without page sets.
//
// The base's directory itself is locked with flock: a build holds it
// exclusively while it moves the new files in (a moment), queries and dumps
// hold it shared while they read. A reader therefore sees the old index or
// the new one, never half of each.
#pragma once

#include <string>
#include <vector>

class Session;

class WorkDir {
 public:
  WorkDir() = default;
  ~WorkDir();  // removes the directory and everything in it
  WorkDir(const WorkDir &) = delete;
  WorkDir &operator=(const WorkDir &) = delete;

  // Makes a new directory PARENT/PREFIXXXXXXX, locked (flock) before it has
  // that name and until it is removed. False with error() set.
  bool Create(const std::string &parent, const std::string &prefix);

  // A place in the kx directory `parent` (OpenUserScratchParent), whose
  // every entry is kx's: first removes what killed commands left there.
  // When no other command works in `parent` itself, the place is `parent`,
  // claimed with a lock file (place.lock) until the object goes, and its
  // files are removed then; else it is a new directory PREFIXXXXXXX, locked
  // until it is removed. The parent is locked exclusively meanwhile, so that
  // no other command's clean-up sees the new place before it is locked.
  // Takes over `parent_fd`. False with error() set.
  bool CreateIn(int parent_fd, const std::string &parent, const std::string &prefix);

  const std::string &path() const { return path_; }
  int fd() const { return fd_; }
  const std::string &error() const { return error_; }

 private:
  // CreateIn: makes the parent the place when nobody works there; `files`
  // are its entries that are not directories, removed when it was a killed
  // command's place.
  bool ClaimParent(const std::vector<std::string> &files);

  std::string path_;
  int fd_ = -1;
  int parent_fd_ = -1;  // CreateIn's parent
  int lock_fd_ = -1;    // the parent's place.lock, when the place is the parent
  std::string name_;    // the name in it
  std::string error_;
};

// $TMPDIR/kx-UID opened (made when missing), where the read commands of this
// user keep their scratch directories, or -1 when that name is anything but
// a directory of this user's that nobody else can enter (mode 0700): then
// kx works in $TMPDIR itself. A link there is never followed.
int OpenUserScratchParent(const std::string &temp_dir, std::string &path);

// Removes the directories PARENT/PREFIX* that a command made and left when it
// was killed: those whose lock (taken by WorkDir::Create) nobody holds.
// A directory whose maker is alive is never removed: it is locked from the
// moment it is named PREFIX*.
void RemoveStaleWorkDirs(const std::string &parent, const std::string &prefix);

// $TMPDIR, or /tmp.
std::string TempDirectory();

// A shared or exclusive flock on a directory, held while the object lives.
class DirLock {
 public:
  DirLock() = default;
  ~DirLock();
  DirLock(const DirLock &) = delete;
  DirLock &operator=(const DirLock &) = delete;

  // Takes the lock on `dir`; when another command holds it, says "waiting
  // for ..." on standard error after a moment and waits. False after saying
  // why when the directory cannot be opened, or when a stop signal ends the
  // wait and `interruptible` is set.
  bool Take(const Session &session, const std::string &dir, bool exclusive,
            bool interruptible = true);

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Sets up `place` for a module that reads the index `base`: a new scratch
// directory in $TMPDIR with links to the index files under a short name
// (so that a base name of any length works) and, when `page_sets` is set,
// empty page sets. `module_base` is then the name to hand to the module.
// False after saying why.
bool PrepareReadPlace(const Session &session, WorkDir &place, const std::string &base,
                      bool page_sets, std::string &module_base);

// Makes empty page sets in `place`, replacing any there. False after saying
// why.
bool MakePageSetsIn(const Session &session, const WorkDir &place);

// Runs a module entry or the page-set maker inside a scratch directory: the
// current directory is the scratch directory while the object lives, and
// the one before it afterwards.
class InDirectory {
 public:
  explicit InDirectory(int dir_fd);
  ~InDirectory();
  InDirectory(const InDirectory &) = delete;
  InDirectory &operator=(const InDirectory &) = delete;
  bool ok() const { return ok_; }

 private:
  int saved_ = -1;
  bool ok_ = false;
};

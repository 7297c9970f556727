// Checks kx makes before it hands a name to a module or reads a file, so that
// a slip of the user's never costs an index and never makes kx wait forever:
// base names, files to read, files to write.
#pragma once

#include <sys/stat.h>

#include <sys/types.h>

#include <string>
#include <vector>

// An index base name split into its directory ("." when it has none) and its
// last part, the name its files begin with.
struct BaseName {
  std::string dir;
  std::string name;
};
BaseName SplitBaseName(const std::string &base);

// What is wrong with a base name, or "" when it can name an index: not
// empty, not ".", "..", nor ending in "/" (a directory, not an index).
std::string BaseNameProblem(const std::string &base);

// `path` made absolute against the current directory and its "." and ".."
// parts folded away (links are not resolved); "-" stays "-".
std::string AbsolutePath(const std::string &path);

// Why the file at `path` cannot be read as an input (it is missing or
// unreadable, a directory, a FIFO, a device or a socket), or "". `what`
// names the file in the message ("the stop-word file"); empty: the path
// alone. A FIFO would make kx wait for a writer forever, a device such as
// /dev/zero never ends.
std::string InputFileProblem(const std::string &path, const std::string &what = "");
// The same for a file whose stat is in hand.
std::string InputFileProblem(const std::string &path, const struct stat &st,
                             const std::string &what = "");

// Why kx cannot put a file of its own at `path` by a rename, or "": something
// other than a regular file or a symbolic link is there (a directory, a
// FIFO, a device, a socket). A link there is replaced, never followed.
std::string ReplacedFileProblem(const std::string &path);

// The identity of a file: what it is, not what it is called.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool exists = false;
  bool operator==(const FileId &other) const {
    return exists && other.exists && dev == other.dev && ino == other.ino;
  }
};
// The identity of the file a path names (without following a final symbolic
// link when `follow` is false).
FileId IdOf(const std::string &path, bool follow = true);

// The files that belong to the index `base` and the working files kx and its
// modules keep: BASE.DAT, BASE.IDX, BASE.pages, BASE.info, kstop.idx,
// KSTOP.ERR, kbool1.idx, kbool2.idx (those of the current directory and of
// the base's directory).
std::vector<std::string> IndexOwnFiles(const std::string &base);

// Why `path` cannot be an output that kx creates or replaces, or "": one of
// the index's own files, or something other than a regular file (a
// directory, a device, a FIFO, a symbolic link).
std::string OutputFileProblem(const std::string &path, const std::string &base);

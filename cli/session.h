// What every kx command shares: its messages on standard error, and calling
// a module image through the host the way the application would.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/host.h"

// Exit statuses of kx.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a module reported an error, or a file failed
constexpr int kExitUsage = 2;   // bad arguments

// One kx command (its name, "build", starts each message) and the host that
// serves the modules it loads.
class Session {
 public:
  explicit Session(std::string command);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  kx::Host &host() { return host_; }
  const std::string &command() const { return command_; }

  // "kx COMMAND: TEXT" on standard error.
  void Say(std::string_view text) const;

  // Loads module image NAME from where the host finds images. Null after
  // saying why.
  std::unique_ptr<kx::Module> Load(std::string_view name);

  // Calls a command. Returns true with the result text in `result` (which may
  // be a '#' error text); false after saying why when the call could not be
  // made at all. What the module printed on its console and faults the host
  // noticed go to standard error.
  bool Call(kx::Module &module, std::string_view name, std::span<const std::string> args,
            std::string &result);

  // Unloads a module; its term entry's console report is bookkeeping of the
  // module's own memory and is not shown.
  void Unload(std::unique_ptr<kx::Module> &module);

  // Every module entry from now on runs with `dir_fd` as the current
  // directory (-1: where kx runs), so that the module's working files land
  // there (see cli/workspace.h). The directory kx runs in is opened once
  // here, so that going back to it after each entry is one call.
  void RunEntriesIn(int dir_fd);

  // While a StayInEntryDir lives, kx itself stays in the entry directory, so
  // that the entries it runs meanwhile (the pages of a document) change no
  // directory; kx must open no file by a relative path meanwhile.
  class StayInEntryDir {
   public:
    explicit StayInEntryDir(Session &session);
    ~StayInEntryDir();
    StayInEntryDir(const StayInEntryDir &) = delete;
    StayInEntryDir &operator=(const StayInEntryDir &) = delete;

   private:
    Session &session_;
    bool stays_ = false;
  };

 private:
  void ShowSideOutput(const kx::Module &module, const kx::EntryOutcome &out) const;

  // Runs `entry` in the entry directory.
  template <typename Entry>
  auto InEntryScope(Entry entry);

  std::string command_;
  kx::Host host_;
  int entry_dir_ = -1;
  int home_dir_ = -1;  // where kx runs, while entries run elsewhere
  bool in_entry_dir_ = false;  // a StayInEntryDir holds kx there
};

// Flushes standard output. False, after saying "standard output cannot be
// written" (once a process), when something written to it was lost: a full
// disk, a reader that went away.
bool OutputWritten(const Session &session);

// True when a module's result text reports a failure.
inline bool IsErrorText(std::string_view text) { return !text.empty() && text[0] == '#'; }

// The code number of an error text ("#99 OpenDB: ..." gives 99), -1 if none.
int ErrorCode(std::string_view text);
// The last number of an error text ("... err 12" gives 12), -1 if none.
int LastNumber(std::string_view text);

// Whether a path names an existing file (of any kind).
bool FileExists(const std::string &path);

// The host: loads module images, serves their numbered services and calls
// their entries, standing in for the application the modules were made for.
//
// One Host object exists at a time in a process (a second is refused); it owns the service state
// that every loaded module reaches through the one dispatcher (host values,
// blocks, injected faults and events). Modules are handles made by
// Host::Load; a Module must not outlive its Host. Everything runs on the
// caller's thread, one entry at a time.
//
//   kx::Host host;
//   kx::LoadResult loaded = host.Load(kx::Host::FindImage("kxbuild"));
//   if (!loaded.module) { /* loaded.error says why */ }
//   kx::EntryOutcome out = loaded.module->Call("KxBegin", {"idx", "stop.txt", "true"});
//   // out.result, out.console, out.warnings
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/events.h"

namespace kx {

// What one entry of a module (init, a command, term) left behind.
struct EntryOutcome {
  std::string error;                  // non-empty when the entry could not be run at all
  bool has_result = false;            // a command handed over a result (service 9)
  std::string result;                 // that result's text
  int returned = 0;                   // what the entry returned (commands: 1)
  std::string console;                // what the module wrote to fd 1 during the entry
  std::vector<std::string> warnings;  // module faults the host noticed and survived
};

class Host;
struct ModuleState;

// A loaded module image. Unload() (or the destructor) runs the term entry,
// gives back the blocks the module still holds and unloads the image.
class Module {
 public:
  // Only the host makes modules (Host::Load); the key says so.
  class Key {
    friend class Host;
    Key() = default;
  };
  Module(Key, std::unique_ptr<ModuleState> state);
  ~Module();
  Module(const Module &) = delete;
  Module &operator=(const Module &) = delete;

  const std::string &Name() const;  // file name of the image ("kxbuild")
  const std::string &Path() const;  // path it was loaded from
  bool Loaded() const;              // false after Unload()

  // Command names in table order.
  std::vector<std::string> Commands() const;
  bool HasCommand(std::string_view command) const;

  // Calls `command` with one text value per argument. The outcome's error is
  // set when there is no such command or the module is unloaded.
  EntryOutcome Call(std::string_view command, std::span<const std::string> args);
  EntryOutcome Call(std::string_view command, std::initializer_list<std::string> args);

  // The init entry's outcome at load.
  const EntryOutcome &InitOutcome() const;
  // Runs the init or term entry again without loading or unloading.
  EntryOutcome Init();
  EntryOutcome Term();

  // Blocks the module holds from the host now; after Unload(), the blocks it
  // still held after its term entry (the host gave them back itself).
  long Blocks() const;

  // Term entry (unless Term() ran last), then unload. A second call does
  // nothing and returns an empty outcome.
  EntryOutcome Unload();

 private:
  std::unique_ptr<ModuleState> state_;
};

struct LoadResult {
  std::unique_ptr<Module> module;  // null when the image could not be loaded
  std::string error;               // why, when module is null
};

class Host {
 public:
  // At most one at a time: a second throws std::logic_error.
  Host();
  ~Host();
  Host(const Host &) = delete;
  Host &operator=(const Host &) = delete;

  // Loads the image at `path`, checks its header block and command table,
  // stores the dispatcher and runs the init entry (its outcome is the
  // module's InitOutcome()). An image that is already loaded is refused.
  LoadResult Load(const std::string &path);

  // Where an image NAME is: NAME itself when it contains '/', else in
  // $KX_MODULE_DIR when set, else beside the running program or in the
  // installed tree's image directory (host/locate.h).
  static std::string FindImage(std::string_view name);

  // Fault injection: the next `succeed` HostAlloc calls are served, every
  // later one returns null; nullopt serves all again.
  void FailAllocAfter(std::optional<uint64_t> succeed);
  // The next `quiet_polls` event polls report nothing, the one after reports
  // (kind, character), later ones nothing.
  void InjectEvent(uint64_t quiet_polls, uint8_t kind, uint8_t character);
  void InjectEscape(uint64_t quiet_polls) {
    InjectEvent(quiet_polls, kEventKindKey, kEventCharEscape);
  }
  // Whether a poll also reads the Escape key from the terminal on standard
  // input (only done while stdin is a terminal).
  void WatchTerminal(bool on);
  // Whether a Ctrl-C during an entry becomes an Escape for the module's
  // polls (default). Off, the host leaves SIGINT to the handling in place,
  // for modules that never poll: it then costs no system call per entry.
  void WatchInterrupts(bool on);
  // Whether a command's console output is captured (default) or left to go
  // straight to fd 1 (benchmarks).
  void CaptureConsole(bool on);
  // Whether an unloaded image stays mapped until the process exits (off by
  // default): its term entry runs and its blocks go back as usual, only the
  // unmapping is left to the exit. For a command that ends after its
  // modules, which saves it the unmapping; the same image loaded again in
  // that process would find its state as the last run left it.
  void KeepUnloadedMapped(bool on);

  // True once a Ctrl-C arrived while a command ran and no poll took it as
  // an Escape; cleared by reading.
  bool TakeInterrupt();

  // Sets the console capture and the Ctrl-C watch up once for a run of
  // entries (the pages of a build) rather than around each one; what each
  // entry's outcome holds stays the same. While a batch lives, fd 1 is the
  // capture's (when capture is on as the batch begins): the caller writes
  // nothing on standard output meanwhile, or it shows up as the next entry's
  // console. A Ctrl-C between entries goes to the handling that was in place
  // when the batch began. Batches do not nest: an inner one does nothing.
  class Batch {
   public:
    explicit Batch(Host &host);
    ~Batch();
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

   private:
    bool outer_;
  };
};

// Makes empty page sets kbool1.idx and kbool2.idx in the current directory
// (4-byte keys, no duplicates, `key_type`), replacing any that exist, with
// the host's own storage kit. Returns "" on success, else an error text.
std::string MakePageSets(int key_type = 1);

}  // namespace kx

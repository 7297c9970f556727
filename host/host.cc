#include "host/host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "host/console_capture.h"
#include "host/escape.h"
#include "host/image_check.h"
#include "host/locate.h"
#include "host/services.h"

namespace kx {

namespace {

struct DlClose {
  void operator()(void *handle) const { dlclose(handle); }
};

}  // namespace

// A dlopen handle, closed when its owner lets go of it.
using DlHandle = std::unique_ptr<void, DlClose>;

// Everything the host knows about one loaded image.
struct ModuleState {
  std::string name;
  std::string path;
  DlHandle handle;  // null once unloaded
  ModuleHeader *header = nullptr;
  std::vector<std::pair<std::string, CommandFn>> commands;
  detail::BlockAccount account;
  EntryOutcome init_outcome;
  bool initialised = false;  // init ran more recently than term
  long blocks_at_unload = 0;
};

namespace {

// Service state and settings shared by every module of the one Host.
struct HostSettings {
  bool exists = false;
  bool watch_terminal = false;
  bool watch_interrupts = true;
  bool capture = true;
  bool keep_mapped = false;
  bool interrupted = false;
  bool batch = false;
  std::vector<ModuleState *> loaded;
  std::unique_ptr<detail::ConsoleCapture> console;
};

HostSettings g_host;

// Runs one entry of `module` with its service scope, console capture and
// Escape sources around it.
template <typename Call>
EntryOutcome RunEntry(ModuleState &module, Call call) {
  EntryOutcome out;
  detail::EntryScope scope;
  scope.account = &module.account;
  module.header->dispatcher = detail::Dispatch;
  bool capturing = g_host.console->Held() || (g_host.capture && g_host.console->Begin());
  {
    detail::EscapeWatch watch(g_host.watch_terminal, g_host.watch_interrupts);
    detail::BeginEntry(&scope);
    out.returned = call();
    detail::EndEntry();
    if (watch.Interrupted()) g_host.interrupted = true;
  }
  if (capturing) out.console = g_host.console->End();
  out.has_result = scope.result.has_value();
  if (scope.result) out.result = std::move(*scope.result);
  out.warnings = std::move(scope.warnings);
  return out;
}

EntryOutcome RunInit(ModuleState &m) {
  EntryOutcome out = RunEntry(m, [&] { return static_cast<int>(m.header->init()); });
  m.initialised = true;
  return out;
}

EntryOutcome RunTerm(ModuleState &m) {
  EntryOutcome out = RunEntry(m, [&] { return static_cast<int>(m.header->term()); });
  m.initialised = false;
  return out;
}

// Term entry (unless term ran last), the blocks still held given back, then
// the image unloaded.
EntryOutcome UnloadState(ModuleState &m) {
  if (m.handle == nullptr) return {};
  EntryOutcome out;
  if (m.initialised) out = RunTerm(m);
  m.blocks_at_unload = detail::FreeBlocksOf(&m.account);
  if (g_host.keep_mapped) {
    (void)m.handle.release();  // unmapped when the process exits
  } else {
    m.handle.reset();
  }
  m.header = nullptr;
  std::erase(g_host.loaded, &m);
  return out;
}

EntryOutcome NotLoaded(const ModuleState &m) {
  EntryOutcome out;
  out.error = m.name + " is not loaded";
  return out;
}

}  // namespace

Module::Module(Key, std::unique_ptr<ModuleState> state) : state_(std::move(state)) {}

Module::~Module() { Unload(); }

const std::string &Module::Name() const { return state_->name; }
const std::string &Module::Path() const { return state_->path; }
bool Module::Loaded() const { return state_->handle != nullptr; }

std::vector<std::string> Module::Commands() const {
  std::vector<std::string> names;
  for (const auto &[name, fn] : state_->commands) names.push_back(name);
  return names;
}

bool Module::HasCommand(std::string_view command) const {
  for (const auto &[name, fn] : state_->commands) {
    if (name == command) return true;
  }
  return false;
}

EntryOutcome Module::Call(std::string_view command, std::span<const std::string> args) {
  ModuleState &m = *state_;
  if (m.handle == nullptr) return NotLoaded(m);
  CommandFn fn = nullptr;
  for (const auto &[name, entry] : m.commands) {
    if (name == command) {
      fn = entry;
      break;
    }
  }
  if (fn == nullptr) {
    EntryOutcome out;
    out.error = m.name + " has no command " + std::string(command);
    return out;
  }
  if (args.size() > static_cast<size_t>(INT16_MAX)) {
    EntryOutcome out;
    out.error = "too many arguments";
    return out;
  }
  EntryOutcome out = RunEntry(m, [&] {
    // The references of a few arguments live on the stack, no allocation.
    constexpr size_t kFewArgs = 8;
    std::array<ValueRef, kFewArgs> few;
    std::vector<ValueRef> many;
    ValueRef *refs = few.data();
    if (args.size() > kFewArgs) {
      many.resize(args.size());
      refs = many.data();
    }
    for (size_t i = 0; i < args.size(); ++i) refs[i] = detail::MakeArgument(args[i]);
    return static_cast<int>(fn(static_cast<int16_t>(args.size()), refs));
  });
  if (out.returned != 1) {
    out.warnings.push_back(std::string(command) + " returned " + std::to_string(out.returned) +
                           ", not 1");
  }
  if (!out.has_result) out.warnings.push_back(std::string(command) + " handed over no result");
  return out;
}

EntryOutcome Module::Call(std::string_view command, std::initializer_list<std::string> args) {
  return Call(command, std::span<const std::string>(args.begin(), args.size()));
}

const EntryOutcome &Module::InitOutcome() const { return state_->init_outcome; }

EntryOutcome Module::Init() {
  if (state_->handle == nullptr) return NotLoaded(*state_);
  return RunInit(*state_);
}

EntryOutcome Module::Term() {
  if (state_->handle == nullptr) return NotLoaded(*state_);
  return RunTerm(*state_);
}

long Module::Blocks() const {
  return state_->handle != nullptr ? state_->account.blocks : state_->blocks_at_unload;
}

EntryOutcome Module::Unload() { return UnloadState(*state_); }

Host::Host() {
  // The service state is the process's one dispatcher's: a second Host would
  // share it and undo the first's settings when it goes.
  if (g_host.exists) throw std::logic_error("kx::Host: only one Host may exist at a time");
  g_host.exists = true;
  g_host.console = std::make_unique<detail::ConsoleCapture>();
}

Host::~Host() {
  // Modules still loaded go now, newest first, while the services still work.
  while (!g_host.loaded.empty()) UnloadState(*g_host.loaded.back());
  g_host.console.reset();
  detail::ReleaseInterrupts();
  g_host.watch_terminal = false;
  g_host.watch_interrupts = true;
  g_host.capture = true;
  g_host.keep_mapped = false;
  g_host.interrupted = false;
  g_host.batch = false;
  detail::SetFailAlloc(std::nullopt);
  detail::ClearInjection();
  g_host.exists = false;
}

namespace {

// The file at `file` checked as an image before dlopen runs any of its code;
// "" when it may be loaded, else the load error.
std::string CheckBeforeLoading(const std::string &path, const std::string &file) {
  // Non-blocking: a FIFO in the image's place must not hang the host.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    return "cannot load " + path + ": cannot open shared object file: " + strerror(errno);
  }
  std::string why;
  const detail::FileVerdict verdict = detail::CheckImageFile(fd, &why);
  close(fd);
  switch (verdict) {
    case detail::FileVerdict::kLoadable:
      return "";
    case detail::FileVerdict::kUnreadable:
      return "cannot load " + path + ": " + why;
    case detail::FileVerdict::kNotAnImage:
      break;
  }
  return path + " is not a module image: " + why;
}

}  // namespace

LoadResult Host::Load(const std::string &path) {
  LoadResult out;
  // dlopen searches the library path for a name without '/'; an image is
  // always a file at the path given.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  out.error = CheckBeforeLoading(path, file);
  if (!out.error.empty()) return out;
  DlHandle handle(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (handle == nullptr) {
    const char *reason = dlerror();
    std::string why = reason != nullptr ? reason : "unknown reason";
    // The loader's text names the file first; say it once.
    if (why.rfind(file + ": ", 0) == 0) why.erase(0, file.size() + 2);
    out.error = "cannot load " + path + ": " + why;
    return out;
  }
  for (ModuleState *m : g_host.loaded) {
    if (m->handle == handle) {
      // The same object again: dlopen only counted it once more.
      out.error = path + " is already loaded as " + m->name;
      return out;
    }
  }
  detail::ImageView view;
  std::string error = detail::InspectImage(handle.get(), &view);
  if (!error.empty()) {
    out.error = path + " is not a module image: " + error;
    return out;
  }
  auto state = std::make_unique<ModuleState>();
  state->name = std::filesystem::path(path).filename().string();
  state->path = path;
  state->handle = std::move(handle);
  state->header = view.header;
  state->commands = std::move(view.commands);
  g_host.loaded.push_back(state.get());
  state->init_outcome = RunInit(*state);
  out.module = std::make_unique<Module>(Module::Key(), std::move(state));
  return out;
}

std::string Host::FindImage(std::string_view name) { return LocateImage(name); }

void Host::FailAllocAfter(std::optional<uint64_t> succeed) { detail::SetFailAlloc(succeed); }

void Host::InjectEvent(uint64_t quiet_polls, uint8_t kind, uint8_t character) {
  detail::SetInjectedEvent(quiet_polls, kind, character);
}

void Host::WatchTerminal(bool on) { g_host.watch_terminal = on; }

void Host::WatchInterrupts(bool on) { g_host.watch_interrupts = on; }

void Host::CaptureConsole(bool on) { g_host.capture = on; }

void Host::KeepUnloadedMapped(bool on) { g_host.keep_mapped = on; }

bool Host::TakeInterrupt() {
  bool was = g_host.interrupted;
  g_host.interrupted = false;
  return was;
}

Host::Batch::Batch(Host &) : outer_(!g_host.batch) {
  if (!outer_) return;
  g_host.batch = true;
  if (g_host.capture) g_host.console->Hold();
  if (g_host.watch_interrupts) detail::HoldInterrupts();
}

Host::Batch::~Batch() {
  if (!outer_ || !g_host.batch) return;  // or the Host went first
  detail::ReleaseInterrupts();
  g_host.console->Release();
  g_host.batch = false;
}

}  // namespace kx

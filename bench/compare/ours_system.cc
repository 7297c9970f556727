// Our index, driven as the application drives it: the kxbuild and kxlook
// images loaded by the host library in this process, called by command name.
// The modules keep KSTOP.ERR, kstop.idx and the page sets in the current
// directory, so builds and queries run inside the index's directory.
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>

#include "bench/compare/measure.h"
#include "bench/compare/systems.h"
#include "host/host.h"

namespace fs = std::filesystem;

namespace {

constexpr char kBase[] = "kjv";  // base name of the index inside its directory

// Makes `dir` the working directory for as long as it lives.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string &dir) : previous_(fs::current_path()) {
    ok_ = chdir(dir.c_str()) == 0;
  }
  ~WorkingDirectory() {
    if (ok_) fs::current_path(previous_);
  }
  WorkingDirectory(const WorkingDirectory &) = delete;
  WorkingDirectory &operator=(const WorkingDirectory &) = delete;
  bool ok() const { return ok_; }

 private:
  fs::path previous_;
  bool ok_;
};

// A command must have run and handed back `want`; anything else is reported.
bool Expect(const kx::EntryOutcome &out, const std::string &what, const std::string &want = "") {
  if (out.error.empty() && out.warnings.empty() && out.result == want) return true;
  std::cerr << "compare: ours: " << what << ": "
            << (out.error.empty() ? "result \"" + out.result + "\"" : out.error);
  for (const std::string &w : out.warnings) std::cerr << "; " << w;
  std::cerr << "\n";
  return false;
}

std::unique_ptr<kx::Module> Load(kx::Host &host, const std::string &path) {
  kx::LoadResult loaded = host.Load(path);
  if (!loaded.module) {
    std::cerr << "compare: ours: cannot load " << path << ": " << loaded.error << "\n";
    return nullptr;
  }
  if (!Expect(loaded.module->InitOutcome(), path + " init")) return nullptr;
  return std::move(loaded.module);
}

class OurSearcher : public Searcher {
 public:
  explicit OurSearcher(const std::string &index) : cwd_(index) {}
  // The unload message ("KlkTerm: freeing ...") is the module's, not a result.
  ~OurSearcher() override {
    host_.CaptureConsole(true);
    if (look_) look_->Unload();
  }

  bool Open(const std::string &modules) {
    if (!cwd_.ok()) return false;
    const std::string made = kx::MakePageSets(1);
    if (!made.empty()) {
      std::cerr << "compare: ours: page sets: " << made << "\n";
      return false;
    }
    host_.CaptureConsole(false);
    look_ = Load(host_, modules + "/kxlook");
    if (look_ == nullptr) return false;
    batch_.emplace(host_);  // the Ctrl-C watch set up once for all queries
    return true;
  }

  void Prepare(const std::vector<Query> &queries) override {
    texts_.clear();
    for (const Query &q : queries) texts_.push_back(OurQueryText(q));
  }

  bool Run(size_t i, std::vector<int32_t> &pages, std::string &error) override {
    pages.clear();
    args_[1] = texts_[i];
    const kx::EntryOutcome out = look_->Call("KxLookupPg", args_);
    if (!out.error.empty() || !out.warnings.empty() || out.result.starts_with('#')) {
      error = out.error.empty() && out.warnings.empty() ? out.result
              : out.error.empty()                       ? out.warnings[0]
                                                        : out.error;
      return false;
    }
    // Pages separated by blanks; a combined result ends in a blank too.
    const char *p = out.result.data();
    const char *const end = p + out.result.size();
    while (true) {
      while (p < end && *p == ' ') p++;
      int32_t page;
      const auto [next, ec] = std::from_chars(p, end, page);
      if (ec != std::errc()) break;
      pages.push_back(page);
      p = next;
    }
    return true;
  }

 private:
  WorkingDirectory cwd_;
  kx::Host host_;
  std::unique_ptr<kx::Module> look_;
  std::optional<kx::Host::Batch> batch_;
  std::vector<std::string> texts_;
  std::vector<std::string> args_{kBase, ""};
};

}  // namespace

bool BuildOurs(const BuildInput &in, double &seconds) {
  fs::remove_all(in.index);
  fs::create_directories(in.index);
  WorkingDirectory cwd(in.index);
  if (!cwd.ok()) return false;
  kx::Host host;
  host.CaptureConsole(false);
  std::unique_ptr<kx::Module> build = Load(host, in.modules + "/kxbuild");
  if (!build) return false;

  const std::vector<std::string> &pages = in.corpus->pages;
  std::vector<std::string> args(3);
  args[2] = "false";  // the text argument is the page text itself
  kx::Host::Batch batch(host);  // as kx build: one Ctrl-C watch for all calls
  const auto start = std::chrono::steady_clock::now();
  if (!Expect(build->Call("KxBegin", {kBase, in.stop_file, "true"}), "KxBegin")) return false;
  for (size_t i = 0; i < pages.size(); i++) {
    args[0] = std::to_string(i + 1);
    args[1] = pages[i];
    if (!Expect(build->Call("KxNext", args), "KxNext " + args[0])) return false;
  }
  if (!Expect(build->Call("KxEnd", {}), "KxEnd")) return false;
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return Expect(build->Unload(), "kxbuild term");
}

uint64_t OurIndexBytes(const std::string &index) {
  return PathBytes(index + "/" + kBase + ".DAT") + PathBytes(index + "/" + kBase + ".IDX");
}

std::unique_ptr<Searcher> OpenOurs(const std::string &index, const std::string &modules) {
  auto s = std::make_unique<OurSearcher>(index);
  if (!s->Open(modules)) return nullptr;
  return s;
}

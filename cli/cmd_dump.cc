// kx dump BASE OUT [--overwrite]: writes the indexed words of BASE to OUT,
// one a line in key order, through the kxdump image (KxDumpData).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "cli/guard.h"
#include "cli/interrupt.h"
#include "cli/module_errors.h"
#include "cli/session.h"
#include "cli/subcommands.h"
#include "cli/temp_file.h"
#include "cli/workspace.h"

namespace {

struct DumpOptions {
  std::string base;
  std::string output;
  bool overwrite = false;
};

// What to do about a failure of kxdump, by its code and routine.
std::string OutputExists(const ModuleError &, const HintContext &c) {
  return c.output + " exists; add --overwrite to replace it";
}
std::string NoIndex(const ModuleError &e, const HintContext &c) {
  const std::string file = c.base + (e.detail.find("data") != std::string::npos ? ".DAT" : ".IDX");
  if (FileExists(c.base + ".IDX")) return NotAnIndexFile(e, file);
  return "there is no index named " + c.base + " here (" + c.base +
         ".IDX): make one with kx build " + c.base + " DOC...";
}
std::string OutputUnwritable(const ModuleError &e, const HintContext &c) {
  const std::string cause = WriteFailureCause(e, SplitBaseName(c.output).dir, "");
  return cause.empty() ? c.output + " cannot be written (" + strerror(e.number) + ")" : cause;
}
constexpr int kOutputExistsCode = 15;
constexpr HintRow kDumpHints[] = {
    {kOutputExistsCode, "KxDump", "", OutputExists},
    {kStorageFailure, "OpenDB", "opnfil", NoIndex},
    {kSystemFailure, "DumpToDataFl", "", OutputUnwritable},
};

std::string DumpHint(const DumpOptions &options, const std::string &error) {
  HintContext context;
  context.base = options.base;
  context.output = options.output == "-" ? "standard output" : options.output;
  return HintFor(kDumpHints, ParseModuleError(error), context);
}

// A new file beside the output that the module writes, put in the output's
// place only once it is whole: a failed dump (a full disk, a file-size
// limit) leaves the old output as it was. Removed unless Publish succeeds.
class PendingOutput {
 public:
  explicit PendingOutput(const std::string &output) : output_(output) {}
  ~PendingOutput() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  PendingOutput(const PendingOutput &) = delete;
  PendingOutput &operator=(const PendingOutput &) = delete;

  bool Create() {
    const BaseName name = SplitBaseName(output_);
    std::string pattern = name.dir + "/." + name.name + ".kx-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
      error_ = output_ + ": cannot make a new file beside it: " + strerror(errno);
      return false;
    }
    close(fd);
    path_ = pattern;
    return true;
  }
  // Gives the new file the old output's mode (a new output: the mode the
  // umask leaves) and moves it over the output's name; without `replace`
  // only when that name is still free.
  bool Publish(bool replace) {
    struct stat old;
    mode_t mode;
    if (lstat(output_.c_str(), &old) == 0) {
      mode = old.st_mode & 07777;
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
    }
    const bool moved = chmod(path_.c_str(), mode) == 0 &&
                       renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, output_.c_str(),
                                 replace ? 0 : RENAME_NOREPLACE) == 0;
    if (!moved) {
      error_ = output_ + ": " + strerror(errno);
      return false;
    }
    path_.clear();
    return true;
  }
  const std::string &path() const { return path_; }
  const std::string &error() const { return error_; }

 private:
  std::string output_;
  std::string path_;
  std::string error_;
};

// Copies what the module wrote for "-" to standard output.
bool CopyToOutput(const Session &session, const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!(std::cout << in.rdbuf()) && in.peek() != EOF) std::cout.setstate(std::ios::badbit);
  return OutputWritten(session);
}

int RunDump(const DumpOptions &options) {
  Session session("dump");
  const std::string problem = BaseNameProblem(options.base);
  if (!problem.empty()) {
    session.Say(problem);
    return kExitUsage;
  }
  if (options.output.empty()) {
    session.Say("the output name is empty: name a file, or - for standard output");
    return kExitUsage;
  }
  // "-" is standard output: the module writes a scratch file, copied out.
  const bool to_stdout = options.output == "-";
  // Never one of the index's own files, never through a link, never a
  // device or a pipe: --overwrite would unlink it and put a file there.
  const std::string output_problem =
      to_stdout ? std::string() : OutputFileProblem(options.output, options.base);
  if (!output_problem.empty()) {
    session.Say(output_problem);
    return kExitFailed;
  }
  TempFile scratch;
  if (to_stdout && !scratch.Create("kx-dump-")) {
    session.Say(scratch.error());
    return kExitFailed;
  }
  InterruptScope interrupt;
  const BaseName base = SplitBaseName(options.base);
  DirLock lock;
  if (!lock.Take(session, base.dir, false)) {
    return InterruptRequested() ? InterruptedExitStatus() : kExitFailed;
  }
  // An output that exists is handed to the module as it is without
  // --overwrite: the module refuses it and says so.
  struct stat st;
  const bool pending = !to_stdout && (options.overwrite || lstat(options.output.c_str(), &st) != 0);
  PendingOutput output(options.output);
  if (pending && !output.Create()) {
    session.Say(output.error());
    return kExitFailed;
  }
  WorkDir place;
  std::string module_base;
  if (!PrepareReadPlace(session, place, options.base, false, module_base)) return kExitFailed;
  session.RunEntriesIn(place.fd());
  std::unique_ptr<kx::Module> dumper = session.Load("kxdump");
  if (!dumper) return kExitFailed;
  std::string result;
  const std::string args[] = {module_base,
                              AbsolutePath(to_stdout  ? scratch.path()
                                           : pending ? output.path()
                                                     : options.output),
                              to_stdout || pending ? "true" : "false"};
  const bool called = session.Call(*dumper, "KxDumpData", args, result);
  session.Unload(dumper);
  if (!called) return kExitFailed;
  if (IsErrorText(result)) {
    session.Say(result);
    const std::string hint = DumpHint(options, result);
    if (!hint.empty()) session.Say(hint);
    return kExitFailed;
  }
  if (to_stdout && !CopyToOutput(session, scratch.path())) return kExitFailed;
  if (pending && !output.Publish(options.overwrite)) {
    session.Say(output.error());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

void AddDumpCommand(CLI::App &app, int &status) {
  CLI::App *dump = app.add_subcommand("dump", "Write the indexed words to a file");
  auto options = std::make_shared<DumpOptions>();
  dump->add_option("BASE", options->base, "index base name")->required();
  dump->add_option("OUT", options->output, "the file to write, one word a line (- is standard output)")
      ->required();
  dump->add_flag("--overwrite", options->overwrite,
                 "replace OUT when it exists (it keeps its mode)");
  dump->footer(
      "The words are written as the index holds them: upper-cased, at most 32\n"
      "characters, in key order (AB before ABC before B). The words go to a new\n"
      "file beside OUT that takes OUT's place once it is whole, so a failed dump\n"
      "leaves OUT as it was; an OUT with other hard links is refused.");
  dump->callback([options, &status] { status = RunDump(*options); });
}

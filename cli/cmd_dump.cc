// kx dump BASE OUT [--overwrite]: writes the indexed words of BASE to OUT,
// one a line in key order, through the kxdump image (KxDumpData).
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
std::string NoIndex(const ModuleError &, const HintContext &c) {
  if (FileExists(c.base + ".IDX")) return "";
  return "there is no index named " + c.base + " here (" + c.base +
         ".IDX): make one with kx build " + c.base + " DOC...";
}
std::string OutputUnwritable(const ModuleError &e, const HintContext &c) {
  const std::string cause = WriteFailureCause(e, SplitBaseName(c.output).dir);
  return cause.empty() ? c.output + " cannot be written (" + strerror(e.number) + ")" : cause;
}
constexpr int kOutputExistsCode = 15;
constexpr HintRow kDumpHints[] = {
    {kOutputExistsCode, "KxDump", "", OutputExists},
    {kStorageFailure, "OpenDB", "opnfil: key", NoIndex},
    {kSystemFailure, "DumpToDataFl", "", OutputUnwritable},
};

std::string DumpHint(const DumpOptions &options, const std::string &error) {
  HintContext context;
  context.base = options.base;
  context.output = options.output == "-" ? "standard output" : options.output;
  return HintFor(kDumpHints, ParseModuleError(error), context);
}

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
  ScratchDir place;
  std::string module_base;
  if (!PrepareReadPlace(session, place, options.base, false, module_base)) return kExitFailed;
  session.RunEntriesIn(place.fd());
  std::unique_ptr<kx::Module> dumper = session.Load("kxdump");
  if (!dumper) return kExitFailed;
  std::string result;
  const std::string args[] = {module_base,
                              AbsolutePath(to_stdout ? scratch.path() : options.output),
                              options.overwrite || to_stdout ? "true" : "false"};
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
  return kExitOk;
}

}  // namespace

void AddDumpCommand(CLI::App &app, int &status) {
  CLI::App *dump = app.add_subcommand("dump", "Write the indexed words to a file");
  auto options = std::make_shared<DumpOptions>();
  dump->add_option("BASE", options->base, "index base name")->required();
  dump->add_option("OUT", options->output, "the file to write, one word a line (- is standard output)")
      ->required();
  dump->add_flag("--overwrite", options->overwrite, "replace OUT when it exists");
  dump->footer(
      "The words are written as the index holds them: upper-cased, at most 32\n"
      "characters, in key order (AB before ABC before B).");
  dump->callback([options, &status] { status = RunDump(*options); });
}

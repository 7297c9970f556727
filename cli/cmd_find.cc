// kx find BASE|DIR QUERY [--titles] [--context [N]]: reads the query (postfix as the module takes it,
// or infix as people write it), answers it through the kxlook image (KxLookupPg), in one call or in
// several whose page sets it combines, and prints the pages in one of the forms of find_output.h.
// Exit status as grep's: 0 pages found, 1 none, 2 trouble.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/base_info.h"
#include "cli/find_bases.h"
#include "cli/find_output.h"
#include "cli/fold.h"
#include "cli/guard.h"
#include "cli/help_text.h"
#include "cli/hit_lines.h"
#include "cli/interrupt.h"
#include "cli/module_errors.h"
#include "cli/page_titles.h"
#include "cli/query_parse.h"
#include "cli/query_plan.h"
#include "cli/session.h"
#include "cli/subcommands.h"
#include "cli/workspace.h"
#include "lookup/parser.h"
#include "lookup/state.h"
#include "storage/errors.h"

namespace {

constexpr int kUserBreakCode = 22;
constexpr int kFindNone = 1;         // no page found
constexpr int kFindTrouble = 2;      // a failure: the reason on standard error

struct FindOptions {
  std::string base;
  std::string query;
  std::vector<std::string> extra;  // arguments after the query: it was not quoted
  bool titles = false;
  int64_t context = 0;         // lines shown per page; 0: none
  std::string color = "auto";  // marks in the lines: auto (a terminal), always, never
  bool count = false;
  bool json = false;
  bool raw = false;
  bool explain = false;
  int64_t escape_after = -1;  // tests: an Escape after this many quiet polls

  FindForm Form() const {
    if (explain) return FindForm::kExplain;
    if (raw) return FindForm::kRaw;
    if (count) return FindForm::kCount;
    if (json) return FindForm::kJson;
    return titles || context > 0 ? FindForm::kTitles : FindForm::kList;
  }
};

// What to do about a failure of kxlook, by its code and routine.
std::string IndexUnopened(const ModuleError &e, const HintContext &c) {
  const std::string &base = c.base;
  if (!FileExists(base + ".DAT") && !FileExists(base + ".IDX")) {
    return "there is no index named " + base + " here: make one with kx build " + base +
           " DOC...";
  }
  const std::string file = base + (e.detail.find("data") != std::string::npos ? ".DAT" : ".IDX");
  if (!FileExists(file)) {
    return file + " is missing: build the index again with kx build " + base + " DOC... --replace";
  }
  if (e.number == kErrNotClosed) {
    return file +
           " was not closed properly (was its build killed?): build the index again "
           "with --replace";
  }
  return NotAnIndexFile(e, file);
}
std::string PageSetsRefused(const ModuleError &e, const HintContext &) {
  const std::string cause = WriteFailureCause(e, TempDirectory());
  return "kx find makes its page sets in a scratch directory under " + TempDirectory() +
         (cause.empty() ? ", where they could not be used" : ": " + cause);
}
std::string PostfixOrder(const ModuleError &, const HintContext &) {
  return "a query ending in &, | or ~ is postfix: each operator follows the operand it "
         "adds to what comes before, as in 'cat dog & bird |' (kx find --help shows both "
         "query languages)";
}
std::string PrefixTooShort(const ModuleError &, const HintContext &) {
  return "a prefix term needs at least one character before the dots, as in 'comp...'";
}
std::string TooManyTokens(const ModuleError &, const HintContext &) {
  return "a query holds at most " + std::to_string(kMaxTokens) + " tokens (" +
         std::to_string((kMaxTokens + 1) / 2) + " operands and " + std::to_string(kMaxTokens / 2) +
         " operators)";
}
std::string AnswerTooLong(const ModuleError &, const HintContext &c) {
  // Said in the language the query was written in.
  return "the answer is longer than " + std::to_string(kDataBufSize - 1) +
         " characters, the most one result holds: narrow the query with " +
         (c.postfix ? "& or ~" : "AND or NOT");
}
constexpr int kBadTokenCode = 16;
constexpr int kPrefixOnlyCode = 21;
constexpr int kTooManyTokensCode = 23;
constexpr int kResultTooLongCode = 25;
constexpr HintRow kFindHints[] = {
    {kStorageFailure, "OpenDB", "opnfil", IndexUnopened},
    {kStorageFailure, "OpenTempIndex", "", PageSetsRefused},
    {kBadTokenCode, "KLookUp", "", PostfixOrder},
    {kPrefixOnlyCode, "EvalOperand", "", PrefixTooShort},
    {kTooManyTokensCode, "GetNextToken", "", TooManyTokens},
    {kResultTooLongCode, "MakeResultText", "", AnswerTooLong},
};

std::string FindHint(const FindOptions &options, const std::string &error) {
  HintContext context;
  context.base = options.base;
  context.postfix = IsPostfixQuery(options.query);
  return HintFor(kFindHints, ParseModuleError(error), context);
}

// One page a line: where it is and its title and, with --context, the lines
// of the page that hold a query word under it (hit_lines.h).
// `prefix` begins each page's line (the base's name when there are several).
void PrintPages(const Session &session, const FindOptions &options, const QueryPlan &plan,
                const BaseInfo &info, const PagesIndex &index,
                const std::vector<std::string> &numbers, const std::string &prefix = "") {
  std::vector<int64_t> pages;
  for (const std::string &number : numbers) {
    std::from_chars(number.data(), number.data() + number.size(), pages.emplace_back());
  }
  const std::vector<std::string> titles = TitleLines(index, pages);
  // The operands of the postfix queries run are the words the pages hold.
  std::string query;
  for (const std::string &call : plan.calls) query += call + " ";
  const QueryTerms terms(query, info);
  TextFolder folder(info.folding);
  PageSource source(index);
  const bool color =
      options.color == "always" || (options.color == "auto" && isatty(STDOUT_FILENO) != 0);
  std::string text;
  for (size_t i = 0; i < pages.size(); i++) {
    const auto entry = index.pages.find(pages[i]);
    std::string note;
    const bool read = entry != index.pages.end() && source.Text(entry->second, text, note);
    if (!note.empty()) {
      std::cout.flush();
      session.Say(note);
    }
    std::cout << prefix << titles[i] << '\n';
    if (!read) continue;
    for (const HitLine &line :
         MatchingLines(text, terms, folder, static_cast<size_t>(options.context)))
      std::cout << "    " << RenderHitLine(line, color) << '\n';
  }
}

// The query as the module will take it, or the exit status when there is
// nothing to run (notes and refusals said).
struct Prepared {
  QueryPlan plan;
  int status = -1;  // >= 0: stop with this status
};

// `quiet`: notes and refusals are left unsaid (a kx find of its own says
// them for each base of a directory).
Prepared PrepareQuery(const Session &session, const FindOptions &options, const BaseInfo &info,
                      bool quiet = false) {
  Prepared out;
  // Query words are folded as the pages of the index were, and its stop and
  // demoted words are left out.
  TextFolder folder(info.folding);
  QueryWords words;
  words.folder = &folder;
  words.stop_words = info.stop_words;
  words.demoted = info.demoted;
  ParsedQuery parsed = ParseQuery(options.query, words);
  if (parsed.error.empty() && !quiet) {
    for (const std::string &note : parsed.notes) session.Say(note);
  }
  if (!parsed.error.empty()) {
    if (!quiet) session.Say(parsed.error);
    out.status = kExitUsage;
  } else if (parsed.postfix_as_written) {
    out.plan.calls.push_back(parsed.text);
    out.plan.steps.push_back({PlanStep::Kind::kCall, 0});
  } else if (!parsed.root) {
    if (!quiet) session.Say("nothing is left of the query to look up");
    out.status = kFindNone;
  } else {
    out.plan = PlanQuery(*parsed.root);
  }
  return out;
}

// Page numbers as the module writes them: one text of a page set, or those
// of several combined in ascending order, as a page set holds them.
bool Combine(const QueryPlan &plan, const std::vector<std::string> &results,
             std::vector<std::string> &pages) {
  std::vector<std::set<uint32_t>> sets;
  for (const std::string &result : results) {
    std::set<uint32_t> &set = sets.emplace_back();
    for (const std::string &page : PageNumbers(result)) {
      // A page set orders its keys as unsigned 32-bit numbers and the module
      // writes them so.
      int64_t number = 0;
      const auto [end, ec] = std::from_chars(page.data(), page.data() + page.size(), number);
      if (ec != std::errc() || end != page.data() + page.size()) return false;
      set.insert(static_cast<uint32_t>(number));
    }
  }
  for (const uint32_t page : CombinePages(plan, sets)) pages.push_back(std::to_string(page));
  return true;
}

// The path of the running kx, to start one for each base.
std::string ProgramPath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("/proc/self/exe") : self.string();
}

// `text` with `prefix` before each of its lines.
std::string Prefixed(const std::string &prefix, std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    out += prefix;
    out.append(text.substr(at, end - at));
    out += '\n';
    at = end + 1;
  }
  return out;
}

// What one base of a directory answered, each of its pages after the base's
// name (a JSON object holds it as "base"); what its kx find said names the
// base too. Returns its exit status.
int ShowAnswer(const Session &session, const FindOptions &options, const BaseAnswer &base) {
  std::cout.flush();
  const std::string own = "kx " + session.command() + ": ";
  for (size_t at = 0; at < base.messages.size();) {
    const size_t end = std::min(base.messages.find('\n', at), base.messages.size());
    std::string_view line = std::string_view(base.messages).substr(at, end - at);
    at = end + 1;
    if (line.starts_with(own)) line.remove_prefix(own.size());
    session.Say(base.base + ": " + std::string(line));
  }
  const FindForm form = options.Form();
  if (base.status != kExitOk && base.status != kFindNone) {
    // --count and --json give a line for every base, one that failed too.
    if (form == FindForm::kCount) std::cout << base.base << ": failed\n";
    if (form == FindForm::kJson)
      std::cout << "{\"base\": " << JsonString(base.base) << ", \"failed\": true}\n";
    return base.status;
  }
  if (base.status == kFindNone && form != FindForm::kCount && form != FindForm::kJson)
    return kFindNone;

  FindAnswer answer;
  answer.query = options.query;
  std::string_view listed = base.result;  // the page numbers and a line end
  while (!listed.empty() && (listed.back() == '\n' || listed.back() == ' ')) listed.remove_suffix(1);
  answer.pages = PageNumbers(listed);
  BaseInfo info;
  std::string error;
  if (ReadBaseInfo(InfoFileName(base.base), info, error) == InfoRead::kFailed) session.Say(error);
  answer.plan = PrepareQuery(session, options, info, true).plan;
  PagesIndex index;
  const bool titles = form == FindForm::kTitles || (form == FindForm::kJson && options.titles);
  if (titles && !answer.pages.empty() && !ReadPagesFile(PagesFileName(base.base), index, error))
    session.Say(base.base + ": no titles: " + error);
  const std::string prefix = base.base + ": ";
  if (options.context > 0) {
    PrintPages(session, options, answer.plan, info, index, answer.pages, prefix);
    return base.status;
  }
  std::ostringstream out;
  PrintAnswer(out, form, answer, titles ? &index : nullptr);
  std::string text = out.str();
  if (form == FindForm::kJson && text.starts_with("{")) {
    std::cout << "{\"base\": " << JsonString(base.base) << ", " << text.substr(1);
  } else {
    std::cout << Prefixed(prefix, text);
  }
  return base.status;
}

// kx find DIR QUERY: every base in the directory, each in a kx find of its
// own, as many at once as there are processors. The exit status is grep's
// over several files: 2 when a base failed, else 0 when one found pages.
int RunFindInBases(Session &session, const FindOptions &options) {
  if (options.raw || options.explain) {
    session.Say("--raw and --explain take one base, not a directory of them");
    return kExitUsage;
  }
  std::vector<std::string> bases;
  std::string error;
  if (!BasesIn(options.base, bases, error)) {
    session.Say(error);
    return kFindTrouble;
  }
  if (bases.empty()) {
    session.Say(options.base + " holds no index (NAME.DAT with NAME.IDX beside it)");
    return kFindTrouble;
  }
  InterruptScope interrupt;
  bool found = false;
  bool trouble = false;
  bool interrupted = false;
  const size_t parallel = std::max(1u, std::thread::hardware_concurrency());
  const bool asked = AskBases(
      ProgramPath(), bases, options.query, parallel,
      [&](const BaseAnswer &answer) {
        const int shown = ShowAnswer(session, options, answer);
        found = found || shown == kExitOk;
        interrupted = interrupted || shown == kInterruptedExit;
        trouble = trouble || (shown != kExitOk && shown != kFindNone);
      },
      error);
  if (!asked) {
    session.Say(error);
    trouble = true;
  }
  if (interrupted || InterruptRequested()) {
    session.Say("interrupted");
    return kInterruptedExit;
  }
  return trouble ? kFindTrouble : found ? kExitOk : kFindNone;
}

int RunFind(const FindOptions &options) {
  Session session("find");
  std::vector<std::string> extra;
  bool options_ended = false;  // after "--" nothing is an option
  for (const std::string &arg : options.extra) {
    if (arg == "--" && !options_ended) {
      options_ended = true;
      continue;
    }
    if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      session.Say("no option " + arg + " (kx find --help lists them)");
      return kExitUsage;
    }
    extra.push_back(arg);
  }
  if (!extra.empty()) {
    // The shell split the query: its & and | would also have been taken by
    // the shell, and a lone ~ turned into the home directory.
    session.Say("the query must be one argument: quote it, as in kx find " + options.base +
                " 'cat dog'");
    return kExitUsage;
  }
  if (options.query.find_first_not_of(" \t\n\r\f") == std::string::npos) {
    session.Say("the query is empty");
    return kExitUsage;
  }
  if (options.count + options.json + options.raw + options.explain > 1) {
    session.Say(
        "--count, --json, --raw and --explain each choose the form of the answer: "
        "give one of them");
    return kExitUsage;
  }
  if (options.titles && (options.count || options.raw || options.explain)) {
    session.Say("--titles goes with the page list or --json");
    return kExitUsage;
  }
  if (options.context > 0 && (options.count || options.json || options.raw || options.explain)) {
    session.Say("--context goes with the page list");
    return kExitUsage;
  }
  // A directory that is not itself a base (no BASE.DAT): the bases in it.
  struct stat st;
  if (!FileExists(options.base + ".DAT") && stat(options.base.c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode)) {
    return RunFindInBases(session, options);
  }
  const FindForm form = options.Form();
  const std::string problem = BaseNameProblem(options.base);
  if (!problem.empty()) {
    session.Say(problem);
    return kExitUsage;
  }
  // A build that moves a new index in waits until this query and its titles
  // are read (cli/workspace.h).
  DirLock lock;
  if (!lock.Take(session, SplitBaseName(options.base).dir, false)) return kFindTrouble;

  FindAnswer answer;
  answer.query = options.query;
  BaseInfo info;
  std::string info_error;
  if (ReadBaseInfo(InfoFileName(options.base), info, info_error) == InfoRead::kFailed) {
    session.Say(info_error);
    return kFindTrouble;
  }
  Prepared prepared = PrepareQuery(session, options, info);
  answer.plan = std::move(prepared.plan);
  if (prepared.status == kFindNone && form != FindForm::kExplain) {
    PrintAnswer(std::cout, form, answer, nullptr);
  }
  if (prepared.status >= 0) return prepared.status;
  if (form == FindForm::kExplain) {
    PrintAnswer(std::cout, form, answer, nullptr);
    return kExitOk;
  }
  if (form == FindForm::kRaw && answer.plan.calls.size() > 1) {
    session.Say("--raw prints the text of one module call, and this query takes " +
                std::to_string(answer.plan.calls.size()) + " (see --explain)");
    return kExitUsage;
  }

  InterruptScope interrupt;
  // The query runs in a scratch directory of its own with fresh page sets.
  WorkDir place;
  std::string module_base;
  if (!PrepareReadPlace(session, place, options.base, true, module_base)) return kFindTrouble;
  session.RunEntriesIn(place.fd());
  // Ctrl-C always reaches kxlook as Escape; the Escape key itself too when
  // standard input is a terminal.
  session.host().WatchTerminal(isatty(STDIN_FILENO) != 0);
  // kx find ends once kxlook is unloaded: the exit unmaps its image.
  session.host().KeepUnloadedMapped(true);
  // One console capture and Ctrl-C watch for the entries of the query (the
  // module's start, its calls and its end); the answer is printed after.
  std::optional<kx::Host::Batch> batch;
  batch.emplace(session.host());
  std::unique_ptr<kx::Module> lookup = session.Load("kxlook");
  if (!lookup) return kFindTrouble;
  if (options.escape_after >= 0) session.host().InjectEscape(options.escape_after);

  std::vector<std::string> results;
  for (const std::string &call : answer.plan.calls) {
    std::string &result = results.emplace_back();
    const std::string args[] = {module_base, call};
    if (!session.Call(*lookup, "KxLookupPg", args, result)) {
      session.Unload(lookup);
      return kFindTrouble;
    }
    // The page sets are scratch files: ones the kit refuses are made again,
    // and the call is made once more.
    if (ParseModuleError(result).routine == "OpenTempIndex" && MakePageSetsIn(session, place)) {
      session.Say(result + ": the page sets were made again");
      if (!session.Call(*lookup, "KxLookupPg", args, result)) {
        session.Unload(lookup);
        return kFindTrouble;
      }
    }
    const bool interrupted = session.host().TakeInterrupt() || InterruptRequested();
    if (ErrorCode(result) == kUserBreakCode || interrupted) {
      session.Unload(lookup);
      if (IsErrorText(result)) session.Say(result);
      session.Say("interrupted");
      return InterruptedExitStatus();
    }
    if (IsErrorText(result)) {
      session.Unload(lookup);
      session.Say(result);
      const std::string hint = FindHint(options, result);
      if (!hint.empty()) session.Say(hint);
      return kFindTrouble;
    }
  }
  session.Unload(lookup);
  batch.reset();

  if (results.size() == 1) {
    answer.raw = results[0];
    answer.pages = PageNumbers(results[0]);
  } else if (!Combine(answer.plan, results, answer.pages)) {
    session.Say("kxlook answered with a text that is no page list");
    return kFindTrouble;
  }
  PagesIndex index;
  std::string error;
  const std::string pages_file = PagesFileName(options.base);
  const bool titles = form == FindForm::kTitles || (form == FindForm::kJson && options.titles);
  if (titles && !answer.pages.empty() && !ReadPagesFile(pages_file, index, error)) {
    session.Say(FileExists(pages_file)
                    ? "no titles: " + error
                    : "no titles: " + pages_file +
                          " cannot be read (kx build writes it beside the index)");
  }
  if (options.context > 0) {
    PrintPages(session, options, answer.plan, info, index, answer.pages);
  } else {
    PrintAnswer(std::cout, form, answer, titles ? &index : nullptr);
  }
  return answer.pages.empty() ? kFindNone : kExitOk;
}

}  // namespace

int RunPlainFind(std::string_view base, std::string_view query) {
  // Only words the command line parser would take as the two positionals
  // and nothing else: no option, no "--", no empty word.
  for (std::string_view word : {base, query}) {
    if (word.empty() || word[0] == '-') return -1;
  }
  FindOptions options;
  options.base = base;
  options.query = query;
  return RunFind(options);
}

void AddFindCommand(CLI::App &app, int &status) {
  CLI::App *find = app.add_subcommand("find", "Answer a query with the numbers of the pages");
  auto options = std::make_shared<FindOptions>();
  find->add_option("BASE", options->base,
                   "index base name, or a directory: every base in it, each hit with its base")
      ->required();
  find->add_option("QUERY", options->query, "the query, as one argument (quote it)")->required();
  find->allow_extras();
  find->add_flag("--titles", options->titles,
                 "one page a line, with its title from BASE.pages (with --json: the titles too)");
  find->add_flag("--count", options->count, "print the number of pages");
  find->add_flag("--json", options->json,
                 "print an object: the query, the postfix it ran and the pages");
  find->add_flag("--raw", options->raw,
                 "print the module's result text byte for byte, no line end added");
  find->add_flag("--explain", options->explain,
                 "print the postfix queries kx would run, and run nothing");
  find->add_option("--context", options->context,
                   "under each page, up to N of its lines that hold a query word (3 when N is "
                   "left out); implies --titles")
      ->option_text("[N]")
      ->expected(0, 1)
      ->default_str("3")
      ->check(AtLeastOne("a page shows 1 line or more"));
  find->add_option("--color", options->color,
                   "mark the query words in those lines: auto (when standard output is a "
                   "terminal), always or never")
      ->option_text("WHEN")
      ->expected(0, 1)
      ->default_str("auto")
      ->check(CLI::IsMember({"auto", "always", "never"}));
  find->add_option("--test-escape-after", options->escape_after)->group("");
  find->footer(std::string(kQueryHelp) +
               "\n\n"
               "The answer is the page numbers on one line, separated by blanks: for one word\n"
               "the pages in the order they were indexed, otherwise each page once, in\n"
               "ascending order, a negative page (kx build makes none) after every positive\n"
               "one, as page sets of key type 1 hold them; an empty line when no page was\n"
               "found. Each query works in page sets of its own, made fresh in a scratch\n"
               "directory under $TMPDIR, so queries at once never meet. Ctrl-C (or Escape)\n"
               "stops a long query.\n"
               "Exit status: 0 pages found, 1 none, 2 a failure or bad usage, 130 Ctrl-C.");
  find->callback([find, options, &status] {
    options->extra = find->remaining();
    status = RunFind(*options);
  });
}

// kx find BASE QUERY [--titles] [--context [N]]: answers a query through the
// kxlook image (KxLookupPg) and prints its result text, or one page a line
// with the title that `kx build` noted for it and the lines that matched.
#include <unistd.h>

#include <charconv>
#include <iostream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/base_info.h"
#include "cli/fold.h"
#include "cli/help_text.h"
#include "cli/hit_lines.h"
#include "cli/interrupt.h"
#include "cli/page_titles.h"
#include "cli/session.h"
#include "cli/subcommands.h"

namespace {

constexpr int kUserBreakCode = 22;
constexpr int kNotClosedError = 14;  // the storage kit's number for a file left open

struct FindOptions {
  std::string base;
  std::string query;
  std::vector<std::string> extra;  // arguments after the query: it was not quoted
  bool titles = false;
  int64_t context = 0;         // lines shown per page; 0: none
  std::string color = "auto";  // marks in the lines: auto (a terminal), always, never
  int64_t escape_after = -1;  // tests: an Escape after this many quiet polls
};

// The line that tells the user what to do about a failed query, or "".
std::string FindHint(const FindOptions &options, const std::string &error) {
  const std::string &base = options.base;
  const auto has = [&](const char *part) { return error.find(part) != std::string::npos; };
  if (has("OpenDB: opnfil: data") || has("OpenDB: opnfil: key")) {
    const bool data = has("data");
    if (!FileExists(base + ".DAT") && !FileExists(base + ".IDX")) {
      return "there is no index named " + base + " here: make one with kx build " + base +
             " DOC...";
    }
    const std::string file = base + (data ? ".DAT" : ".IDX");
    if (!FileExists(file)) {
      return file + " is missing: build the index again with kx build " + base +
             " DOC... --replace";
    }
    if (LastNumber(error) == kNotClosedError) {
      return file +
             " was not closed properly (was its build killed?): build the index again "
             "with --replace";
    }
    return "";
  }
  if (has("OpenTempIndex:")) {
    return "the page sets kbool1.idx and kbool2.idx here cannot be used: make them again with "
           "kx init";
  }
  if (has("base name longer")) {
    return "an index base name holds at most 27 characters; run kx in the index's directory";
  }
  if (has("bad token")) {
    return "queries are postfix: each operator follows the two operands it combines, as in "
           "'cat dog &' (see kx find --help)";
  }
  if (has("ellipses only")) {
    return "a prefix term needs at least one character before the dots, as in 'comp...'";
  }
  if (has("GetNextToken: more than")) {
    return "a query holds at most 39 tokens (20 operands and 19 operators)";
  }
  if (has("MakeResultText: result longer")) {
    return "the answer is too long for one result: narrow the query with & or ~";
  }
  return "";
}

// One page a line: where it is and its title and, with --context, the lines
// of the page that hold a query word under it (hit_lines.h).
void PrintPages(const Session &session, const FindOptions &options, const std::string &query,
                const BaseInfo &info, const std::string &result) {
  std::vector<int64_t> pages;
  for (size_t at = 0; at < result.size();) {
    const size_t end = std::min(result.find(' ', at), result.size());
    int64_t number = 0;
    if (end > at) std::from_chars(result.data() + at, result.data() + end, number);
    if (end > at) pages.push_back(number);
    at = end + 1;
  }
  PagesIndex index;
  std::string error;
  if (!pages.empty() && !ReadPagesFile(PagesFileName(options.base), index, error)) {
    session.Say(FileExists(PagesFileName(options.base))
                    ? "no titles: " + error
                    : "no titles: " + PagesFileName(options.base) +
                          " cannot be read (kx build writes it beside the index)");
  }
  const std::vector<std::string> titles = TitleLines(index, pages);
  if (options.context <= 0) {
    for (const std::string &line : titles) std::cout << line << '\n';
    return;
  }
  const QueryTerms terms(query, info);
  TextFolder folder(info.folding);
  PageSource source(index);
  const bool color = options.color == "always" ||
                     (options.color == "auto" && isatty(STDOUT_FILENO) != 0);
  std::string text;
  for (size_t i = 0; i < pages.size(); i++) {
    const auto entry = index.pages.find(pages[i]);
    std::string note;
    const bool read = entry != index.pages.end() && source.Text(entry->second, text, note);
    if (!note.empty()) {
      std::cout.flush();
      session.Say(note);
    }
    std::cout << titles[i] << '\n';
    if (!read) continue;
    for (const HitLine &line :
         MatchingLines(text, terms, folder, static_cast<size_t>(options.context)))
      std::cout << "    " << RenderHitLine(line, color) << '\n';
  }
}

int RunFind(const FindOptions &options) {
  Session session("find");
  for (const std::string &extra : options.extra) {
    if (extra.size() > 1 && extra[0] == '-') {
      session.Say("no option " + extra + " (kx find --help lists them)");
      return kExitUsage;
    }
  }
  if (!options.extra.empty()) {
    // The shell split the query: its & and | would also have been taken by
    // the shell, and a lone ~ turned into the home directory.
    session.Say("the query must be one argument: quote it, as in kx find " + options.base +
                " 'cat dog &'");
    return kExitUsage;
  }
  InterruptScope interrupt;
  // Ctrl-C always reaches kxlook as Escape; the Escape key itself too when
  // standard input is a terminal.
  session.host().WatchTerminal(isatty(STDIN_FILENO) != 0);
  std::unique_ptr<kx::Module> lookup = session.Load("kxlook");
  if (!lookup) return kExitFailed;
  if (!FileExists("kbool1.idx") || !FileExists("kbool2.idx")) {
    const std::string error = kx::MakePageSets();
    if (!error.empty()) {
      session.Say(error);
      session.Say(
          "kx find keeps its page sets kbool1.idx and kbool2.idx in the current "
          "directory, which must be writable");
      return kExitFailed;
    }
  }
  if (options.escape_after >= 0) session.host().InjectEscape(options.escape_after);

  // Query words are folded as the pages of the index were.
  BaseInfo info;
  std::string info_error;
  if (ReadBaseInfo(InfoFileName(options.base), info, info_error) == InfoRead::kFailed) {
    session.Say(info_error);
    return kExitFailed;
  }
  TextFolder folder(info.folding);
  std::string query;
  if (!folder.Fold(options.query, query)) {
    session.Say(folder.error());
    return kExitFailed;
  }

  std::string result;
  const std::string args[] = {options.base, query};
  const bool called = session.Call(*lookup, "KxLookupPg", args, result);
  session.Unload(lookup);
  if (!called) return kExitFailed;

  const bool interrupted = session.host().TakeInterrupt() || InterruptRequested();
  if (ErrorCode(result) == kUserBreakCode || interrupted) {
    if (IsErrorText(result)) session.Say(result);
    session.Say("interrupted");
    return kInterruptedExit;
  }
  if (IsErrorText(result)) {
    session.Say(result);
    const std::string hint = FindHint(options, result);
    if (!hint.empty()) session.Say(hint);
    return kExitFailed;
  }
  if (options.titles || options.context > 0) {
    PrintPages(session, options, query, info, result);
  } else {
    std::cout << result << '\n';
  }
  return kExitOk;
}

}  // namespace

void AddFindCommand(CLI::App &app, int &status) {
  CLI::App *find = app.add_subcommand("find", "Answer a query with the numbers of the pages");
  auto options = std::make_shared<FindOptions>();
  find->add_option("BASE", options->base, "index base name")->required();
  find->add_option("QUERY", options->query, "the query, as one argument (quote it)")->required();
  find->allow_extras();
  find->add_flag("--titles", options->titles, "one page a line, with its title from BASE.pages");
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
               "The answer is the page list of the index: for one word the pages in the order\n"
               "they were indexed, otherwise each page once, in ascending order, a negative\n"
               "page (kx build makes none) after every positive one, as page sets of key\n"
               "type 1 hold them. kbool1.idx and kbool2.idx, the page sets queries work in,\n"
               "are made so in the current directory when they are missing. Ctrl-C (or\n"
               "Escape) stops a long query.");
  find->callback([find, options, &status] {
    options->extra = find->remaining();
    status = RunFind(*options);
  });
}

// kx build BASE DOC... [--stop FILE] [--replace] [--lines-per-page N]: indexes
// the pages of the documents (text or PDF) through the kxbuild image
// (KxBegin, one KxNext per page, KxEnd), writes BASE.pages with the
// documents, their pages and titles, and sums up what was built.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "build/words.h"
#include "cli/base_info.h"
#include "cli/document.h"
#include "cli/fold.h"
#include "cli/guard.h"
#include "cli/interrupt.h"
#include "cli/locate.h"
#include "cli/module_errors.h"
#include "cli/module_words.h"
#include "cli/page_titles.h"
#include "cli/progress.h"
#include "cli/session.h"
#include "cli/subcommands.h"
#include "cli/temp_file.h"
#include "cli/workspace.h"

namespace {

constexpr int kWordTooLongCode = 18;    // a word of 127 or more characters ends its page
constexpr int kFileExistsCode = 12;     // the index exists and --replace was not given
constexpr int kStopLineTooLongCode = 13;  // a stop-word line longer than a word
constexpr size_t kStopWordsShown = 10;  // demoted words listed in the summary
constexpr const char *kStopLog = "KSTOP.ERR";
// The longest word kxbuild takes, and how much of a longer one kx shows.
constexpr size_t kLongestWord = kWordBufferSize - 2;
constexpr size_t kWordShown = 20;
// The name the new index has in the build's scratch directory until it is
// moved over the index's own names.
constexpr const char *kScratchBase = "new";
constexpr const char *kScratchPrefix = ".kx-build-";  // the scratch directory's name

struct BuildOptions {
  std::string base;
  std::vector<std::string> documents;
  std::string stop_file;  // empty: no stop words
  bool replace = false;
  bool bytes = false;  // pages go to the module unchanged, not folded
  int64_t lines_per_page = 0;  // 0: form feeds alone end the pages of a text
};

// What a finished build sums up.
struct BuildTotals {
  int64_t pages = 0;
  int64_t pages_cut = 0;  // pages that a too-long word ended early
  double seconds = 0;
  std::vector<int64_t> document_pages;  // pages of each document, in order
};

constexpr size_t kDocumentsShown = 20;     // documents listed in the summary
constexpr size_t kTextlessPagesShown = 5;  // pages without text named per document

// The page numbers of a document's pages that hold no text, as a message.
std::string TextlessPagesMessage(const std::string &doc, const std::vector<int64_t> &pages) {
  if (pages.size() == 1) return doc + ": page " + std::to_string(pages[0]) + " has no text";
  std::string list;
  for (size_t i = 0; i < pages.size() && i < kTextlessPagesShown; i++)
    list += (i == 0 ? "" : ", ") + std::to_string(pages[i]);
  if (pages.size() > kTextlessPagesShown)
    list +=
        " and " + GroupDigits(static_cast<int64_t>(pages.size() - kTextlessPagesShown)) + " more";
  return doc + ": pages " + list + " have no text (images only?)";
}

int64_t FileSize(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// The words demoted to stop words during the build, as KSTOP.ERR lists them.
std::vector<std::string> DemotedWords(const std::string &path) {
  std::vector<std::string> words;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) words.push_back(line);
  }
  return words;
}

// Without --replace a build makes new files only: any file of the base's
// names already there, of whatever kind (a link too, even a dangling one),
// is kept.
bool CheckNewNames(const Session &session, const BuildOptions &options) {
  if (options.replace) return true;
  for (const char *suffix : {".DAT", ".IDX", ".pages", ".info"}) {
    const std::string file = options.base + suffix;
    struct stat st = {};
    if (lstat(file.c_str(), &st) != 0 && errno == ENOENT) continue;
    const bool link = S_ISLNK(st.st_mode);
    session.Say(std::string(suffix) == ".DAT"
                    ? "an index named " + options.base + " exists (" + file +
                          (link ? ", a symbolic link" : "") + "); add --replace to build it again"
                    : file + (link ? " (a symbolic link)" : "") +
                          " is left from another index; remove it or add --replace");
    return false;
  }
  return true;
}

// Every document and the stop-word file must be readable files before a
// build begins ("-" is standard input, which may be a pipe).
bool CheckInputs(const Session &session, const BuildOptions &options) {
  for (const std::string &doc : options.documents) {
    if (doc == "-") continue;
    const std::string problem = InputFileProblem(doc);
    if (!problem.empty()) {
      session.Say(problem);
      return false;
    }
  }
  if (!options.stop_file.empty()) {
    const std::string problem = InputFileProblem(options.stop_file, "the stop-word file");
    if (!problem.empty()) {
      session.Say(problem);
      session.Say("name a readable file with --stop, or leave --stop out for no stop words");
      return false;
    }
  }
  // The build ends by putting its KSTOP.ERR here: what stands in its way is
  // found before the build begins, never after the old index was replaced.
  const std::string problem = ReplacedFileProblem(kStopLog);
  if (!problem.empty()) {
    session.Say(problem);
    session.Say("nothing was changed");
    return false;
  }
  return true;
}

// The first characters of the first word of a page that is longer than
// kxbuild takes, cut as the module cuts words; "" when there is none.
std::string LongWordStart(const std::string &page) {
  for (const std::string &word : ModuleWords(page)) {
    if (word.size() > kLongestWord) return word.substr(0, kWordShown);
  }
  return "";
}

// What to do about a failure of kxbuild, by its code and routine.
std::string IndexExists(const ModuleError &, const HintContext &c) {
  return "an index named " + c.base + " exists (" + c.base +
         ".DAT); add --replace to build it again";
}
std::string StopFileUnreadable(const ModuleError &e, const HintContext &c) {
  return "the stop-word file " + c.stop_file + " cannot be read (" + strerror(e.number) +
         "); name a readable file with --stop, or leave --stop out for no stop words";
}
std::string StopLineTooLong(const ModuleError &, const HintContext &c) {
  return "a line of the stop-word file " + c.stop_file + " holds more than " +
         std::to_string(kLongestWord) + " characters: the file holds one word a line";
}
std::string WorkingFilesRefused(const ModuleError &e, const HintContext &c) {
  const std::string cause = WriteFailureCause(e, SplitBaseName(c.base).dir);
  return cause.empty() ? "kx build keeps kstop.idx and KSTOP.ERR in a scratch directory beside "
                         "the index, where they cannot be made"
                       : cause;
}
std::string KeyIndexLeft(const ModuleError &, const HintContext &c) {
  if (!c.index_existed || c.data_existed) return "";
  return c.base + ".IDX is left from another index; remove it or add --replace";
}
std::string IndexFilesRefused(const ModuleError &e, const HintContext &c) {
  const std::string cause = WriteFailureCause(e, SplitBaseName(c.base).dir);
  return cause.empty() ? "the index files " + c.base + ".DAT and " + c.base +
                             ".IDX cannot be created there"
                       : cause;
}
constexpr HintRow kBuildHints[] = {
    {kFileExistsCode, "KxCrBegin", "", IndexExists},
    {kSystemFailure, "OpenStop", "open", StopFileUnreadable},
    {kSystemFailure, "OpenStop", "read", StopFileUnreadable},
    {kStopLineTooLongCode, "OpenStop", "", StopLineTooLong},
    {kStorageFailure, "OpenStop", "", WorkingFilesRefused},
    {kSystemFailure, "OpenStop", "create", WorkingFilesRefused},
    {kStorageFailure, "CreateDB", "creidx", KeyIndexLeft},
    {kStorageFailure, "CreateDB", "", IndexFilesRefused},
};

// An empty file in the scratch directory standing for a file of the index
// that exists, so that KxBegin sees what it would see beside the index.
bool MakeStandIn(int dir_fd, const std::string &name) {
  const int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

class Builder {
 public:
  Builder(Session &session, const BuildOptions &options)
      : session_(session),
        options_(options),
        folder_(options.bytes ? FoldMode::kBytes : FoldMode::kText) {}

  int Run();

 private:
  // Makes the scratch directory beside the index, with stand-ins for the
  // index files that exist.
  bool Prepare();
  std::string Scratch(const std::string &suffix) const {
    return scratch_.path() + "/" + kScratchBase + suffix;
  }
  bool Begin(kx::Module &builder, const std::string &stop_file);
  // Feeds every page of every document to KxNext. False when it stopped
  // early: an error, or a stop signal (interrupted_ is then set).
  bool AddPages(kx::Module &builder, Progress &progress);
  bool AddPage(kx::Module &builder, DocumentPage &page, int64_t page_in_document);
  bool AddDocument(kx::Module &builder, Progress &progress, const std::string &doc);
  bool End(kx::Module &builder);
  // The stop-word file the module reads: the user's, or its folded copy in
  // the scratch directory (which the next build removes if this one is
  // killed) when its words are not plain ASCII. Notes the stop words in
  // info_. Empty after saying why when it cannot be made.
  std::string StopFileForModule();
  void WriteInfo();
  // Moves the closed new index over the index's names, and KSTOP.ERR here.
  bool Publish();
  bool StopRequested();
  void Say(std::string_view text);
  // The line that says what to do about a failure text of kxbuild, if any.
  void SayHint(const std::string &result);
  void PrintSummary(std::ostream &out);
  void PrintDocuments(std::ostream &out);

  Session &session_;
  const BuildOptions &options_;
  TextFolder folder_;
  BaseInfo info_;
  BaseName base_;
  WorkDir scratch_;
  bool data_existed_ = false;
  bool index_existed_ = false;
  PagesWriter titles_;
  Progress *progress_ = nullptr;
  BuildTotals totals_;
  bool interrupted_ = false;
  std::string page_error_;  // the failure text of a page, once said
  // Standard input, opened before the build begins: a PDF there is read
  // whole and checked like a named one.
  std::unique_ptr<DocumentReader> stdin_reader_;
  std::string args_[3];  // KxNext's arguments, reused page after page
  // kx stays in the scratch directory while the pages of a document go to
  // the module (Session::StayInEntryDir); reset before anything is opened by
  // a relative name.
  std::optional<Session::StayInEntryDir> stay_;
};

void Builder::SayHint(const std::string &result) {
  stay_.reset();  // a hint may look at files by the names the user gave
  const HintContext context{options_.base, options_.stop_file, "", data_existed_, index_existed_};
  const std::string hint = HintFor(kBuildHints, ParseModuleError(result), context);
  if (!hint.empty()) Say(hint);
}

void Builder::Say(std::string_view text) {
  if (progress_ != nullptr) progress_->Clear();
  session_.Say(text);
}

bool Builder::StopRequested() {
  // A Ctrl-C while KxNext ran is the host's to notice; one between pages is ours.
  if (session_.host().TakeInterrupt() || InterruptRequested()) interrupted_ = true;
  return interrupted_;
}

bool Builder::Prepare() {
  base_ = SplitBaseName(options_.base);
  data_existed_ = FileExists(options_.base + ".DAT");
  index_existed_ = FileExists(options_.base + ".IDX");
  RemoveStaleWorkDirs(base_.dir, kScratchPrefix);
  if (!scratch_.Create(base_.dir, kScratchPrefix)) {
    Say(scratch_.error());
    Say("kx build works in a scratch directory beside the index: " + base_.dir +
        " must be writable");
    return false;
  }
  // KxBegin refuses an index whose data file exists unless it replaces it,
  // and a key index left without its data file makes its creation fail.
  const std::string data = std::string(kScratchBase) + ".DAT";
  const std::string index = std::string(kScratchBase) + ".IDX";
  if ((data_existed_ && !MakeStandIn(scratch_.fd(), data)) ||
      (index_existed_ && !data_existed_ && !options_.replace &&
       !MakeStandIn(scratch_.fd(), index))) {
    Say(scratch_.path() + ": " + strerror(errno));
    return false;
  }
  session_.RunEntriesIn(scratch_.fd());
  return true;
}

bool Builder::Begin(kx::Module &builder, const std::string &stop_file) {
  std::string result;
  const std::string args[] = {kScratchBase, stop_file, options_.replace ? "true" : "false"};
  if (!session_.Call(builder, "KxBegin", args, result)) return false;
  if (IsErrorText(result)) {
    Say(result);
    SayHint(result);
    return false;
  }
  return true;
}

bool Builder::AddPage(kx::Module &builder, DocumentPage &source, int64_t page_in_document) {
  const int64_t number = ++totals_.pages;
  std::string &page = source.text;
  if (!titles_.Add(number, page_in_document, source.offset, source.length,
                   PageTitle(source.label, page))) {
    Say(PagesFileName(options_.base) + ": " + strerror(errno));
    return false;
  }
  // A page is handed over as a C text: a NUL inside it would hide the rest.
  for (size_t at = page.find('\0'); at != std::string::npos; at = page.find('\0', at + 1))
    page[at] = ' ';
  args_[0] = std::to_string(number);
  if (!folder_.Fold(page, args_[1])) {
    Say(folder_.error());
    Say("build with --bytes to index the bytes as they are");
    return false;
  }
  std::string result;
  if (!session_.Call(builder, "KxNext", args_, result)) return false;
  if (!IsErrorText(result)) return true;
  if (ErrorCode(result) != kWordTooLongCode) {
    Say("page " + std::to_string(number) + ": " + result);
    SayHint(result);
    page_error_ = result;
    return false;
  }
  // The index stays sound: only the rest of this page is missing.
  totals_.pages_cut++;
  const std::string long_word = LongWordStart(args_[1]);
  Say("page " + std::to_string(number) + ": a word of more than " + std::to_string(kLongestWord) +
      " characters" + (long_word.empty() ? "" : " (" + long_word + "...)") +
      " ends the page early: the words after it on that page are not indexed");
  // KxEnd would repeat the text the last command left: an empty page, which
  // adds nothing, leaves an empty one instead.
  args_[1].clear();
  if (!session_.Call(builder, "KxNext", args_, result)) return false;
  if (IsErrorText(result)) {
    Say("page " + std::to_string(number) + ": " + result);
    return false;
  }
  return true;
}

bool Builder::AddDocument(kx::Module &builder, Progress &progress, const std::string &doc) {
  std::unique_ptr<DocumentReader> opened = std::make_unique<DocumentReader>();
  if (doc == "-" && stdin_reader_) {
    opened.swap(stdin_reader_);
  } else if (!opened->Open(doc, options_.lines_per_page)) {
    if (StopRequested()) return false;
    Say(opened->error());
    return false;
  }
  DocumentReader &reader = *opened;
  if (StopRequested()) return false;
  if (!titles_.AddDocument(doc, AbsolutePath(doc), reader.kind(), reader.stamp())) {
    Say(PagesFileName(options_.base) + ": " + strerror(errno));
    return false;
  }
  const std::string name = doc == "-" ? "standard input" : doc;
  std::vector<int64_t> textless;  // PDF pages without text: scans, pictures
  int64_t &pages = totals_.document_pages.emplace_back(0);
  DocumentPage page;
  // Between the pages kx reads the document by its descriptor and writes
  // BASE.pages through its stream: nothing by a relative name.
  stay_.emplace(session_);
  const auto leave = [this](bool result) {
    stay_.reset();
    return result;
  };
  while (reader.Next(page)) {
    pages++;
    if (reader.kind() == DocumentKind::kPdf && IsBlankText(page.text.data(), page.text.size()))
      textless.push_back(pages);
    if (!AddPage(builder, page, pages)) return leave(false);
    progress.Update(totals_.pages);
    if (StopRequested()) return leave(false);
  }
  stay_.reset();
  if (StopRequested()) return false;
  if (!reader.error().empty()) {
    Say(reader.error());
    return false;
  }
  if (!reader.trouble().empty())
    Say(name + ": damaged PDF, read as far as it goes (" + reader.trouble() + ")");
  if (!textless.empty()) Say(TextlessPagesMessage(name, textless));
  return true;
}

bool Builder::AddPages(kx::Module &builder, Progress &progress) {
  args_[2] = "false";  // the text of the value is the page itself
  for (const std::string &doc : options_.documents) {
    if (StopRequested()) return false;
    if (!AddDocument(builder, progress, doc)) return false;
  }
  return true;
}

bool Builder::End(kx::Module &builder) {
  std::string result;
  if (!session_.Call(builder, "KxEnd", {}, result)) return false;
  if (IsErrorText(result)) {
    // KxEnd leaves the first failure's text standing: a page's is said.
    if (result != page_error_) {
      Say(result);
      SayHint(result);
    }
    return false;
  }
  return true;
}

bool Builder::Publish() {
  DirLock lock;
  if (!lock.Take(session_, base_.dir, true, false)) return false;
  // Checked again under the lock: another command may have made the index
  // since this one began.
  if (!options_.replace && !data_existed_ && FileExists(options_.base + ".DAT")) {
    Say("an index named " + options_.base +
        " was made by another command while this one ran; it is kept: add --replace to build "
        "over it");
    return false;
  }
  // KSTOP.ERR is kept where kx runs, and put there first: when it cannot be,
  // the old index is still whole. A rename replaces a link planted under
  // that name instead of writing through it.
  if (renameat(scratch_.fd(), kStopLog, AT_FDCWD, kStopLog) != 0 && errno != ENOENT) {
    if (errno != EXDEV) {
      Say(std::string(kStopLog) + ": " + strerror(errno));
      return false;
    }
    std::ifstream in(scratch_.path() + "/" + kStopLog, std::ios::binary);
    char name[] = "KSTOP.ERR.XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
      Say(std::string(kStopLog) + ": " + strerror(errno));
      return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written || rename(name, kStopLog) != 0) {
      Say(std::string(kStopLog) + ": " + strerror(errno));
      unlink(name);
      return false;
    }
  }
  const std::string prefix = std::string(kScratchBase) + ".";
  const std::string new_names[] = {prefix + "DAT", prefix + "IDX", prefix + "pages",
                                   prefix + "info"};
  for (const std::string &name : new_names) {
    struct stat st;
    if (fstatat(scratch_.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string target = base_.name + name.substr(prefix.size() - 1);
    if (renameat(scratch_.fd(), name.c_str(), lock.fd(), target.c_str()) != 0) {
      Say(options_.base + name.substr(prefix.size() - 1) + ": " + strerror(errno));
      return false;
    }
  }
  return true;
}

int Builder::Run() {
  InterruptScope interrupt;
  if (!CheckInputs(session_, options_)) return kExitFailed;
  // A PDF that cannot be read is refused before anything is changed.
  int64_t total = 0;
  for (const std::string &doc : options_.documents) {
    int64_t pages = 0;
    std::string error;
    if (!PreflightDocument(doc, options_.lines_per_page, pages, error)) {
      Say(error);
      Say("nothing was changed");
      return kExitFailed;
    }
    total = pages < 0 || total < 0 ? -1 : total + pages;
  }
  if (!CheckNewNames(session_, options_)) return kExitFailed;
  if (std::find(options_.documents.begin(), options_.documents.end(), "-") !=
      options_.documents.end()) {
    stdin_reader_ = std::make_unique<DocumentReader>();
    if (!stdin_reader_->Open("-", options_.lines_per_page)) {
      if (StopRequested()) {
        Say("interrupted before the build began: nothing was changed");
        return InterruptedExitStatus();
      }
      Say(stdin_reader_->error());
      Say("nothing was changed");
      return kExitFailed;
    }
    const int64_t pages = stdin_reader_->page_count();
    total = pages < 0 || total < 0 ? -1 : total + pages;
  }

  if (!Prepare()) return StopRequested() ? InterruptedExitStatus() : kExitFailed;
  // No stop-word file: an empty one, so that nothing is a stop word. The
  // module opens it from the scratch directory: its path must be absolute.
  std::string stop_file = StopFileForModule();
  if (stop_file.empty()) return kExitFailed;
  stop_file = AbsolutePath(stop_file);

  // kxbuild never polls for Escape: a stop signal during one of its entries
  // is kx's, noted while the module's file calls go on, and the build ends
  // at the next page.
  session_.host().WatchTerminal(false);
  session_.host().WatchInterrupts(false);
  RestartingCalls restarting;
  std::unique_ptr<kx::Module> builder = session_.Load("kxbuild");
  if (!builder) return kExitFailed;
  if (StopRequested()) {
    Say("interrupted before the build began: nothing was changed");
    return InterruptedExitStatus();
  }

  const auto start = std::chrono::steady_clock::now();
  bool added = false;
  bool ended = false;
  {
    // One console capture and Ctrl-C watch for all the calls of the build;
    // nothing here writes on standard output.
    kx::Host::Batch batch(session_.host());
    if (!Begin(*builder, stop_file)) {
      session_.Unload(builder);
      return kExitFailed;
    }
    added = titles_.Open(Scratch(".pages"));
    if (!added) Say(PagesFileName(options_.base) + ": " + strerror(errno));
    {
      Progress progress("kx build", total, isatty(STDERR_FILENO) != 0);
      progress_ = &progress;
      if (added) added = AddPages(*builder, progress);
      progress.Clear();
      progress_ = nullptr;
    }
    // However the pages went, the build is ended so that the files are closed.
    ended = End(*builder);
  }
  WriteInfo();
  const bool titled = titles_.Close();
  session_.Unload(builder);
  totals_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (!ended || (!added && !interrupted_)) {
    Say(data_existed_ ? "the index " + options_.base + " was not changed"
                      : "no index " + options_.base + " was made");
    return interrupted_ ? InterruptedExitStatus() : kExitFailed;
  }
  if (interrupted_) {
    if (!Publish()) return InterruptedExitStatus();
    Say("interrupted: the index " + options_.base + " is closed and holds " +
        (totals_.pages == 0 ? std::string("no pages")
                            : "pages 1 to " + std::to_string(totals_.pages)));
    return InterruptedExitStatus();
  }
  if (!titled) Say(PagesFileName(options_.base) + ": cannot be written");
  std::ostringstream summary;
  PrintSummary(summary);
  if (!Publish()) return kExitFailed;
  std::cout << summary.str();
  // Pages cut short are a warning: the index is whole and holds them.
  return titled ? kExitOk : kExitFailed;
}

std::string Builder::StopFileForModule() {
  info_.folding = folder_.mode();
  std::string text;
  if (!options_.stop_file.empty()) {
    std::ifstream in(options_.stop_file, std::ios::binary);
    // A file that cannot be read here goes to the module as it is, which
    // then says what is wrong with it.
    if (!in) return options_.stop_file;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::string folded_text;
    if (!folder_.Fold(text, folded_text)) {
      Say(folder_.error());
      return "";
    }
    const bool same = folded_text == text;
    info_.stop_words = StopKeys(folded_text);
    // The stop words are folded as the pages are, so that "été" stops the
    // word the page "Été" gives; a plain ASCII file goes as it is.
    if (same) return options_.stop_file;
    text.swap(folded_text);
  }
  const std::string folded = scratch_.path() + "/stop-words";
  std::ofstream out(folded, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    Say(folded + ": cannot be written");
    return "";
  }
  return folded;
}

void Builder::WriteInfo() {
  info_.demoted.clear();
  std::set<std::string> seen;
  for (const std::string &word : DemotedWords(scratch_.path() + "/" + kStopLog)) {
    std::string key = WordKey(word);
    if (seen.insert(key).second) info_.demoted.push_back(std::move(key));
  }
  std::string error;
  if (!WriteBaseInfo(Scratch(".info"), info_, error)) Say(error);
}

// With several documents, the pages of each, under the summary's first line.
void Builder::PrintDocuments(std::ostream &out) {
  const std::vector<int64_t> &pages = totals_.document_pages;
  if (pages.size() < 2) {
    out << "\n";
    return;
  }
  out << " from " << GroupDigits(static_cast<int64_t>(pages.size())) << " documents\n";
  size_t width = 0;
  for (size_t i = 0; i < pages.size() && i < kDocumentsShown; i++)
    width = std::max(width, GroupDigits(pages[i]).size());
  for (size_t i = 0; i < pages.size() && i < kDocumentsShown; i++) {
    const std::string count = GroupDigits(pages[i]);
    const std::string &doc = options_.documents[i];
    out << "    " << std::string(width - count.size(), ' ') << count << "  "
              << (doc == "-" ? "standard input" : EscapeField(doc)) << "\n";
  }
  if (pages.size() > kDocumentsShown) {
    out << "    and " << GroupDigits(static_cast<int64_t>(pages.size() - kDocumentsShown))
              << " more (" << PagesFileName(options_.base) << " lists them all)\n";
  }
}

void Builder::PrintSummary(std::ostream &out) {
  // The distinct words are the keys of the word index, counted in a dump
  // that kxdump makes.
  std::string words = "unknown";
  TempFile dump;
  std::unique_ptr<kx::Module> dumper;
  std::string result;
  const bool made = dump.Create("kx-words-");
  const std::string args[] = {kScratchBase, AbsolutePath(dump.path()), "true"};
  if (made && (dumper = session_.Load("kxdump")) &&
      session_.Call(*dumper, "KxDumpData", args, result)) {
    if (IsErrorText(result)) {
      Say(result);
    } else {
      std::ifstream in(dump.path(), std::ios::binary);
      int64_t lines = 0;
      std::string line;
      while (std::getline(in, line)) lines++;
      words = GroupDigits(lines);
    }
  }
  session_.Unload(dumper);

  const std::vector<std::string> demoted = DemotedWords(scratch_.path() + "/" + kStopLog);
  std::string stop_line = GroupDigits(static_cast<int64_t>(demoted.size()));
  if (!demoted.empty()) {
    stop_line += " (" + std::string(kStopLog) + "):";
    for (size_t i = 0; i < demoted.size() && i < kStopWordsShown; i++)
      stop_line += " " + demoted[i];
    if (demoted.size() > kStopWordsShown) {
      stop_line +=
          " and " + GroupDigits(static_cast<int64_t>(demoted.size() - kStopWordsShown)) + " more";
    }
  }
  const std::string data = options_.base + ".DAT";
  const std::string index = options_.base + ".IDX";
  const int64_t data_size = FileSize(Scratch(".DAT"));
  const int64_t index_size = FileSize(Scratch(".IDX"));
  out << options_.base << ": " << GroupDigits(totals_.pages)
            << (totals_.pages == 1 ? " page" : " pages") << " indexed";
  PrintDocuments(out);
  out << "  distinct words  " << words << "\n"
            << "  new stop words  " << stop_line << "\n"
            << "  index size      " << HumanBytes(data_size + index_size) << " (" << data << " "
            << HumanBytes(data_size) << ", " << index << " " << HumanBytes(index_size) << ")\n"
            << "  time            " << HumanSeconds(totals_.seconds) << "\n";
  if (totals_.pages_cut > 0) {
    out << "  pages cut short " << GroupDigits(totals_.pages_cut)
        << " (a word of more than " << kLongestWord << " characters)\n";
  }
}

}  // namespace

void AddBuildCommand(CLI::App &app, int &status) {
  CLI::App *build = app.add_subcommand("build", "Index the pages of documents");
  auto options = std::make_shared<BuildOptions>();
  build->add_option("BASE", options->base, "index base name: makes BASE.DAT, BASE.IDX, BASE.pages")
      ->required();
  build
      ->add_option("DOC", options->documents,
                   "documents: PDF (page by page), or text whose pages are separated by form "
                   "feeds (- is standard input)")
      ->required();
  build
      ->add_option("--stop", options->stop_file,
                   "stop words: a file, one word a line, or a shipped list by its language "
                   "(en); none: no stop words (./none: a file of that name)")
      ->option_text("FILE|LANG");
  build->add_flag("--replace", options->replace, "build over an index that exists");
  build->add_flag("--bytes", options->bytes,
                  "index the bytes as they are (no text folding)");
  build
      ->add_option("--lines-per-page", options->lines_per_page,
                   "a text page also ends after N lines (for texts without form feeds)")
      ->option_text("N")
      ->check(AtLeastOne("a page holds 1 line or more"));
  build->footer(
      "Pages are numbered 1, 2, ... across the documents in order; BASE.pages keeps\n"
      "for each its document and its page there. A document that begins with %PDF-\n"
      "is a PDF: each of its pages is a page. In a text, each form feed ends a page\n"
      "(and with --lines-per-page N every N lines too). Text is read as UTF-8 (bytes\n"
      "that are not valid UTF-8 as Latin-1) and folded to ASCII before it is indexed:\n"
      "accents go (Cic\xC3\xA9ron, CICERON and ciceron are one word), Greek, Cyrillic\n"
      "and other scripts are written in Latin letters, and control bytes become\n"
      "blanks; --bytes indexes the bytes as they are.\n"
      "Words are separated by blanks, tabs, line feeds, carriage returns, form feeds,\n"
      "every ASCII punctuation mark but the backquote, and bytes 176 to 223: in\n"
      "folded text words are runs of letters, digits and the backquote; with --bytes\n"
      "every other byte (1-8, 11, 14-31, 127-175 and 224-255 among them) is part of a\n"
      "word too. Words of one character and stop words are not indexed.\n"
      "Progress is shown on standard error when it is a terminal; Ctrl-C ends the\n"
      "build cleanly with the pages so far.\n"
      "KSTOP.ERR (the words that became stop words because they are on too many\n"
      "pages) is left in the current directory; the module's other working files\n"
      "(kstop.idx among them) live in a scratch directory beside the index while it\n"
      "builds. BASE.info keeps the folding, the stop words and the demoted words for\n"
      "kx find.\n"
      "--stop en reads the English list shipped with kx (stop-en.txt); a file of that\n"
      "name in the current directory is read instead, and ./en always names a file.\n"
      "--stop none indexes every word (the same as leaving --stop out); ./none names\n"
      "a file of that name.\n"
      "\n"
      "Example:\n"
      "  kx build bible kjv.txt --stop en");
  build->callback([options, &status] {
    Session session("build");
    const std::string problem = BaseNameProblem(options->base);
    if (!problem.empty()) {
      session.Say(problem);
      status = kExitUsage;
      return;
    }
    // "none" is no stop words; "./none" names a file.
    if (options->stop_file == "none") options->stop_file.clear();
    if (!options->stop_file.empty()) {
      const StopList stop = ResolveStopList(options->stop_file);
      if (!stop.error.empty()) {
        session.Say(stop.error);
        status = kExitFailed;
        return;
      }
      if (!stop.note.empty()) session.Say(stop.note);
      options->stop_file = stop.path;
    }
    Builder builder(session, *options);
    status = builder.Run();
  });
}

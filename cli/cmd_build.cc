// kx build BASE DOC... [--stop FILE] [--replace] [--lines-per-page N]: indexes
// the pages of the documents (text or PDF) through the kxbuild image
// (KxBegin, one KxNext per page, KxEnd), writes BASE.pages with the
// documents, their pages and titles, and sums up what was built.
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
#include <set>
#include <string>
#include <vector>

#include "cli/base_info.h"
#include "cli/document.h"
#include "cli/fold.h"
#include "cli/interrupt.h"
#include "cli/locate.h"
#include "cli/module_words.h"
#include "cli/page_titles.h"
#include "cli/progress.h"
#include "cli/session.h"
#include "cli/subcommands.h"
#include "cli/temp_file.h"

namespace {

constexpr int kWordTooLongCode = 18;    // a word of 127 or more characters ends its page
constexpr int kFileExistsCode = 12;     // the index exists and --replace was not given
constexpr int kBaseTooLongCode = 19;    // the base name does not fit the file names
constexpr size_t kStopWordsShown = 10;  // demoted words listed in the summary
constexpr const char *kStopLog = "KSTOP.ERR";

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

// The absolute form of a document's path, as BASE.pages keeps it.
std::string AbsolutePath(const std::string &doc) {
  if (doc == "-") return doc;
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(doc, ec);
  return ec ? doc : path.lexically_normal().string();
}

int64_t FileSize(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// The words demoted to stop words during the build, as KSTOP.ERR lists them.
std::vector<std::string> DemotedWords() {
  std::vector<std::string> words;
  std::ifstream in(kStopLog, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) words.push_back(line);
  }
  return words;
}

// Every document must be there before an index is created or replaced.
bool CheckDocuments(const Session &session, const std::vector<std::string> &documents) {
  for (const std::string &doc : documents) {
    if (doc == "-") continue;
    struct stat st;
    if (stat(doc.c_str(), &st) != 0 || access(doc.c_str(), R_OK) != 0) {
      session.Say(doc + ": " + strerror(errno));
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      session.Say(doc + ": " + strerror(EISDIR));
      return false;
    }
  }
  return true;
}

// The line that tells the user what to do about a failed KxBegin, or "".
std::string BeginHint(const BuildOptions &options, const std::string &error, bool data_existed,
                      bool index_existed) {
  const int code = ErrorCode(error);
  if (code == kFileExistsCode) {
    return "an index named " + options.base + " exists (" + options.base +
           ".DAT); add --replace to build it again";
  }
  if (code == kBaseTooLongCode) {
    return "an index base name holds at most 27 characters; run kx in the index's directory or "
           "choose a shorter name";
  }
  if (error.find("OpenStop: open:") != std::string::npos) {
    return "the stop-word file " + options.stop_file + " cannot be read (" +
           strerror(LastNumber(error)) +
           "); name a readable file with --stop, or leave --stop out for no stop words";
  }
  if (error.find("OpenStop:") != std::string::npos) {
    return "kx build keeps kstop.idx and KSTOP.ERR in the current directory, which must be "
           "writable";
  }
  if (error.find("CreateDB: creidx:") != std::string::npos && index_existed && !data_existed) {
    return options.base + ".IDX is left from another index; remove it or add --replace";
  }
  if (error.find("CreateDB:") != std::string::npos) {
    return "the index files " + options.base + ".DAT and " + options.base +
           ".IDX cannot be created there";
  }
  return "";
}

// A KxBegin that fails may leave the empty index files it made; they would
// only make the next attempt refuse with "file exists". Files that were
// there before and that the build did not replace stay.
void RemoveFilesOfFailedBegin(const BuildOptions &options, bool data_existed, bool index_existed) {
  if (options.replace || !data_existed) unlink((options.base + ".DAT").c_str());
  if (options.replace || !index_existed) unlink((options.base + ".IDX").c_str());
}

class Builder {
 public:
  Builder(Session &session, const BuildOptions &options)
      : session_(session),
        options_(options),
        folder_(options.bytes ? FoldMode::kBytes : FoldMode::kText) {}

  int Run();

 private:
  bool Begin(kx::Module &builder, const std::string &stop_file);
  // Feeds every page of every document to KxNext. False when it stopped
  // early: an error, or Ctrl-C (interrupted_ is then set).
  bool AddPages(kx::Module &builder, Progress &progress);
  bool AddPage(kx::Module &builder, DocumentPage &page, int64_t page_in_document);
  bool AddDocument(kx::Module &builder, Progress &progress, const std::string &doc);
  bool End(kx::Module &builder);
  // The stop-word file the module reads: the user's, or its folded copy in
  // `folded` when its words are not plain ASCII. Notes the stop words in
  // info_. Empty after saying why when it cannot be made.
  std::string StopFileForModule(TempFile &folded);
  void WriteInfo();
  bool StopRequested();
  void Say(std::string_view text);
  void PrintSummary();
  void PrintDocuments();

  Session &session_;
  const BuildOptions &options_;
  TextFolder folder_;
  BaseInfo info_;
  PagesWriter titles_;
  Progress *progress_ = nullptr;
  BuildTotals totals_;
  bool interrupted_ = false;
  bool said_cut_hint_ = false;
  // Standard input, opened before the build begins: a PDF there is read
  // whole and checked like a named one.
  std::unique_ptr<DocumentReader> stdin_reader_;
  std::string args_[3];  // KxNext's arguments, reused page after page
};

void Builder::Say(std::string_view text) {
  if (progress_ != nullptr) progress_->Clear();
  session_.Say(text);
}

bool Builder::StopRequested() {
  // A Ctrl-C while KxNext ran is the host's to notice; one between pages is ours.
  if (session_.host().TakeInterrupt() || InterruptRequested()) interrupted_ = true;
  return interrupted_;
}

bool Builder::Begin(kx::Module &builder, const std::string &stop_file) {
  const bool data_existed = FileExists(options_.base + ".DAT");
  const bool index_existed = FileExists(options_.base + ".IDX");
  std::string result;
  const std::string args[] = {options_.base, stop_file, options_.replace ? "true" : "false"};
  if (!session_.Call(builder, "KxBegin", args, result)) return false;
  if (IsErrorText(result)) {
    Say(result);
    const std::string hint = BeginHint(options_, result, data_existed, index_existed);
    if (!hint.empty()) Say(hint);
    RemoveFilesOfFailedBegin(options_, data_existed, index_existed);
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
  for (char &c : page) {
    if (c == 0) c = ' ';
  }
  args_[0] = std::to_string(number);
  if (!folder_.Fold(page, args_[1])) {
    Say(folder_.error());
    Say("build with --bytes to index the bytes as they are");
    return false;
  }
  std::string result;
  if (!session_.Call(builder, "KxNext", args_, result)) return false;
  if (!IsErrorText(result)) return true;
  Say("page " + std::to_string(number) + ": " + result);
  if (ErrorCode(result) == kWordTooLongCode) {
    // The index stays sound: only the rest of this page is missing.
    totals_.pages_cut++;
    if (!said_cut_hint_) {
      Say("a word of 127 or more characters ends its page early: the words after it on that "
          "page are not indexed");
      said_cut_hint_ = true;
    }
    return true;
  }
  return false;
}

bool Builder::AddDocument(kx::Module &builder, Progress &progress, const std::string &doc) {
  std::unique_ptr<DocumentReader> opened = std::make_unique<DocumentReader>();
  if (doc == "-" && stdin_reader_) {
    opened.swap(stdin_reader_);
  } else if (!opened->Open(doc, options_.lines_per_page)) {
    // Opening a pipe waits for its writer; Ctrl-C ends that wait.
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
  while (reader.Next(page)) {
    pages++;
    if (reader.kind() == DocumentKind::kPdf && IsBlankText(page.text.data(), page.text.size()))
      textless.push_back(pages);
    if (!AddPage(builder, page, pages)) return false;
    progress.Update(totals_.pages);
    if (StopRequested()) return false;
  }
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
    Say(result);
    return false;
  }
  return true;
}

int Builder::Run() {
  InterruptScope interrupt;
  if (!CheckDocuments(session_, options_.documents)) return kExitFailed;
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
  if (std::find(options_.documents.begin(), options_.documents.end(), "-") !=
      options_.documents.end()) {
    stdin_reader_ = std::make_unique<DocumentReader>();
    if (!stdin_reader_->Open("-", options_.lines_per_page)) {
      if (StopRequested()) {
        Say("interrupted before the build began: nothing was changed");
        return kInterruptedExit;
      }
      Say(stdin_reader_->error());
      Say("nothing was changed");
      return kExitFailed;
    }
    const int64_t pages = stdin_reader_->page_count();
    total = pages < 0 || total < 0 ? -1 : total + pages;
  }

  // No stop-word file: an empty one, so that nothing is a stop word.
  TempFile module_stop;
  const std::string stop_file = StopFileForModule(module_stop);
  if (stop_file.empty()) return kExitFailed;

  session_.host().WatchTerminal(false);  // kxbuild never polls for Escape
  std::unique_ptr<kx::Module> builder = session_.Load("kxbuild");
  if (!builder) return kExitFailed;
  if (StopRequested()) {
    Say("interrupted before the build began: nothing was changed");
    return kInterruptedExit;
  }

  const auto start = std::chrono::steady_clock::now();
  if (!Begin(*builder, stop_file)) {
    session_.Unload(builder);
    return kExitFailed;
  }
  bool added = titles_.Open(PagesFileName(options_.base));
  if (!added) Say(PagesFileName(options_.base) + ": " + strerror(errno));
  {
    Progress progress("kx build", total, isatty(STDERR_FILENO) != 0);
    progress_ = &progress;
    if (added) added = AddPages(*builder, progress);
    progress.Clear();
    progress_ = nullptr;
  }
  // However the pages went, the build is ended so that the files are closed.
  const bool ended = End(*builder);
  WriteInfo();
  const bool titled = titles_.Close();
  session_.Unload(builder);
  totals_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (interrupted_) {
    Say("interrupted: the index " + options_.base + " is closed and holds " +
        (totals_.pages == 0 ? std::string("no pages")
                            : "pages 1 to " + std::to_string(totals_.pages)));
    return kInterruptedExit;
  }
  if (!ended || !added) return kExitFailed;
  if (!titled) Say(PagesFileName(options_.base) + ": cannot be written");
  PrintSummary();
  return totals_.pages_cut > 0 || !titled ? kExitFailed : kExitOk;
}

std::string Builder::StopFileForModule(TempFile &folded) {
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
  if (!folded.Create("kx-stop-")) {
    Say(folded.error());
    return "";
  }
  std::ofstream out(folded.path(), std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    Say(folded.path() + ": cannot be written");
    return "";
  }
  return folded.path();
}

void Builder::WriteInfo() {
  info_.demoted.clear();
  std::set<std::string> seen;
  for (const std::string &word : DemotedWords()) {
    std::string key = WordKey(word);
    if (seen.insert(key).second) info_.demoted.push_back(std::move(key));
  }
  std::string error;
  if (!WriteBaseInfo(InfoFileName(options_.base), info_, error)) Say(error);
}

// With several documents, the pages of each, under the summary's first line.
void Builder::PrintDocuments() {
  const std::vector<int64_t> &pages = totals_.document_pages;
  if (pages.size() < 2) {
    std::cout << "\n";
    return;
  }
  std::cout << " from " << GroupDigits(static_cast<int64_t>(pages.size())) << " documents\n";
  size_t width = 0;
  for (size_t i = 0; i < pages.size() && i < kDocumentsShown; i++)
    width = std::max(width, GroupDigits(pages[i]).size());
  for (size_t i = 0; i < pages.size() && i < kDocumentsShown; i++) {
    const std::string count = GroupDigits(pages[i]);
    const std::string &doc = options_.documents[i];
    std::cout << "    " << std::string(width - count.size(), ' ') << count << "  "
              << (doc == "-" ? "standard input" : doc) << "\n";
  }
  if (pages.size() > kDocumentsShown) {
    std::cout << "    and " << GroupDigits(static_cast<int64_t>(pages.size() - kDocumentsShown))
              << " more (" << PagesFileName(options_.base) << " lists them all)\n";
  }
}

void Builder::PrintSummary() {
  // The distinct words are the keys of the word index, counted in a dump
  // that kxdump makes.
  std::string words = "unknown";
  TempFile dump;
  std::unique_ptr<kx::Module> dumper;
  std::string result;
  const bool made = dump.Create("kx-words-");
  const std::string args[] = {options_.base, dump.path(), "true"};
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

  const std::vector<std::string> demoted = DemotedWords();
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
  std::cout << options_.base << ": " << GroupDigits(totals_.pages)
            << (totals_.pages == 1 ? " page" : " pages") << " indexed";
  PrintDocuments();
  std::cout << "  distinct words  " << words << "\n"
            << "  new stop words  " << stop_line << "\n"
            << "  index size      " << HumanBytes(FileSize(data) + FileSize(index)) << " (" << data
            << " " << HumanBytes(FileSize(data)) << ", " << index << " "
            << HumanBytes(FileSize(index)) << ")\n"
            << "  time            " << HumanSeconds(totals_.seconds) << "\n";
  if (totals_.pages_cut > 0) {
    std::cout << "  pages cut short " << GroupDigits(totals_.pages_cut)
              << " (a word of 127 or more characters)\n";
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
                   "(en); none: no stop words")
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
      "kstop.idx and KSTOP.ERR (the words that became stop words because they are on\n"
      "too many pages) are kept in the current directory; BASE.info keeps the folding,\n"
      "the stop words and the demoted words for kx find.\n"
      "--stop en reads the English list shipped with kx (stop-en.txt); a file of that\n"
      "name in the current directory is read instead, and ./en always names a file.\n"
      "\n"
      "Example:\n"
      "  kx build bible kjv.txt --stop en");
  build->callback([options, &status] {
    Session session("build");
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

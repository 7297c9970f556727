/*
 * Makes page titles, and writes and reads the tab-separated file that lists an index's documents
 * and pages. A PagesWriter is opened, given each document before that document's pages, because a
 * page line takes the number of the last document added, and closed to learn whether the writes
 * succeeded. Reading relies on the same order: a page is kept only if its document has been read
 * already. Malformed lines are dropped without an error, so a damaged file yields fewer entries
 * rather than none.
 */
#include "cli/page_titles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "cli/guard.h"
#include "host/script.h"

namespace {

constexpr const char *kVersionLine = "kx-pages\t2";
constexpr int kVersion = 2;

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || IsControl(static_cast<unsigned char>(c)); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The first non-blank line of a page, trimmed.
std::string_view FirstLine(std::string_view page) {
  while (!page.empty()) {
    const size_t end = page.find('\n');
    const std::string_view line = page.substr(0, end);
    page = end == std::string_view::npos ? std::string_view() : page.substr(end + 1);
    // The result is a view into `page`, so it must not outlive the page's text.
    if (!IsBlankText(line.data(), line.size())) return Trim(line);
  }
  return {};
}

// The first `n` characters of `text` (UTF-8 sequences count as one).
std::string_view FirstCharacters(std::string_view text, size_t n) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); i++) {
    // Only bytes that begin a character are counted, so the cut falls just before character n + 1
    // and never inside a sequence. With n = 1, a two-byte letter followed by "a" is cut at i = 2,
    // which keeps both bytes of the letter.
    if (!IsContinuationByte(static_cast<unsigned char>(text[i])) && ++characters > n)
      return text.substr(0, i);
  }
  return text;
}

// Control characters turned into blanks, cut to kTitleLength characters.
std::string CutTitle(std::string_view line) {
  std::string title(FirstCharacters(line, kTitleLength));
  // Each control byte is replaced by one blank, so a tab or a NUL inside the line cannot reach the
  // title and its length stays the same.
  for (char &c : title) {
    if (IsControl(static_cast<unsigned char>(c))) c = ' ';
  }
  return title;
}

// The longest line of BASE.pages kept: a document line with a long path,
// escaped, fits; the rest of a longer line is skipped, so that a damaged or
// foreign file costs no more memory than this.
constexpr size_t kLongestPagesLine = 64 * 1024;

// The next line of `in` into `line`, at most kLongestPagesLine bytes of it.
bool ReadBoundedLine(std::istream &in, std::string &line) {
  // False means the end of the input with nothing read; an empty line gives true, and so does a
  // last line without a newline. Bytes past the limit are still consumed up to the newline, so the
  // rest of a long line is not taken for a new one.
  line.clear();
  std::streambuf *buf = in.rdbuf();
  for (;;) {
    const int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      return !line.empty();
    }
    if (c == '\n') return true;
    if (line.size() < kLongestPagesLine) line += static_cast<char>(c);
  }
}

// The tab-separated fields of a line; the last one takes the rest of it.
std::vector<std::string_view> Fields(std::string_view line, size_t count) {
  std::vector<std::string_view> fields;
  // At most count - 1 tabs split the line, so tabs in the last field stay in it. A line with too
  // few tabs gives fewer fields, which callers detect by the size.
  while (fields.size() + 1 < count) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) break;
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  fields.push_back(line);
  return fields;
}

bool ToNumber(std::string_view text, int64_t &number) {
  const auto [rest, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The number must fill the whole field: "12x", an empty field and a value out of range all fail.
  return ec == std::errc() && rest == text.data() + text.size();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void ReadDocumentLine(std::string_view line, PagesIndex &index) {
  // document N KIND SIZE MTIME NAME PATH
  const std::vector<std::string_view> f = Fields(line, 7);
  PagesDocument doc;
  int64_t number = 0;
  if (f.size() != 7 || !ToNumber(f[1], number) ||
      number != static_cast<int64_t>(index.documents.size()) + 1 ||
      !ToNumber(f[3], doc.stamp.size) || !ToNumber(f[4], doc.stamp.mtime_ns)) {
    return;
  }
  if (f[2] == "pdf") {
    doc.kind = DocumentKind::kPdf;
  } else if (f[2] != "text") {
    return;
  }
  doc.name = UnescapeField(f[5]);
  doc.path = UnescapeField(f[6]);
  index.documents.push_back(std::move(doc));
}

void ReadPageLine(std::string_view line, PagesIndex &index) {
  // page P N P_IN_DOC OFFSET LENGTH TITLE
  const std::vector<std::string_view> f = Fields(line, 7);
  PageEntry entry;
  int64_t page = 0;
  int64_t document = 0;
  if (f.size() != 7 || !ToNumber(f[1], page) || !ToNumber(f[2], document) ||
      !ToNumber(f[3], entry.page_in_document) || !ToNumber(f[4], entry.offset) ||
      !ToNumber(f[5], entry.length) || document < 1 ||
      document > static_cast<int64_t>(index.documents.size())) {
    return;
  }
  // Documents count from 1 in the file and from 0 in the vector.
  entry.document = document - 1;
  // The title is cut again because the file may hold a longer one than PageTitle makes.
  entry.title = std::string(FirstCharacters(f[6], kTitleLength));
  index.documents[entry.document].pages++;
  index.pages[page] = std::move(entry);
}

// A line of the first form: a page number, a blank and the title.
void ReadFirstFormLine(std::string_view line, PagesIndex &index) {
  int64_t page = 0;
  const char *begin = line.data();
  const char *end = begin + line.size();
  const auto [rest, ec] = std::from_chars(begin, end, page);
  // "12 Intro" is page 12 with the title "Intro", and "12" alone has an empty title; "12x" is
  // skipped.
  if (ec != std::errc() || (rest != end && *rest != ' ')) return;
  PageEntry entry;
  entry.page_in_document = page;
  entry.title = rest == end ? std::string() : std::string(rest + 1, end);
  index.pages[page] = std::move(entry);
}

}  // namespace

std::string PageTitle(std::string_view page) { return CutTitle(FirstLine(page)); }

std::string PageTitle(std::string_view label, std::string_view page) {
  const std::string_view line = FirstLine(page);
  label = Trim(label);
  // A label that the line already begins with is not repeated. The label "iv" before the line
  // "Preface" gives "iv Preface"; before "iv Preface" it adds nothing.
  if (label.empty() || line.substr(0, label.size()) == label) return CutTitle(line);
  if (line.empty()) return CutTitle(label);
  return CutTitle(std::string(label) + " " + std::string(line));
}

std::string EscapeField(std::string_view text) { return kx::EscapeText(text); }

std::string UnescapeField(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    // A backslash that ends the text has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 't') {
      out += '\t';
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 'r') {
      out += '\r';
    } else if (c == 'f') {
      // Both hex digits must be there: \x41 gives 4 * 16 + 1 = 65, "A". Otherwise the x falls
      // through to the last branch and stands for itself, as an escaped backslash does.
      out += '\f';
    } else if (c == 'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

PagesWriter::~PagesWriter() {
  // Close() clears file_, so the file is not closed twice. A failure here goes unreported; a
  // caller that must know whether the file is complete has to call Close().
  if (file_ != nullptr) fclose(file_);
}

bool PagesWriter::Open(const std::string &path) {
  file_ = fopen(path.c_str(), "w");
  if (file_ == nullptr) return false;
  failed_ = fprintf(file_, "%s\n", kVersionLine) < 0;
  return !failed_;
}

bool PagesWriter::AddDocument(const std::string &name, const std::string &path, DocumentKind kind,
                              const DocumentStamp &stamp) {
  if (file_ == nullptr || failed_) return false;
  const std::string fields = EscapeField(name) + "\t" + EscapeField(path);
  // documents_ goes up before it is printed, so the first document is 1, and the page lines that
  // follow carry the same number.
  if (fprintf(file_, "document\t%lld\t%s\t%lld\t%lld\t%s\n", static_cast<long long>(++documents_),
              DocumentKindName(kind), static_cast<long long>(stamp.size),
              static_cast<long long>(stamp.mtime_ns), fields.c_str()) < 0) {
    // The failure sticks: later calls to AddDocument and Add write nothing, and Close() returns
    // false.
    failed_ = true;
  }
  return !failed_;
}

bool PagesWriter::Add(int64_t page, int64_t page_in_document, int64_t offset, int64_t length,
                      std::string_view title) {
  if (file_ == nullptr || failed_) return false;
  // "page\tPAGE\tDOCUMENT\tIN_DOCUMENT\tOFFSET\tLENGTH\tTITLE\n", made here rather
  // than by a formatted print: one line for every page of a build. The title
  // ends at a NUL, as a C text would.
  title = title.substr(0, title.find('\0'));
  constexpr std::string_view kWord = "page";
  constexpr size_t kNumberBytes = 1 + 20;  // a tab and the digits of an int64_t, sign included
  // This is the largest size the line can need: 4 + 5 * 21 + 1 + 1 = 111 bytes besides the title.
  // Numbers are usually shorter, so only the bytes up to `out` are written.
  line_.resize(kWord.size() + 5 * kNumberBytes + 1 + title.size() + 1);
  char *out = std::copy(kWord.begin(), kWord.end(), line_.data());
  for (const int64_t number : {page, documents_, page_in_document, offset, length}) {
    *out++ = '\t';
    out = std::to_chars(out, out + kNumberBytes, number).ptr;
  }
  *out++ = '\t';
  out = std::copy(title.begin(), title.end(), out);
  *out++ = '\n';
  const size_t size = static_cast<size_t>(out - line_.data());
  // The unlocked write skips the stream's lock, so one writer must not be used from two threads at
  // once.
  if (fwrite_unlocked(line_.data(), 1, size, file_) != size) failed_ = true;
  return !failed_;
}

bool PagesWriter::Close() {
  if (file_ == nullptr) return false;
  // Buffered bytes may reach the disk only now, so a full disk can show up first in the result of
  // fclose.
  const bool closed = fclose(file_) == 0;
  file_ = nullptr;
  return closed && !failed_;
}

bool ReadPagesFile(const std::string &path, PagesIndex &index, std::string &error) {
  index = PagesIndex();
  // A FIFO would wait for a writer, a device such as /dev/zero never ends.
  error = InputFileProblem(path);
  if (!error.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": " + strerror(errno);
    return false;
  }
  std::string line;
  bool first = true;
  bool first_form = false;
  while (ReadBoundedLine(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      first = false;
      // The first line decides the form of the whole file. A header with a version up to kVersion
      // is consumed here; any other first line means the first form.
      const std::vector<std::string_view> f = Fields(line, 2);
      int64_t version = 0;
      if (f.size() == 2 && f[0] == "kx-pages" && ToNumber(f[1], version)) {
        if (version > kVersion) {
          error = path + ": written by a later kx (format " + std::string(f[1]) +
                  "); build the index again";
          return false;
        }
        continue;
      }
      // There is no header in this form, so this line is already a page and goes on to be read
      // below.
      first_form = true;
    }
    if (first_form) {
      ReadFirstFormLine(line, index);
    } else if (line.starts_with("page\t")) {
      ReadPageLine(line, index);
    } else if (line.starts_with("document\t")) {
      ReadDocumentLine(line, index);
    }
  }
  if (in.bad()) {
    error = path + ": " + strerror(errno);
    return false;
  }
  return true;
}

bool ReadPagesFile(const std::string &path, std::unordered_map<int64_t, std::string> &titles) {
  PagesIndex index;
  std::string error;
  if (!ReadPagesFile(path, index, error)) return false;
  // Titles are added to what the map holds, replacing those of the same page; after a failed read
  // the map is unchanged.
  for (auto &[page, entry] : index.pages) titles[page] = std::move(entry.title);
  return true;
}

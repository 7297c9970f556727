#include "cli/hit_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "cli/document.h"
#include "cli/module_words.h"
#include "cli/pdf_document.h"

namespace {

// Characters of a UTF-8 text, for columns.
size_t Width(const std::string &text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string PadLeft(const std::string &text, size_t width) {
  return std::string(width > Width(text) ? width - Width(text) : 0, ' ') + text;
}

std::string PadRight(const std::string &text, size_t width) {
  return text + std::string(width > Width(text) ? width - Width(text) : 0, ' ');
}

}  // namespace

std::vector<std::string> TitleLines(const PagesIndex &index, const std::vector<int64_t> &pages) {
  const bool several = index.documents.size() > 1;
  struct Row {
    std::string where;  // the document, or ""
    std::string number;
    const std::string *title = nullptr;
  };
  std::vector<Row> rows;
  size_t where_width = 0;
  size_t number_width = 0;
  for (const int64_t page : pages) {
    Row row;
    const auto entry = index.pages.find(page);
    if (entry == index.pages.end()) {
      row.number = std::to_string(page);
    } else if (several && entry->second.document >= 0) {
      // A name with a line end or another control byte inside would break
      // the one page a line: written escaped, as BASE.pages holds it.
      row.where = EscapeField(index.documents[entry->second.document].name);
      row.number = std::to_string(entry->second.page_in_document);
      row.title = &entry->second.title;
    } else {
      row.number = std::to_string(page);
      row.title = &entry->second.title;
    }
    where_width = std::max(where_width, Width(row.where));
    number_width = std::max(number_width, row.number.size());
    rows.push_back(std::move(row));
  }
  std::vector<std::string> lines;
  for (const Row &row : rows) {
    std::string line;
    if (several) {
      line = row.where.empty()
                 ? PadRight("", where_width) + "    " + PadLeft(row.number, number_width)
                 : PadRight(row.where, where_width) + " p. " + PadLeft(row.number, number_width);
    } else {
      line = PadLeft(row.number, number_width);
    }
    if (row.title != nullptr && !row.title->empty()) line += "  " + *row.title;
    lines.push_back(std::move(line));
  }
  return lines;
}

// ---- the words of a query

namespace {

constexpr const char *kMarkOn = "\x1b[1;31m";
constexpr const char *kMarkOff = "\x1b[0m";
constexpr size_t kLeadBeforeMatch = 40;  // characters kept before a cut line's first match

bool IsOperator(std::string_view token) { return token == "&" || token == "|" || token == "~"; }

bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

QueryTerms::QueryTerms(std::string_view folded_query, const BaseInfo &info) {
  const auto unindexed = [&](const std::string &key) {
    return std::find(info.stop_words.begin(), info.stop_words.end(), key) !=
               info.stop_words.end() ||
           std::find(info.demoted.begin(), info.demoted.end(), key) != info.demoted.end();
  };
  size_t at = 0;
  while (at < folded_query.size()) {
    const size_t end = std::min(folded_query.find_first_of(" \t\r\n", at), folded_query.size());
    std::string_view token = folded_query.substr(at, end - at);
    at = end + 1;
    while (!token.empty() && token.front() == '(') token.remove_prefix(1);
    while (!token.empty() && token.back() == ')') token.remove_suffix(1);
    if (token.empty() || IsOperator(token)) continue;
    if (token.ends_with("...")) {
      while (!token.empty() && token.back() == '.') token.remove_suffix(1);
      if (!token.empty()) prefixes_.push_back(WordKey(token));
      continue;
    }
    if (token.size() < 2) continue;  // words of one character are not indexed
    std::string key = WordKey(token);
    if (!unindexed(key)) words_.push_back(std::move(key));
  }
}

bool QueryTerms::Matches(std::string_view word) const {
  if (word.size() < 2) return false;
  const std::string key = WordKey(word);
  if (std::find(words_.begin(), words_.end(), key) != words_.end()) return true;
  return std::any_of(prefixes_.begin(), prefixes_.end(),
                     [&](const std::string &prefix) { return key.starts_with(prefix); });
}

// ---- the lines that matched

namespace {

// The length of the character at `at`: a UTF-8 sequence, or one byte (a
// byte outside a valid sequence is a Latin-1 character, as folding reads it).
size_t CharacterLength(std::string_view text, size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  size_t length = byte >= 0xF0 && byte <= 0xF4   ? 4
                  : byte >= 0xE0 && byte <= 0xEF ? 3
                  : byte >= 0xC2 && byte <= 0xDF ? 2
                                                 : 1;
  if (at + length > text.size()) return 1;
  for (size_t i = 1; i < length; i++) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// A combining accent (U+0300 to U+036F) folds with the letter before it.
bool IsCombiningMark(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  return CharacterLength(text, at) == 2 &&
         (lead == 0xCC || (lead == 0xCD && static_cast<unsigned char>(text[at + 1]) <= 0xAF));
}

// The line without the overstrikes of formatted manual pages: of "X\bY"
// only Y stays, as folding keeps it.
std::string WithoutOverstrikes(std::string_view line) {
  std::string out;
  for (size_t at = 0; at < line.size();) {
    const size_t length = CharacterLength(line, at);
    if (at + length + 1 < line.size() && line[at + length] == '\b') {
      at += length + 1;
      continue;
    }
    out.append(line.substr(at, length));
    at += length;
  }
  return out;
}

// The line folded a character at a time, with the range of the line each
// folded byte came from, so that a word found in the folded text can be
// marked in the line.
struct FoldedLine {
  std::string text;
  std::vector<std::pair<size_t, size_t>> origin;
};

FoldedLine FoldByCharacter(std::string_view line, TextFolder &folder) {
  FoldedLine folded;
  const auto add = [&](char c, size_t begin, size_t end) {
    folded.text += c;
    folded.origin.emplace_back(begin, end);
  };
  for (size_t at = 0; at < line.size();) {
    const auto byte = static_cast<unsigned char>(line[at]);
    if (folder.mode() == FoldMode::kBytes || byte < 0x80) {
      const bool blank = folder.mode() == FoldMode::kText && IsControlByte(byte) && byte != '\t';
      add(blank ? ' ' : line[at], at, at + 1);
      at++;
      continue;
    }
    size_t end = at + CharacterLength(line, at);
    while (end < line.size() && IsCombiningMark(line, end)) end += 2;
    for (const char c : folder.Fold(line.substr(at, end - at))) add(c, at, end);
    at = end;
  }
  return folded;
}

// The ranges of `line` that hold a matching word.
std::vector<std::pair<size_t, size_t>> Marks(std::string_view line, const QueryTerms &terms,
                                             TextFolder &folder) {
  const FoldedLine folded = FoldByCharacter(line, folder);
  std::vector<std::pair<size_t, size_t>> marks;
  const std::string &text = folded.text;
  for (size_t at = 0; at < text.size();) {
    if (IsWordDelimiter(text[at])) {
      at++;
      continue;
    }
    size_t end = at;
    while (end < text.size() && !IsWordDelimiter(text[end])) end++;
    if (terms.Matches(std::string_view(text).substr(at, end - at)))
      marks.emplace_back(folded.origin[at].first, folded.origin[end - 1].second);
    at = end;
  }
  return marks;
}

// Whether the line folded whole, as the build folds a page, holds a
// matching word: the test for a line whose characters folded one by one
// (for marks) match nothing.
bool MatchesWhole(std::string_view line, const QueryTerms &terms, TextFolder &folder) {
  for (const std::string &word : ModuleWords(folder.Fold(line))) {
    if (terms.Matches(word)) return true;
  }
  return false;
}

// The line as shown: control characters as blanks, trimmed, and a long line
// cut around its first match; marks moved with the text.
HitLine Shown(std::string line, std::vector<std::pair<size_t, size_t>> marks) {
  for (char &c : line) {
    if (IsControlByte(static_cast<unsigned char>(c))) c = ' ';
  }
  size_t begin = line.find_first_not_of(' ');
  if (begin == std::string::npos) begin = line.size();
  size_t end = line.find_last_not_of(' ');
  end = end == std::string::npos ? begin : end + 1;

  // Character starts between begin and end, to cut by characters.
  std::vector<size_t> starts;
  for (size_t at = begin; at < end; at += CharacterLength(line, at)) starts.push_back(at);
  std::string before;
  std::string after;
  if (starts.size() > kHitLineWidth) {
    const size_t first_mark = marks.empty() ? begin : marks.front().first;
    size_t first = static_cast<size_t>(
        std::lower_bound(starts.begin(), starts.end(), first_mark) - starts.begin());
    first = first > kLeadBeforeMatch ? first - kLeadBeforeMatch : 0;
    first = std::min(first, starts.size() - kHitLineWidth);
    const size_t last = first + kHitLineWidth;  // the first character not shown
    if (first > 0) before = "...";
    if (last < starts.size()) after = "...";
    begin = starts[first];
    if (last < starts.size()) end = starts[last];
  }
  HitLine shown;
  shown.text = before + line.substr(begin, end - begin) + after;
  for (const auto &[from, to] : marks) {
    if (to <= begin || from >= end) continue;
    shown.marks.emplace_back(std::max(from, begin) - begin + before.size(),
                             std::min(to, end) - begin + before.size());
  }
  return shown;
}

}  // namespace

std::vector<HitLine> MatchingLines(std::string_view page, const QueryTerms &terms,
                                   TextFolder &folder, size_t limit) {
  std::vector<HitLine> lines;
  if (terms.empty()) return lines;
  size_t at = 0;
  while (at < page.size() && lines.size() < limit) {
    const size_t end = std::min(page.find('\n', at), page.size());
    std::string_view raw = page.substr(at, end - at);
    at = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string line = WithoutOverstrikes(raw);
    std::vector<std::pair<size_t, size_t>> marks = Marks(line, terms, folder);
    if (marks.empty() && !MatchesWhole(line, terms, folder)) continue;
    lines.push_back(Shown(line, std::move(marks)));
  }
  return lines;
}

std::string RenderHitLine(const HitLine &line, bool color) {
  if (!color || line.marks.empty()) return line.text;
  std::string out;
  size_t at = 0;
  for (const auto &[begin, end] : line.marks) {
    out.append(line.text, at, begin - at);
    out += kMarkOn;
    out.append(line.text, begin, end - begin);
    out += kMarkOff;
    at = end;
  }
  out.append(line.text, at, std::string::npos);
  return out;
}

// ---- the text of pages, from their documents

struct PageSource::Document {
  ~Document() {
    if (fd >= 0) close(fd);
  }
  int fd = -1;                       // a text document
  std::unique_ptr<PdfDocument> pdf;  // a PDF
  bool misfit = false;  // BASE.pages placed a page outside it: titles only
};

PageSource::PageSource(const PagesIndex &index) : index_(index) {}
PageSource::~PageSource() = default;

PageSource::Document *PageSource::Open(int64_t number, std::string &note) {
  const auto known = documents_.find(number);
  if (known != documents_.end()) return known->second.get();
  std::unique_ptr<Document> &slot = documents_[number];
  const PagesDocument &doc = index_.documents[number];
  const std::string name = doc.name == "-" ? "standard input" : EscapeField(doc.name);
  if (doc.path == "-" || doc.stamp.size < 0) {
    note = "the pages of " + name + " cannot be read again; titles only";
    return nullptr;
  }
  DocumentStamp now;
  if (!StampOf(doc.path, now)) {
    note = name + " is gone (" + doc.path + ": " + strerror(errno) + "); titles only";
    return nullptr;
  }
  if (now.size != doc.stamp.size || now.mtime_ns != doc.stamp.mtime_ns) {
    note = name + " has changed since the index was built; titles only (build it again to see " +
           "its lines)";
    return nullptr;
  }
  auto opened = std::make_unique<Document>();
  if (doc.kind == DocumentKind::kPdf) {
    opened->pdf = std::make_unique<PdfDocument>();
    if (!opened->pdf->Open(doc.path, name)) {
      note = opened->pdf->error() + "; titles only";
      return nullptr;
    }
  } else {
    opened->fd = open(doc.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened->fd < 0) {
      note = doc.path + ": " + strerror(errno) + "; titles only";
      return nullptr;
    }
  }
  slot = std::move(opened);
  return slot.get();
}

bool PageSource::Text(const PageEntry &entry, std::string &text, std::string &note) {
  text.clear();
  if (entry.document < 0) {
    if (!said_no_documents_) {
      note = "this index was built by an earlier kx, whose BASE.pages names no documents; "
             "titles only (build it again to see the lines)";
      said_no_documents_ = true;
    }
    return false;
  }
  Document *doc = Open(entry.document, note);
  if (doc == nullptr || doc->misfit) return false;
  if (doc->pdf) {
    std::string label;
    return entry.page_in_document <= doc->pdf->pages() &&
           doc->pdf->Page(static_cast<int>(entry.page_in_document - 1), text, label);
  }
  if (entry.length == 0) return true;
  // The page must lie inside the document as it was built (and still is):
  // a damaged or foreign BASE.pages gives no page, never an allocation of
  // its page's length, and the document is shown as titles only from then.
  const int64_t size = index_.documents[entry.document].stamp.size;
  if (entry.offset < 0 || entry.length < 0 || entry.offset > size ||
      entry.length > size - entry.offset) {
    note = "the page list of this index does not fit " +
           EscapeField(index_.documents[entry.document].name) +
           " (page " + std::to_string(entry.page_in_document) + " lies outside its " +
           std::to_string(size) + " bytes); titles only (build the index again to see its lines)";
    doc->misfit = true;
    return false;
  }
  // Lines are looked for in the first kPageTextRead bytes of a page only, so
  // that one page of a very large document costs bounded memory.
  text.resize(static_cast<size_t>(std::min<int64_t>(entry.length, kPageTextRead)));
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = pread(doc->fd, text.data() + got, text.size() - got,
                            static_cast<off_t>(entry.offset + static_cast<int64_t>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return true;
}

// What `kx find` prints for each page found, beyond its number: where the
// page is (its document and its page there), its title from BASE.pages and,
// with --context, the lines of the page that hold a word of the query, read
// from the document itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/base_info.h"
#include "cli/fold.h"
#include "cli/page_titles.h"

class PdfDocument;

// One line per page, in the order given. A base of one document (or of the
// first BASE.pages form): the page's number, right-aligned, two blanks and
// its title. A base of several: the document as the build was given it,
// "p." and the page's number inside it, two blanks and the title, in
// aligned columns. A page that BASE.pages does not know has its number alone.
std::vector<std::string> TitleLines(const PagesIndex &index, const std::vector<int64_t> &pages);

// The words a found page can hold: the operands of a query (already
// folded), as index keys. Operators, stop words and demoted words (which
// match no page) are left out; "comp..." is the prefix COMP.
class QueryTerms {
 public:
  QueryTerms(std::string_view folded_query, const BaseInfo &info);
  bool Matches(std::string_view word) const;
  bool empty() const { return words_.empty() && prefixes_.empty(); }

 private:
  std::vector<std::string> words_;
  std::vector<std::string> prefixes_;
};

// A line of a page that holds a query word, with the byte ranges of the
// words that matched (in `text`).
struct HitLine {
  std::string text;
  std::vector<std::pair<size_t, size_t>> marks;  // [begin, end) in text
};

constexpr size_t kHitLineWidth = 160;  // characters shown of one line

// The first `limit` lines of `page` that hold a word of `terms`, compared as
// the index compares words: folded as the build folded the page, cut by the
// module's word rules, a-z matching A-Z. Each line is trimmed, its control
// characters turned into blanks, and a long one cut to kHitLineWidth
// characters around its first match ("..." where it was cut).
std::vector<HitLine> MatchingLines(std::string_view page, const QueryTerms &terms,
                                   TextFolder &folder, size_t limit);

// The line as printed: matched words between the terminal's bold red and
// its reset when `color`.
std::string RenderHitLine(const HitLine &line, bool color);

// The most of a text page read again for its lines.
constexpr int64_t kPageTextRead = 16 * 1024 * 1024;

// The text of found pages, read again from their documents: a text
// document's bytes at the page's offset, a PDF's page by its number. A
// document whose size or modification time differ from the build's, or
// that is gone, or a page that BASE.pages places outside its document,
// gives no text; Text() then sets `note` (once per document) to what to tell
// the user. Of a text page the first kPageTextRead bytes are read.
class PageSource {
 public:
  explicit PageSource(const PagesIndex &index);
  ~PageSource();
  PageSource(const PageSource &) = delete;
  PageSource &operator=(const PageSource &) = delete;

  bool Text(const PageEntry &entry, std::string &text, std::string &note);

 private:
  struct Document;
  // The document ready to be read, or null (after setting `note` the first
  // time).
  Document *Open(int64_t number, std::string &note);

  const PagesIndex &index_;
  std::map<int64_t, std::unique_ptr<Document>> documents_;
  bool said_no_documents_ = false;
};

// Page titles and the BASE.pages file that `kx build` writes beside an index
// so that `kx find` can say where each hit is and show its lines.
//
// BASE.pages is text, one record a line ending in "\n" ("\r\n" reads as
// well), its fields separated by tabs:
//
//   kx-pages  2                                       the first line: format version
//   document  N  KIND  SIZE  MTIME  NAME  PATH       one per document, N = 1, 2, ...
//   page      P  N  P_IN_DOC  OFFSET  LENGTH  TITLE   one per page of the index
//
// KIND is "text" or "pdf"; SIZE (bytes) and MTIME (nanoseconds since the
// epoch) are the document's as it was read, -1 for a pipe; NAME is the
// document as the build was given it, PATH its absolute path ("-" for
// standard input). A page line follows the line of its document: P is the
// page's number in the index, P_IN_DOC its number inside the document, and
// OFFSET and LENGTH the bytes of its text in a text document (-1 and 0 for a
// PDF, whose pages are read again by number). TITLE is the rest of the line.
// NAME and PATH are written as kx run writes a text (host/script.h): a
// backslash, a double quote, a tab, a line end, a form feed as \\, \", \t, \n,
// \r, \f, and every other byte outside printable ASCII as \xHH. A title
// holds no tab or line end.
// Lines of a kind not listed here are skipped, so that fields can be added.
//
// A file without the version line is of the first form: a page number, a
// blank and the title, one page a line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cli/document.h"

constexpr size_t kTitleLength = 80;  // characters (UTF-8 sequences count as one)

// The first non-blank line of a page, without its surrounding white space,
// control characters turned into blanks, cut to kTitleLength characters.
std::string PageTitle(std::string_view page);
// The title of a page a document names itself ("iv"): the name, a blank and
// the first non-blank line, unless that line already begins with the name.
std::string PageTitle(std::string_view label, std::string_view page);

// The name of the titles file of an index base.
inline std::string PagesFileName(const std::string &base) { return base + ".pages"; }

// Writes BASE.pages line by line while a build runs.
class PagesWriter {
 public:
  PagesWriter() = default;
  ~PagesWriter();
  PagesWriter(const PagesWriter &) = delete;
  PagesWriter &operator=(const PagesWriter &) = delete;

  bool Open(const std::string &path);  // creates or truncates, writes the version line
  // A document whose pages follow; they belong to it until the next one.
  bool AddDocument(const std::string &name, const std::string &path, DocumentKind kind,
                   const DocumentStamp &stamp);
  bool Add(int64_t page, int64_t page_in_document, int64_t offset, int64_t length,
           std::string_view title);
  bool Close();  // false when a write or the close failed

 private:
  FILE *file_ = nullptr;
  bool failed_ = false;
  int64_t documents_ = 0;
  std::string line_;  // the page line being written, its memory kept
};

struct PagesDocument {
  std::string name;  // as the build was given it
  std::string path;  // absolute; "-" for standard input
  DocumentKind kind = DocumentKind::kText;
  DocumentStamp stamp;
  int64_t pages = 0;
};

struct PageEntry {
  int64_t document = -1;  // index into PagesIndex::documents; -1: not known
  int64_t page_in_document = 0;
  int64_t offset = -1;
  int64_t length = 0;
  std::string title;
};

struct PagesIndex {
  std::vector<PagesDocument> documents;  // empty for a file of the first form
  std::unordered_map<int64_t, PageEntry> pages;
};

// Reads a BASE.pages file. Lines that do not parse are skipped; a page
// listed twice keeps its last line. False with the reason in `error` when the
// file cannot be read or is of a later version.
bool ReadPagesFile(const std::string &path, PagesIndex &index, std::string &error);
// The titles alone.
bool ReadPagesFile(const std::string &path, std::unordered_map<int64_t, std::string> &titles);

// How a name or path field is written in BASE.pages, and read back.
std::string EscapeField(std::string_view text);
std::string UnescapeField(std::string_view text);

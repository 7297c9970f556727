// Reading documents page by page. A document is a PDF when its bytes begin
// with "%PDF-" (whatever its name), and text otherwise.
//
// Text: form feeds separate pages: a form feed ends a page, and the text
// after the last one is a final page unless it is empty or only white space,
// so a document that ends in a form feed has no empty page after it and an
// empty document has no pages at all. With a number of lines per page, a
// page also ends after that many lines (a form feed right after such a cut
// ends no further, empty page).
//
// PDF: page N of the file is page N of the document (pdf_document.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

class PdfDocument;

enum class DocumentKind { kText, kPdf };

const char *DocumentKindName(DocumentKind kind);  // "text", "pdf"

// What identifies a document's state at the time it was read, so that a
// later reader can tell whether it changed: -1 for what a pipe lacks.
struct DocumentStamp {
  int64_t size = -1;
  int64_t mtime_ns = -1;
};

// The stamp of the file at a path, or false when it cannot be stat'ed.
bool StampOf(const std::string &path, DocumentStamp &stamp);

// One page as a document gives it.
struct DocumentPage {
  std::string text;
  std::string label;    // a PDF's own name for the page, or ""
  int64_t offset = -1;  // text: where the page's bytes begin in the file
  int64_t length = 0;   // text: how many bytes it holds (its form feed not counted)
};

// Streams the pages of a text document, opened by path ("-" is standard
// input), a block at a time, so that pipes and documents larger than memory
// work.
class PageReader {
 public:
  PageReader() = default;
  ~PageReader();
  PageReader(const PageReader &) = delete;
  PageReader &operator=(const PageReader &) = delete;

  // False with the reason in error() when the document cannot be opened.
  // `lines_per_page` 0: form feeds alone end pages.
  bool Open(const std::string &path, int64_t lines_per_page = 0);
  // The next page into `page`. False at the end of the document, on a read
  // error (error() is then set) and when an interrupt stops a waiting read
  // (interrupted() is then true).
  bool Next(std::string &page) {
    int64_t offset;
    return Next(page, offset);
  }
  // The same, with the page's position in the document.
  bool Next(std::string &page, int64_t &offset);

  // Up to `n` bytes from where the next page begins, read but not taken.
  std::string_view Peek(size_t n);
  // Everything not yet handed out, to the end of the document.
  bool ReadRest(std::string &rest);

  int fd() const { return fd_; }
  const std::string &error() const { return error_; }
  bool interrupted() const { return interrupted_; }

 private:
  bool Fill();  // reads one more block into buffer_; false at the end
  bool WaitForInput();  // false when a stop signal came first

  int fd_ = -1;
  bool owns_fd_ = false;
  bool waits_ = false;  // a pipe or terminal: reads may wait
  bool at_end_ = false;
  bool interrupted_ = false;
  bool cut_by_lines_ = false;  // the last page ended after lines_per_page_ lines
  int64_t lines_per_page_ = 0;
  std::string buffer_;   // read from the document; pages before start_ are handed out
  size_t start_ = 0;     // where the next page begins in buffer_
  int64_t dropped_ = 0;  // document bytes before buffer_[0]
  std::string path_;
  std::string error_;
};

// Any document, text or PDF, page by page.
class DocumentReader {
 public:
  DocumentReader();
  ~DocumentReader();
  DocumentReader(const DocumentReader &) = delete;
  DocumentReader &operator=(const DocumentReader &) = delete;

  // Opens the document and, for a PDF, loads it: a PDF that cannot be read
  // is refused here. False with the reason in error().
  bool Open(const std::string &path, int64_t lines_per_page);
  bool Next(DocumentPage &page);

  DocumentKind kind() const { return kind_; }
  const DocumentStamp &stamp() const { return stamp_; }
  // Pages in all when known before reading them (a PDF), else -1.
  int64_t page_count() const;
  // The damage a PDF was read past so far, or "" (pdf_document.h).
  std::string trouble() const;
  const std::string &error() const;
  bool interrupted() const { return text_.interrupted(); }

 private:
  DocumentKind kind_ = DocumentKind::kText;
  DocumentStamp stamp_;
  PageReader text_;
  std::string data_;  // a PDF read from a pipe
  std::unique_ptr<PdfDocument> pdf_;
  int next_pdf_page_ = 0;
  std::string error_;
};

// Whether a document can be read, checked before a build begins, and its
// number of pages for progress (-1 when not known ahead: standard input, a
// pipe). A PDF is loaded and one that cannot be read is refused; a text is
// counted as CountPages does. False with the reason in `error`.
bool PreflightDocument(const std::string &path, int64_t lines_per_page, int64_t &pages,
                       std::string &error);

// The number of pages of a regular file, read ahead so that progress can show
// a total; -1 for standard input, pipes and other files that can be read only
// once, and for files that cannot be read (Open then reports why).
int64_t CountPages(const std::string &path, int64_t lines_per_page = 0);

// True when `text` holds nothing but blanks, tabs, line ends and the like.
bool IsBlankText(const char *text, size_t length);

// PDF documents, read page by page in this process. Page N of the file is
// page N of what is indexed; its text comes in reading order, as UTF-8.
// The PDF library is in kx's plugin kx-pdf.so (pdf_plugin.h), loaded by the
// first Open: when it cannot be loaded, opening a PDF fails and says so, and
// nothing else of kx needs it. The library's own diagnostics never reach the
// terminal: the first one a document raises is kept and shown as part of
// kx's message about that document.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kx {
class PdfReader;
}

// True when the bytes begin the way every PDF file begins ("%PDF-").
bool StartsLikePdf(std::string_view head);

class PdfDocument {
 public:
  PdfDocument();
  ~PdfDocument();
  PdfDocument(const PdfDocument &) = delete;
  PdfDocument &operator=(const PdfDocument &) = delete;

  // Opens the file at `path` (or the bytes in `data`, which must outlive
  // this object). False with the reason in error(), which names `name`:
  // damaged beyond reading, locked by a password, or no PDF reader.
  bool Open(const std::string &path, const std::string &name);
  bool OpenData(std::string_view data, const std::string &name);

  int pages() const { return pages_; }
  // The text of page `index` (0 for the first page) in reading order, form
  // feeds turned into line ends, and its label when the document names its
  // pages ("iv", "A-3"; empty when the label would be the page's number).
  // False when the page cannot be read at all (error() says why).
  bool Page(int index, std::string &text, std::string &label);

  const std::string &error() const { return error_; }
  // The first diagnostic of the PDF library since the document was opened
  // (damage it read past), or "".
  const std::string &trouble() const;

 private:
  bool MakeReader(const std::string &name);

  std::unique_ptr<kx::PdfReader> reader_;
  int pages_ = 0;
  std::string error_;
};

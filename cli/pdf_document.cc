/*
 * Forwards each call for a PDF document to a reader made by the plugin. Both ways of opening get
 * the reader first, then let it load the document and copy its page count, which bounds the later
 * page requests.
 */
#include "cli/pdf_document.h"

#include "cli/pdf_plugin.h"
#include "cli/plugin.h"

namespace {

const std::string kNoTrouble;

}  // namespace

bool StartsLikePdf(std::string_view head) { return head.substr(0, 5) == "%PDF-"; }

PdfDocument::PdfDocument() = default;
PdfDocument::~PdfDocument() = default;

const std::string &PdfDocument::trouble() const {
  return reader_ ? reader_->Trouble() : kNoTrouble;
}

bool PdfDocument::MakeReader(const std::string &name) {
  // Zeroed before any step can fail, so that Page refuses every index after a failed open, while
  // the reader itself is kept for the next one.
  pages_ = 0;
  if (reader_) return true;
  std::string error;
  const auto make = reinterpret_cast<decltype(&KxNewPdfReaderV1)>(
      kx::PluginEntry("kx-pdf.so", KX_PDF_PLUGIN_ENTRY, error));
  if (make != nullptr) reader_.reset(make());
  if (!reader_) {
    error_ = name + ": a PDF, and " +
             (error.empty() ? "kx's PDF reader cannot be made" : error);
    return false;
  }
  return true;
}

bool PdfDocument::Open(const std::string &path, const std::string &name) {
  if (!MakeReader(name)) return false;
  if (!reader_->Open(path, name, error_)) return false;
  pages_ = reader_->Pages();
  return true;
}

bool PdfDocument::OpenData(std::string_view data, const std::string &name) {
  if (!MakeReader(name)) return false;
  if (!reader_->OpenData(data, name, error_)) return false;
  pages_ = reader_->Pages();
  return true;
}

bool PdfDocument::Page(int index, std::string &text, std::string &label) {
  text.clear();
  label.clear();
  // The reader is null until an open has loaded the plugin.
  if (!reader_ || index < 0 || index >= pages_) return false;
  return reader_->Page(index, text, label, error_);
}

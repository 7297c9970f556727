// kx-pdf.so: kx's PDF reader, poppler's C++ interface behind kx::PdfReader.
#include "cli/pdf_plugin.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <memory>

namespace {

// The library reports through one process-wide function; the first report
// after a document was opened is kept for kx's message about it.
std::string first_trouble;

void KeepFirstTrouble(const std::string &message, void *) {
  // Stays set until CaptureDiagnostics clears it, so later reports of the same document are
  // dropped.
  if (!first_trouble.empty()) return;
  // "error: TEXT" or "error (POSITION): TEXT": the text is what tells.
  std::string_view text = message;
  const size_t colon = text.find(": ");
  if (text.starts_with("error") && colon != std::string_view::npos) text.remove_prefix(colon + 2);
  first_trouble = text.empty() ? "an unnamed fault" : std::string(text);
}

void CaptureDiagnostics() {
  // The static's initialiser runs once in the process, while the clearing below runs at each open.
  // All readers share the one text.
  static const bool installed = [] {
    poppler::set_debug_error_function(KeepFirstTrouble, nullptr);
    return true;
  }();
  (void)installed;
  first_trouble.clear();
}

std::string ToUtf8(const poppler::ustring &text) {
  const poppler::byte_array bytes = text.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

class PopplerReader final : public kx::PdfReader {
 public:
  bool Open(const std::string &path, const std::string &name, std::string &error) override {
    CaptureDiagnostics();
    // The library hands over a raw pointer that the caller owns, null when loading failed; Check
    // turns null into the error message.
    document_.reset(poppler::document::load_from_file(path));
    return Check(name, error);
  }

  bool OpenData(std::string_view data, const std::string &name, std::string &error) override {
    CaptureDiagnostics();
    // The library takes the length as an int, so a larger size would not survive the cast below.
    if (data.size() > INT_MAX) {
      error = name + ": a PDF of more than 2 GB read from standard input; name the file instead";
      return false;
    }
    document_.reset(
        poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
    return Check(name, error);
  }

  int Pages() const override { return pages_; }

  bool Page(int index, std::string &text, std::string &label, std::string &error) override {
    text.clear();
    label.clear();
    if (!document_ || index < 0 || index >= pages_) return false;
    const std::unique_ptr<poppler::page> page(document_->create_page(index));
    if (!page) {
      error = "page " + std::to_string(index + 1) + " cannot be read";
      return false;
    }
    // An empty rectangle asks for the text of the whole page.
    text = ToUtf8(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout));
    for (char &c : text) {
      if (c == '\f') c = '\n';
    }
    // Index 3 with the label "4" gives an empty label, while "iv" is kept.
    label = ToUtf8(page->label());
    if (label == std::to_string(index + 1)) label.clear();
    return true;
  }

  const std::string &Trouble() const override { return first_trouble; }

 private:
  // The last step of both opens. Each failure leaves document_ null and pages_ at 0, so that Page
  // refuses every index. The lock is tested before the page count, which a locked document must
  // not be asked for.
  bool Check(const std::string &name, std::string &error) {
    pages_ = 0;
    if (!document_) {
      error = name + ": damaged PDF, it cannot be read" +
              (first_trouble.empty() ? "" : " (" + first_trouble + ")");
      return false;
    }
    if (document_->is_locked()) {
      // Nothing of a locked document may be asked for but unlock().
      document_.reset();
      error = name + ": encrypted PDF, it needs a password to be read";
      return false;
    }
    pages_ = document_->pages();
    if (pages_ <= 0) {
      document_.reset();
      pages_ = 0;
      error = name + ": damaged PDF, no page can be found in it" +
              (first_trouble.empty() ? "" : " (" + first_trouble + ")");
      return false;
    }
    return true;
  }

  std::unique_ptr<poppler::document> document_;
  int pages_ = 0;
};

}  // namespace

// Default visibility lets dlsym find the function, and C linkage keeps its name unmangled. An
// exception while making the reader becomes null, which PdfDocument::MakeReader reports as a
// reader that cannot be made.
extern "C" __attribute__((visibility("default"))) kx::PdfReader *KxNewPdfReaderV1() {
  try {
    return new PopplerReader;
  } catch (...) {
    return nullptr;
  }
}

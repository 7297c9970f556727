// Between kx and its PDF reader plugin kx-pdf.so (cli/plugin.h), which holds
// everything of the PDF library. kx and the plugin are built together: the
// interface is C++ and its version is in the name of the one exported
// function. Nothing thrown crosses it.
#pragma once

#include <string>
#include <string_view>

namespace kx {

// One PDF document, as pdf_document.h describes it.
class PdfReader {
 public:
  virtual ~PdfReader() = default;
  // False with the reason in `error`, which names `name`.
  virtual bool Open(const std::string &path, const std::string &name, std::string &error) = 0;
  virtual bool OpenData(std::string_view data, const std::string &name, std::string &error) = 0;
  virtual int Pages() const = 0;
  virtual bool Page(int index, std::string &text, std::string &label, std::string &error) = 0;
  // The first diagnostic of the PDF library since the last open, or "".
  virtual const std::string &Trouble() const = 0;
};

}  // namespace kx

// A new reader with no document open; the caller deletes it.
#define KX_PDF_PLUGIN_ENTRY "KxNewPdfReaderV1"
extern "C" kx::PdfReader *KxNewPdfReaderV1();

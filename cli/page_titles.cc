#include "cli/page_titles.h"

#include <cerrno>
#include <charconv>
#include <fstream>

#include "cli/document.h"

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || IsControl(static_cast<unsigned char>(c)); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string PageTitle(std::string_view page) {
  std::string_view line;
  while (!page.empty()) {
    const size_t end = page.find('\n');
    line = page.substr(0, end);
    page = end == std::string_view::npos ? std::string_view() : page.substr(end + 1);
    if (!IsBlankText(line.data(), line.size())) break;
    line = {};
  }
  line = Trim(line);
  std::string title;
  size_t characters = 0;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (!IsContinuationByte(byte) && ++characters > kTitleLength) break;
    title += IsControl(byte) ? ' ' : c;
  }
  return title;
}

PagesWriter::~PagesWriter() {
  if (file_ != nullptr) fclose(file_);
}

bool PagesWriter::Open(const std::string &path) {
  file_ = fopen(path.c_str(), "w");
  return file_ != nullptr;
}

bool PagesWriter::Add(int64_t page, std::string_view title) {
  if (file_ == nullptr || failed_) return false;
  int n = title.empty() ? fprintf(file_, "%lld\n", static_cast<long long>(page))
                        : fprintf(file_, "%lld %.*s\n", static_cast<long long>(page),
                                  static_cast<int>(title.size()), title.data());
  if (n < 0) failed_ = true;
  return !failed_;
}

bool PagesWriter::Close() {
  if (file_ == nullptr) return false;
  const bool closed = fclose(file_) == 0;
  file_ = nullptr;
  return closed && !failed_;
}

bool ReadPagesFile(const std::string &path, std::unordered_map<int64_t, std::string> &titles) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    int64_t page = 0;
    const char *begin = line.data();
    const char *end = begin + line.size();
    const auto [rest, ec] = std::from_chars(begin, end, page);
    if (ec != std::errc() || (rest != end && *rest != ' ')) continue;
    titles[page] = rest == end ? std::string() : std::string(rest + 1, end);
  }
  return !in.bad();
}

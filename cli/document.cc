#include "cli/document.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/interrupt.h"
#include "cli/pdf_document.h"

namespace {

constexpr size_t kBlockSize = 1 << 16;
constexpr char kFormFeed = '\f';
constexpr size_t kPdfMagicLength = 5;

DocumentStamp StampOfStat(const struct stat &st) {
  if (!S_ISREG(st.st_mode)) return {};
  return {static_cast<int64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Where the first byte at or after `from` that can end a page is: a form
// feed, or a line end too when pages are also cut by lines; npos if none.
// (find_first_of would look each byte up in the set with a call of its own.)
size_t FindPageEnd(const std::string &buffer, size_t from, bool lines) {
  if (!lines) return buffer.find(kFormFeed, from);
  for (size_t i = from; i < buffer.size(); i++) {
    if (buffer[i] == kFormFeed || buffer[i] == '\n') return i;
  }
  return std::string::npos;
}

}  // namespace

const char *DocumentKindName(DocumentKind kind) {
  return kind == DocumentKind::kPdf ? "pdf" : "text";
}

bool StampOf(const std::string &path, DocumentStamp &stamp) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  stamp = StampOfStat(st);
  return true;
}

bool IsBlankText(const char *text, size_t length) {
  for (size_t i = 0; i < length; i++) {
    switch (text[i]) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
      case '\v':
      case '\f':
        break;
      default:
        return false;
    }
  }
  return true;
}

PageReader::~PageReader() {
  if (owns_fd_) close(fd_);
}

bool PageReader::Open(const std::string &path, int64_t lines_per_page) {
  path_ = path;
  lines_per_page_ = lines_per_page;
  if (path == "-") {
    fd_ = STDIN_FILENO;
    struct stat st;
    waits_ = fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode);
    return true;
  }
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    interrupted_ = errno == EINTR && InterruptRequested();
    error_ = path + ": " + strerror(errno);
    return false;
  }
  owns_fd_ = true;
  struct stat st;
  if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    error_ = path + ": " + strerror(EISDIR);
    return false;
  }
  waits_ = !S_ISREG(st.st_mode);
  return true;
}

bool PageReader::WaitForInput() {
  // A pipe or a terminal may keep kx waiting: the wait also ends when a stop
  // signal comes, even one that came just before it began.
  pollfd fds[2] = {{fd_, POLLIN, 0}, {InterruptWakeFd(), POLLIN, 0}};
  for (;;) {
    if (InterruptRequested()) return false;
    const int n = poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (fds[1].fd >= 0 && (fds[1].revents & POLLIN) != 0) return false;
    return true;  // input, its end, or an error that the read reports
  }
}

bool PageReader::Fill() {
  if (at_end_) return false;
  // Drop the pages already handed out once per block, not once per page.
  buffer_.erase(0, start_);
  dropped_ += static_cast<int64_t>(start_);
  start_ = 0;
  char block[kBlockSize];
  for (;;) {
    if (waits_ && !WaitForInput()) {
      interrupted_ = true;
      break;
    }
    const ssize_t n = read(fd_, block, sizeof block);
    if (n > 0) {
      buffer_.append(block, static_cast<size_t>(n));
      return true;
    }
    if (n == 0) break;
    if (errno == EINTR) {
      if (!InterruptRequested()) continue;
      interrupted_ = true;
    } else {
      error_ = path_ + ": " + strerror(errno);
    }
    break;
  }
  at_end_ = true;
  return false;
}

std::string_view PageReader::Peek(size_t n) {
  while (buffer_.size() - start_ < n && Fill()) {
  }
  return std::string_view(buffer_).substr(start_, n);
}

bool PageReader::ReadRest(std::string &rest) {
  while (Fill()) {
  }
  if (!error_.empty() || interrupted_) return false;
  rest.assign(buffer_, start_, std::string::npos);
  buffer_.clear();
  start_ = 0;
  return true;
}

bool PageReader::Next(std::string &page, int64_t &offset) {
  if (!error_.empty() || interrupted_) return false;
  if (cut_by_lines_) {
    // A form feed right after a page cut by its lines ends nothing more.
    cut_by_lines_ = false;
    if (!Peek(1).empty() && buffer_[start_] == kFormFeed) start_++;
  }
  size_t searched = 0;  // bytes after start_ known to end no page
  int64_t lines = 0;
  for (;;) {
    const size_t at = FindPageEnd(buffer_, start_ + searched, lines_per_page_ > 0);
    if (at != std::string::npos) {
      searched = at + 1 - start_;
      size_t length = at - start_;
      if (buffer_[at] == '\n') {
        if (++lines < lines_per_page_) continue;
        length++;  // the page keeps the end of its last line
        cut_by_lines_ = true;
      }
      offset = dropped_ + static_cast<int64_t>(start_);
      page.assign(buffer_, start_, length);
      start_ += searched;
      return true;
    }
    searched = buffer_.size() - start_;
    if (!Fill()) break;
  }
  if (!error_.empty() || interrupted_) return false;
  // The last page: whatever follows the last form feed, unless it is blank.
  const bool blank = IsBlankText(buffer_.data() + start_, buffer_.size() - start_);
  offset = dropped_ + static_cast<int64_t>(start_);
  if (!blank) page.assign(buffer_, start_, std::string::npos);
  dropped_ += static_cast<int64_t>(buffer_.size());
  buffer_.clear();
  start_ = 0;
  return !blank;
}

DocumentReader::DocumentReader() = default;
DocumentReader::~DocumentReader() = default;

bool DocumentReader::Open(const std::string &path, int64_t lines_per_page) {
  if (!text_.Open(path, lines_per_page)) return false;
  struct stat st;
  const bool regular = fstat(text_.fd(), &st) == 0 && S_ISREG(st.st_mode);
  if (regular) stamp_ = StampOfStat(st);
  const std::string_view head = text_.Peek(kPdfMagicLength);
  if (!text_.error().empty() || text_.interrupted()) return false;
  if (!StartsLikePdf(head)) return true;

  kind_ = DocumentKind::kPdf;
  pdf_ = std::make_unique<PdfDocument>();
  const std::string name = path == "-" ? "standard input" : path;
  bool opened;
  if (regular && path != "-") {
    opened = pdf_->Open(path, name);
  } else {
    // A pipe is read once: the whole PDF is kept while its pages are read.
    if (!text_.ReadRest(data_)) return false;
    opened = pdf_->OpenData(data_, name);
  }
  if (!opened) error_ = pdf_->error();
  return opened;
}

bool DocumentReader::Next(DocumentPage &page) {
  if (kind_ == DocumentKind::kText) {
    page.label.clear();
    if (!text_.Next(page.text, page.offset)) return false;
    page.length = static_cast<int64_t>(page.text.size());
    return true;
  }
  if (!error_.empty() || next_pdf_page_ >= pdf_->pages()) return false;
  page.offset = -1;
  page.length = 0;
  if (!pdf_->Page(next_pdf_page_, page.text, page.label)) {
    // A page that cannot be had is an empty page, so that the pages after
    // it keep their numbers; trouble() tells the caller.
    page.text.clear();
    page.label.clear();
  }
  next_pdf_page_++;
  return true;
}

int64_t DocumentReader::page_count() const { return pdf_ ? pdf_->pages() : -1; }

std::string DocumentReader::trouble() const { return pdf_ ? pdf_->trouble() : std::string(); }

const std::string &DocumentReader::error() const { return error_.empty() ? text_.error() : error_; }

bool PreflightDocument(const std::string &path, int64_t lines_per_page, int64_t &pages,
                       std::string &error) {
  pages = -1;
  struct stat st;
  if (path == "-" || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  char head[kPdfMagicLength] = {};
  ssize_t got = 0;
  {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = path + ": " + strerror(errno);
      return false;
    }
    got = pread(fd, head, sizeof head, 0);
    close(fd);
  }
  if (got < 0 || !StartsLikePdf(std::string_view(head, static_cast<size_t>(got)))) {
    pages = CountPages(path, lines_per_page);
    return true;
  }
  PdfDocument pdf;
  if (!pdf.Open(path, path)) {
    error = pdf.error();
    return false;
  }
  pages = pdf.pages();
  return true;
}

int64_t CountPages(const std::string &path, int64_t lines_per_page) {
  // Only regular files are opened here: opening a pipe would wait for its
  // writer, and what is read from it could not be read again.
  struct stat st;
  if (path == "-" || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  if (lines_per_page > 0) {
    PageReader reader;
    if (!reader.Open(path, lines_per_page)) return -1;
    int64_t pages = 0;
    std::string page;
    while (reader.Next(page)) pages++;
    return reader.error().empty() ? pages : -1;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int64_t pages = 0;
  bool tail_blank = true;  // nothing but white space since the last form feed
  char block[kBlockSize];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return -1;
    }
    if (n == 0) break;
    const char *p = block;
    const char *end = block + n;
    while (p < end) {
      const char *ff = static_cast<const char *>(memchr(p, kFormFeed, end - p));
      const char *stop = ff != nullptr ? ff : end;
      if (tail_blank && !IsBlankText(p, stop - p)) tail_blank = false;
      if (ff == nullptr) break;
      pages++;
      tail_blank = true;
      p = ff + 1;
    }
  }
  close(fd);
  return tail_blank ? pages : pages + 1;
}

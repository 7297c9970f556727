// Reading documents page by page. A document is a text whose pages are
// separated by form feeds: a form feed ends a page, and the text after the
// last one is a final page unless it is empty or only white space, so a
// document that ends in a form feed has no empty page after it and an empty
// document has no pages at all.
#pragma once

#include <cstdint>
#include <string>

// Streams one document, opened by path ("-" is standard input), a block at a
// time, so that pipes and documents larger than memory work.
class PageReader {
 public:
  PageReader() = default;
  ~PageReader();
  PageReader(const PageReader &) = delete;
  PageReader &operator=(const PageReader &) = delete;

  // False with the reason in error() when the document cannot be opened.
  bool Open(const std::string &path);
  // The next page into `page`. False at the end of the document, on a read
  // error (error() is then set) and when an interrupt stops a waiting read
  // (interrupted() is then true).
  bool Next(std::string &page);

  const std::string &error() const { return error_; }
  bool interrupted() const { return interrupted_; }

 private:
  bool Fill();  // reads one more block into buffer_; false at the end

  int fd_ = -1;
  bool owns_fd_ = false;
  bool at_end_ = false;
  bool interrupted_ = false;
  std::string buffer_;  // read from the document; pages before start_ are handed out
  size_t start_ = 0;    // where the next page begins in buffer_
  std::string path_;
  std::string error_;
};

// The number of pages of a regular file, read ahead so that progress can show
// a total; -1 for standard input, pipes and other files that can be read only
// once, and for files that cannot be read (Open then reports why).
int64_t CountPages(const std::string &path);

// True when `text` holds nothing but blanks, tabs, line ends and the like.
bool IsBlankText(const char *text, size_t length);

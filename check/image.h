// A file's bytes as the checker reads them. All header, node and piece
// fields are little-endian; the keys of a data file's space index (and the
// positions inside duplicate keys) are big-endian.
//
// The checker never holds a whole file: a FileSource hands out views of the
// few bytes one step needs (the header area, one node, one piece header, one
// record), read with pread from the file or taken from bytes in memory, so
// its memory does not grow with the file. A ByteView's positions are the
// file's own; a read outside the view gives 0, so damage can never make the
// checker read outside what it holds.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kxcheck {

class ByteView {
 public:
  ByteView() = default;
  ByteView(std::span<const uint8_t> bytes, int64_t base) : bytes_(bytes), base_(base) {}

  // True when the view holds [pos, pos + n).
  bool Has(int64_t pos, int64_t n) const {
    return pos >= base_ && n >= 0 && pos - base_ <= size() && n <= size() - (pos - base_);
  }

  uint8_t U8(int64_t pos) const { return Has(pos, 1) ? At(pos) : 0; }
  uint16_t U16Le(int64_t pos) const {
    return Has(pos, 2) ? static_cast<uint16_t>(At(pos) | At(pos + 1) << 8) : 0;
  }
  int16_t I16Le(int64_t pos) const { return static_cast<int16_t>(U16Le(pos)); }
  uint32_t U32Le(int64_t pos) const {
    if (!Has(pos, 4)) return 0;
    return static_cast<uint32_t>(At(pos)) | static_cast<uint32_t>(At(pos + 1)) << 8 |
           static_cast<uint32_t>(At(pos + 2)) << 16 | static_cast<uint32_t>(At(pos + 3)) << 24;
  }
  int32_t I32Le(int64_t pos) const { return static_cast<int32_t>(U32Le(pos)); }
  uint16_t U16Be(int64_t pos) const {
    return Has(pos, 2) ? static_cast<uint16_t>(At(pos) << 8 | At(pos + 1)) : 0;
  }
  uint32_t U32Be(int64_t pos) const {
    if (!Has(pos, 4)) return 0;
    return static_cast<uint32_t>(At(pos)) << 24 | static_cast<uint32_t>(At(pos + 1)) << 16 |
           static_cast<uint32_t>(At(pos + 2)) << 8 | static_cast<uint32_t>(At(pos + 3));
  }
  // n bytes at pos, or an empty span when they do not all fit.
  std::span<const uint8_t> Bytes(int64_t pos, int64_t n) const {
    return Has(pos, n) ? bytes_.subspan(static_cast<size_t>(pos - base_), static_cast<size_t>(n))
                       : std::span<const uint8_t>();
  }

 private:
  int64_t size() const { return static_cast<int64_t>(bytes_.size()); }
  uint8_t At(int64_t pos) const { return bytes_[static_cast<size_t>(pos - base_)]; }

  std::span<const uint8_t> bytes_;
  int64_t base_ = 0;
};

class FileSource {
 public:
  // Bytes in memory.
  explicit FileSource(std::span<const uint8_t> bytes)
      : memory_(bytes), size_(static_cast<int64_t>(bytes.size())) {}
  // An open file of `size` bytes, read with pread; the caller keeps it open.
  FileSource(int fd, int64_t size) : fd_(fd), size_(size) {}

  int64_t size() const { return size_; }
  // True when the file holds [pos, pos + n).
  bool Has(int64_t pos, int64_t n) const {
    return pos >= 0 && n >= 0 && pos <= size_ && n <= size_ - pos;
  }

  // A view of the part of [pos, pos + n) that the file holds, read into
  // `buffer` when it has to be read: valid while `buffer` is left alone. A
  // failed read is remembered (read_error) and gives a shorter view.
  ByteView View(int64_t pos, int64_t n, std::vector<uint8_t> &buffer) const;
  // The same through the source's own read-ahead buffer, for a walk in file
  // order: valid until the next Sequential call.
  ByteView Sequential(int64_t pos, int64_t n) const;

  // The first read that failed, as a message; "" when none did.
  const std::string &read_error() const { return read_error_; }

 private:
  std::span<const uint8_t> memory_;
  int fd_ = -1;
  int64_t size_ = 0;
  mutable std::vector<uint8_t> ahead_;  // Sequential's buffer
  mutable int64_t ahead_pos_ = 0;
  mutable std::string read_error_;
};

}  // namespace kxcheck

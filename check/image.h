// A file's bytes as read from disk, with bounded field readers. All header,
// node and piece fields are little-endian; the keys of a data file's space
// index (and the positions inside duplicate keys) are big-endian. A read that
// does not fit the bytes gives 0, so a damaged file can never make the
// checker read outside them; callers test Has() where the difference matters.
#pragma once

#include <cstdint>
#include <span>

namespace kxcheck {

class FileImage {
 public:
  explicit FileImage(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  int64_t size() const { return static_cast<int64_t>(bytes_.size()); }
  bool Has(int64_t pos, int64_t n) const {
    return pos >= 0 && n >= 0 && pos <= size() && n <= size() - pos;
  }

  uint8_t U8(int64_t pos) const { return Has(pos, 1) ? bytes_[pos] : 0; }
  uint16_t U16Le(int64_t pos) const {
    return Has(pos, 2) ? static_cast<uint16_t>(bytes_[pos] | bytes_[pos + 1] << 8) : 0;
  }
  int16_t I16Le(int64_t pos) const { return static_cast<int16_t>(U16Le(pos)); }
  uint32_t U32Le(int64_t pos) const {
    if (!Has(pos, 4)) return 0;
    return static_cast<uint32_t>(bytes_[pos]) | static_cast<uint32_t>(bytes_[pos + 1]) << 8 |
           static_cast<uint32_t>(bytes_[pos + 2]) << 16 |
           static_cast<uint32_t>(bytes_[pos + 3]) << 24;
  }
  int32_t I32Le(int64_t pos) const { return static_cast<int32_t>(U32Le(pos)); }
  uint16_t U16Be(int64_t pos) const {
    return Has(pos, 2) ? static_cast<uint16_t>(bytes_[pos] << 8 | bytes_[pos + 1]) : 0;
  }
  uint32_t U32Be(int64_t pos) const {
    if (!Has(pos, 4)) return 0;
    return static_cast<uint32_t>(bytes_[pos]) << 24 | static_cast<uint32_t>(bytes_[pos + 1]) << 16 |
           static_cast<uint32_t>(bytes_[pos + 2]) << 8 | static_cast<uint32_t>(bytes_[pos + 3]);
  }
  // n bytes at pos, or an empty span when they do not all fit.
  std::span<const uint8_t> Bytes(int64_t pos, int64_t n) const {
    return Has(pos, n) ? bytes_.subspan(static_cast<size_t>(pos), static_cast<size_t>(n))
                       : std::span<const uint8_t>();
  }

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace kxcheck

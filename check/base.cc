// The public checks, and the cross-check of a base: every key of BASE.IDX
// must point at a written page-list record of BASE.DAT, and no two keys at
// the same one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "check/check.h"
#include "check/files.h"
#include "check/header.h"

namespace kxcheck {

namespace {

constexpr int kPageListStep = 32;  // records grow by this many bytes
constexpr int kMaxPageListBytes = 10240;

// A word key as text: up to its padding, other bytes escaped.
std::string ShowKey(std::span<const uint8_t> key) {
  size_t n = key.size();
  while (n > 0 && key[n - 1] == ' ') --n;
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = key[i];
    if (b > 0x20 && b < 0x7F && b != '\\') {
      text += static_cast<char>(b);
    } else {
      text += Format("\\x%02x", b);
    }
  }
  return text;
}

// A page list: signed decimal numbers separated by single blanks, then a NUL,
// in a record whose written length is a multiple of 32 bytes.
bool IsPageList(std::span<const uint8_t> data) {
  if (data.size() % kPageListStep != 0 || data.size() > kMaxPageListBytes) return false;
  size_t i = 0;
  for (;;) {
    if (i < data.size() && data[i] == '-') ++i;
    const size_t digits = i;
    while (i < data.size() && data[i] >= '0' && data[i] <= '9') ++i;
    if (i == digits) return false;
    if (i == data.size()) return false;
    if (data[i] == 0) return true;
    if (data[i] != ' ') return false;
    ++i;
  }
}

// The cross-check, one index entry at a time as the index walk meets them.
class CrossCheck {
 public:
  CrossCheck(const FileSource &data, const DataFacts &dat, Reporter &rep)
      : data_(data),
        dat_(dat),
        rep_(rep),
        referenced_(static_cast<size_t>(dat.pieces.size()), false),
        known_end_(dat.pieces.empty() ? 0 : dat.pieces.end()) {}

  void Entry(std::span<const uint8_t> key_bytes, int64_t position) {
    // Where the chain broke, the pieces after the break are unknown.
    if (!dat_.chained && position >= known_end_) return;
    const long long pos = position;
    const int64_t index = dat_.pieces.IndexOf(position);
    if (index < 0) {
      rep_.Problem(Format("%s: record %lld is no piece of the data file", Key(key_bytes), pos));
      return;
    }
    const uint16_t marker = dat_.pieces.marker(index);
    if (marker == kFreeMarker) {
      rep_.Problem(Format("%s: record %lld is free space", Key(key_bytes), pos));
    } else if (marker == kNodeMarker) {
      rep_.Problem(Format("%s: record %lld is a space-index node", Key(key_bytes), pos));
    } else if (referenced_[static_cast<size_t>(index)]) {
      rep_.Problem(Format("%s: record %lld belongs to another key too", Key(key_bytes), pos));
    } else {
      const std::optional<std::span<const uint8_t>> record = Record(index);
      if (!record) {
        rep_.Problem(Format("%s: record %lld was never written", Key(key_bytes), pos));
      } else if (!IsPageList(*record)) {
        rep_.Problem(Format("%s: record %lld holds no page list", Key(key_bytes), pos));
      }
    }
    referenced_[static_cast<size_t>(index)] = true;
  }

  // After every entry: records no key names.
  void Finish() {
    if (!dat_.chained) return;
    int64_t orphans = 0;
    for (int64_t i = 0; i < dat_.pieces.size(); ++i) {
      if (dat_.pieces.marker(i) == kRecordMarker && !referenced_[static_cast<size_t>(i)]) {
        ++orphans;
      }
    }
    if (orphans > 0) {
      rep_.Note(
          Format("%lld records of the data file belong to no key (space lost by a failed "
                 "update)",
                 static_cast<long long>(orphans)));
    }
  }

 private:
  const char *Key(std::span<const uint8_t> key) {
    key_text_ = "key " + ShowKey(key);
    return key_text_.c_str();
  }

  // The written bytes of the record piece `index` (an empty span when the
  // file does not hold them all), or nothing when its length is 0.
  std::optional<std::span<const uint8_t>> Record(int64_t index) {
    const int64_t body = dat_.pieces.body(index);
    const int64_t at = body - kPieceHeaderSize;
    // One read for the header and the body.
    const ByteView piece = data_.View(at, kPieceHeaderSize + dat_.pieces.space(index), record_);
    const int64_t length = piece.U16Le(at + 4);
    if (length == 0) return std::nullopt;
    return piece.Bytes(body, length);
  }

  const FileSource &data_;
  const DataFacts &dat_;
  Reporter &rep_;
  std::vector<bool> referenced_;  // by piece
  const int64_t known_end_;
  std::string key_text_;
  std::vector<uint8_t> record_;
};

// An input file opened for the check, closed with its owner.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;
  ~InputFile() {
    if (fd_ >= 0) close(fd_);
  }

  // Opens `path`, or reports why it cannot be checked as the one problem.
  bool Open(const std::string &path, Reporter &rep);
  FileSource Source() const { return FileSource(fd_, size_); }

 private:
  int fd_ = -1;
  int64_t size_ = 0;
};

// What a file that is not a regular one is, for the message that refuses it.
const char *KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

bool InputFile::Open(const std::string &path, Reporter &rep) {
  // Refused before it is opened: opening a FIFO waits for a writer, reading
  // a device may never end.
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    rep.Problem(std::string("is ") + KindOf(st.st_mode) + ", not a regular file");
    return false;
  }
  // Non-blocking, in case a FIFO took the name since; reads of a regular
  // file are not affected.
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd_ < 0) {
    rep.Problem("cannot open: " + std::string(strerror(errno)));
    return false;
  }
  if (fstat(fd_, &st) != 0) {
    rep.Problem("cannot stat: " + std::string(strerror(errno)));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    rep.Problem(std::string("is ") + KindOf(st.st_mode) + ", not a regular file");
    return false;
  }
  size_ = st.st_size;
  return true;
}

// A failed read while the file was walked.
void ReportReadError(const FileSource &file, Reporter &rep) {
  if (!file.read_error().empty()) rep.Problem(file.read_error());
}

// Checks whichever of the two files could be read; the cross-check needs
// both. The data file is walked first, since the index walk checks each key
// against its pieces, but its messages follow the index file's.
void CheckBaseFiles(const FileSource *index, const FileSource *data, Reporter &out,
                    const std::string &base) {
  CheckReport idx_report, dat_report, cross_report;
  Reporter idx_rep(idx_report, base + ".IDX");
  Reporter dat_rep(dat_report, base + ".DAT");
  Reporter cross_rep(cross_report, base + ".IDX");
  DataFacts dat;
  if (data != nullptr) {
    dat = CheckData(*data, dat_rep);
    ReportReadError(*data, dat_rep);
  }
  if (index != nullptr) {
    if (data != nullptr) {
      CrossCheck cross(*data, dat, cross_rep);
      const IndexFacts idx = CheckIndex(
          *index, idx_rep, nullptr,
          [&cross](std::span<const uint8_t> key, int64_t position) { cross.Entry(key, position); });
      if (idx.walked) cross.Finish();
    } else {
      CheckIndex(*index, idx_rep);
    }
    ReportReadError(*index, idx_rep);
  }
  out.Absorb(idx_report);
  out.Absorb(dat_report);
  out.Absorb(cross_report);
}

}  // namespace
}  // namespace kxcheck

using kxcheck::FileSource;
using kxcheck::Reporter;

CheckReport CheckIndexImage(const std::string &name, std::span<const uint8_t> bytes,
                            const CheckOptions &options) {
  CheckReport report;
  Reporter rep(report, name);
  kxcheck::CheckIndex(FileSource(bytes), rep, options.detail ? &report.detail : nullptr);
  return report;
}

CheckReport CheckDataImage(const std::string &name, std::span<const uint8_t> bytes,
                           const CheckOptions &options) {
  CheckReport report;
  Reporter rep(report, name);
  kxcheck::CheckData(FileSource(bytes), rep, options.detail ? &report.detail : nullptr);
  return report;
}

CheckReport CheckBaseImages(const std::string &base, std::span<const uint8_t> index,
                            std::span<const uint8_t> data) {
  CheckReport report;
  Reporter rep(report, base);
  const FileSource idx(index), dat(data);
  kxcheck::CheckBaseFiles(&idx, &dat, rep, base);
  return report;
}

CheckReport CheckIndexFile(const std::string &path, const CheckOptions &options) {
  CheckReport report;
  Reporter rep(report, path);
  kxcheck::InputFile file;
  if (file.Open(path, rep)) {
    const FileSource source = file.Source();
    kxcheck::CheckIndex(source, rep, options.detail ? &report.detail : nullptr);
    kxcheck::ReportReadError(source, rep);
  }
  return report;
}

CheckReport CheckDataFile(const std::string &path, const CheckOptions &options) {
  CheckReport report;
  Reporter rep(report, path);
  kxcheck::InputFile file;
  if (file.Open(path, rep)) {
    const FileSource source = file.Source();
    kxcheck::CheckData(source, rep, options.detail ? &report.detail : nullptr);
    kxcheck::ReportReadError(source, rep);
  }
  return report;
}

CheckReport CheckBase(const std::string &base) {
  CheckReport report;
  Reporter rep(report, base);
  CheckReport open_report;
  Reporter idx_open(open_report, base + ".IDX");
  Reporter dat_open(open_report, base + ".DAT");
  kxcheck::InputFile index, data;
  const bool have_index = index.Open(base + ".IDX", idx_open);
  const bool have_data = data.Open(base + ".DAT", dat_open);
  const FileSource idx = have_index ? index.Source() : FileSource({});
  const FileSource dat = have_data ? data.Source() : FileSource({});
  rep.Absorb(open_report);
  kxcheck::CheckBaseFiles(have_index ? &idx : nullptr, have_data ? &dat : nullptr, rep, base);
  return report;
}

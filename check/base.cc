// The public checks, and the cross-check of a base: every key of BASE.IDX
// must point at a written page-list record of BASE.DAT, and no two keys at
// the same one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include "check/check.h"
#include "check/files.h"
#include "check/header.h"

namespace kxcheck {

namespace {

constexpr int kPageListStep = 32;  // records grow by this many bytes
constexpr int kMaxPageListBytes = 10240;
constexpr int64_t kMaxFileBytes = int64_t{1} << 31;  // positions are 32-bit signed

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

void CrossCheck(const FileImage &data, const IndexFacts &index, const DataFacts &dat,
                Reporter &rep) {
  std::map<int64_t, size_t> by_body;
  for (size_t i = 0; i < dat.pieces.size(); ++i) by_body[dat.pieces[i].body] = i;
  std::vector<bool> referenced(dat.pieces.size(), false);
  // Where the chain broke, the pieces after the break are unknown.
  const int64_t known_end =
      dat.pieces.empty() ? 0 : dat.pieces.back().body + dat.pieces.back().space;
  for (const LeafEntry &e : index.entries) {
    if (!dat.chained && e.position >= known_end) continue;
    const std::string key = "key " + ShowKey(e.key);
    const long long pos = e.position;
    const auto it = by_body.find(e.position);
    if (it == by_body.end()) {
      rep.Problem(Format("%s: record %lld is no piece of the data file", key.c_str(), pos));
      continue;
    }
    const Piece &p = dat.pieces[it->second];
    if (p.marker == kFreeMarker) {
      rep.Problem(Format("%s: record %lld is free space", key.c_str(), pos));
    } else if (p.marker == kNodeMarker) {
      rep.Problem(Format("%s: record %lld is a space-index node", key.c_str(), pos));
    } else if (referenced[it->second]) {
      rep.Problem(Format("%s: record %lld belongs to another key too", key.c_str(), pos));
    } else if (p.length == 0) {
      rep.Problem(Format("%s: record %lld was never written", key.c_str(), pos));
    } else if (!IsPageList(data.Bytes(p.body, p.length))) {
      rep.Problem(Format("%s: record %lld holds no page list", key.c_str(), pos));
    }
    referenced[it->second] = true;
  }
  if (!dat.chained) return;
  int64_t orphans = 0;
  for (size_t i = 0; i < dat.pieces.size(); ++i) {
    if (dat.pieces[i].marker == kRecordMarker && !referenced[i]) ++orphans;
  }
  if (orphans > 0) {
    rep.Note(
        Format("%lld records of the data file belong to no key (space lost by a failed "
               "update)",
               static_cast<long long>(orphans)));
  }
}

// Reports an unreadable file as the one problem of its report.
bool Load(const std::string &path, std::vector<uint8_t> *bytes, Reporter &rep) {
  std::string error;
  if (ReadWholeFile(path, bytes, &error)) return true;
  rep.Problem(error);
  return false;
}

}  // namespace

namespace {

// What a file that is not a regular one is, for the message that refuses it.
const char *KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

}  // namespace

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
  // Refused before it is opened: opening a FIFO waits for a writer, reading a
  // device may never end.
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *error = std::string("is ") + KindOf(st.st_mode) + ", not a regular file";
    return false;
  }
  // Non-blocking, in case a FIFO took the name since; reads of a regular
  // file are not affected.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *error = "cannot open: " + std::string(strerror(errno));
    return false;
  }
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    *error = "cannot stat: " + std::string(strerror(errno));
  } else if (!S_ISREG(st.st_mode)) {
    *error = std::string("is ") + KindOf(st.st_mode) + ", not a regular file";
    ok = false;
  }
  if (ok) {
    // Nothing past the largest position can belong to the format; one byte
    // more is kept so that the excess is reported.
    const int64_t take = std::min<int64_t>(st.st_size, kMaxFileBytes + 1);
    bytes->resize(static_cast<size_t>(take));
    int64_t got = 0;
    while (ok && got < take) {
      const ssize_t n = read(fd, bytes->data() + got, static_cast<size_t>(take - got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *error = "read failed: " + std::string(strerror(errno));
        ok = false;
      } else if (n == 0) {
        bytes->resize(static_cast<size_t>(got));  // the file shrank meanwhile
        break;
      } else {
        got += n;
      }
    }
  }
  close(fd);
  return ok;
}

}  // namespace kxcheck

using kxcheck::FileImage;
using kxcheck::Reporter;

CheckReport CheckIndexImage(const std::string &name, std::span<const uint8_t> bytes) {
  CheckReport report;
  Reporter rep(report, name);
  kxcheck::CheckIndex(FileImage(bytes), rep);
  return report;
}

CheckReport CheckDataImage(const std::string &name, std::span<const uint8_t> bytes) {
  CheckReport report;
  Reporter rep(report, name);
  kxcheck::CheckData(FileImage(bytes), rep);
  return report;
}

namespace kxcheck {
namespace {

// Checks whichever of the two files could be read; the cross-check needs both.
void CheckBaseInto(std::optional<std::span<const uint8_t>> index,
                   std::optional<std::span<const uint8_t>> data, Reporter &idx_rep,
                   Reporter &dat_rep) {
  IndexFacts idx;
  DataFacts dat;
  const FileImage idx_image(index.value_or(std::span<const uint8_t>()));
  const FileImage dat_image(data.value_or(std::span<const uint8_t>()));
  if (index) idx = CheckIndex(idx_image, idx_rep);
  if (data) dat = CheckData(dat_image, dat_rep);
  if (index && data && idx.walked) CrossCheck(dat_image, idx, dat, idx_rep);
}

}  // namespace
}  // namespace kxcheck

CheckReport CheckBaseImages(const std::string &base, std::span<const uint8_t> index,
                            std::span<const uint8_t> data) {
  CheckReport report;
  Reporter idx_rep(report, base + ".IDX");
  Reporter dat_rep(report, base + ".DAT");
  kxcheck::CheckBaseInto(index, data, idx_rep, dat_rep);
  return report;
}

CheckReport CheckIndexFile(const std::string &path) {
  CheckReport report;
  Reporter rep(report, path);
  std::vector<uint8_t> bytes;
  if (kxcheck::Load(path, &bytes, rep)) kxcheck::CheckIndex(FileImage(bytes), rep);
  return report;
}

CheckReport CheckDataFile(const std::string &path) {
  CheckReport report;
  Reporter rep(report, path);
  std::vector<uint8_t> bytes;
  if (kxcheck::Load(path, &bytes, rep)) kxcheck::CheckData(FileImage(bytes), rep);
  return report;
}

CheckReport CheckBase(const std::string &base) {
  CheckReport report;
  Reporter idx_rep(report, base + ".IDX");
  Reporter dat_rep(report, base + ".DAT");
  std::vector<uint8_t> index, data;
  const bool have_index = kxcheck::Load(base + ".IDX", &index, idx_rep);
  const bool have_data = kxcheck::Load(base + ".DAT", &data, dat_rep);
  using Bytes = std::optional<std::span<const uint8_t>>;
  kxcheck::CheckBaseInto(have_index ? Bytes(index) : std::nullopt,
                         have_data ? Bytes(data) : std::nullopt, idx_rep, dat_rep);
  return report;
}

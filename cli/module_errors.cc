/*
 * Takes a module's failure text apart and finds the line that tells the user what to do about it.
 * HintFor walks the command's table first and falls back on WriteFailureCause, which works out
 * from the error number, the process's file-size limit and the free space why a write stopped. An
 * empty string means that there is nothing to say, so the next source can be tried.
 */
#include "cli/module_errors.h"

#include <sys/resource.h>
#include <sys/statvfs.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "cli/guard.h"
#include "storage/errors.h"
#include "storage/format.h"

namespace {

// Below this many free bytes a failed write is put down to a full disk.
constexpr unsigned long long kNearlyFull = 1024 * 1024;

std::string Bytes(unsigned long long n) { return std::to_string(n) + " bytes"; }

}  // namespace

ModuleError ParseModuleError(std::string_view text) {
  ModuleError error;
  // Text without '#' and a number right after it comes back with code -1 and empty fields.
  if (text.size() < 2 || text[0] != '#') return error;
  int code = -1;
  const auto [rest, ec] = std::from_chars(text.data() + 1, text.data() + text.size(), code);
  if (ec != std::errc()) return error;
  error.code = code;
  std::string_view tail(rest, static_cast<size_t>(text.data() + text.size() - rest));
  if (!tail.empty() && tail[0] == ' ') tail.remove_prefix(1);
  const size_t colon = tail.find(':');
  // Without a colon the whole tail is the routine and the detail stays empty.
  error.routine = std::string(tail.substr(0, colon));
  if (colon != std::string_view::npos) {
    std::string_view detail = tail.substr(colon + 1);
    if (!detail.empty() && detail[0] == ' ') detail.remove_prefix(1);
    error.detail = std::string(detail);
  }
  // The number is found from the end: trailing blanks are skipped, then digits are walked
  // backwards. "#99 OpenStop: read failed 12" gives the routine OpenStop and the number 12. A
  // detail that ends in anything but a digit, or in a number too large for an int, leaves -1.
  size_t end = error.detail.size();
  while (end > 0 && error.detail[end - 1] == ' ') end--;
  size_t begin = end;
  while (begin > 0 && isdigit(static_cast<unsigned char>(error.detail[begin - 1]))) begin--;
  if (begin < end) {
    std::from_chars(error.detail.data() + begin, error.detail.data() + end, error.number);
  }
  return error;
}

std::string NotAnIndexFile(const ModuleError &error, const std::string &file) {
  if (error.code != kStorageFailure) return "";
  switch (error.number) {
    case kErrBadFileType:
    case kErrFlagRefused:
    case kErrNodeTooSmall:
    case kErrShortRead:
    case kErrNodeTooLarge:
    case kErrBadFormat:
    case kErrWrongFileType:
      return file + " is not an index file of kx (run kx check " + file + ")";
    default:
      return "";
  }
}

std::string WriteFailureCause(const ModuleError &error, const std::string &dir,
                              const std::string &smaller) {
  const bool kit = error.code == kStorageFailure;
  const bool system = error.code == kSystemFailure;
  if (kit && error.number == kErrFileFull) {
    return "an index file would grow past " + Bytes(static_cast<unsigned long long>(kMaxPosition)) +
           ", the most the index format holds: split the documents over several indexes";
  }
  // The kit's short write carries no errno, so its cause has to be deduced below; the system's
  // numbers name theirs.
  const bool short_write = kit && error.number == kErrShortWrite;
  if (!short_write && !(system && (error.number == ENOSPC || error.number == EDQUOT ||
                                   error.number == EFBIG))) {
    return "";
  }
  if (system && error.number == EDQUOT) return "the disk quota of " + dir + " is used up";
  rlimit limit;
  const bool file_limit =
      getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  // A short write is put down to the file-size limit whenever one is set. EFBIG without such a
  // limit is put down to the file system's own maximum.
  if ((system && error.number == EFBIG) || (short_write && file_limit)) {
    return file_limit ? "a file may not grow past the file-size limit of " +
                            Bytes(static_cast<unsigned long long>(limit.rlim_cur)) +
                            " (ulimit -f): raise it" +
                            (smaller.empty() ? "" : ", or " + smaller)
                      : "a file grew too large for the file system of " + dir;
  }
  struct statvfs fs;
  // ENOSPC is taken at its word, while a short write needs the free space as evidence: 200 free
  // blocks of 4096 bytes are 819200, below kNearlyFull, so the disk is called full; 300 blocks are
  // 1228800, and the vaguer line at the end is given.
  if ((system && error.number == ENOSPC) ||
      (statvfs(dir.c_str(), &fs) == 0 &&
       static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < kNearlyFull)) {
    return "the disk that holds " + dir + " is full: make room and try again";
  }
  return "a write to a file in " + dir + " failed (a full disk or a file-size limit?)";
}

std::string HintFor(std::span<const HintRow> table, const ModuleError &error,
                    const HintContext &context) {
  // Row order matters: the first row with a non-empty hint wins, so a row with a particular detail
  // belongs before one that takes any detail. A matching row that returns "" lets the search go
  // on.
  for (const HintRow &row : table) {
    if (row.code != error.code || row.routine != error.routine) continue;
    if (!row.detail.empty() && !error.detail.starts_with(row.detail)) continue;
    std::string hint = row.hint(error, context);
    if (!hint.empty()) return hint;
  }
  return WriteFailureCause(error, SplitBaseName(context.base).dir);
}

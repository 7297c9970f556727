/*
 * Runs the checker on a closed file and reshapes its report into the CheckResult that tests
 * compare. Both file kinds go through FromReport; data files then get two more checks against the
 * pieces the test holds. Broken rules are gathered as text in `problems`, so a caller tests for
 * soundness by that list being empty.
 */
#include "tests/storage/file_check.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "check/check.h"
#include "storage/errors.h"
#include "storage/kit.h"

namespace kit_test {
namespace {

CheckResult FromReport(const CheckReport &report) {
  CheckResult r;
  r.problems = report.problems;
  // The report may count more problems than it lists: 25 counted with 20 listed adds "5 more
  // problems".
  const int unshown = report.problem_count - static_cast<int>(report.problems.size());
  if (unshown > 0) r.problems.push_back(std::to_string(unshown) + " more problems");
  for (const CheckEntry &e : report.detail.entries) {
    r.entries.push_back({e.key, static_cast<int32_t>(e.position)});
  }
  // Levels include the leaves, so a lone leaf (1) gives depth 0, and a report with 0 levels stays
  // at 0 too.
  r.depth = std::max(report.detail.levels - 1, 0);
  for (int64_t pos : report.detail.free_nodes) r.free_nodes.push_back(static_cast<int32_t>(pos));
  return r;
}

bool Contains(const std::vector<int32_t> &list, int64_t pos) {
  return std::find(list.begin(), list.end(), pos) != list.end();
}

}  // namespace

CheckResult CheckIndexFile(const std::string &path) {
  return FromReport(::CheckIndexFile(path, CheckOptions{.detail = true}));
}

CheckResult CheckDataFile(const std::string &path, const std::vector<int32_t> &handed_out) {
  const CheckReport report = ::CheckDataFile(path, CheckOptions{.detail = true});
  CheckResult r = FromReport(report);
  // The kit lists every free piece in the space index as soon as it is
  // free, so a piece without an entry is one a test knows it was handed.
  for (int64_t piece : report.detail.unlisted_free_pieces) {
    if (!Contains(handed_out, piece)) {
      r.problems.push_back("free piece " + std::to_string(piece) + " without space-index entry");
    }
  }
  // The converse: a piece still listed after being handed out could be allocated a second time.
  for (const IndexEntry &e : r.entries) {
    if (Contains(handed_out, e.position)) {
      r.problems.push_back("handed-out piece " + std::to_string(e.position) + " still listed");
    }
  }
  return r;
}

std::string Describe(const CheckResult &r) {
  std::ostringstream out;
  for (const std::string &p : r.problems) out << p << "\n";
  return out.str();
}

void ExpectRefusedOrSound(int16_t file, const std::string &path) {
  const int16_t err = opnfil(file, path.c_str(), 2);
  if (err == kErrNotClosed) return;
  ASSERT_EQ(err, 0);
  // Closed first, because the checker reads the file itself.
  ASSERT_EQ(clsfil(file, 0), 0);
  CheckResult r = CheckIndexFile(path);
  ASSERT_TRUE(r.problems.empty()) << Describe(r);
}

}  // namespace kit_test

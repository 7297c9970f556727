// `kx check ARG`: chooses the check by ARG's ending and prints its report.
#include <algorithm>
#include <cctype>
#include <ostream>

#include "check/check.h"

namespace {

// The size test comes first because the start iterator below would otherwise lie before the text.
// "BASE.IDX" matches ".idx".
bool EndsWithNoCase(const std::string &text, const std::string &suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<long>(suffix.size()),
                    [](char a, char b) {
                      // tolower is undefined for negative values other than EOF, which a plain
                      // char above 127 can be.
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

}  // namespace

// Returns 0 for a sound report, 1 for one with problems and 2 when arg is empty. An argument with
// neither ending is taken as a base name.
int RunCheck(const std::string &arg, std::ostream &out) {
  if (arg.empty()) {
    out << "kx check: name an index file (.idx), a data file (.dat) or a base\n";
    return 2;
  }
  CheckReport report;
  if (EndsWithNoCase(arg, ".idx")) {
    report = CheckIndexFile(arg);
  } else if (EndsWithNoCase(arg, ".dat")) {
    report = CheckDataFile(arg);
  } else {
    report = CheckBase(arg);
  }
  for (const std::string &line : report.problems) out << line << '\n';
  // The report may hold fewer lines than it counted: 130 counted with 100 kept gives 30 not shown.
  const int unshown = report.problem_count - static_cast<int>(report.problems.size());
  if (unshown > 0) out << arg << ": " << unshown << " more problems not shown\n";
  for (const std::string &line : report.notes) out << line << '\n';
  for (const std::string &line : report.summary) out << line << '\n';
  if (report.sound()) {
    out << arg << ": sound\n";
    return 0;
  }
  out << arg << ": " << report.problem_count
      << (report.problem_count == 1 ? " problem\n" : " problems\n");
  return 1;
}

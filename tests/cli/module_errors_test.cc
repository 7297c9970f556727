/*
 * Checks the way from a module's error text to advice for the user. ParseModuleError splits the
 * text into code, routine, detail and number; HintFor then looks those up in a table of rows. The
 * hint test feeds parsed texts straight into the lookup, so a parsing mistake shows there too,
 * while the write-failure test fills in code and number by hand.
 */
#include "cli/module_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "storage/errors.h"

namespace {

TEST(ModuleErrorTest, TakesTheTextApart) {
  const struct {
    const char *text;
    int code;
    const char *routine;
    const char *detail;
    // The number is the one that ends the detail, with or without "err" before it: 14 from "data,
    // err 14", 2 from "open: 2", and -1 when the detail ends otherwise.
    int number;
  } cases[] = {
      {"#99 OpenDB: opnfil: data, err 14", 99, "OpenDB", "opnfil: data, err 14", 14},
      {"#12 KxCrBegin: file exists: ", 12, "KxCrBegin", "file exists: ", -1},
      {"#22 UserBreak", 22, "UserBreak", "", -1},
      {"#16 KLookUp: start: bad token: cat", 16, "KLookUp", "start: bad token: cat", -1},
      {"#98 OpenStop: open: 2", 98, "OpenStop", "open: 2", 2},
      {"", -1, "", "", -1},
      {"1 2 3", -1, "", "", -1},
      {"#x OpenDB: 3", -1, "", "", -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const ModuleError e = ParseModuleError(c.text);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.routine, c.routine);
    EXPECT_EQ(e.detail, c.detail);
    EXPECT_EQ(e.number, c.number);
  }
}

std::string Named(const ModuleError &e, const HintContext &) { return "row for " + e.routine; }
std::string Silent(const ModuleError &, const HintContext &) { return ""; }

// Order matters: "opnfil: key, err 12" fits both OpenDB rows, and the narrower one is asked first.
// An empty detail, as in the last row, fits whatever detail follows.
constexpr HintRow kTable[] = {
    {99, "OpenDB", "opnfil: key", Silent},
    {99, "OpenDB", "opnfil", Named},
    {12, "KxCrBegin", "", Named},
};

TEST(ModuleErrorTest, RowsMatchCodeRoutineAndTheStartOfTheDetail) {
  HintContext context;
  context.base = "b";
  // A row with nothing to say lets a later row speak.
  EXPECT_EQ(HintFor(kTable, ParseModuleError("#99 OpenDB: opnfil: key, err 12"), context),
            "row for OpenDB");
  EXPECT_EQ(HintFor(kTable, ParseModuleError("#12 KxCrBegin: file exists: "), context),
            "row for KxCrBegin");
  // The same routine under another code, or a detail the row does not name.
  EXPECT_EQ(HintFor(kTable, ParseModuleError("#12 OpenDB: opnfil: data, err 12"), context), "");
  EXPECT_EQ(HintFor(kTable, ParseModuleError("#99 OpenDB: clsfil: data: 12"), context), "");
}

TEST(ModuleErrorTest, AFailedWriteNamesWhatStoppedIt) {
  const auto cause = [](int code, int number) {
    ModuleError e;
    e.code = code;
    e.number = number;
    return WriteFailureCause(e, ".");
  };
  EXPECT_NE(cause(kStorageFailure, kErrFileFull).find("the most the index format holds"),
            std::string::npos);
  EXPECT_NE(cause(kSystemFailure, ENOSPC).find("is full"), std::string::npos);
  EXPECT_NE(cause(kSystemFailure, EDQUOT).find("quota"), std::string::npos);
  EXPECT_FALSE(cause(kSystemFailure, EFBIG).empty());
  EXPECT_FALSE(cause(kStorageFailure, kErrShortWrite).empty());
  // Numbers that are no write failure, and a kit number read as errno.
  EXPECT_EQ(cause(kSystemFailure, ENOENT), "");
  EXPECT_EQ(cause(kStorageFailure, kErrNotClosed), "");
  // The code decides how the number is read, so kErrFileFull explains a failure only beside
  // kStorageFailure.
  EXPECT_EQ(cause(kSystemFailure, kErrFileFull), "");
}

}  // namespace

// What kx says about a module's failure. A module fails with a text "#CODE
// Routine: detail" (the detail often ends in the storage kit's error number,
// code 99, or the system's, code 98). kx takes the text apart and looks the
// failure up by its code and routine in a table of the command's, whose rows
// say what to do about it; limits they name come from the modules' headers.
#pragma once

#include <span>
#include <string>
#include <string_view>

// A module's failure text taken apart.
struct ModuleError {
  int code = -1;        // -1: not a failure text
  std::string routine;  // "OpenStop"
  std::string detail;   // what follows "Routine: "
  int number = -1;      // the detail's last number (an error number), -1 if none
};
ModuleError ParseModuleError(std::string_view text);

// Codes of the texts the modules share.
constexpr int kStorageFailure = 99;  // the number is the kit's error number
constexpr int kSystemFailure = 98;   // the number is errno

// What the hint lines may name.
struct HintContext {
  std::string base;       // the index base name as the user gave it
  std::string stop_file;  // kx build --stop, or ""
  std::string output;     // kx dump OUT, or ""
  bool data_existed = false;   // BASE.DAT was there before the command
  bool index_existed = false;  // BASE.IDX was there before the command
  bool postfix = true;         // kx find: the query was written in postfix
};

// One row: a failure by its code and routine and, when not empty, the
// beginning of its detail; `hint` gives the line ("" when it has nothing to
// add for this case).
struct HintRow {
  int code;
  std::string_view routine;
  std::string_view detail;
  std::string (*hint)(const ModuleError &error, const HintContext &context);
};

// The line of the first row that matches `error` and has something to say;
// else, for a failed write or a file grown too large, what stopped it (a full
// disk, a file-size limit, the largest index file); else "".
std::string HintFor(std::span<const HintRow> table, const ModuleError &error,
                    const HintContext &context);

// Why a write failed, for the storage kit's numbers of a short write and a
// full file, and the system's numbers of a full disk, a quota and a file too
// large; "" for any other number. `dir` is where the file lies; `smaller`
// says what makes the file smaller, after "raise it" for a file-size limit.
std::string WriteFailureCause(const ModuleError &error, const std::string &dir,
                              const std::string &smaller = "build on fewer pages");

// What to say when the kit refused to open an index file because it is
// not one (its header is short, or not of the index format): "" for any
// other failure. `file` is the file the failure names.
std::string NotAnIndexFile(const ModuleError &error, const std::string &file);

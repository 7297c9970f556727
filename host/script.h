// `kx run` scripts: one statement a line, driving module images through the
// host. Statements:
//
//   # comment                  blank lines too are skipped
//   load NAME                  load an image (Host::FindImage) and run init
//   unload NAME                term, then unload
//   COMMAND ARG...             call a command of a loaded module, print -> "RESULT"
//   host fail-alloc N|off      serve N more HostAlloc calls, then null
//   host escape N              N quiet polls, then Escape
//   host event KIND CHAR N     N quiet polls, then that event
//   host blocks NAME           print "blocks NAME COUNT"
//   host commands NAME         print "commands NAME COMMAND..." in table order
//   host make-sets [KEYTYPE]   make empty kbool1.idx and kbool2.idx here
//   host init NAME             run the init entry again
//   host term NAME             run the term entry, keeping the image loaded
//
// An argument is "..." with the escapes \\ \" \n \r \t \f \v \xHH, or any
// other run of characters up to the next blank. What a module writes to its
// console during an entry is printed after it as console "TEXT". A statement
// that cannot be carried out prints a line beginning with "! " and the run
// goes on; images still loaded at the end are unloaded.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

struct ScriptOptions {
  bool watch_terminal = false;  // read the Escape key from the terminal
};

// Runs the script; returns 1 when any "! " line was printed, else 0.
int RunScript(std::istream &in, std::ostream &out, const ScriptOptions &options = {});

// A statement split into its words; false (and `error` set) on bad quoting.
bool SplitStatement(std::string_view line, std::vector<std::string> *words, std::string *error);

// A text as the script runner prints it between double quotes.
std::string EscapeText(std::string_view text);

}  // namespace kx

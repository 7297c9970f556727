// Where kx finds its module images and its shipped data.
//
// Module images (in this order):
//   1. $KX_MODULE_DIR, when it is set and not empty;
//   2. beside the running program, when the image is there (the build tree);
//   3. PROGRAM_DIR/../lib/kx (an installed tree, wherever it was moved).
// kx's plugins (cli/plugin.h): beside the running program when there, else
// PROGRAM_DIR/../lib/kx; $KX_MODULE_DIR is not used.
// Data (the stop lists stop-LANG.txt):
//   1. PROGRAM_DIR/../share/kx, when that directory exists (installed);
//   2. the source folder data/, when the program runs from its build tree.
// PROGRAM_DIR is the directory of /proc/self/exe, links resolved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx {

// The directory of the running program; empty when it cannot be read.
std::string ProgramDir();

// Where the image NAME is loaded from (NAME itself when it holds a '/').
std::string LocateImage(std::string_view name);

// Where kx's plugin FILE is loaded from.
std::string LocatePlugin(std::string_view file);

// The directories searched for images when $KX_MODULE_DIR is not set, for
// messages that say where kx looked.
std::vector<std::string> ImageDirs();

// The directory of the shipped data; empty when there is none.
std::string DataDir();

}  // namespace kx

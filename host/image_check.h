// Finding and checking the header block of a loaded image. Nothing read from
// the image is trusted: every address is checked against the image's own
// loaded segments before it is read, so a file that is no module image, or
// one with garbage in its header block or command table, is refused with a
// text instead of crashing the host.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "frame/module.h"

namespace kx::detail {

struct ImageView {
  ModuleHeader *header = nullptr;                           // checked header block
  std::vector<std::pair<std::string, CommandFn>> commands;  // in table order
};

// Checks an image file before anything of it is loaded, since dlopen runs a
// library's constructors: an ELF shared object for this machine, with a
// program interpreter (the one this program names, when it names one), an
// entry point in an executable segment and, in the 8 bytes before it, a
// distance that leads to a header block in a writable segment of the file.
// `fd` is an open descriptor of the file, read with pread only.
enum class FileVerdict {
  kLoadable,
  kUnreadable,   // not readable as an ELF file of this machine at all
  kNotAnImage,   // an ELF file, but no module image
};
FileVerdict CheckImageFile(int fd, std::string *why);

// Inspects the object that dlopen returned as `handle`: its ELF header's
// entry point, the 8-byte distance just before it, the header block's
// signature and self field, the init and term entries and the command table.
// Returns "" and fills `view`, or says what is wrong.
std::string InspectImage(void *handle, ImageView *view);

}  // namespace kx::detail

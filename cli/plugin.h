// kx's plugins: shared objects of kx's own that hold what only some commands
// need, loaded the first time one of them is needed. A query or the build of
// a plain ASCII text then never loads the big libraries behind them, whose
// start-up (every symbol bound at load) would cost more than the query.
//
//   kx-pdf.so   the PDF reader (pdf_plugin.h)
//   kx-fold.so  the transliterator of text folding (fold_plugin.h)
//
// A plugin is looked for beside the running program (the build tree), then
// in the directory of the module images from it (PROGRAM_DIR/../lib/kx, an
// installed tree). $KX_MODULE_DIR, which names module images, is not used: a
// plugin belongs to the kx program itself. Each plugin exports one function
// whose name carries its interface version, so that a plugin of another
// version of kx is refused rather than called.
#pragma once

#include <string>

namespace kx {

// The entry `symbol` of plugin `file`, loaded on first use and kept until
// the process exits; null with `error` set (where kx looked for it, or why it
// would not load) when it cannot be had. A plugin that failed to load is tried again on the
// next call.
void *PluginEntry(const std::string &file, const char *symbol, std::string &error);

}  // namespace kx

#include "cli/plugin.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <map>

#include "host/locate.h"

namespace kx {

void *PluginEntry(const std::string &file, const char *symbol, std::string &error) {
  // Handles are kept for the life of the process: what a plugin handed out
  // (its objects, their code) may be in use until exit.
  static std::map<std::string, void *> loaded;
  void *&handle = loaded[file];
  if (handle == nullptr) {
    const std::string path = LocatePlugin(file);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      error = "kx's plugin " + file + " is missing: kx looks for it in";
      const std::vector<std::string> dirs = ImageDirs();
      for (size_t i = 0; i < dirs.size(); i++)
        error += (i == 0 ? " " : i + 1 == dirs.size() ? " and " : ", ") + dirs[i];
      return nullptr;
    }
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char *why = dlerror();
      error = "kx's plugin " + file + " cannot be loaded: " + (why ? why : path);
      return nullptr;
    }
  }
  void *entry = dlsym(handle, symbol);
  if (entry == nullptr) {
    error = "kx's plugin " + file + " (" + LocatePlugin(file) + ") has no " + symbol +
            ": it belongs to another version of kx";
  }
  return entry;
}

}  // namespace kx

#include "host/locate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "kx/config.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

bool IsFile(const fs::path &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsDirectory(const fs::path &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// PROGRAM_DIR/RELATIVE without its "..": bin/../lib/kx is shown as lib/kx.
std::string FromProgram(const char *relative) {
  const std::string dir = ProgramDir();
  if (dir.empty()) return "";
  return (fs::path(dir) / relative).lexically_normal().string();
}

bool RunsFromBuildTree() {
  std::error_code ec;
  const std::string dir = ProgramDir();
  return !dir.empty() && fs::equivalent(dir, KX_BUILD_DIR, ec);
}

// NAME in the first of ImageDirs() that holds it.
std::string InImageDirs(std::string_view name) {
  const std::vector<std::string> dirs = ImageDirs();
  if (dirs.empty()) return std::string(name);
  for (const std::string &dir : dirs) {
    fs::path path = fs::path(dir) / name;
    if (IsFile(path)) return path.string();
  }
  // Found nowhere: the load names the first place, as it did before there
  // was an installed layout.
  return (fs::path(dirs.front()) / name).string();
}

}  // namespace

std::string ProgramDir() {
  // Read once a process: every image and plugin is looked for beside it.
  static const std::string dir = [] {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof self) return std::string();
    return fs::path(std::string(self, static_cast<size_t>(length))).parent_path().string();
  }();
  return dir;
}

std::string LocateImage(std::string_view name) {
  if (name.find('/') != std::string_view::npos) return std::string(name);
  if (const char *dir = getenv("KX_MODULE_DIR"); dir != nullptr && *dir != 0) {
    return (fs::path(dir) / name).string();
  }
  return InImageDirs(name);
}

std::string LocatePlugin(std::string_view file) { return InImageDirs(file); }

std::vector<std::string> ImageDirs() {
  const std::string dir = ProgramDir();
  if (dir.empty()) return {};
  return {dir, FromProgram(KX_IMAGE_DIR_FROM_PROGRAM)};
}

std::string DataDir() {
  const std::string installed = FromProgram(KX_DATA_DIR_FROM_PROGRAM);
  if (!installed.empty() && IsDirectory(installed)) return installed;
  if (RunsFromBuildTree() && IsDirectory(KX_SOURCE_DATA_DIR)) return KX_SOURCE_DATA_DIR;
  return "";
}

}  // namespace kx

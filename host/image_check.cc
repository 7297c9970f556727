#include "host/image_check.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kx::detail {
namespace {

// Longest command name and most commands the host accepts from a table.
constexpr size_t kMaxNameLength = 64;
constexpr size_t kMaxCommands = 256;

struct Range {
  uintptr_t begin;
  uintptr_t end;   // one past the last byte
  uint32_t flags;  // PF_R, PF_W, PF_X
};

// The address ranges of one loaded object.
struct SegmentMap {
  uintptr_t base = 0;
  const char *name = nullptr;
  bool found = false;
  std::vector<Range> loads;
  std::vector<Range> relro;  // read-only after relocation
  uintptr_t elf_header = 0;  // where the load of file offset 0 maps it; 0 when none

  // True when [p, p + n) lies inside one loaded segment with all of `flags`.
  bool Covers(uintptr_t p, size_t n, uint32_t flags) const {
    for (const Range &r : loads) {
      if ((r.flags & flags) == flags && p >= r.begin && p <= r.end && n <= r.end - p) return true;
    }
    return false;
  }
  bool InRelro(uintptr_t p, size_t n) const {
    for (const Range &r : relro) {
      if (p < r.end && p + n > r.begin) return true;
    }
    return false;
  }
  // Length of the NUL-terminated text at p inside a readable segment, or
  // -1 when it runs past the segment or past `limit`.
  long TextLength(uintptr_t p, size_t limit) const {
    for (const Range &r : loads) {
      if ((r.flags & PF_R) == 0 || p < r.begin || p >= r.end) continue;
      const char *text = reinterpret_cast<const char *>(p);
      size_t room = r.end - p;
      const void *nul = memchr(text, 0, room < limit + 1 ? room : limit + 1);
      return nul != nullptr ? static_cast<const char *>(nul) - text : -1;
    }
    return -1;
  }
};

int CollectSegments(struct dl_phdr_info *info, size_t, void *data) {
  auto *map = static_cast<SegmentMap *>(data);
  if (info->dlpi_addr != map->base || info->dlpi_name == nullptr ||
      strcmp(info->dlpi_name, map->name) != 0) {
    return 0;
  }
  map->found = true;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
    if (ph.p_type == PT_LOAD) {
      map->loads.push_back({begin, begin + ph.p_memsz, ph.p_flags});
      if (ph.p_offset == 0 && ph.p_filesz >= sizeof(ElfW(Ehdr))) map->elf_header = begin;
    } else if (ph.p_type == PT_GNU_RELRO) {
      map->relro.push_back({begin, begin + ph.p_memsz, 0});
    }
  }
  return 1;
}

template <typename T>
T Read(uintptr_t p) {
  T value;
  memcpy(&value, reinterpret_cast<const void *>(p), sizeof value);
  return value;
}

std::string CheckCommands(const SegmentMap &map, uintptr_t table, ImageView *view) {
  for (size_t i = 0;; ++i) {
    if (i > kMaxCommands) return "command table has no end entry";
    uintptr_t at = table + i * sizeof(CommandEntry);
    if (!map.Covers(at, sizeof(CommandEntry), PF_R)) return "command table lies outside the image";
    CommandEntry entry = Read<CommandEntry>(at);
    if (entry.name == nullptr) {
      if (entry.entry != nullptr || entry.first_word != 0 || entry.second_word != 0) {
        return "command table entry " + std::to_string(i) + " has no name";
      }
      return "";
    }
    const std::string which = "command table entry " + std::to_string(i);
    long length = map.TextLength(reinterpret_cast<uintptr_t>(entry.name), kMaxNameLength);
    if (length <= 0) return which + " has no readable name";
    if (!map.Covers(reinterpret_cast<uintptr_t>(entry.entry), 1, PF_R | PF_X)) {
      return which + " does not point at code";
    }
    if (entry.first_word != kCommandFirstWord || entry.second_word != kCommandSecondWord) {
      return which + " has the words " + std::to_string(entry.first_word) + " and " +
             std::to_string(entry.second_word) + ", not 0 and 2";
    }
    view->commands.emplace_back(std::string(entry.name, static_cast<size_t>(length)), entry.entry);
  }
}

}  // namespace

std::string InspectImage(void *handle, ImageView *view) {
  struct link_map *link = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &link) != 0 || link == nullptr) {
    return "cannot locate the loaded image";
  }
  SegmentMap map;
  map.base = link->l_addr;
  map.name = link->l_name;
  dl_iterate_phdr(CollectSegments, &map);
  if (!map.found || map.elf_header == 0) return "cannot locate the loaded image's ELF header";

  auto ehdr = Read<ElfW(Ehdr)>(map.elf_header);
  if (memcmp(ehdr.e_ident, ELFMAG, SELFMAG) != 0) return "no ELF header at the image's start";
  if (ehdr.e_entry == 0) return "no entry point, so no module header block";
  uintptr_t entry = map.base + ehdr.e_entry;
  if (!map.Covers(entry, 1, PF_R | PF_X) || !map.Covers(entry - 8, 8, PF_R)) {
    return "entry point lies outside the image's code";
  }

  uintptr_t link_word = entry - 8;
  auto distance = Read<int64_t>(link_word);
  uintptr_t at = link_word + static_cast<uintptr_t>(distance);
  if (!map.Covers(at, sizeof(ModuleHeader), PF_R | PF_W) || map.InRelro(at, sizeof(ModuleHeader))) {
    return "no module header block before the entry point";
  }
  auto header = Read<ModuleHeader>(at);
  if (header.signature != kModuleSignature) {
    char text[64];
    snprintf(text, sizeof text, "bad header signature 0x%02x", header.signature);
    return text;
  }
  if (reinterpret_cast<uintptr_t>(header.self) != at) {
    return "header block does not point at itself";
  }
  if (!map.Covers(reinterpret_cast<uintptr_t>(header.init), 1, PF_R | PF_X) ||
      !map.Covers(reinterpret_cast<uintptr_t>(header.term), 1, PF_R | PF_X)) {
    return "init or term entry does not point at code";
  }
  std::string error = CheckCommands(map, reinterpret_cast<uintptr_t>(header.commands), view);
  if (!error.empty()) return error;
  view->header = reinterpret_cast<ModuleHeader *>(at);
  return "";
}

}  // namespace kx::detail

/*
 * Decides in two stages whether a file is a module image. CheckImageFile works on the open file
 * before it is mapped: it reads through ReadAt and turns addresses into file offsets with
 * FileSegment. InspectImage works on the mapped object: CollectSegments fills a SegmentMap, and
 * addresses taken from the image must pass its checks before they are read or handed on. Both
 * follow the entry point to the distance word before it and on to the header block; only the
 * mapped stage goes on to the signature, the pointers in the block and the command table.
 */
#include "host/image_check.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
  // Added to a p_vaddr this gives the run-time address; together with the name it picks the object
  // out of the process's list.
  uintptr_t base = 0;
  const char *name = nullptr;
  bool found = false;
  std::vector<Range> loads;
  std::vector<Range> relro;  // read-only after relocation
  uintptr_t elf_header = 0;  // where the load of file offset 0 maps it; 0 when none

  // True when [p, p + n) lies inside one loaded segment with all of `flags`.
  bool Covers(uintptr_t p, size_t n, uint32_t flags) const {
    // The room left is compared by subtraction, so a huge p or n cannot wrap around and pass. With
    // a segment 0x1000 to 0x2000 and p = 0x1ff8, n = 8 fits and n = 9 does not.
    for (const Range &r : loads) {
      if ((r.flags & flags) == flags && p >= r.begin && p <= r.end && n <= r.end - p) return true;
    }
    return false;
  }
  // Unlike Covers, an overlap of a single byte is enough. The caller tests Covers first, which
  // keeps p + n from wrapping.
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
      // One byte more than the limit is searched, so that a text of exactly `limit` characters
      // still has its NUL found: for 64 characters, 65 bytes, or fewer when the segment ends
      // sooner.
      const void *nul = memchr(text, 0, room < limit + 1 ? room : limit + 1);
      return nul != nullptr ? static_cast<const char *>(nul) - text : -1;
    }
    return -1;
  }
};

int CollectSegments(struct dl_phdr_info *info, size_t, void *data) {
  auto *map = static_cast<SegmentMap *>(data);
  // Returning 0 lets dl_iterate_phdr go on to the next object, while the 1 at the end stops it
  // once the right one is collected.
  if (info->dlpi_addr != map->base || info->dlpi_name == nullptr ||
      strcmp(info->dlpi_name, map->name) != 0) {
    return 0;
  }
  map->found = true;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
    if (ph.p_type == PT_LOAD) {
      // The size in memory is used, not the size in the file, so zero-filled data at the segment's
      // end counts as part of the image.
      map->loads.push_back({begin, begin + ph.p_memsz, ph.p_flags});
      if (ph.p_offset == 0 && ph.p_filesz >= sizeof(ElfW(Ehdr))) map->elf_header = begin;
    } else if (ph.p_type == PT_GNU_RELRO) {
      // Kept apart because the load segment around such a range may still carry PF_W in its flags,
      // although the loader has made these pages read-only.
      map->relro.push_back({begin, begin + ph.p_memsz, 0});
    }
  }
  return 1;
}

// Copies the value out byte by byte, so p need not be aligned for T. It checks nothing itself: the
// caller must have had Covers accept the range.
template <typename T>
T Read(uintptr_t p) {
  T value;
  memcpy(&value, reinterpret_cast<const void *>(p), sizeof value);
  return value;
}

// Walks the table up to its end entry and appends each command that passes. After an error, the
// commands before the bad entry remain in view->commands, so the returned text decides, not the
// list.
std::string CheckCommands(const SegmentMap &map, uintptr_t table, ImageView *view) {
  for (size_t i = 0;; ++i) {
    // Index 256 may still be read, as it can be the end entry: a table of 256 commands passes, one
    // of 257 is refused at index 257.
    if (i > kMaxCommands) return "command table has no end entry";
    uintptr_t at = table + i * sizeof(CommandEntry);
    if (!map.Covers(at, sizeof(CommandEntry), PF_R)) return "command table lies outside the image";
    CommandEntry entry = Read<CommandEntry>(at);
    if (entry.name == nullptr) {
      // Only an entry that is zero throughout ends the table; a null name beside other values is
      // taken as damage rather than as the end.
      if (entry.entry != nullptr || entry.first_word != 0 || entry.second_word != 0) {
        return "command table entry " + std::to_string(i) + " has no name";
      }
      return "";
    }
    const std::string which = "command table entry " + std::to_string(i);
    long length = map.TextLength(reinterpret_cast<uintptr_t>(entry.name), kMaxNameLength);
    // Refuses both -1 (no NUL within reach) and 0 (an empty name).
    if (length <= 0) return which + " has no readable name";
    if (!map.Covers(reinterpret_cast<uintptr_t>(entry.entry), 1, PF_R | PF_X)) {
      return which + " does not point at code";
    }
    if (entry.first_word != kCommandFirstWord || entry.second_word != kCommandSecondWord) {
      return which + " has the words " + std::to_string(entry.first_word) + " and " +
             std::to_string(entry.second_word) + ", not 0 and 2";
    }
    // The name is copied and no longer depends on the image, but the entry pointer leads into it
    // and is usable only while the image stays mapped.
    view->commands.emplace_back(std::string(entry.name, static_cast<size_t>(length)), entry.entry);
  }
}

// The ELF machine of the images this host can load: its own.
#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
#error "no ELF machine known for this target"
#endif

// Bounds the vector that is sized from the file's own header count.
constexpr size_t kMaxProgramHeaders = 64;
constexpr size_t kMaxInterpLength = 4096;

// The program interpreter of the running program (the first object
// dl_iterate_phdr reports), or "" for a program that names none.
int FindOwnInterp(struct dl_phdr_info *info, size_t, void *data) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_INTERP) {
      const char *text = reinterpret_cast<const char *>(info->dlpi_addr + ph.p_vaddr);
      *static_cast<std::string *>(data) = std::string(text, strnlen(text, ph.p_memsz));
    }
  }
  return 1;
}

// Looked up once, on the first call. When it is empty, CheckImageFile skips the comparison.
const std::string &OwnInterp() {
  static const std::string interp = [] {
    std::string text;
    dl_iterate_phdr(FindOwnInterp, &text);
    return text;
  }();
  return interp;
}

// Gives all n bytes or false: short reads are continued, an interrupted one is repeated, and the
// end of the file counts as failure.
bool ReadAt(int fd, void *buf, size_t n, uint64_t at) {
  // A larger offset would turn negative as off_t.
  if (at > static_cast<uint64_t>(INT64_MAX)) return false;
  auto *p = static_cast<char *>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t got = pread(fd, p + done, n - done, static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// The loadable segment of the file that holds [vaddr, vaddr + n) in its file
// bytes, with all of `flags`; null when none does.
const ElfW(Phdr) *FileSegment(const std::vector<ElfW(Phdr)> &phdrs, uint64_t vaddr, uint64_t n,
                             uint32_t flags) {
  for (const ElfW(Phdr) &ph : phdrs) {
    if (ph.p_type != PT_LOAD || (ph.p_flags & flags) != flags) continue;
    // Only bytes stored in the file count here, since the caller reads them from there. With
    // p_vaddr 0x2000 and p_filesz 0x100, the address 0x20f0 has 0x10 bytes left, so n = 16 fits
    // and n = 17 does not.
    if (vaddr >= ph.p_vaddr && vaddr - ph.p_vaddr <= ph.p_filesz &&
        n <= ph.p_filesz - (vaddr - ph.p_vaddr)) {
      return &ph;
    }
  }
  return nullptr;
}

}  // namespace

// Failures up to the machine test give kUnreadable, later ones kNotAnImage. *why is written only
// for these two and stays as it was for kLoadable.
FileVerdict CheckImageFile(int fd, std::string *why) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *why = std::string("cannot read file data: ") + strerror(errno);
    return FileVerdict::kUnreadable;
  }
  // A directory can be opened for reading, so it has to be turned away here, with the text a read
  // of it would give.
  if (S_ISDIR(st.st_mode)) {
    *why = std::string("cannot read file data: ") + strerror(EISDIR);
    return FileVerdict::kUnreadable;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    return FileVerdict::kUnreadable;
  }
  ElfW(Ehdr) eh;
  if (static_cast<uint64_t>(st.st_size) < sizeof eh || !ReadAt(fd, &eh, sizeof eh, 0)) {
    *why = "file too short";
    return FileVerdict::kUnreadable;
  }
  if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) {
    *why = "invalid ELF header";
    return FileVerdict::kUnreadable;
  }
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
      eh.e_machine != kMachine || eh.e_version != EV_CURRENT) {
    *why = "ELF file for another machine";
    return FileVerdict::kUnreadable;
  }
  if (eh.e_type != ET_DYN) {
    *why = "not an ELF shared object";
    return FileVerdict::kNotAnImage;
  }
  // The table is read straight into an array of ElfW(Phdr), which works only when the file's entry
  // size is the same.
  if (eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0 || eh.e_phnum > kMaxProgramHeaders) {
    *why = "unusable program headers";
    return FileVerdict::kNotAnImage;
  }
  std::vector<ElfW(Phdr)> phdrs(eh.e_phnum);
  if (!ReadAt(fd, phdrs.data(), phdrs.size() * sizeof(ElfW(Phdr)), eh.e_phoff)) {
    *why = "program headers lie outside the file";
    return FileVerdict::kNotAnImage;
  }
  if (eh.e_entry == 0) {
    *why = "no entry point, so no module header block";
    return FileVerdict::kNotAnImage;
  }
  const ElfW(Phdr) *interp = nullptr;
  for (const ElfW(Phdr) &ph : phdrs) {
    if (ph.p_type == PT_INTERP) interp = &ph;
  }
  if (interp == nullptr) {
    *why = "no program interpreter, so not an executable image";
    return FileVerdict::kNotAnImage;
  }
  std::string name(std::min<uint64_t>(interp->p_filesz, kMaxInterpLength), '\0');
  // The order matters: the size tests come first, so back() is never reached on an empty string.
  // The stored name must end in the NUL that is dropped below.
  if (interp->p_filesz == 0 || interp->p_filesz > kMaxInterpLength ||
      !ReadAt(fd, name.data(), name.size(), interp->p_offset) || name.back() != '\0') {
    *why = "unreadable program interpreter";
    return FileVerdict::kNotAnImage;
  }
  name.pop_back();
  if (!OwnInterp().empty() && name != OwnInterp()) {
    *why = "program interpreter " + name + " is not this system's";
    return FileVerdict::kNotAnImage;
  }
  // The entry link: 8 bytes before the entry point, in the executable
  // segment that holds the entry, give the distance to the header block.
  const uint64_t link = eh.e_entry - 8;
  // Nine bytes are the eight of the distance and the first one at the entry point, so both lie in
  // the same segment.
  const ElfW(Phdr) *code = FileSegment(phdrs, link, 9, PF_R | PF_X);
  int64_t distance = 0;
  // An entry below 8 has made link wrap, hence the test before anything is read. The offset moves
  // link from addresses to file positions: entry 0x2040 in a segment at address 0x2000 and file
  // offset 0x1000 gives link 0x2038, read at 0x1038.
  if (eh.e_entry < 8 || code == nullptr ||
      !ReadAt(fd, &distance, sizeof distance, code->p_offset + (link - code->p_vaddr))) {
    *why = "entry point lies outside the image's code";
    return FileVerdict::kNotAnImage;
  }
  // Counted from the distance word, not from the entry point. Unsigned addition wraps, so a
  // negative distance leads backwards as intended; 0x1038 with distance 0x2fc8 gives 0x4000.
  const uint64_t block = link + static_cast<uint64_t>(distance);
  if (FileSegment(phdrs, block, sizeof(ModuleHeader), PF_R | PF_W) == nullptr) {
    *why = "no module header block before the entry point";
    return FileVerdict::kNotAnImage;
  }
  return FileVerdict::kLoadable;
}

// view->header is set only after all checks have passed, so it stays as the caller left it on an
// error.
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
  // The block must be writable because the host stores its dispatcher in a loaded module. The
  // relro test is needed as well, since a write to those pages would fault despite the segment's
  // flags.
  if (!map.Covers(at, sizeof(ModuleHeader), PF_R | PF_W) || map.InRelro(at, sizeof(ModuleHeader))) {
    return "no module header block before the entry point";
  }
  auto header = Read<ModuleHeader>(at);
  if (header.signature != kModuleSignature) {
    char text[64];
    snprintf(text, sizeof text, "bad header signature 0x%02x", header.signature);
    return text;
  }
  // This pointer holds the block's run-time address once the loader has relocated it, so a match
  // confirms that the distance led to the right place.
  if (reinterpret_cast<uintptr_t>(header.self) != at) {
    return "header block does not point at itself";
  }
  if (!map.Covers(reinterpret_cast<uintptr_t>(header.init), 1, PF_R | PF_X) ||
      !map.Covers(reinterpret_cast<uintptr_t>(header.term), 1, PF_R | PF_X)) {
    return "init or term entry does not point at code";
  }
  std::string error = CheckCommands(map, reinterpret_cast<uintptr_t>(header.commands), view);
  if (!error.empty()) return error;
  // Points at the live block in the image, not at the local copy that was checked, so what is
  // written through it reaches the module.
  view->header = reinterpret_cast<ModuleHeader *>(at);
  return "";
}

}  // namespace kx::detail

// Creating, opening and closing files.
//
// Life of an open file:
//
//   closed --credat/creidx/opnfil--> clean --MarkChanged--> changed --clsfil--> closed
//
//   creation   writes the whole header area with update_flag 0; the file is
//              then open and clean, holding no node and no record.
//   opnfil     checks the header fields in one fixed order, one error number
//              each, and closes a refused file again without writing to it.
//              A mode other than the stored one (and without bit 8) is stored
//              and the header rewritten at once, only file_mode changed.
//   MarkChanged  (the first change: a key added or removed, a record
//              allocated, written or released) sets update_flag 0xFF and
//              writes the header before any node, so a crash from here on
//              leaves a file that every later open refuses with 14.
//   clsfil     writes every changed node, extends the file to physical_end
//              when allocated bytes were never written, then writes the
//              header with the current counts and positions, still flagged,
//              then update_flag 0 alone. When the last of the node writes
//              begins at the first node and leaves nothing to extend, the
//              header goes in it, ahead of the header area's other bytes.
//              A file that a failed change left half done ("broken") keeps
//              update_flag 0xFF.
#include <cerrno>
#include <cstring>

#include "storage/cache.h"
#include "storage/file_io.h"
#include "storage/file_layer.h"
#include "storage/kit.h"
#include "storage/kit_state.h"

static_assert(kOpenKept == kModePermanent);
static_assert(kOpenKeptVariable == (kModePermanent | kModeVariable));

namespace {

// The slot for a creation or an open: 22 outside the slots, 46 in use.
int16_t FreeSlot(int16_t file) {
  if (!gKit.started || file < 0 || file >= gKit.file_count) return KitFail(kErrBadFileNumber);
  if (gKit.files[file].state != kSlotClosed) return KitFail(kErrNumberInUse);
  return 0;
}

bool KeyTypeKnown(int key_type) {
  int t = key_type & ~kKeyTypeIgnoredBit;
  return t == kKeyTypeBytes || t == kKeyTypeReverse;
}

// The geometry of an index of the given shape, kept in the slot: a slot
// opens the same kind of file over and over (a query's four files), so the
// divisions are made only when the shape differs from the slot's last one.
const Geometry &SlotGeometry(OpenFile *f, uint16_t node_size, uint16_t key_length, bool dup) {
  Geometry &g = f->geo;
  if (g.node_size != node_size || g.key_length != key_length || (g.dup != 0) != dup) {
    g = MakeGeometry(node_size, key_length, dup);
  }
  return g;
}

// Fills the slot's derived fields from its header.
void SetUpShape(OpenFile *f) {
  const uint8_t *h = f->header;
  f->file_type = GetI16Le(h + kHdrFileType);
  f->key_type = static_cast<uint8_t>(h[kHdrKeyType] & ~kKeyTypeIgnoredBit);
  uint16_t node_size = GetU16Le(h + kHdrNodeSize);
  if (f->file_type == kFixedFile) {
    f->geo = Geometry{};
    f->header_area = kFixedHeaderArea;
    f->node_stride = 1;
    return;
  }
  SlotGeometry(f, node_size, GetU16Le(h + kHdrKeyLength), h[kHdrDupFlag] != 0);
  f->header_area = node_size;
  f->node_stride =
      static_cast<uint16_t>(node_size + (f->file_type == kVarFile ? kPieceHeaderSize : 0));
}

void InitSlot(OpenFile *f, int handle, bool read_only) {
  f->state = kSlotOpen;
  f->read_only = read_only ? 1 : 0;
  f->changed = 0;
  f->broken = 0;
  ForgetReadAhead(f);
  f->handle = handle;
  f->buffers = 0;
  f->buffers_from = 0;
  f->buffers_to = -1;
  f->view = MappedViewOf(handle);
  f->generation = 0;
  f->cursor = kCursorNone;
  f->hint_leaf = 0;
  f->hint_generation = 0;
  f->first_leaf = 0;
  f->first_generation = 0;
  f->handed_pos = 0;
  memset(f->checked, 0, f->checked_bytes);
  f->checked_bytes = 0;
  SetUpShape(f);
}

// A header for a new file of the given shape: every other field 0.
void BuildHeader(uint8_t *h, int16_t file_type, uint16_t node_size, uint16_t record_length,
                 uint16_t extend_size, int16_t mode, uint8_t key_type, uint8_t dup,
                 uint16_t key_length, uint16_t header_area) {
  memset(h, 0, kHeaderSize);
  PutU16Le(h + kHdrFormatId, kFormatId);
  PutU16Le(h + kHdrNodeSize, node_size);
  PutU16Le(h + kHdrRecordLength, record_length);
  PutU16Le(h + kHdrExtendSize, extend_size);
  PutI16Le(h + kHdrFileMode, static_cast<int16_t>(mode & ~(kModeUnstored | kModeReadOnly)));
  PutI16Le(h + kHdrFileType, file_type);
  h[kHdrKeyType] = key_type;
  h[kHdrDupFlag] = dup;
  PutI32Le(h + kHdrLogicalEnd, header_area - 1);
  PutI32Le(h + kHdrPhysicalEnd, header_area - 1);
  if (file_type != kFixedFile) {
    Geometry g = MakeGeometry(node_size, key_length, dup != 0);
    PutU16Le(h + kHdrLeafBytes, g.leaf_bytes);
    PutU16Le(h + kHdrBranchBytes, g.branch_bytes);
    PutU16Le(h + kHdrLeafSlots, g.leaf_slots);
    PutU16Le(h + kHdrBranchSlots, g.branch_slots);
    PutU16Le(h + kHdrKeyLength, key_length);
  }
}

// Creates the file and writes its header area: zero bytes up to header_area,
// then the header record. Header last: a creation cut short leaves a file
// without a valid header, which every open refuses, never a short file that
// opens as an empty one. A file that cannot be written is removed again.
int16_t CreateFile(int16_t file, const char *name, const uint8_t *header, uint16_t header_area,
                   int16_t exists_error, int16_t create_error) {
  if (name == nullptr) return KitFail(create_error);
  int handle = Files().create(name);
  if (handle == -EEXIST) return KitFail(exists_error);
  if (handle < 0) return KitFail(create_error);
  OpenFile *f = &gKit.files[file];
  memcpy(f->header, header, kHeaderSize);
  InitSlot(f, handle, false);
  int16_t err = 0;
  uint8_t zeros[256] = {};
  for (uint32_t at = kHeaderSize; err == 0 && at < header_area;) {
    uint32_t chunk = header_area - at < sizeof zeros ? header_area - at : sizeof zeros;
    err = WriteAt(f, at, zeros, chunk);
    at += chunk;
  }
  if (err == 0) err = WriteAt(f, 0, header, kHeaderSize);
  if (err != 0) {
    f->state = kSlotClosed;
    Files().close(handle);
    Files().remove(name);
    return err;
  }
  f->header_kept = header_area < kKeptHeaderArea ? header_area : kKeptHeaderArea;
  memset(f->header + kHeaderSize, 0, f->header_kept - kHeaderSize);
  return 0;
}

// Checks of a header beyond the listed ones: its shape fields must agree
// with one another, or the tree code would read outside its nodes. `f` is
// the slot the file is opened under (its geometry is worked out there).
int16_t CheckShape(OpenFile *f, const uint8_t *h) {
  int16_t type = GetI16Le(h + kHdrFileType);
  int32_t logical = GetI32Le(h + kHdrLogicalEnd);
  int32_t physical = GetI32Le(h + kHdrPhysicalEnd);
  if (type == kFixedFile) {
    if (logical < kFixedHeaderArea - 1 || physical < logical) return KitFail(kErrUnreachable);
    return 0;
  }
  uint16_t node_size = GetU16Le(h + kHdrNodeSize);
  int16_t key_length = GetI16Le(h + kHdrKeyLength);
  uint8_t dup = h[kHdrDupFlag];
  if (key_length < 1) return KitFail(kErrKeyTooLong);
  if (dup > 1 || (dup == 1 && key_length < kPositionSize)) return KitFail(kErrKeyTooLong);
  if (!KeyTypeKnown(h[kHdrKeyType])) return KitFatal(kFatalKeyType);
  if (type == kVarFile && ((node_size != kVarNodeSize && node_size != kVarNodeSizeSmall) ||
                           key_length != kSpaceKeyLength || dup != 1 ||
                           (h[kHdrKeyType] & ~kKeyTypeIgnoredBit) != kKeyTypeBytes)) {
    return KitFail(kErrNodeTooSmall);
  }
  if (node_size <= kNodeHeaderSize) return KitFail(kErrNodeTooSmall);
  const Geometry &g = SlotGeometry(f, node_size, static_cast<uint16_t>(key_length), dup != 0);
  if (g.branch_slots < kMinBranchSlots || GetU16Le(h + kHdrLeafBytes) != g.leaf_bytes ||
      GetU16Le(h + kHdrBranchBytes) != g.branch_bytes ||
      GetU16Le(h + kHdrLeafSlots) != g.leaf_slots ||
      GetU16Le(h + kHdrBranchSlots) != g.branch_slots) {
    return KitFail(kErrNodeTooSmall);
  }
  if (logical < node_size - 1 || physical < logical) return KitFail(kErrUnreachable);
  if (type == kIndexFile && (static_cast<int64_t>(logical) + 1 - node_size) % node_size != 0) {
    return KitFail(kErrUnreachable);
  }
  return 0;
}

// The header checks of an open, in their fixed order.
int16_t CheckHeader(OpenFile *f, const uint8_t *h) {
  int16_t type = GetI16Le(h + kHdrFileType);
  if (type < kFixedFile || type > kVarFile) return KitFail(kErrBadFileType);
  if (GetU16Le(h + kHdrNodeSize) > gKit.sectors * kSectorBytes) {
    return KitFail(kErrNodeTooLarge);
  }
  if (GetU16Le(h + kHdrFormatId) != kFormatId) return KitFail(kErrBadFormat);
  if (GetI16Le(h + kHdrKeyLength) > kMaxKeyLength) return KitFail(kErrKeyTooLong);
  uint8_t flag = h[kHdrUpdateFlag];
  if (flag == kUpdateRefused) return KitFail(kErrFlagRefused);
  int16_t members = GetI16Le(h + kHdrMemberCount);
  int16_t member = GetI16Le(h + kHdrMemberNumber);
  if (members < 0 || members > kMaxMembers || member != 0) return KitFail(kErrBadMember);
  if (flag != kUpdateClean || (type != kIndexFile && members > 0)) return KitFail(kErrNotClosed);
  // Indexes kept inside another index file are not supported here.
  if (members > 0) return KitFail(kErrBadMember);
  return CheckShape(f, h);
}

}  // namespace

int16_t credat(int16_t file, const char *name, int16_t record_length, int16_t extend_size,
               int16_t mode) {
  int16_t err = FreeSlot(file);
  if (err != 0) return KitFinish(err);
  uint8_t header[kHeaderSize];
  if (mode & kModeVariable) {
    uint16_t node_size = gKit.sectors < 2 ? kVarNodeSizeSmall : kVarNodeSize;
    if (MakeGeometry(node_size, kSpaceKeyLength, true).branch_slots < kMinBranchSlots) {
      return KitFinish(KitFail(kErrNodeTooSmall));
    }
    BuildHeader(header, kVarFile, node_size, static_cast<uint16_t>(record_length),
                static_cast<uint16_t>(extend_size), mode, kKeyTypeBytes, 1, kSpaceKeyLength,
                node_size);
    err = CreateFile(file, name, header, node_size, kErrDataExists, kErrCannotCreateData);
  } else {
    if (record_length < 5) return KitFinish(KitFail(kErrRecordTooShort));
    BuildHeader(header, kFixedFile, 0, static_cast<uint16_t>(record_length),
                static_cast<uint16_t>(extend_size), mode, 0, 0, 0, kFixedHeaderArea);
    err = CreateFile(file, name, header, kFixedHeaderArea, kErrDataExists, kErrCannotCreateData);
  }
  return KitFinish(err);
}

int16_t creidx(int16_t file, const char *name, int16_t key_length, int16_t key_type,
               int16_t dup_flag, int16_t member_count, int16_t extend_size, int16_t mode) {
  // Indexes kept inside another index file are not supported: only 0 members.
  if (member_count < 0 || member_count > kMaxMembers) return KitFinish(KitFail(kErrBadMember));
  if (!gKit.started || file < 0 || file + member_count >= gKit.file_count) {
    return KitFinish(KitFail(kErrBadFileNumber));
  }
  for (int i = file; i <= file + member_count; ++i) {
    if (gKit.files[i].state != kSlotClosed) return KitFinish(KitFail(kErrNumberInUse));
  }
  if (member_count > 0) return KitFinish(KitFail(kErrBadMember));
  if (key_length < 1) return KitFinish(KitFail(kErrKeyTooLong));
  uint16_t node_size = static_cast<uint16_t>(gKit.sectors * kSectorBytes);
  bool dup = dup_flag != 0;
  Geometry g = MakeGeometry(node_size, static_cast<uint16_t>(key_length), dup);
  if (g.branch_slots < kMinBranchSlots) return KitFinish(KitFail(kErrNodeTooSmall));
  if (key_length > kMaxKeyLength || (dup && key_length < kPositionSize)) {
    return KitFinish(KitFail(kErrKeyTooLong));
  }
  if (key_type < 0 || key_type > 0xFF || !KeyTypeKnown(key_type)) {
    return KitFinish(KitFatal(kFatalKeyType));
  }
  uint8_t header[kHeaderSize];
  BuildHeader(header, kIndexFile, node_size, 0, static_cast<uint16_t>(extend_size), mode,
              static_cast<uint8_t>(key_type), dup ? 1 : 0, static_cast<uint16_t>(key_length),
              node_size);
  return KitFinish(
      CreateFile(file, name, header, node_size, kErrIndexExists, kErrCannotCreateIndex));
}

int16_t opnfil(int16_t file, const char *name, int16_t mode) {
  int16_t err = FreeSlot(file);
  if (err != 0) return KitFinish(err);
  if (name == nullptr) return KitFinish(KitFail(kErrCannotOpen));
  bool read_only = (mode & kModeReadOnly) != 0;
  int handle = Files().open(name, !read_only);
  if (handle < 0) return KitFinish(KitFail(kErrCannotOpen));
  OpenFile *f = &gKit.files[file];
  // The header record, straight into the slot, and with it the rest of the
  // header area (a close that changed the file writes it again together with
  // the first node) and perhaps the first bytes after it, which cost nothing
  // more to read and are not used.
  int32_t got = Files().read_at(handle, 0, f->header, kKeptHeaderArea);
  err = got >= kHeaderSize ? 0 : KitFail(kErrShortRead);
  if (err == 0) err = CheckHeader(f, f->header);
  if (err != 0) {
    Files().close(handle);
    return KitFinish(err);
  }
  InitSlot(f, handle, read_only);
  f->header_kept = static_cast<uint16_t>(got);
  int16_t stored = GetI16Le(f->header + kHdrFileMode);
  int16_t wanted = mode;
  if (f->file_type == kVarFile) wanted |= kModeVariable;
  if (read_only) wanted &= ~kModeUnstored;
  if (!read_only && wanted != stored) {
    PutI16Le(f->header + kHdrFileMode, wanted);
    err = WriteHeader(f);
    if (err != 0) {
      f->state = kSlotClosed;
      Files().close(handle);
      return KitFinish(err);
    }
  }
  return KitFinish(0);
}

int16_t clsfil(int16_t file, int16_t) {
  if (!gKit.started || file < 0 || file >= gKit.file_count) {
    return KitFinish(KitFail(kErrBadFileNumber));
  }
  OpenFile *f = &gKit.files[file];
  if (f->state != kSlotOpen) {
    return KitFinish(f->state == kSlotClosed ? KitFail(kErrNotOpen) : KitFatal(kFatalSlotState));
  }
  int16_t err = f->broken;
  bool header_written = false;
  if (err == 0) err = FlushFile(file, f->changed ? &header_written : nullptr);
  if (err == 0 && f->changed) {
    // Bytes allocated but never written still belong to the file. The
    // flush's last write may have carried the header already, when it could
    // see that no bytes were missing after it.
    if (!header_written) {
      err = EnsureLength(f, static_cast<int64_t>(HdrI32(f, kHdrPhysicalEnd)) + 1);
    }
    // The fields first, still flagged, then the flag alone: a header torn
    // by a failed write then stays refused instead of looking clean.
    if (err == 0 && !header_written) err = WriteHeader(f);
    if (err == 0) {
      f->header[kHdrUpdateFlag] = kUpdateClean;
      err = WriteAt(f, kHdrUpdateFlag, f->header + kHdrUpdateFlag, 1);
    }
  }
  DropFile(file);
  ForgetReadAhead(f);
  f->state = kSlotClosed;
  if (Files().close(f->handle) != 0 && err == 0) err = KitFail(kErrCannotClose);
  return KitFinish(err);
}

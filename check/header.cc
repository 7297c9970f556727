/*
 * Decodes the fixed header record, tests its fields against each other and against the file's
 * size, and derives the node geometry for the tree walk. CheckHeader drives this: it decodes the
 * record, settles the size of the header area, reports broken rules and compares the stored
 * capacities with those ExpectedCapacity computes. The layout it fills takes the computed
 * capacities, not the stored ones. TreeLayout's offset methods then locate entries inside a node
 * from those sizes.
 */
#include "check/header.h"

namespace kxcheck {

namespace {

constexpr int kNodeHeaderSize = 14;
constexpr int kMinBranchSlots = 3;
constexpr int kSectorBytes = 128;

// Key types whose comparison this checker knows; the others (numeric and
// compressed keys) are valid in the format but never written by this system.
bool KnownKeyType(int key_type) { return key_type == 0 || key_type == 1; }
// Takes the type with bit 0x10 already dropped. It is separate from KnownKeyType so that the
// report can tell an undefined type from a defined one that is not checked.
bool DefinedKeyType(int key_type) {
  switch (key_type) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 8:
    case 12:
      return true;
    default:
      return false;
  }
}

// Covers [from, to) and reports only the first nonzero byte. The loop stops where the view ends,
// so a file cut short inside the range gets no message here.
void CheckZero(const ByteView &image, int64_t from, int64_t to, const char *what, Reporter &rep) {
  for (int64_t p = from; p < to && image.Has(p, 1); ++p) {
    if (image.U8(p) != 0) {
      rep.Problem(Format("%s not zero (byte %lld is 0x%02x)", what, static_cast<long long>(p),
                         image.U8(p)));
      return;
    }
  }
}

void CheckField(Reporter &rep, const char *field, long long found, long long expected) {
  if (found != expected) rep.Problem(Format("%s %lld, expected %lld", field, found, expected));
}

}  // namespace

// Without dups, 4 bytes of the entry come before its key; with dups the key comes first. For
// key_length 10, the key of entry 2 lies at 14 + 2 * 14 + 4 = 46 without dups and at 14 + 2 * 10 =
// 34 with them.
int TreeLayout::LeafKeyOffset(int i) const {
  return kNodeHeaderSize + i * LeafEntrySize() + (dups ? 0 : 4);
}

int TreeLayout::BranchEntryOffset(int i) const { return kNodeHeaderSize + i * BranchEntrySize(); }

FileHeader DecodeHeader(const ByteView &im) {
  FileHeader h;
  h.format_id = im.U16Le(0);
  h.node_size = im.U16Le(2);
  h.record_length = im.U16Le(4);
  h.extend_size = im.U16Le(6);
  h.file_mode = im.U16Le(8);
  h.file_type = im.I16Le(10);
  h.update_flag = im.U8(16);
  h.key_type = im.U8(17);
  h.dup_flag = im.U8(18);
  h.key_count = im.I32Le(20);
  h.free_node = im.I32Le(24);
  h.logical_end = im.I32Le(28);
  h.physical_end = im.I32Le(32);
  h.alloc_count = im.I32Le(36);
  h.root_node = im.I32Le(40);
  h.leaf_bytes = im.U16Le(50);
  h.branch_bytes = im.U16Le(52);
  h.leaf_slots = im.U16Le(54);
  h.branch_slots = im.U16Le(56);
  h.key_length = im.I16Le(58);
  h.member_count = im.I16Le(60);
  h.member_number = im.I16Le(62);
  return h;
}

// Slot counts round down. A data file with node_size 256 gets branch_bytes 242, branch_slots 24,
// leaf_slots 40 and leaf_bytes 234. An index with node_size 512, key_length 10 and key_type 0 gets
// 35 leaf slots for unique keys and 49 for duplicate keys, with leaf_bytes 480 in both cases.
Capacity ExpectedCapacity(FileKind kind, int node_size, int key_length, int key_type,
                          int dup_flag) {
  Capacity c;
  c.branch_bytes = node_size - kNodeHeaderSize;
  if (kind == FileKind::kData) {
    c.branch_slots = c.branch_bytes / (kSpaceKeyLength + 4);
    c.leaf_slots = c.branch_bytes / kSpaceKeyLength;
    c.leaf_bytes = c.leaf_slots * kSpaceKeyLength - kSpaceKeyLength;
    return c;
  }
  // Compressed key types (bits 4 and 8) store one more byte per bit.
  int m = key_length + ((key_type & 4) ? 1 : 0) + ((key_type & 8) ? 1 : 0);
  // Keeps the divisors below above zero: m = 0 would break the division by m, and m = -4 the one
  // by m + 4.
  if (m <= 0) m = 1;  // a damaged key_length; the caller reports it
  c.branch_slots = c.branch_bytes / (m + 4);
  if (dup_flag == 0) {
    c.leaf_slots = c.branch_slots;
    c.leaf_bytes = c.leaf_slots * (m + 4) - m;
  } else {
    c.leaf_slots = c.branch_bytes / m;
    c.leaf_bytes = (c.leaf_slots - 1) * m;
  }
  return c;
}

// Returns early only for a file too short for the record or with the wrong format_id or file_type;
// layout is then untouched. Later faults at most clear walkable, so one run can report several of
// them.
bool CheckHeader(const FileSource &file, FileKind kind, Reporter &rep, FileHeader *out,
                 TreeLayout *layout) {
  if (!file.Has(0, kHeaderRecordSize)) {
    rep.Problem(
        Format("%lld bytes: too short for a header record", static_cast<long long>(file.size())));
    return false;
  }
  std::vector<uint8_t> buffer;
  const ByteView record = file.View(0, kHeaderRecordSize, buffer);
  const FileHeader h = DecodeHeader(record);
  *out = h;
  const bool index = kind == FileKind::kIndex;
  // Zero needs its own test for an index, since 0 % 128 is 0 and would pass as a multiple.
  const bool node_size_valid = index ? h.node_size != 0 && h.node_size % kSectorBytes == 0
                                     : h.node_size == 128 || h.node_size == 256;
  // With a bad node_size the usual area stands in, so the checks below still have a bound: an
  // index with node_size 100 uses 512.
  const int area = node_size_valid ? h.node_size : index ? kIndexHeaderArea : kDataHeaderArea;

  // Fields that say whether this is a file of the expected kind at all.
  if (h.format_id != kFormatId) {
    rep.Problem(Format("format_id %u, expected %u", h.format_id, kFormatId));
    return false;
  }
  const int want_type = index ? 1 : 2;
  if (h.file_type != want_type) {
    rep.Problem(Format("file_type %d, expected %d (%s)", h.file_type, want_type,
                       index ? "index file" : "variable-length data file"));
    return false;
  }
  bool walkable = true;

  if (h.update_flag == kUpdateDirty) {
    rep.Problem("update_flag 0xff: not closed properly");
  } else if (h.update_flag != 0) {
    rep.Problem(Format("update_flag 0x%02x: not closed properly", h.update_flag));
  }
  // Reusing buffer may overwrite the bytes behind record, so record must not be read from here on;
  // h already holds copies of its fields.
  const ByteView im = file.View(0, area, buffer);
  CheckZero(im, 12, 16, "reserved bytes 12 to 15", rep);
  CheckZero(im, 19, 20, "reserved byte 19", rep);
  CheckZero(im, 44, 50, "reserved bytes 44 to 49", rep);
  CheckZero(im, kHeaderRecordSize, area, "header area after the header record", rep);

  // Node geometry.
  const int key_type = h.key_type & ~0x10;
  if (index) {
    if (!node_size_valid) {
      rep.Problem(Format("node_size %u is not a multiple of %d", h.node_size, kSectorBytes));
      walkable = false;
    }
    if (h.key_length < 1 || h.key_length > kMaxKeyLength) {
      rep.Problem(Format("key_length %d outside 1 to %d", h.key_length, kMaxKeyLength));
      walkable = false;
    }
    if (!DefinedKeyType(key_type)) {
      rep.Problem(Format("key_type %u has no comparison rule", h.key_type));
      walkable = false;
    } else if (!KnownKeyType(key_type)) {
      rep.Problem(Format("key_type %u: numeric and compressed keys are not checked", h.key_type));
      walkable = false;
    }
    // A duplicate key ends with a 4-byte position, so key_length 4 is the least accepted. Lengths
    // below 1 are left out here because they were reported above.
    if (h.dup_flag > 1) {
      rep.Problem(Format("dup_flag %u, expected 0 or 1", h.dup_flag));
      walkable = false;
    } else if (h.dup_flag == 1 && h.key_length < 4 && h.key_length >= 1) {
      rep.Problem(
          Format("key_length %d leaves no room for the position of a duplicate key", h.key_length));
      walkable = false;
    }
    if (h.member_count < 0 || h.member_count > kMaxMembers) {
      rep.Problem(Format("member_count %d outside 0 to %d", h.member_count, kMaxMembers));
      walkable = false;
    } else if (h.member_count != 0) {
      rep.Problem(Format("member_count %d: files with members are not checked", h.member_count));
      walkable = false;
    }
    CheckField(rep, "alloc_count", h.alloc_count, 0);
  } else {
    if (!node_size_valid) {
      rep.Problem(Format("node_size %u, expected 128 or 256", h.node_size));
      walkable = false;
    }
    if (h.key_length != kSpaceKeyLength) {
      rep.Problem(Format("key_length %d, expected %d", h.key_length, kSpaceKeyLength));
      walkable = false;
    }
    if (key_type != 0) {
      rep.Problem(Format("key_type %u, expected 0 (bit 0x10 is ignored)", h.key_type));
      walkable = false;
    }
    if (h.dup_flag != 1) {
      rep.Problem(Format("dup_flag %u, expected 1", h.dup_flag));
      walkable = false;
    }
    CheckField(rep, "member_count", h.member_count, 0);
  }
  CheckField(rep, "member_number", h.member_number, 0);

  const Capacity c = ExpectedCapacity(kind, h.node_size, h.key_length, key_type, h.dup_flag);
  // An index with node_size 128 and key_type 0 has 114 bytes for entries: key_length 34 gives 114
  // / 38 = 3 and passes, 35 gives 114 / 39 = 2 and fails.
  if (walkable && c.branch_slots < kMinBranchSlots) {
    rep.Problem(Format("node_size %u holds %d non-leaf entries, fewer than %d", h.node_size,
                       c.branch_slots, kMinBranchSlots));
    walkable = false;
  }
  // Skipped when the geometry was rejected, as the expected values would then rest on bad fields.
  // A mismatch does not clear walkable.
  if (walkable) {
    CheckField(rep, "branch_bytes", h.branch_bytes, c.branch_bytes);
    CheckField(rep, "branch_slots", h.branch_slots, c.branch_slots);
    CheckField(rep, "leaf_slots", h.leaf_slots, c.leaf_slots);
    CheckField(rep, "leaf_bytes", h.leaf_bytes, c.leaf_bytes);
  }

  // Extent of the file.
  if (h.logical_end < area - 1) {
    // A logical_end of exactly area - 1 passes: nothing follows the header area yet, as with area
    // 256 and logical_end 255.
    rep.Problem(Format("logical_end %d lies inside the header area", h.logical_end));
    walkable = false;
  }
  if (h.extend_size == 0) {
    CheckField(rep, "physical_end", h.physical_end, h.logical_end);
  } else if (h.physical_end < h.logical_end) {
    rep.Problem(Format("physical_end %d below logical_end %d", h.physical_end, h.logical_end));
  }
  // Both ends name a last byte, hence the + 1, done in 64 bits so that 2^31 - 1 does not overflow.
  // With logical_end 1023 and physical_end 2047, 2048 bytes are claimed.
  const int64_t claimed =
      static_cast<int64_t>(h.physical_end >= h.logical_end ? h.physical_end : h.logical_end) + 1;
  if (file.size() > claimed) {
    rep.Problem(Format("file has %lld bytes after physical_end %d",
                       static_cast<long long>(file.size() - claimed), h.physical_end));
  }
  // An index file holds whole nodes up to logical_end, all written. A data
  // file may end early: a record appended and never written has no body yet
  // (the piece chain checks that case).
  if (index && walkable) {
    // Being walkable guarantees a nonzero node_size for this division. With area and node_size
    // 512, logical_end 1535 leaves 1024 bytes, two whole nodes.
    if ((static_cast<int64_t>(h.logical_end) + 1 - area) % h.node_size != 0) {
      rep.Problem(Format("logical_end %d does not end a whole node", h.logical_end));
    }
    if (file.size() < static_cast<int64_t>(h.logical_end) + 1) {
      rep.Problem(Format("file ends at %lld, before logical_end %d",
                         static_cast<long long>(file.size()), h.logical_end));
    }
  }
  if (h.key_count < 0) rep.Problem(Format("key_count %d is negative", h.key_count));
  if (h.root_node < 0) rep.Problem(Format("root_node %d is negative", h.root_node));
  if (h.free_node < 0) rep.Problem(Format("free_node %d is negative", h.free_node));

  // Filled even when walkable is false, so callers must test the result before using it.
  layout->header_area = area;
  layout->node_size = h.node_size;
  layout->key_length = h.key_length;
  layout->key_type = key_type;
  layout->dups = h.dup_flag == 1;
  layout->leaf_slots = c.leaf_slots;
  layout->branch_slots = c.branch_slots;
  return walkable;
}

}  // namespace kxcheck

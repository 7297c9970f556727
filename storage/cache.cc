#include "storage/cache.h"

#include <cstring>

#include "storage/file_io.h"
#include "storage/file_layer.h"

BufferPool gPool;

namespace {

// File bytes before the node that its buffer holds too: a data file's piece header.
int LeadInFile(const OpenFile *f) { return f->node_stride - f->geo.node_size; }

int16_t WriteBuffer(int i) {
  BufferControl &b = gPool.controls[i];
  OpenFile *f = &gKit.files[b.file];
  uint8_t *node = BufferBytes(i);
  // The one rule of the format the buffers keep themselves: no node leaves
  // memory with a member byte other than 0.
  if (node[kNodeMember] != 0) return KitFatal(kFatalMemberWrite);
  if (!f->changed) return KitFatal(kFatalCleanButChanged);
  int lead = LeadInFile(f);
  int16_t err = WriteAt(f, b.pos - lead, node - lead, f->node_stride);
  if (err == 0) b.dirty = 0;
  return err;
}

// Counts buffer i, which now holds a node of f, among f's buffers.
void Hold(OpenFile *f, int i) {
  if (f->buffers++ == 0) {
    f->buffers_from = f->buffers_to = static_cast<int16_t>(i);
  } else if (i < f->buffers_from) {
    f->buffers_from = static_cast<int16_t>(i);
  } else if (i > f->buffers_to) {
    f->buffers_to = static_cast<int16_t>(i);
  }
}

// Enters buffer i, which now holds a node, into the hash.
void HashInsert(int i) {
  BufferControl &b = gPool.controls[i];
  int16_t &head = gPool.hash_heads[BufferHashSlot(b.file, b.pos)];
  b.chain = head;
  head = static_cast<int16_t>(i);
}

// Takes buffer i, about to be emptied or reused, out of the hash.
void HashRemove(int i) {
  BufferControl &b = gPool.controls[i];
  int16_t *link = &gPool.hash_heads[BufferHashSlot(b.file, b.pos)];
  while (*link >= 0 && *link != i) link = &gPool.controls[*link].chain;
  if (*link == i) *link = b.chain;
  b.chain = -1;
}

// Puts buffer i, now empty, first among the empty buffers.
void PushEmpty(int i) {
  gPool.controls[i].chain = gPool.empty;
  gPool.empty = static_cast<int16_t>(i);
}

// The first empty buffer, taken out of their chain, or -1.
int PopEmpty(void) {
  int i = gPool.empty;
  if (i >= 0) {
    gPool.empty = gPool.controls[i].chain;
    gPool.controls[i].chain = -1;
  }
  return i;
}

// Whether `file` is open without changes and holds buffers: its buffers are
// clean, and losing one costs at most a read again.
bool Unchanged(int16_t file) {
  const OpenFile &f = gKit.files[file];
  return f.state == kSlotOpen && !f.changed && f.buffers > 0;
}

// Whether `file` has changes that its writes carry to the file through the
// file layer: losing one of its clean nodes splits the writes of its close
// around it. A mapped file's writes and reads are copies.
bool ChangedAndUnmapped(int16_t file) {
  const OpenFile &f = gKit.files[file];
  return f.changed && MappedBytes(f.view, 0, 1, true) == nullptr;
}

// An unpinned buffer of an open file without changes, one not pinned since
// the sweep last passed it when the file has one; -1 when no such file
// holds an unpinned buffer.
int UnchangedVictim(void) {
  for (int16_t file = 0; file < gKit.file_count; ++file) {
    if (!Unchanged(file)) continue;
    const OpenFile &f = gKit.files[file];
    int left = f.buffers;
    int pinned_lately = -1;
    for (int i = f.buffers_from; left > 0 && i <= f.buffers_to; ++i) {
      const BufferControl &b = gPool.controls[i];
      if (b.file != file) continue;
      --left;
      if (b.pins != 0 || b.dirty) continue;
      if (b.recent != 1) return i;
      if (pinned_lately < 0) pinned_lately = i;
    }
    if (pinned_lately >= 0) return pinned_lately;
  }
  return -1;
}

// A buffer to reuse: an empty one while there is one, else one found by a
// sweep around the buffers, an unpinned one not pinned since the sweep last
// passed it (a pass clears that mark). When the sweep's choice holds a node
// of an unmapped file with changes, an unpinned buffer of a file without
// changes is taken in its place if there is one. A changed node is written
// first. Two rounds find one unless every buffer is pinned.
int16_t TakeBuffer(int *out) {
  int best = PopEmpty();
  if (best >= 0) {
    *out = best;
    return 0;
  }
  for (int looked = 0; looked < 2 * gPool.count + 1; ++looked) {
    int i = gPool.hand;
    gPool.hand = static_cast<int16_t>(i + 1 < gPool.count ? i + 1 : 0);
    BufferControl &b = gPool.controls[i];
    if (b.pins != 0) continue;
    if (b.file >= 0 && b.recent == 1) {
      b.recent = 0;
      continue;
    }
    best = i;
    break;
  }
  // Every operation holds fewer nodes than the kit has buffers.
  if (best < 0) return KitFatal(kFatalAllBuffersPinned);
  if (gPool.controls[best].file >= 0 && ChangedAndUnmapped(gPool.controls[best].file)) {
    int other = UnchangedVictim();
    if (other >= 0) best = other;
  }
  BufferControl &b = gPool.controls[best];
  if (b.file >= 0 && b.dirty) {
    int16_t err = WriteBuffer(best);
    if (err != 0) return err;
  }
  if (b.file >= 0) {
    HashRemove(best);
    --gKit.files[b.file].buffers;
  }
  b.file = -1;
  b.dirty = 0;
  *out = best;
  return 0;
}

}  // namespace

void BuffersStart(int16_t count, uint16_t bytes) {
  gPool.count = count;
  gPool.bytes = bytes;
  for (int16_t i = 0; i < count; ++i) {
    BufferControl &b = gPool.controls[i];
    b.file = -1;
    b.chain = static_cast<int16_t>(i + 1 < count ? i + 1 : -1);
    memcpy(gPool.memory + static_cast<uint32_t>(i) * bytes, &i, sizeof i);
  }
  gPool.empty = count > 0 ? 0 : -1;
  gPool.hand = 0;
  for (int16_t &head : gPool.hash_heads) head = -1;
  gPool.pinned_count = 0;
  gPool.pinned_over = 0;
}

namespace {

// Bytes of nodes that lie side by side in a file which one read takes at
// most.
constexpr uint32_t kRunBytes = 16384;
constexpr uint32_t kRunNodes = 32;
// A file whose nodes all fit in this many bytes is read as one group.
constexpr uint32_t kWholeBytes = 32768;
constexpr uint32_t kWholeNodes = 64;  // at most one bit each of a 64-bit mask
static_assert(kWholeNodes <= 64 && kRunNodes <= 64);

// Makes buffer i, whose bytes are those of the node at pos of file, that
// node's: clean, unpinned, not yet checked, with the given recent mark,
// found by its hash. Not yet counted among the file's buffers.
__attribute__((always_inline)) inline void Assign(int i, int16_t file, int32_t pos,
                                                  uint8_t recent) {
  BufferControl &b = gPool.controls[i];
  b.file = file;
  b.pos = pos;
  b.dirty = 0;
  b.pins = 0;
  b.checked = 0;
  b.recent = recent;
  HashInsert(i);
}

// Gives buffer i, whose bytes are those of the node at pos of file, to that
// node: as Assign, and counted among the file's buffers.
__attribute__((always_inline)) inline void Claim(int i, int16_t file, int32_t pos) {
  Assign(i, file, pos, 0);
  Hold(&gKit.files[file], i);
}

// Fills buffer i with the node at pos, whose bytes are at `bytes`: clean,
// unpinned, not yet checked.
__attribute__((always_inline)) inline void Enter(int i, int16_t file, int32_t pos,
                                                 const uint8_t *bytes, uint32_t stride) {
  memcpy(BufferBytes(i), bytes, stride);
  Claim(i, file, pos);
}

// Fills buffer i, not yet counted among the file's buffers, with a node
// that a group read brings along, at pos, whose bytes are at `bytes`: as
// Enter, marked brought along.
__attribute__((always_inline)) inline void EnterAlong(int i, int16_t file, int32_t pos,
                                                      const uint8_t *bytes, uint32_t stride) {
  memcpy(BufferBytes(i), bytes, stride);
  Assign(i, file, pos, kBroughtAlong);
}

// The bits from..to (0 <= from <= to <= 63) of a 64-bit mask.
inline uint64_t BitRange(int32_t from, int32_t to) {
  return (~uint64_t{0} >> (63 - to)) & (~uint64_t{0} << from);
}

// Whether buffer i holds a node that a group read brought along and no
// operation has pinned since: clean and free to give to another group.
bool BroughtAlong(int i) {
  const BufferControl &b = gPool.controls[i];
  return b.file >= 0 && b.recent == kBroughtAlong && b.pins == 0 && !b.dirty;
}

// Empties buffer i, which holds a clean node, without writing it.
void Empty(int i) {
  BufferControl &b = gPool.controls[i];
  HashRemove(i);
  --gKit.files[b.file].buffers;
  b.file = -1;
  b.recent = 0;
}

// Reads the node at pos of an index file, read by pread, into buffer i
// together with the nodes around it that no buffer holds, as many as there
// are empty buffers or buffers holding nodes an earlier group brought along
// and nothing used since (taken after the empty ones): one read of the
// aligned group of nodes it belongs to (up to kRunBytes), or of the whole
// file when its nodes fit in kWholeBytes, in place of a read of each node as
// the walk comes to it. A whole file's read reaches its end, so its close
// knows the file's length without asking and may carry the header in its
// last write; a query's page sets are mostly that small.
// Page sets and the upper levels of an index are read a node at a time
// otherwise. Only whole nodes inside the file's logical end are read, so the
// nodes read ahead are positions the node layer would accept. 1 when done, 0
// when the node is to be read alone, or the error of the read. What the read
// leaves short of the node sought fails as a lone read would; nodes after
// the file's end are not taken.
__attribute__((noinline)) int16_t ReadAhead(int i, int16_t file, OpenFile *f, int32_t pos,
                                            int *done) {
  *done = 0;
  const uint32_t stride = f->node_stride;
  if (stride * 2 > kRunBytes || MappedBytes(f->view, pos, stride, false) != nullptr) return 0;
  const int32_t area = f->header_area;
  const int32_t nodes = (HdrI32(f, kHdrLogicalEnd) + 1 - area) / static_cast<int32_t>(stride);
  const int32_t k = (pos - area) / static_cast<int32_t>(stride);
  const bool at_once = k < nodes && nodes <= static_cast<int32_t>(kWholeNodes) &&
                       static_cast<uint32_t>(nodes) * stride <= kWholeBytes;
  const int32_t per =
      at_once
          ? nodes
          : static_cast<int32_t>(kRunBytes / stride < kRunNodes ? kRunBytes / stride : kRunNodes);
  auto at = [&](int32_t j) { return area + j * static_cast<int32_t>(stride); };
  int32_t lo = k - k % per;
  int32_t hi = lo + per - 1 < nodes - 1 ? lo + per - 1 : nodes - 1;
  // The nodes of the group that buffers hold already, a bit each from the
  // group's first: one look each, and none when the file holds no buffer
  // (a page set's first read in an open).
  const int32_t first = lo;
  uint64_t held = 0;
  if (f->buffers > 0) {
    for (int32_t j = lo; j <= hi; ++j) {
      if (j != k && BufferIndex(file, at(j)) >= 0) held |= uint64_t{1} << (j - first);
    }
  }
  auto is_held = [&](int32_t j) { return ((held >> (j - first)) & 1) != 0; };
  while (lo < k && is_held(lo)) ++lo;
  while (hi > k && is_held(hi)) --hi;
  if (lo == hi) return 0;
  // The nodes of the group but the one sought that no buffer holds.
  int wanted = hi - lo - __builtin_popcountll(held & BitRange(lo - first, hi - first));
  // The buffers the other nodes go to; the group shrinks to them. A node
  // brought along inside the group's own span stays where it is. Empty
  // buffers are taken off their chain here; each gets its link again from
  // the hash or from give_back below.
  int spare[kWholeNodes];
  int free_count = 0;
  while (free_count < wanted && gPool.empty >= 0) {
    const int e = gPool.empty;
    gPool.empty = gPool.controls[e].chain;
    spare[free_count++] = e;
  }
  // Then the buffers of other files without changes (a query's word index),
  // and only then nodes an earlier group brought along.
  for (int16_t other = 0; other < gKit.file_count && free_count < wanted; ++other) {
    if (other == file || !Unchanged(other)) continue;
    const OpenFile &o = gKit.files[other];
    for (int j = o.buffers_from; o.buffers > 0 && j <= o.buffers_to && free_count < wanted; ++j) {
      const BufferControl &b = gPool.controls[j];
      if (b.file != other || b.pins != 0 || b.dirty) continue;
      Empty(j);
      spare[free_count++] = j;
    }
  }
  for (int j = 0; j < gPool.count && free_count < wanted; ++j) {
    if (j == i || !BroughtAlong(j)) continue;
    const BufferControl &b = gPool.controls[j];
    if (b.file == file && b.pos >= at(lo) && b.pos <= at(hi)) continue;
    Empty(j);
    spare[free_count++] = j;
  }
  while (wanted > free_count) {
    int32_t &end = hi > k ? hi : lo;
    if (!is_held(end)) --wanted;
    end += hi > k ? -1 : 1;
  }
  // Buffers the group does not fill are empty ones again.
  int next = 0;
  auto give_back = [&] {
    while (next < free_count) PushEmpty(spare[next++]);
  };
  if (lo == hi) {
    give_back();
    return 0;
  }
  uint8_t bytes[kWholeBytes];
  const uint32_t n = static_cast<uint32_t>(hi - lo + 1) * stride;
  int32_t r = Files().read_at(f->handle, at(lo), bytes, n);
  const uint32_t need = static_cast<uint32_t>(k - lo + 1) * stride;
  if (r < 0 || static_cast<uint32_t>(r) < need) {
    give_back();
    return KitFail(kErrShortRead);
  }
  const int32_t whole = lo + r / static_cast<int32_t>(stride) - 1;
  Enter(i, file, pos, bytes + (k - lo) * stride, stride);
  // The nodes read in full that no buffer holds, in file order; the file
  // counts their buffers once they are all in (as Hold would one by one).
  const int32_t last = whole < hi ? whole : hi;
  uint64_t todo = BitRange(lo - first, last - first) & ~held & ~(uint64_t{1} << (k - first));
  const int taken_from = next;
  int low = gPool.count;
  int high = -1;
  while (todo != 0) {
    const int32_t j = first + __builtin_ctzll(todo);
    todo &= todo - 1;
    const int spare_buffer = spare[next++];
    EnterAlong(spare_buffer, file, at(j), bytes + (j - lo) * stride, stride);
    low = spare_buffer < low ? spare_buffer : low;
    high = spare_buffer > high ? spare_buffer : high;
  }
  if (next > taken_from) {
    // Enter gave the file buffer i, so it holds one at least.
    f->buffers = static_cast<uint16_t>(f->buffers + (next - taken_from));
    if (low < f->buffers_from) f->buffers_from = static_cast<int16_t>(low);
    if (high > f->buffers_to) f->buffers_to = static_cast<int16_t>(high);
  }
  give_back();
  *done = 1;
  return 0;
}

}  // namespace

int16_t BufferRead(int16_t file, OpenFile *f, int32_t pos, uint8_t **node) {
  int i;
  int16_t err = TakeBuffer(&i);
  if (err != 0) return err;
  // A small index file only, whose every node three quarters of the
  // buffers hold: a large one's nodes around the one sought are seldom the
  // next ones wanted.
  if (f->file_type == kIndexFile &&
      HdrI32(f, kHdrLogicalEnd) + 1 - f->header_area <= gPool.count * 3 / 4 * f->node_stride) {
    int done;
    err = ReadAhead(i, file, f, pos, &done);
    if (err != 0) {
      PushEmpty(i);
      return err;
    }
    if (done) {
      *node = BufferPin(i);
      return 0;
    }
  }
  int lead = LeadInFile(f);
  err = ReadAt(f, pos - lead, BufferBytes(i) - lead, f->node_stride);
  if (err != 0) {
    PushEmpty(i);
    return err;
  }
  Claim(i, file, pos);
  *node = BufferPin(i);
  return 0;
}

int16_t BufferFresh(int16_t file, OpenFile *f, int32_t pos, uint8_t **node) {
  int i = BufferIndex(file, pos);
  if (i < 0) {
    int16_t err = TakeBuffer(&i);
    if (err != 0) return err;
  }
  BufferControl &b = gPool.controls[i];
  bool entered = b.file >= 0;
  b.file = file;
  b.pos = pos;
  if (!entered) {
    HashInsert(i);
    Hold(f, i);
  }
  memset(BufferBytes(i), 0, f->geo.node_size);
  *node = BufferPin(i);
  BufferDirty(*node);
  return 0;
}

void BufferForget(uint8_t *node) {
  int i = BufferOf(node);
  BufferControl &b = gPool.controls[i];
  HashRemove(i);
  --gKit.files[b.file].buffers;
  b.file = -1;
  b.dirty = 0;
  b.pins = 0;
  PushEmpty(i);
}

void UnpinAll(void) {
  if (gPool.pinned_over) {
    BufferControl *controls = gPool.controls;
    const int count = gPool.count;
    // One byte stored per buffer: unrolled, the loop's own steps stop
    // outweighing the stores.
#pragma GCC unroll 8
    for (int i = 0; i < count; ++i) controls[i].pins = 0;
  } else {
    for (int k = 0; k < gPool.pinned_count; ++k) gPool.controls[gPool.pinned[k]].pins = 0;
  }
  gPool.pinned_count = 0;
  gPool.pinned_over = 0;
}

namespace {

// Bytes of nodes side by side that one write at a file's flush takes at most.
constexpr uint32_t kWriteRunBytes = 32768;
constexpr uint32_t kWriteRunNodes = 64;

// A close's flush that may carry the file's header in its last write.
struct HeaderRide {
  bool on;    // the flush may
  bool done;  // the header went out with a run
};
HeaderRide gRide;

// Whether every changed buffer of the file holds a node at from .. to - 1.
bool ChangedOnlyIn(int16_t file, int32_t from, int32_t to) {
  const OpenFile &f = gKit.files[file];
  int left = f.buffers;
  for (int i = f.buffers_from; left > 0 && i <= f.buffers_to; ++i) {
    const BufferControl &b = gPool.controls[i];
    if (b.file != file) continue;
    --left;
    if (b.dirty && (b.pos < from || b.pos >= to)) return false;
  }
  return true;
}

// Whether the header may go out ahead of a run that begins at the first
// node: the close would write it right after the flush, the bytes between
// it and the first node are known, and the file is written through
// write_at, whose only layer is the mapped one (a swapped-in layer sees
// every write as before).
bool HeaderMayRide(const OpenFile &f) {
  return f.changed && !f.broken && f.header_area <= f.header_kept && gMappedLayerCurrent &&
         f.view != nullptr && MappedBytes(f.view, 0, 1, true) == nullptr &&
         2 * static_cast<uint32_t>(f.node_stride) <= kWriteRunBytes;
}

// The buffer holding the node of `file` at pos when it may go out in a run:
// its member byte is 0, as WriteBuffer requires of a changed node, and it is
// changed unless `clean_too` (a clean one with another member byte is left
// out, so a run never carries it). -1 otherwise.
__attribute__((always_inline)) inline int RunnableAt(int16_t file, int32_t pos, bool clean_too) {
  int i = BufferIndex(file, pos);
  return i >= 0 && BufferBytes(i)[kNodeMember] == 0 && (clean_too || gPool.controls[i].dirty)
             ? i
             : -1;
}

// Fills run with the buffers of the nodes from `first` on that may go out
// together, up to `most`; returns how many of them the run writes: up to
// its last changed node. *collected: how many it filled.
uint32_t CollectRun(int16_t file, int32_t first, int32_t stride, uint32_t most, int *run,
                    bool clean_too, uint32_t *collected) {
  uint32_t count = 0;
  uint32_t written = 0;
  for (int32_t pos = first; count < most; pos += stride) {
    int j = RunnableAt(file, pos, clean_too);
    if (j < 0) break;
    run[count++] = j;
    if (gPool.controls[j].dirty) written = count;
  }
  *collected = count;
  return written;
}

// Writes the nodes of the buffers run[0 .. written - 1], which lie side by
// side in f from the node at `first` on, with one write, the header area in
// front when `ride`; they are clean after it.
int16_t WriteNodes(OpenFile *f, int32_t first, const int *run, uint32_t written, bool ride) {
  const uint32_t stride = f->node_stride;
  const int lead = LeadInFile(f);
  uint8_t bytes[kKeptHeaderArea + kWriteRunBytes];
  const uint32_t at = ride ? f->header_area : 0;
  if (ride) memcpy(bytes, f->header, at);
  for (uint32_t k = 0; k < written; ++k) {
    memcpy(bytes + at + k * stride, BufferBytes(run[k]) - lead, stride);
  }
  int16_t err = WriteAt(f, first - lead - at, bytes, at + written * stride);
  if (err != 0) return err;
  for (uint32_t k = 0; k < written; ++k) gPool.controls[run[k]].dirty = 0;
  gRide.done = ride;
  return 0;
}

// The nodes a close's flush writes at once when the buffers of an index
// file hold its nodes from the first on, side by side, at most one run of
// them, every one with member byte 0 (a page set read whole): WriteRun
// would begin at the first node, find every node in a buffer and carry
// the header in the run's last write up to the last changed node, the
// flush's only write. This looks at each buffer once instead of walking
// the nodes through the hash. *done tells whether it wrote them; when
// not, WriteRun is to.
int16_t FlushWhole(int16_t file, OpenFile *f, bool *done) {
  *done = false;
  const uint32_t stride = f->node_stride;
  const uint32_t most = kWriteRunBytes / stride < kWriteRunNodes ? kWriteRunBytes / stride
                                                                 : kWriteRunNodes;
  const uint32_t count = f->buffers;
  if (f->file_type != kIndexFile || count > most) return 0;
  const int32_t first = f->header_area;
  int run[kWriteRunNodes];
  int32_t last_changed = -1;
  uint32_t left = count;
  for (int i = f->buffers_from; left > 0 && i <= f->buffers_to; ++i) {
    const BufferControl &b = gPool.controls[i];
    if (b.file != file) continue;
    --left;
    // count different nodes at positions below count: each one of them.
    const uint32_t off = static_cast<uint32_t>(b.pos - first);
    const uint32_t k = off / stride;
    if (b.pos < first || k * stride != off || k >= count || BufferBytes(i)[kNodeMember] != 0) {
      return 0;
    }
    run[k] = i;
    if (b.dirty && static_cast<int32_t>(k) > last_changed) last_changed = static_cast<int32_t>(k);
  }
  if (last_changed < 0) return 0;
  const uint32_t written = static_cast<uint32_t>(last_changed) + 1;
  const int32_t end = first + static_cast<int32_t>(written * stride);
  const int32_t physical = HdrI32(f, kHdrPhysicalEnd);
  if (!(f->view->size > physical || end > physical)) return 0;
  int16_t err = WriteNodes(f, first, run, written, true);
  if (err == 0) *done = true;
  return err;
}

// Writes the changed node of buffer i together with the changed nodes that
// lie next to it in the file, up to kWriteRunBytes, with one write. In an
// index file the run also takes the clean nodes between them that buffers
// hold: a clean buffer holds the bytes the file holds there, so the run
// writes no byte other than writing each changed buffer would. A run begins
// and ends with a changed node, but for the last write of a close's flush
// that carries the header (HeaderRide). Of the nodes side by side in buffers, the
// runs begin at the first changed one, so a flush writes the same runs
// whichever buffer it comes to first; a stretch longer than one run is
// written run after run until buffer i's node is written. A changed node
// that WriteBuffer would refuse ends a run before it, and is then written
// alone, which refuses it.
int16_t WriteRun(int i) {
  const BufferControl &b = gPool.controls[i];
  const int16_t file = b.file;
  OpenFile *f = &gKit.files[file];
  const int32_t stride = f->node_stride;
  const int lead = LeadInFile(f);
  if (!f->changed || 2 * static_cast<uint32_t>(stride) > kWriteRunBytes ||
      BufferBytes(i)[kNodeMember] != 0 || MappedBytes(f->view, 0, 1, true) != nullptr) {
    return WriteBuffer(i);  // a mapped file's writes are copies already
  }
  const bool clean_too = f->file_type == kIndexFile;
  const uint32_t most = kWriteRunBytes / stride < kWriteRunNodes ? kWriteRunBytes / stride
                                                                 : kWriteRunNodes;
  int32_t stretch = b.pos;
  while (stretch - stride - lead >= f->header_area &&
         RunnableAt(file, stretch - stride, clean_too) >= 0) {
    stretch -= stride;
  }
  while (b.dirty) {
    int run[kWriteRunNodes];
    int32_t first = stretch;
    uint32_t written = 0;  // the run up to its last changed node
    // A close's last write may begin at the first node when a buffer holds
    // it, changed or not, and then carries the header area in front: the
    // header lands with the same bytes after it as when written alone next,
    // one write fewer, and nothing is left to extend after it.
    // A run that holds every buffer of the file (a page set read whole)
    // holds every changed one.
    bool ride = false;
    uint32_t collected;
    if (gRide.on && clean_too && stretch - lead == f->header_area) {
      written = CollectRun(file, first, stride, most, run, true, &collected);
      const int32_t end = first + static_cast<int32_t>(written) * stride;
      const int32_t physical = HdrI32(f, kHdrPhysicalEnd);
      ride = written > 0 && (f->view->size > physical || end - lead > physical) &&
             (collected == f->buffers || ChangedOnlyIn(file, first, end));
    }
    if (!ride) {
      while (!gPool.controls[RunnableAt(file, first, clean_too)].dirty) first += stride;
      written = CollectRun(file, first, stride, most, run, clean_too, &collected);
    }
    int16_t err = written < 2 && !ride ? WriteBuffer(run[0])
                                       : WriteNodes(f, first, run, written, ride);
    if (err != 0) return err;
    stretch = first + static_cast<int32_t>(written) * stride;
  }
  return 0;
}

}  // namespace

// Both look only at the buffers from the first to the last the file has
// taken since it last held none, and only until they have seen every one it
// holds: a file that holds none (a query's data file and page sets) costs
// nothing to close, a query's index only the few buffers its nodes came to.
// A flush ends with the write that carries the header: that run held every
// changed node of the file.
int16_t FlushFile(int16_t file, bool *header_written) {
  const OpenFile &f = gKit.files[file];
  gRide = HeaderRide{header_written != nullptr && HeaderMayRide(f), false};
  bool whole = false;
  if (gRide.on && f.buffers > 0) {
    int16_t err = FlushWhole(file, &gKit.files[file], &whole);
    if (err != 0) {
      gRide.on = false;
      return err;
    }
  }
  int left = whole ? 0 : f.buffers;
  for (int i = f.buffers_from; left > 0 && i <= f.buffers_to; ++i) {
    const BufferControl &b = gPool.controls[i];
    if (b.file != file) continue;
    --left;
    if (b.dirty) {
      int16_t err = WriteRun(i);
      if (err != 0) {
        gRide.on = false;
        return err;
      }
      if (gRide.done) break;
    }
  }
  gRide.on = false;
  if (header_written != nullptr) *header_written = gRide.done;
  return 0;
}

namespace {

// DropFile of a file that holds buffers.
__attribute__((noinline)) void DropHeld(int16_t file) {
  OpenFile &f = gKit.files[file];
  uint16_t &held = f.buffers;
  // When no other file holds a buffer (a query's last close), the hash
  // holds only this file's nodes and is emptied at once.
  bool alone = true;
  for (int16_t other = 0; other < gKit.file_count; ++other) {
    if (other != file && gKit.files[other].buffers > 0) alone = false;
  }
  if (alone) {
    for (int16_t &head : gPool.hash_heads) head = -1;
  }
  // The count, the span and the chain of empty buffers in locals: the
  // stores into the controls would otherwise make each step load them again.
  BufferControl *controls = gPool.controls;
  int left = held;
  const int to = f.buffers_to;
  int16_t empty = gPool.empty;
  for (int i = f.buffers_from; i <= to; ++i) {
    BufferControl &b = controls[i];
    if (b.file != file) continue;
    if (!alone) HashRemove(i);
    b.file = -1;
    b.dirty = 0;
    b.pins = 0;
    b.recent = 0;
    b.chain = empty;  // first among the empty buffers, as PushEmpty puts it
    empty = static_cast<int16_t>(i);
    if (--left == 0) break;
  }
  gPool.empty = empty;
  held = static_cast<uint16_t>(left);
}

}  // namespace

void DropFile(int16_t file) {
  if (gKit.files[file].buffers > 0) DropHeld(file);
}

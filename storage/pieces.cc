// Variable-length records: the chain of pieces after a data file's header
// area and the space index of its free pieces (format.h, PIECES).
//
// Allocation takes the free piece with the least space of at least n bytes
// (lowest position among equals) or appends a new piece. A write splits off
// the slack beyond n bytes as a new free piece when it exceeds both
// record_length + 6 and 64 bytes. A release merges the piece with a free
// piece that directly follows it, never with the one before, and never with
// one that an allocation handed out and that waits for its write.
#include <cassert>
#include <cstring>

#include "storage/file_io.h"
#include "storage/file_layer.h"
#include "storage/kit.h"
#include "storage/kit_state.h"
#include "storage/operation.h"
#include "storage/tree.h"

namespace {

struct Piece {
  uint16_t marker;
  uint16_t space;
  uint16_t length;
};

OpenFile *DataFor(int16_t file, bool change, int16_t *error) {
  OpenFile *f = change ? ChangeableFileFor(file, error) : FileFor(file, error);
  if (f != nullptr && f->file_type != kVarFile) {
    *error = KitFail(kErrWrongFileType);
    return nullptr;
  }
  return f;
}

// The reading and checking of a piece header below is inlined wherever it is
// used: every record call makes it, an append in place hardly more.
[[gnu::always_inline]] inline bool KnownMarker(uint16_t marker) {
  return marker == kMarkerRecord || marker == kMarkerFree || marker == kMarkerNode;
}

// A record position from the caller must leave room for its piece header
// after the header area and lie inside the allocated part of the file.
[[gnu::always_inline]] inline int16_t CheckPiecePosition(const OpenFile *f, int32_t pos) {
  int64_t end = HdrI32(f, kHdrLogicalEnd);
  if (static_cast<int64_t>(pos) - kPieceHeaderSize < f->header_area || pos > end + 1) {
    return KitFail(kErrUnreachable);
  }
  return 0;
}

// Reads the piece header of the body at pos as it stands: from the file's
// mapping in place when ReadAt would copy it from there.
[[gnu::always_inline]] inline int16_t ReadPieceHeader(OpenFile *f, int32_t pos, Piece *p) {
  int16_t err = CheckPiecePosition(f, pos);
  if (err != 0) return err;
  uint8_t copy[kPieceHeaderSize];
  const uint8_t *raw = MappedBytes(f->view, pos - kPieceHeaderSize, kPieceHeaderSize, false);
  if (raw == nullptr) {
    err = ReadAt(f, pos - kPieceHeaderSize, copy, kPieceHeaderSize);
    if (err != 0) return err;
    raw = copy;
  }
  p->marker = GetU16Le(raw + kPieceMarker);
  p->space = GetU16Le(raw + kPieceSpace);
  p->length = GetU16Le(raw + kPieceLength);
  return 0;
}

// A known marker, a body inside logical_end and a length inside the space.
[[gnu::always_inline]] inline bool PieceIsSound(const OpenFile *f, int32_t pos, const Piece &p) {
  return KnownMarker(p.marker) &&
         static_cast<int64_t>(pos) + p.space - 1 <= HdrI32(f, kHdrLogicalEnd) &&
         p.length <= p.space;
}

// Reads the piece header of the body at pos. A header with a known marker
// whose body would pass logical_end is as bad as an unknown marker.
[[gnu::always_inline]] inline int16_t ReadPiece(OpenFile *f, int32_t pos, Piece *p) {
  int16_t err = ReadPieceHeader(f, pos, p);
  if (err == 0 && !PieceIsSound(f, pos, *p)) err = KitFail(kErrBadMarker);
  return err;
}

int16_t WritePiece(OpenFile *f, int32_t pos, uint16_t marker, uint16_t space, uint16_t length) {
  uint8_t raw[kPieceHeaderSize];
  PutU16Le(raw + kPieceMarker, marker);
  PutU16Le(raw + kPieceSpace, space);
  PutU16Le(raw + kPieceLength, length);
  gKit.touched = 1;
  return WriteAt(f, pos - kPieceHeaderSize, raw, kPieceHeaderSize);
}

void SpaceKey(uint16_t space, int32_t pos, uint8_t *key) {
  PutU16Be(key, space);
  PutU32Be(key + 2, static_cast<uint32_t>(pos));
}

int16_t SpaceAdd(int16_t file, OpenFile *f, uint16_t space, int32_t pos) {
  uint8_t key[kSpaceKeyLength];
  SpaceKey(space, pos, key);
  return TreeInsert(file, f, key, pos);
}

// Removes the entry of a free piece; a missing entry is 146.
int16_t SpaceRemove(int16_t file, OpenFile *f, uint16_t space, int32_t pos) {
  uint8_t key[kSpaceKeyLength];
  SpaceKey(space, pos, key);
  int32_t found;
  int16_t err = TreeDelete(file, f, key, &found);
  return err == kErrKeyNotFound ? KitFail(kErrSpaceEntryLost) : err;
}

// Whether the free piece still has its entry, i.e. was never handed out.
int16_t SpaceHas(int16_t file, OpenFile *f, uint16_t space, int32_t pos, bool *has) {
  uint8_t key[kSpaceKeyLength];
  SpaceKey(space, pos, key);
  LeafSpot spot;
  *has = false;
  int16_t err = FindGreaterOrEqual(file, f, key, &spot);
  if (err == 0 && spot.node != 0) *has = memcmp(spot.key, key, kSpaceKeyLength) == 0;
  return err;
}

// Gives the piece at pos back: merged with a free piece that directly
// follows when the sum still fits 16 bits, then marked free and entered in
// the space index. Whatever else follows (a record, a node, or a header
// that is no sound piece) is left alone.
int16_t ReleasePiece(int16_t file, OpenFile *f, int32_t pos, uint16_t space) {
  // Bytes after the body belong to the next piece, whose body starts 6 later.
  int64_t next = static_cast<int64_t>(pos) + space + kPieceHeaderSize;
  if (next - 1 <= HdrI32(f, kHdrLogicalEnd)) {
    Piece after;
    int16_t err = ReadPieceHeader(f, static_cast<int32_t>(next), &after);
    if (err != 0) return err;
    uint32_t merged = static_cast<uint32_t>(space) + kPieceHeaderSize + after.space;
    if (after.marker == kMarkerFree && PieceIsSound(f, static_cast<int32_t>(next), after) &&
        merged <= kMaxPieceSpace) {
      // A free piece without an entry was handed out by newvrec and waits
      // for its write: it is no longer free space and is left alone.
      err = SpaceRemove(file, f, after.space, static_cast<int32_t>(next));
      if (err == 0) space = static_cast<uint16_t>(merged);
      if (err != 0 && err != kErrSpaceEntryLost) return err;
    }
  }
  // Merged or not, the piece ends inside the file: a released record, or the
  // slack a write splits off, never reaches past the pieces that hold it.
  assert(static_cast<int64_t>(pos) + space - 1 <= HdrI32(f, kHdrLogicalEnd));
  int16_t err = WritePiece(f, pos, kMarkerFree, space, 0);
  if (err == 0) err = SpaceAdd(file, f, space, pos);
  return err;
}

int32_t PositionResult(OpenFile *f, int16_t error, int32_t position) {
  OpEnd(f, error);
  return error == 0 ? position : 0;
}

// Reads the header of the record at `position` for a caller that measures
// or reads it: anything but a record is not active, a header without a
// marker too; a record header that breaks the piece chain is a bad piece.
int16_t ReadRecordHeader(OpenFile *f, int32_t position, Piece *p) {
  int16_t err = ReadPieceHeader(f, position, p);
  if (err == 0 && p->marker != kMarkerRecord) err = KitFail(kErrNotActive);
  if (err == 0 && !PieceIsSound(f, position, *p)) err = KitFail(kErrBadMarker);
  return err;
}

}  // namespace

uint16_t gtvlen(int16_t file, int32_t position) {
  OpBegin();
  int16_t err;
  OpenFile *f = DataFor(file, false, &err);
  if (f == nullptr) return 0;
  if (position == 0) {
    return static_cast<uint16_t>(PositionResult(f, KitFail(kErrZeroReadPosition), 0));
  }
  Piece p = {};
  err = ReadRecordHeader(f, position, &p);
  return static_cast<uint16_t>(PositionResult(f, err, p.length));
}

namespace {

// The work of newvrec on the open data file `f`: *out takes the position.
// With `owed`, a piece appended past the file's mapping is left without its
// header, *owed set, for the caller to write with the record's bytes.
int16_t AllocateRecord(int16_t file, OpenFile *f, uint16_t length, int32_t *out,
                       bool *owed = nullptr) {
  *out = 0;
  if (length > kMaxRecordLength) return KitFail(kErrRecordTooLong);
  uint32_t allocations = static_cast<uint32_t>(HdrI32(f, kHdrAllocCount)) + 1;
  if (allocations == 0) return KitFail(kErrAllocWrapped);
  int16_t err;

  uint8_t wanted[kSpaceKeyLength];
  SpaceKey(length, 0, wanted);
  LeafSpot spot;
  err = FindGreaterOrEqualNearInsert(file, f, wanted, &spot);
  int32_t position = 0;
  if (err == 0 && spot.node != 0) {
    position = spot.position;
    uint16_t space = GetU16Be(spot.key);
    Piece p;
    err = ReadPiece(f, position, &p);
    if (err == kErrBadMarker || err == kErrUnreachable ||
        (err == 0 && (p.marker != kMarkerFree || p.space != space))) {
      err = KitFail(kErrReusedNotFree);
    }
    if (err == 0) err = MarkChanged(f);
    // The header stays 0xFDFD until the record is written. The entry just
    // found goes where it stands unless that empties its leaf, which only a
    // deletion through the tree may do.
    bool removed = false;
    if (err == 0) err = TreeDeleteInPlace(file, f, spot, &removed);
    if (err == 0 && !removed) err = SpaceRemove(file, f, space, position);
  } else if (err == 0) {
    if (static_cast<int64_t>(HdrI32(f, kHdrLogicalEnd)) + length + kPieceHeaderSize >
        kMaxPosition) {
      return KitFail(kErrFileFull);
    }
    err = MarkChanged(f);
    int32_t start;
    if (err == 0) err = AllocateSpace(f, length + kPieceHeaderSize, &start);
    if (err == 0) {
      position = start + kPieceHeaderSize;
      if (owed != nullptr &&
          MappedBytes(f->view, start, kPieceHeaderSize + length, true) == nullptr) {
        *owed = true;
      } else {
        err = WritePiece(f, position, kMarkerRecord, length, 0);
      }
    }
  }
  if (err == 0) {
    SetHdrI32(f, kHdrAllocCount, static_cast<int32_t>(allocations));
    f->handed_pos = position;
    f->handed_generation = f->generation;
    f->handed_marker = spot.node != 0 ? kMarkerFree : kMarkerRecord;
    f->handed_space = spot.node != 0 ? GetU16Be(spot.key) : length;
    *out = position;
  }
  return err;
}

}  // namespace

int32_t newvrec(int16_t file, uint16_t length) {
  OpBegin();
  int16_t err;
  OpenFile *f = DataFor(file, true, &err);
  if (f == nullptr) return PositionResult(nullptr, err, 0);
  int32_t position;
  err = AllocateRecord(file, f, length, &position);
  return PositionResult(f, err, position);
}

int16_t rdvrec(int16_t file, int32_t position, void *buffer, uint16_t buffer_size) {
  OpBegin();
  int16_t err;
  OpenFile *f = DataFor(file, false, &err);
  if (f == nullptr) return OpEnd(nullptr, err);
  if (position == 0) return OpEnd(f, KitFail(kErrZeroReadPosition));
  if (buffer == nullptr) return OpEnd(f, KitFail(kErrNoBuffer));
  Piece p;
  err = ReadPiece(f, position, &p);
  if (err != 0) return OpEnd(f, err);
  if (p.marker != kMarkerRecord) return OpEnd(f, KitFail(kErrNotActive));
  if (buffer_size < p.length) return OpEnd(f, KitFail(kErrBufferTooSmall));
  if (p.length == 0) return OpEnd(f, KitFail(kErrNeverWritten));
  return OpEnd(f, ReadAt(f, position, buffer, p.length));
}

namespace {

// The work of wrtvrec on the open data file `f` for a record of `length`
// bytes whose first `skip` stand in its body already: `rest` holds the
// length - skip bytes that follow them.
int16_t WriteRecord(int16_t file, OpenFile *f, int32_t position, const void *rest, uint16_t length,
                    uint16_t skip) {
  if (position == 0) return KitFail(kErrZeroWritePosition);
  if (rest == nullptr) return KitFail(kErrNoBuffer);
  // The piece newvrec has just handed out was read and checked there (or
  // written there): its header is known, and a reused piece lost its entry.
  const bool handed = position == f->handed_pos && f->generation == f->handed_generation;
  f->handed_pos = 0;
  Piece p = {f->handed_marker, f->handed_space, 0};
  int16_t err = handed ? 0 : ReadPiece(f, position, &p);
  if (err != 0) return err;
  // A space-index node is no record: writing it would destroy the index.
  if (p.marker == kMarkerNode) return KitFail(kErrBadMarker);
  if (length > p.space) return KitFail(kErrDataTooLong);
  if (p.marker == kMarkerFree && !handed) {
    // Only a free piece handed out by newvrec (its entry gone) may be written.
    bool listed;
    err = SpaceHas(file, f, p.space, position, &listed);
    if (err == 0 && listed) err = KitFail(kErrNotActive);
    if (err != 0) return err;
  }
  err = MarkChanged(f);
  if (err != 0) return err;
  uint16_t space = p.space;
  uint32_t slack = space - length;
  uint32_t threshold = static_cast<uint32_t>(HdrU16(f, kHdrRecordLength)) + kPieceHeaderSize;
  if (slack > threshold && slack > static_cast<uint32_t>(kSplitMinSlack)) {
    err = ReleasePiece(file, f, position + length + kPieceHeaderSize,
                       static_cast<uint16_t>(slack - kPieceHeaderSize));
    if (err != 0) return err;
    space = length;
  }
  err = WritePiece(f, position, kMarkerRecord, space, length);
  if (err == 0 && length > skip) {
    gKit.touched = 1;
    err = WriteAt(f, static_cast<int64_t>(position) + skip, rest, length - skip);
  }
  return err;
}

// The work of retvrec on the open data file `f`. A `keep` of 0 or more
// also asks, before anything changes, that the piece be a record holding at
// least that many bytes (a free piece is no record: 158; fewer bytes: 148).
int16_t ReleaseRecord(int16_t file, OpenFile *f, int32_t position, int32_t keep) {
  if (position == 0) return KitFail(kErrZeroWritePosition);
  f->handed_pos = 0;
  Piece piece;
  Piece *p = &piece;
  int16_t err = ReadPiece(f, position, p);
  if (err != 0) return err;
  // A space-index node is given back by the tree, never by a caller.
  if (p->marker == kMarkerNode) return KitFail(kErrBadMarker);
  if (keep >= 0 && p->marker == kMarkerFree) return KitFail(kErrNotActive);
  if (keep >= 0 && keep > p->length) return KitFail(kErrDataTooLong);
  if (p->marker == kMarkerFree) {
    // Released twice, the piece would have two entries and be handed out twice.
    bool listed;
    err = SpaceHas(file, f, p->space, position, &listed);
    if (err == 0 && listed) err = KitFail(kErrNotActive);
    if (err != 0) return err;
  }
  err = MarkChanged(f);
  if (err != 0) return err;
  return ReleasePiece(file, f, position, p->space);
}

// Copies n bytes of the file from `from` to `to` (ranges that do not
// overlap): within the mapping when the file is mapped; with one write from
// the mapping when only the source lies inside it (a record moved to the
// end of the file, past what the mapping holds yet); else through a small
// buffer a part at a time.
int16_t CopyInFile(OpenFile *f, int32_t from, int32_t to, uint16_t n) {
  const uint8_t *source = MappedBytes(f->view, from, n, false);
  uint8_t *target = MappedBytes(f->view, to, n, true);
  if (source != nullptr && target != nullptr) {
    memcpy(target, source, n);
    return 0;
  }
  if (source != nullptr) return WriteAt(f, to, source, n);
  constexpr uint16_t kPart = 512;
  uint8_t part[kPart];
  for (uint16_t done = 0; done < n;) {
    const uint16_t left = static_cast<uint16_t>(n - done);
    const uint16_t size = left < kPart ? left : kPart;
    int16_t err = ReadAt(f, static_cast<int64_t>(from) + done, part, size);
    if (err == 0) err = WriteAt(f, static_cast<int64_t>(to) + done, part, size);
    if (err != 0) return err;
    done = static_cast<uint16_t>(done + size);
  }
  return 0;
}

// The most bytes of a record moved to the end of the file with one write.
constexpr uint32_t kMoveBufferBytes = 4096;

// Writes the record that AllocateRecord appended at `target` without its
// header: the header, the `keep` bytes of the record at `from` and the n
// bytes of `tail`, with one write, as WriteRecord would leave them (a piece
// of exactly its length has no slack to split off).
int16_t WriteWholeRecord(OpenFile *f, int32_t from, int32_t target, uint16_t keep,
                         const void *tail, uint16_t n) {
  f->handed_pos = 0;
  uint8_t whole[kMoveBufferBytes];
  const uint16_t length = static_cast<uint16_t>(keep + n);
  PutU16Le(whole + kPieceMarker, kMarkerRecord);
  PutU16Le(whole + kPieceSpace, length);
  PutU16Le(whole + kPieceLength, length);
  uint8_t *body = whole + kPieceHeaderSize;
  if (keep > 0) {
    int16_t err = ReadAt(f, from, body, keep);
    if (err != 0) return err;
  }
  memcpy(body + keep, tail, n);
  return WriteAt(f, static_cast<int64_t>(target) - kPieceHeaderSize, whole,
                 kPieceHeaderSize + static_cast<uint32_t>(length));
}

}  // namespace

int16_t wrtvrec(int16_t file, int32_t position, const void *buffer, uint16_t length) {
  OpBegin();
  int16_t err;
  OpenFile *f = DataFor(file, true, &err);
  if (f == nullptr) return OpEnd(nullptr, err);
  return OpEnd(f, WriteRecord(file, f, position, buffer, length, 0));
}

int32_t mvvrec(int16_t file, int32_t position, uint16_t keep, const void *tail, uint16_t n,
               int16_t *failed_part, int32_t *moved) {
  OpBegin();
  *failed_part = kMoveRelease;
  *moved = 0;
  int16_t err;
  OpenFile *f = DataFor(file, true, &err);
  if (f == nullptr) return PositionResult(nullptr, err, 0);
  err = ReleaseRecord(file, f, position, keep);
  if (err != 0) return PositionResult(f, err, 0);
  // Each part that is done leaves the file as its call would: a later
  // part's failure breaks the file only if that part changed it.
  gKit.touched = 0;
  UnpinAll();
  *failed_part = kMoveAllocate;
  const uint32_t length = static_cast<uint32_t>(keep) + n;
  int32_t target = 0;
  // A record that moves past the file's mapping (to its end) is written
  // with its header in one write, when it fits a buffer here.
  bool owed = false;
  bool *owe = tail != nullptr && length <= kMoveBufferBytes - kPieceHeaderSize ? &owed : nullptr;
  err = length > 0xFFFF ? KitFail(kErrRecordTooLong)
                        : AllocateRecord(file, f, static_cast<uint16_t>(length), &target, owe);
  if (err != 0) return PositionResult(f, err, 0);
  gKit.touched = 0;
  UnpinAll();
  *failed_part = kMoveWrite;
  *moved = target;
  if (owed) {
    // The piece is not in the file until this write: a failure breaks it.
    gKit.touched = 1;
    return PositionResult(f, WriteWholeRecord(f, position, target, keep, tail, n),
                          target);
  }
  // The released body keeps its bytes: only its header and those of pieces
  // elsewhere were written since. A target at the same place holds them.
  if (target != position && keep > 0) {
    gKit.touched = 1;
    err = CopyInFile(f, position, target, keep);
  }
  if (err == 0) err = WriteRecord(file, f, target, tail, static_cast<uint16_t>(length), keep);
  return PositionResult(f, err, err == 0 ? target : 0);
}
namespace {

// The live, written record at `position` whose length holds [offset, offset + n).
[[gnu::always_inline]] inline int16_t CheckPart(OpenFile *f, int32_t position, uint16_t offset,
                                                uint16_t n, const void *buffer) {
  if (buffer == nullptr) return KitFail(kErrNoBuffer);
  Piece p;
  int16_t err = ReadPiece(f, position, &p);
  if (err != 0) return err;
  if (p.marker != kMarkerRecord) return KitFail(kErrNotActive);
  if (p.length == 0) return KitFail(kErrNeverWritten);
  if (static_cast<uint32_t>(offset) + n > p.length) return KitFail(kErrDataTooLong);
  return 0;
}

}  // namespace

int16_t rdvpart(int16_t file, int32_t position, uint16_t offset, void *buffer, uint16_t n) {
  OpBegin();
  int16_t err;
  OpenFile *f = DataFor(file, false, &err);
  if (f == nullptr) return OpEnd(nullptr, err);
  if (position == 0) return OpEnd(f, KitFail(kErrZeroReadPosition));
  err = CheckPart(f, position, offset, n, buffer);
  if (err == 0 && n > 0) err = ReadAt(f, static_cast<int64_t>(position) + offset, buffer, n);
  return OpEnd(f, err);
}

namespace {

// The work of wrtvpart on the open data file `f`, inlined into each call of
// one part or a run of them. A part that lands inside the file's mapping
// (the usual page number appended to a list) is copied there without
// WriteAt's call: inside a record it passes WriteAt's range check, and the
// read-ahead is dropped as WriteAt drops it.
[[gnu::always_inline]] inline int16_t WritePart(OpenFile *f, int32_t position, uint16_t offset,
                                                const void *buffer, uint16_t n) {
  if (position == 0) return KitFail(kErrZeroWritePosition);
  f->handed_pos = 0;
  int16_t err = CheckPart(f, position, offset, n, buffer);
  if (err == 0 && !f->changed) err = MarkChanged(f);
  if (err != 0 || n == 0) return err;
  gKit.touched = 1;
  const int64_t at = static_cast<int64_t>(position) + offset;
  if (uint8_t *target = MappedBytes(f->view, at, n, true)) {
    ForgetReadAhead(f);
    CopyBytes(target, buffer, n);
    return 0;
  }
  return WriteAt(f, at, buffer, n);
}

// The parts from `from` on that WritePart would write into the file's
// mapping without a failure, written so with the file's view, its end and
// the part's checks held in locals (a copy into the mapping could touch any
// memory, so the compiler would load them again for each part): a part
// needs a record header inside the mapping with a known marker, a body
// inside the file, a written length that holds the part, and the part's
// bytes inside the mapping, in a file marked changed. Returns the first part
// not so written (count when all were), for WritePart to write or refuse.
int16_t WriteMappedParts(OpenFile *f, const VarPart *parts, int16_t from, int16_t count,
                         const void *buffer, uint16_t n) {
  const MappedView *view = f->view;
  if (!gMappedLayerCurrent || view == nullptr || view->base == nullptr || !view->writable ||
      buffer == nullptr || n == 0 || !f->changed) {
    return from;
  }
  uint8_t *const base = view->base;
  const int64_t size = view->size;
  const int64_t end = HdrI32(f, kHdrLogicalEnd);
  const int32_t area = f->header_area;
  int16_t i = from;
  for (; i < count; ++i) {
    const int32_t pos = parts[i].position;
    const uint16_t offset = parts[i].offset;
    const int64_t at = static_cast<int64_t>(pos) + offset;
    if (pos == 0 || static_cast<int64_t>(pos) - kPieceHeaderSize < area || pos > end + 1 ||
        pos > size || at + n > size) {
      break;
    }
    const uint8_t *raw = base + pos - kPieceHeaderSize;
    const uint16_t marker = GetU16Le(raw + kPieceMarker);
    const uint16_t space = GetU16Le(raw + kPieceSpace);
    const uint16_t length = GetU16Le(raw + kPieceLength);
    if (marker != kMarkerRecord || static_cast<int64_t>(pos) + space - 1 > end || length > space ||
        length == 0 || static_cast<uint32_t>(offset) + n > length) {
      break;
    }
    if (i == from) {
      f->handed_pos = 0;
      ForgetReadAhead(f);
    }
    gKit.touched = 1;
    CopyBytes(base + at, buffer, n);
  }
  return i;
}

}  // namespace

int16_t wrtvpart(int16_t file, int32_t position, uint16_t offset, const void *buffer, uint16_t n) {
  OpBegin();
  int16_t err;
  OpenFile *f = DataFor(file, true, &err);
  if (f == nullptr) return OpEnd(nullptr, err);
  return OpEnd(f, WritePart(f, position, offset, buffer, n));
}

int16_t wrtvparts(int16_t file, const VarPart *parts, int16_t count, const void *buffer, uint16_t n,
                  int16_t *written) {
  OpBegin();
  *written = 0;
  if (count <= 0) return OpEnd(nullptr, 0);
  int16_t err;
  OpenFile *f = DataFor(file, true, &err);
  if (f == nullptr) return OpEnd(nullptr, err);
  int16_t done = 0;
  err = 0;
  while (done < count && err == 0) {
    // Each part is a call of its own: one that fails without having
    // written leaves the file as sound as the parts before it did.
    done = WriteMappedParts(f, parts, done, count, buffer, n);
    if (done == count) break;
    gKit.touched = 0;
    err = WritePart(f, parts[done].position, parts[done].offset, buffer, n);
    if (err == 0) ++done;
  }
  *written = done;
  return OpEnd(f, err);
}

int16_t retvrec(int16_t file, int32_t position) {
  OpBegin();
  int16_t err;
  OpenFile *f = DataFor(file, true, &err);
  if (f == nullptr) return OpEnd(nullptr, err);
  return OpEnd(f, ReleaseRecord(file, f, position, -1));
}

uint16_t rdvlen(int16_t file, int32_t position, void *buffer, uint16_t most,
                int16_t *read_failed) {
  OpBegin();
  *read_failed = 0;
  // Measuring fails as gtvlen would.
  int16_t err;
  OpenFile *f = DataFor(file, false, &err);
  if (f == nullptr) return 0;
  if (position == 0) {
    return static_cast<uint16_t>(PositionResult(f, KitFail(kErrZeroReadPosition), 0));
  }
  Piece p = {};
  err = ReadRecordHeader(f, position, &p);
  if (err != 0 || p.length == 0 || p.length > most) {
    return static_cast<uint16_t>(PositionResult(f, err, p.length));
  }
  // Reading fails as rdvrec would after it: the header just read passes
  // rdvrec's checks, so only its read of the data is left.
  *read_failed = 1;
  if (buffer == nullptr) err = KitFail(kErrNoBuffer);
  if (err == 0) err = ReadAt(f, position, buffer, p.length);
  if (err == 0) *read_failed = 0;
  return static_cast<uint16_t>(PositionResult(f, err, p.length));
}

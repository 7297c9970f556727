// The storage kit: keyed index files and variable-length data files reached
// through small file numbers. Results are 0 for success or an error number
// (also left in storage_error), unless a position or length is the result; a
// position or length of 0 means none or failure, and storage_error (0 or an
// error number) tells which. Error numbers are named in storage/errors.h.
#pragma once

#include <cstdint>

#include "storage/errors.h"

// The kit as every module starts it (intisam or intree): 12 node buffers, 8
// file numbers (0 to 7) and a sector count of 4, so that index nodes are 512
// bytes and the space-index nodes of a data file 256.
constexpr int16_t kKitNodeBuffers = 12;
constexpr int16_t kKitFileCount = 8;
constexpr int16_t kKitSectors = 4;

// The modes the modules create and open their files with (file_mode bits of
// storage/format.h): 2 keeps the file open until it is closed; 6 also marks
// variable-length records, as BASE.DAT is created and opened, and as kxdump
// opens BASE.IDX.
constexpr int16_t kOpenKept = 2;
constexpr int16_t kOpenKeptVariable = 6;

// Starting and stopping the kit. Memory comes from KitAlloc (frame/allocator.h).
int16_t intisam(int16_t node_buffers, int16_t file_count, int16_t sectors);
int16_t intree(int16_t node_buffers, int16_t file_count, int16_t sectors);
int16_t clisam(void);

// Creating, opening and closing files.
int16_t credat(int16_t file, const char *name, int16_t record_length, int16_t extend_size,
               int16_t mode);
int16_t creidx(int16_t file, const char *name, int16_t key_length, int16_t key_type,
               int16_t dup_flag, int16_t member_count, int16_t extend_size, int16_t mode);
int16_t opnfil(int16_t file, const char *name, int16_t mode);
int16_t clsfil(int16_t file, int16_t mode);

// Keys. A key is exactly key_length bytes; key_out receives key_length bytes.
int16_t addkey(int16_t file, const void *key, int32_t position, int16_t split_mode);
// addkey (split mode 0) that also hands out in *leaf (may be null) the hint
// rplkey takes for the key: the position of the leaf that holds it now plus
// its slot there, or 0 when the key was not added.
int16_t addkeyat(int16_t file, const void *key, int32_t position, int32_t *leaf);
int32_t delbld(int16_t file, const void *key);
// A source of keys for addrun: writes the next key (key_length bytes) and
// returns 1, or returns 0 when it has no more.
typedef int (*KeySource)(void *source, void *key_out);
// addkey (split mode 0) of every key the source hands out, with the same
// position, in one call that leaves the index as those addkey calls in turn
// would. A key already there is passed over, as AddNewKey counts addkey's 2
// as success. The first failure ends the run with its error; the keys before
// it stay added. A source with no key at all makes no check and gives 0.
int16_t addrun(int16_t file, KeySource next, void *source, int32_t position);
// delbld and then addkey of the same key with a new position, in one call
// that leaves the index as the two would: the entry is changed where it
// stands when its leaf keeps other entries or is the root, else deleted and
// added. Returns the position the key had. Not for an index with duplicates.
// On a failure *add_failed tells whether it came in addkey's part.
// `leaf` (may be null) carries a hint both ways: in, what an earlier rplkey
// or addkeyat of the key gave out, or 0; out, the position of the leaf that
// holds the key now plus the key's slot in it, or 0 when that is not known.
// A hint that no longer holds the key is passed over; the file ends the
// same either way.
int32_t rplkey(int16_t file, const void *key, int32_t position, int32_t *leaf, int16_t *add_failed);
// frskey and then delbld of the key found, in one call that leaves the file
// as the two would: the first key goes, its position is returned and its key
// copied to key_out (0 when the index is empty). Not for an index with
// duplicates. On a failure *delete_failed tells whether it came in delbld's
// part. Leaves no current key.
int32_t delfrs(int16_t file, void *key_out, int16_t *delete_failed);
// A taker of the keys clrkey deletes: gets each key (key_length bytes) and
// its position; returns 1 to go on, 0 to stop after this key.
typedef int (*KeySink)(void *sink, const void *key, int32_t position);
// delfrs over and over until the index is empty, in one call that leaves
// the file as those calls would; each key deleted goes to `take` (when not
// null) before the next is deleted, and `take` may stop the run. On a
// failure *delete_failed tells whether it came in delbld's part; the keys
// deleted before it stay deleted.
int16_t clrkey(int16_t file, KeySink take, void *sink, int16_t *delete_failed);
int32_t eqlkey(int16_t file, const void *key);
// eqlkey that also hands out in *leaf (may be null) the hint rplkey takes
// for the key found: the position of its leaf plus its slot there, or 0
// when the key is not found.
int32_t eqlkeyat(int16_t file, const void *key, int32_t *leaf);
// The walk of a page-set operator in one call: every key of `file` is looked
// up in `probe_file` and deleted when found (delete_if_found 1) or when not
// found (0). Leaves both files as frskey, eqlkey in probe_file, delbld and
// gtkey of each key in turn would; the probes search the leaf of the last
// one while they fall in it, and deletions are made where the entry stands.
// On a failure *failed_part says which of those four parts failed.
enum WalkPart : int16_t { kWalkFirst = 0, kWalkProbe = 1, kWalkDelete = 2, kWalkNext = 3 };
int16_t fltkey(int16_t file, int16_t probe_file, int16_t delete_if_found, int16_t *failed_part);
int32_t gtekey(int16_t file, const void *key, void *key_out);
int32_t gtkey(int16_t file, const void *key, void *key_out);
int32_t frskey(int16_t file, void *key_out);
int32_t nxtkey(int16_t file, void *key_out);
int32_t keycount(int16_t file);

// Variable-length records.
uint16_t gtvlen(int16_t file, int32_t position);
int32_t newvrec(int16_t file, uint16_t length);
int16_t rdvrec(int16_t file, int32_t position, void *buffer, uint16_t buffer_size);
// gtvlen and then rdvrec of a record into a buffer of `most` bytes, in one
// call that reads the piece header once. Returns the record's length, 0
// with storage_error as gtvlen gives them; a length above `most` is
// returned with nothing read. On a failure *read_failed tells whether it
// came in rdvrec's part.
uint16_t rdvlen(int16_t file, int32_t position, void *buffer, uint16_t most,
                int16_t *read_failed);
int16_t wrtvrec(int16_t file, int32_t position, const void *buffer, uint16_t length);
// Part of a written record: the n bytes at `offset` inside its length, read
// or overwritten in place. The record keeps its length and space, so writing
// a part leaves the file as wrtvrec of the whole changed record would.
// 148 when the part passes the record's length.
int16_t rdvpart(int16_t file, int32_t position, uint16_t offset, void *buffer, uint16_t n);
int16_t wrtvpart(int16_t file, int32_t position, uint16_t offset, const void *buffer, uint16_t n);
// wrtvpart of the same n bytes at each of `count` parts in turn, in one call
// that leaves the file as those calls would: the first failure ends the run
// with its error, *written telling how many parts were written before it
// (count without one). No part at all makes no check and gives 0.
struct VarPart {
  int32_t position;
  uint16_t offset;
};
int16_t wrtvparts(int16_t file, const VarPart *parts, int16_t count, const void *buffer, uint16_t n,
                  int16_t *written);
int16_t retvrec(int16_t file, int32_t position);
// A record moved to a new place with bytes added: retvrec of the record at
// `position`, newvrec of keep + n bytes and wrtvrec of the new record with
// the record's first `keep` bytes and then the n bytes of `tail`, in one
// call that leaves the file as the three would, the kept bytes copied
// inside the file. Before anything changes the record must hold at least
// `keep` bytes (158 for a free piece, 148 for fewer bytes). Returns the new
// position; on a failure 0, *failed_part saying which of the three failed
// and *moved the new record's position when it was allocated (else 0).
enum MovePart : int16_t { kMoveRelease = 0, kMoveAllocate = 1, kMoveWrite = 2 };
int32_t mvvrec(int16_t file, int32_t position, uint16_t keep, const void *tail, uint16_t n,
               int16_t *failed_part, int32_t *moved);

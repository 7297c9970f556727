// addrun with a source of keys the compiler sees: AddRunWith takes the keys
// from a callable, so that a caller's source is compiled into the loop that
// appends its ascending keys (addrun is AddRunWith of its callback). The
// loop and the kit's own parts it calls are here; the rest is in
// add_run.cc. Includes the kit's internals.
#pragma once

#include <cstdint>
#include <cstring>

#include "storage/encode.h"
#include "storage/key_compare.h"
#include "storage/kit.h"
#include "storage/kit_state.h"
#include "storage/node.h"
#include "storage/operation.h"

namespace add_run_detail {

// The leaf of the last insertion, held pinned between keys of the run while
// the file's hint names it.
struct HeldLeaf {
  int32_t pos = 0;
  uint8_t *node = nullptr;
  // The slot after the entry the last key was put at or found at: where
  // the search for a higher key may start.
  int after = 0;
};
void Let(HeldLeaf *held);

// A leaf of the index met during the run: the run deletes nothing, so it
// stays a leaf of the tree, and any key it holds is in the index.
struct Scan {
  int32_t leaf = 0;
};

inline uint32_t PageKeyValue(const uint8_t *p) { return BackwardWord<uint32_t>(p); }

// Where keys ascending past the last entry of the held leaf go, as
// InsertByHint would append them one after the other: the entry after the
// last, the entries' size, the leaf's count, its most entries, and the
// last and high keys as numbers.
struct Append {
  uint8_t *entry;
  int size;
  int count;
  int most;
  uint32_t last;
  uint32_t high;
};
// Whether appends can go into the held leaf (page-set keys, a file changed
// already, the leaf that the hint names), and then where.
[[gnu::always_inline]] inline bool BeginAppend(OpenFile *f, const HeldLeaf &held, Append *a) {
  if (!PageNumberKeys(f) || f->geo.dup || !f->changed || f->hint_leaf == 0 ||
      f->hint_generation != f->generation || held.node == nullptr || held.pos != f->hint_leaf) {
    return false;
  }
  const Geometry &g = f->geo;
  uint8_t *n = held.node;
  const int count = NodeCount(n);
  if (!NodeIsLeaf(n) || count == 0) return false;
  a->high = PageKeyValue(LeafHighKey(g, n));
  a->last = PageKeyValue(LastKey(g, n));
  a->count = count;
  a->most = g.leaf_max;
  a->size = g.leaf_entry;
  a->entry = EntryAt(g, n, count);
  return true;
}
// The held leaf holds `count` entries after `appended` appends: its count,
// the key count and the generation (one per key) raised, as the appends one
// by one leave them.
inline void EndAppend(OpenFile *f, const HeldLeaf &held, int count, int appended) {
  NodeSetCount(f->geo, held.node, count);
  NodeDirty(held.node);
  SetHdrI32(f, kHdrKeyCount, HdrI32(f, kHdrKeyCount) + appended);
  f->generation += static_cast<uint32_t>(appended);
  f->hint_generation = f->generation;
  gKit.touched = 0;
}
// Where a source that appends keys itself puts them (AppendRun below):
// entries of eight bytes, the position and then the key, both low byte
// first, from `entry` up to `limit`, each key above `last` and not above
// `high`; `entry` and `last` are left after the last one put there. `last`
// is always the key of the entry before `entry` (the leaf's last entry at
// the start).
struct AppendSpan {
  uint8_t *entry;
  uint8_t *limit;
  uint32_t last;
  uint32_t high;
  uint32_t position;
};
// One key as addkey would add it (2 when it is there already).
int16_t InsertOne(int16_t file, OpenFile *f, HeldLeaf *held, Scan *scan, const uint8_t *key,
                  int32_t position);
// The file checked as addkey checks it: null, with the run ended (OpEnd)
// and its error in *err, when it is refused.
OpenFile *Begin(int16_t file, int32_t position, int16_t *err);

// The keys that go after the last entry of the held leaf while it has room,
// appended there one after the other. Starts with `key` and takes further
// keys from `next`; returns 1 with the first key that does not go there in
// `key`, 0 when the source has no more. *appended counts the keys appended.
template <typename Next>
[[gnu::always_inline]] inline int AppendAscending(OpenFile *f, const HeldLeaf &held, uint8_t *key,
                                                  Next &next, int32_t position, int *appended) {
  *appended = 0;
  Append a;
  if (!BeginAppend(f, held, &a)) return 1;
  // A source with an AppendRun of its own appends the keys that fit in its
  // own loop, as the one below would: it starts with `key` and returns 1
  // with the first key that does not fit in `key`, 0 when it has no more.
  if constexpr (requires(Next &n, uint8_t *k, AppendSpan *s) { n.AppendRun(k, s); }) {
    if (a.size == 8 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
      const int room = a.most > a.count ? a.most - a.count : 0;
      AppendSpan span{a.entry, a.entry + 8 * room, a.last, a.high, static_cast<uint32_t>(position)};
      const int more = next.AppendRun(key, &span);
      *appended = static_cast<int>((span.entry - a.entry) / 8);
      if (*appended == 0) return 1;
      EndAppend(f, held, a.count + *appended, *appended);
      return more;
    }
  }
  uint8_t *entry = a.entry;
  uint32_t last = a.last;
  int count = a.count;
  int more = 1;
  for (;;) {
    const uint32_t k = PageKeyValue(key);
    if (k <= last || k > a.high || count >= a.most) break;
    PutI32Le(entry, position);
    memcpy(entry + kPositionSize, key, 4);
    entry += a.size;
    ++count;
    last = k;
    more = next(key);
    if (!more) break;
  }
  *appended = count - a.count;
  if (*appended == 0) return 1;
  EndAppend(f, held, count, *appended);
  return more;
}

}  // namespace add_run_detail

// addrun of the keys `next` writes (next(key) writes key_length bytes and
// returns 1, or returns 0 when it has no more).
template <typename Next>
int16_t AddRunWith(int16_t file, Next &&next, int32_t position) {
  using namespace add_run_detail;
  OpBegin();
  // Zeroed: a source writes key_length bytes, whatever the file's length.
  uint8_t key[kMaxKeyLength] = {};
  // No key, no addkey: nothing to check or refuse.
  if (!next(key)) return OpEnd(nullptr, 0);
  int16_t err = 0;
  OpenFile *f = Begin(file, position, &err);
  if (f == nullptr) return err;
  HeldLeaf held;
  Scan scan;
  for (;;) {
    if (f->geo.dup) {
      PutU32Be(key + f->geo.key_length - kPositionSize, static_cast<uint32_t>(position));
    }
    int appended;
    const int more = AppendAscending(f, held, key, next, position, &appended);
    if (appended > 0) scan.leaf = held.pos;
    if (!more) break;
    err = InsertOne(file, f, &held, &scan, key, position);
    // A key already there is passed over, as AddNewKey passes over addkey's 2.
    if (err == kErrDuplicateKey) err = 0;
    if (err != 0) break;
    // A key added is a finished addkey: a failure after it does not make the
    // file one that a change was cut short in.
    gKit.touched = 0;
    if (!next(key)) break;
  }
  Let(&held);
  return OpEnd(f, err);
}

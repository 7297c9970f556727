// fltkey: the walk of a page-set operator in one call. Each key of one index
// is probed in another and deleted when the answer says so, as frskey, then
// eqlkey in the other, delbld and gtkey key by key would leave both files,
// without a descent per key: the walk steps along the leaves, deletes where
// the entry stands, and the probes, which come in ascending order, search
// the other index's leaf of the previous probe while they fall inside it.
#include <algorithm>
#include <cstring>

#include "storage/cache.h"
#include "storage/file_io.h"
#include "storage/key_compare.h"
#include "storage/kit.h"
#include "storage/kit_state.h"
#include "storage/node.h"
#include "storage/operation.h"
#include "storage/tree.h"

namespace {

// Ascending searches of one index. A search that descended found `leaf`:
// every key of the index from the key searched up to the leaf's high key is
// in it (a later leaf holds only keys above that bound), so a later search
// for a key not above the high key looks only there.
struct Prober {
  int32_t leaf = 0;
  bool past_end = false;  // no key of the index is above the last search
  bool hold = false;      // keep the leaf pinned between searches (an index the walk does not change)
  uint8_t *node = nullptr;  // the leaf, while held
  int slot = 0;             // while held: where the last search ended in it
  // While a leaf of page-set keys (4 bytes, numbers stored low byte first)
  // is held: its keys, their count and its high key, which stay as they are
  // while it is held, since the walk changes only the other index.
  bool page_keys = false;
  const uint8_t *keys = nullptr;
  int count = 0;
  uint32_t high = 0;
};

// In the held leaf of page-set keys: moves `slot` on to the first entry not
// below `sought` and tells whether that entry is `sought`. The keys sought
// ascend, so the look starts where the last one ended.
inline bool StepInHeld(const Prober &p, int size, uint32_t sought, int &slot) {
  while (slot < p.count && GetU32Le(p.keys + slot * size) < sought) ++slot;
  return slot < p.count && GetU32Le(p.keys + slot * size) == sought;
}

void LetGo(Prober *p) {
  if (p->node != nullptr) NodeRelease(p->node);
  p->node = nullptr;
}

// Leaves a probe steps right along before it searches from the root.
constexpr int kProbeSteps = 2;

int16_t ProbeRest(int16_t file, OpenFile *f, Prober *p, const uint8_t *key, bool *found);

// A probe: whether `key` is in the index, searched from where the last one
// ended. Inline where the held leaf of page-set keys answers it.
[[gnu::always_inline]] inline int16_t Probe(int16_t file, OpenFile *f, Prober *p,
                                            const uint8_t *key, bool *found) {
  *found = false;
  if (p->past_end) return 0;
  if (p->page_keys && p->node != nullptr) {
    const uint32_t sought = GetU32Le(key);
    if (sought <= p->high) {
      // From where the last search ended, entry by entry: the slot only
      // moves on while the leaf is held.
      int slot = p->slot;
      *found = StepInHeld(*p, f->geo.leaf_entry, sought, slot);
      p->slot = slot;
      return 0;
    }
  }
  return ProbeRest(file, f, p, key, found);
}

// The rest of Probe: the held leaf does not answer.
[[gnu::noinline]] int16_t ProbeRest(int16_t file, OpenFile *f, Prober *p, const uint8_t *key,
                                    bool *found) {
  for (int step = 0; p->leaf != 0; ++step) {
    uint8_t *n = p->node;
    if (n == nullptr) {
      int16_t err = NodeGet(file, f, p->leaf, &n);
      if (err != 0) return err;
    }
    if (NodeIsLeaf(n) && CompareKeys(f, key, LeafHighKey(f->geo, n)) <= 0) {
      // The keys probed ascend, so in the leaf held the search goes on from
      // where the last one ended.
      const int slot = NodeLowerBoundFrom(f, n, key, p->node != nullptr ? p->slot : 0);
      *found = slot < NodeCount(n) && CompareKeys(f, KeyAt(f->geo, n, slot), key) == 0;
      if (p->hold) {
        p->node = n;
        p->slot = slot;
        p->page_keys = PageNumberKeys(f) && !f->geo.dup;
        if (p->page_keys) {
          p->keys = KeyAt(f->geo, n, 0);
          p->count = NodeCount(n);
          p->high = GetU32Le(LeafHighKey(f->geo, n));
        }
      } else {
        NodeRelease(n);
      }
      return 0;
    }
    // A key above the leaf's high key lies further right: in an index the
    // walk does not change, the next leaves are looked at, as a search
    // moves right along the leaves, before a search from the root.
    const int32_t next = p->hold && NodeIsLeaf(n) && step < kProbeSteps ? NodeNext(n) : 0;
    NodeRelease(n);
    p->node = nullptr;
    if (next == 0) break;
    p->leaf = next;
  }
  LeafSpot spot;
  int16_t err = FindGreaterOrEqual(file, f, key, &spot);
  if (err != 0) return err;
  p->leaf = spot.node;
  p->past_end = spot.node == 0;
  *found = spot.node != 0 && CompareKeys(f, spot.key, key) == 0;
  return 0;
}

// The entries of the walk's leaf `n` from slot i on, below slot `stop`,
// that share one fate, while their probes fall in the probed leaf held
// (page-set keys in both): each probe as Probe makes it there, the slot
// moving on. kGoes names the fate: true for entries that go, false for
// entries kept. Returns the slot of the first entry not so passed, which
// the walk then takes as before (its probe finds the same slot again);
// *other tells that this entry was probed and has the other fate.
template <bool kGoes>
int SkipSameFate(const OpenFile *f, uint8_t *n, int i, int stop, const OpenFile *pf,
                 Prober *p, bool delete_if_found, bool *other) {
  if (!p->page_keys || p->node == nullptr || p->past_end) return i;
  const int size = f->geo.leaf_entry;
  const int probe_size = pf->geo.leaf_entry;
  const uint8_t *key = KeyAt(f->geo, n, 0) + i * size;
  // The held leaf's keys from the slot on, stepped through as StepInHeld
  // steps, by address.
  const uint8_t *const probe_keys = p->keys;
  const uint8_t *probe = probe_keys + p->slot * probe_size;
  const uint8_t *const probe_end = probe_keys + p->count * probe_size;
  const uint32_t high = p->high;
  for (; i < stop; ++i, key += size) {
    const uint32_t sought = GetU32Le(key);
    if (sought > high) break;
    while (probe != probe_end && GetU32Le(probe) < sought) probe += probe_size;
    const bool found = probe != probe_end && GetU32Le(probe) == sought;
    if ((found == delete_if_found) != kGoes) {
      *other = true;
      break;
    }
  }
  p->slot = static_cast<int>((probe - probe_keys) / probe_size);
  return i;
}

// The kept entries of leaf `n` from slot i on (SkipSameFate to its end).
int SkipKept(const OpenFile *f, uint8_t *n, int i, const OpenFile *pf, Prober *p,
             bool delete_if_found) {
  bool deleted = false;
  return SkipSameFate<false>(f, n, i, NodeCount(n), pf, p, delete_if_found, &deleted);
}

// The walk; *part is the part of the key-by-key walk that was running. It
// goes through the entries of a leaf with the leaf in hand: a kept entry is
// passed, a deleted one removed where it stands (the next entry takes its
// slot) while the leaf keeps other entries or is the root; the last entry
// of another leaf is deleted through the tree, and the walk goes on from
// the first key above it. At the end of a leaf it goes on to the next one
// that has entries, as the key-by-key walk's gtkey would.
int16_t Walk(int16_t file, OpenFile *f, int16_t probe_file, OpenFile *pf, bool delete_if_found,
             int16_t *part) {
  Prober prober;
  prober.hold = probe_file != file;
  const bool page_keys = PageNumberKeys(f) && PageNumberKeys(pf);
  // The file passed delbld's checks in this walk: nothing that they look at
  // changes while the deletions succeed.
  bool deletable = false;
  LeafSpot spot;
  *part = kWalkFirst;
  int16_t err = FindFirst(file, f, &spot);
  while (err == 0 && spot.node != 0) {
    uint8_t *n;
    *part = kWalkNext;
    err = NodeGet(file, f, spot.node, &n);
    if (err != 0) break;
    if (!NodeIsLeaf(n)) {
      NodeRelease(n);
      err = KitFatal(kFatalSearchBounds);
      break;
    }
    int i = spot.slot;
    bool moved = false;  // the walk left this leaf through the tree
    if (page_keys) i = SkipKept(f, n, i, pf, &prober, delete_if_found);
    while (i < NodeCount(n)) {
      const uint8_t *key = KeyAt(f->geo, n, i);
      bool found;
      *part = kWalkProbe;
      err = Probe(probe_file, pf, &prober, key, &found);
      if (err != 0) break;
      if (found != delete_if_found) {
        ++i;
        if (page_keys) i = SkipKept(f, n, i, pf, &prober, delete_if_found);
        continue;
      }
      *part = kWalkDelete;
      if (!deletable) {
        if (ChangeableFileFor(file, &err) == nullptr) break;
        if (f->geo.dup) {
          err = KitFail(kErrDeleteDuplicates);
          break;
        }
        deletable = true;
      }
      if (LeafKeepsPlace(f, n, spot.node)) {
        err = MarkChanged(f);
        if (err != 0) break;
        // The entries after it that go too, while the leaf would keep its
        // place after each: probed as the walk would probe them.
        const int count = NodeCount(n);
        const bool root = spot.node == HdrI32(f, kHdrRootNode);
        int run = 1;
        bool kept = false;  // the run ended at an entry probed and kept
        // The run goes on while the leaf keeps an entry after it or is the
        // root: up to slot `stop`.
        const int stop = root ? count : std::min(count, i + count - 1);
        while (i + run < stop) {
          if (page_keys) {
            run = SkipSameFate<true>(f, n, i + run, stop, pf, &prober, delete_if_found, &kept) - i;
            if (kept || i + run == stop) break;
          }
          *part = kWalkProbe;
          err = Probe(probe_file, pf, &prober, KeyAt(f->geo, n, i + run), &found);
          if (err != 0) break;
          if (found != delete_if_found) {
            kept = true;
            break;
          }
          ++run;
        }
        RemoveEntries(f->geo, n, i, run);
        NodeDirty(n);
        SetHdrI32(f, kHdrKeyCount, HdrI32(f, kHdrKeyCount) - run);
        f->generation += static_cast<uint32_t>(run);
        // A deletion done leaves the file as a finished delbld: a failure
        // after it does not make the file one that a change was cut short in.
        gKit.touched = 0;
        if (err != 0) break;
        if (kept) {
          // Now at slot i, and passed as a kept entry is.
          ++i;
          if (page_keys) i = SkipKept(f, n, i, pf, &prober, delete_if_found);
        }
        continue;
      }
      uint8_t deleted[kMaxKeyLength];
      memcpy(deleted, key, f->geo.key_length);
      NodeRelease(n);
      moved = true;
      int32_t position;
      err = TreeDelete(file, f, deleted, &position);
      if (err != 0) break;
      gKit.touched = 0;
      *part = kWalkNext;
      err = FindGreaterOrEqual(file, f, deleted, &spot);
      break;
    }
    if (moved || err != 0) {
      if (!moved) NodeRelease(n);
      continue;
    }
    // Past the leaf's last entry: the first entry of the next leaf with one.
    *part = kWalkNext;
    spot.slot = static_cast<int16_t>(NodeCount(n) - 1);
    NodeRelease(n);
    err = StepForward(file, f, &spot);
  }
  LetGo(&prober);
  return err;
}

}  // namespace

int16_t fltkey(int16_t file, int16_t probe_file, int16_t delete_if_found, int16_t *failed_part) {
  OpBegin();
  *failed_part = kWalkFirst;
  int16_t err = 0;
  OpenFile *f = FileFor(file, &err);
  if (f != nullptr && f->file_type != kIndexFile) err = KitFail(kErrWrongFileType);
  OpenFile *pf = nullptr;
  if (err == 0) {
    // The other index is first searched with the first key.
    int16_t probe_err = 0;
    pf = FileFor(probe_file, &probe_err);
    if (pf != nullptr && pf->file_type != kIndexFile) probe_err = KitFail(kErrWrongFileType);
    if (probe_err != 0) {
      // Only a walk with a key to probe reaches the other index.
      LeafSpot spot;
      err = FindFirst(file, f, &spot);
      if (err == 0 && spot.node != 0) {
        *failed_part = kWalkProbe;
        err = probe_err;
      }
      pf = nullptr;
    }
  }
  if (err == 0 && pf != nullptr) err = Walk(file, f, probe_file, pf, delete_if_found != 0, failed_part);
  if (f != nullptr) f->cursor = kCursorNone;
  OpEnd(f, err);
  return err;
}

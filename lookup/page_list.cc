// Page-list texts into page sets: each entry read as PageNumber reads it
// and added, key by key, through the kit's run of additions. Kept apart
// from the operators, as it compiles the kit's loop of appends with the
// reading of the entries inside it.
#include <cstddef>
#include <cstring>

#include "frame/result.h"
#include "lookup/page_sets.h"
#include "storage/access.h"
#include "storage/add_run.h"

namespace {

// PageNumber, with *end set past the last character it read. Inline: it
// runs once for every entry of every list loaded.
inline int32_t ReadPage(const char *text, const char **end) {
  const char *p = text;
  while (*p == '\t') p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++) v = v * 10 + static_cast<uint32_t>(*p - '0');
  *end = p;
  return static_cast<int32_t>(negative ? 0u - v : v);
}

// A page-list text being loaded: where the next entry starts, and the
// text's NUL.
struct ListCursor {
  char *at;
  const char *end;
};

// The usual entry, one to seven digits ended by a blank or the text's end,
// read from the eight bytes at p in one go: its value, and *length its
// digits; 0 digits when the bytes do not start so. Requires: the eight
// bytes lie inside the text, its NUL included, on a little-endian host.
[[gnu::always_inline]] inline uint32_t ShortEntry(const char *p, int *length) {
  constexpr uint64_t kEach = 0x0101010101010101u;
  uint64_t x;
  memcpy(&x, p, sizeof x);
  const uint64_t low = x & (0x0F * kEach);
  // A byte is a digit when its high half is 3 and its low half below 10:
  // each byte of `other` is 0 just then.
  const uint64_t other =
      ((x & (0xF0 * kEach)) ^ (0x30 * kEach)) | ((low + 0x06 * kEach) & (0xF0 * kEach));
  *length = 0;
  if (other == 0) return 0;
  const int n = __builtin_ctzll(other) >> 3;
  const unsigned after = static_cast<unsigned>(x >> (8 * n)) & 0xFF;
  if (n == 0 || (after != ' ' && after != 0)) return 0;
  *length = n;
  // The digits moved to the top bytes, the first the highest, then joined
  // in pairs, fours and eights.
  uint64_t v = low << (64 - 8 * n);
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
  v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFu;
  return static_cast<uint32_t>(v);
}

// Whether the text's last entry (its highest page, as the lists are
// written) has five digits or more: then the entries that do not go into
// the loop of appends are read eight bytes at a time, which costs less than
// digit by digit from five digits on.
bool WideEntries(const char *text, const char *end) {
  while (end > text && end[-1] == ' ') --end;
  int digits = 0;
  while (end > text && static_cast<unsigned char>(end[-1] - '0') <= 9 && digits < 5) {
    --end;
    ++digits;
  }
  return digits >= 5;
}

// The key source of LoadPageList: the next entry of the text, its ending
// blank overwritten with a NUL, as a page key. Inline in the kit's loop
// that appends the keys; kWide: ShortEntry first.
template <bool kWide>
[[gnu::always_inline]] inline int NextListPage(ListCursor *cursor, uint8_t *key_out) {
  char *p = cursor->at;
  if constexpr (kWide && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
    if (cursor->end - p >= 7) {
      int n;
      const uint32_t v = ShortEntry(p, &n);
      if (n != 0) {
        PutPageKey(key_out, static_cast<int32_t>(v));
        p += n;
        if (*p == ' ') *p++ = 0;
        cursor->at = p;
        return 1;
      }
    }
  }
  // The usual entry, digits ended by a blank or the text's end, where the
  // last one ended: read in one pass, two digits at a time, as ReadPage
  // reads it.
  uint32_t v = 0;
  char *q = p;
  for (;;) {
    const uint32_t d0 = static_cast<unsigned char>(q[0] - '0');
    if (d0 > 9) break;
    const uint32_t d1 = static_cast<unsigned char>(q[1] - '0');
    if (d1 > 9) {
      v = v * 10 + d0;
      q++;
      break;
    }
    v = v * 100 + d0 * 10 + d1;
    q += 2;
  }
  if (q != p && (*q == ' ' || *q == 0)) {
    PutPageKey(key_out, static_cast<int32_t>(v));
    if (*q == ' ') *q++ = 0;
    cursor->at = q;
    return 1;
  }
  while (*p == ' ') p++;
  if (*p == 0) {
    cursor->at = p;
    return 0;
  }
  // The number is read in the same pass that finds the entry's end.
  const char *after = p;
  PutPageKey(key_out, ReadPage(p, &after));
  p += after - p;
  while (*p != 0 && *p != ' ') p++;
  if (*p == ' ') *p++ = 0;
  cursor->at = p;
  return 1;
}

// The key source of a list: its next entry as a page key.
template <bool kWide>
struct ListSource {
  ListCursor *cursor;
  [[gnu::always_inline]] int operator()(uint8_t *key) { return NextListPage<kWide>(cursor, key); }
};

// The masks and multipliers of the reading in the loop of appends
// (ListPages), and the masks it makes for the width of an entry.
struct Masks {
  uint64_t sub, add, top, pairs, fours, tens, hundreds;
};
constexpr uint64_t kEachByte = 0x0101010101010101u;
constexpr Masks kMasks{0x30 * kEachByte, 0x46 * kEachByte, 0x80 * kEachByte, 0x00FF00FF00FF00FFu,
                       0x0000FFFF0000FFFFu, 1 + (10u << 8), 1 + (100u << 16)};
// The value of an entry's digits, each byte's digit value at the top of
// `v`, the first digit the lowest: joined in pairs, fours and eights, each
// join one multiplication (no sum carries out of its field).
[[gnu::always_inline]] inline uint32_t JoinDigits(uint64_t v, const Masks *c) {
  v = ((v * c->tens) >> 8) & c->pairs;
  v = ((v * c->hundreds) >> 16) & c->fours;
  return static_cast<uint32_t>(v) * 10000 + static_cast<uint32_t>(v >> 32);
}
struct WidthMasks {
  uint64_t digit_tops, ending_top, after;
  uint64_t up, step;
};

// The source of a list, which also appends the pages that go after the
// held leaf's last entry in a loop of its own: each entry read as
// ShortEntry reads it where eight bytes are left, first taken to have the
// width of the entry before, and appended straight away (for entries of any
// width this costs less than reading digit by digit). An entry ShortEntry
// does not take, or one near the text's end, is read as NextListPage reads
// it after ShortEntry.
// kWide: the other entries too are read by ShortEntry first.
template <bool kWide>
struct ListPages : ListSource<kWide> {
  [[gnu::always_inline]] int AppendRun(uint8_t *key, add_run_detail::AppendSpan *span) {
    // A key that does not go after the leaf's last (as when a list joins a
    // set that holds pages among its own) goes back at once, before the
    // loop is set up.
    if (add_run_detail::PageKeyValue(key) <= span->last) return 1;
    // The rightmost leaf (the usual one: a list ascends past every page of
    // the set) takes every key above its last: no test against its high key.
    if (span->high == UINT32_MAX) return AppendIn<false>(key, span);
    return AppendIn<true>(key, span);
  }

  template <bool kBounded>
  [[gnu::always_inline]] int AppendIn(uint8_t *key, add_run_detail::AppendSpan *span) {
    uint32_t k = add_run_detail::PageKeyValue(key);
    uint8_t *entry = span->entry;
    uint8_t *const limit = span->limit;
    const uint32_t high = span->high;
    const uint32_t position = span->position;
    char *p = this->cursor->at;
    const char *const end = this->cursor->end;
    // Where eight bytes are left, the text's NUL included (as integers: the
    // text may be shorter than that).
    const uintptr_t wide_end = reinterpret_cast<uintptr_t>(end) - 7;
    // The masks and multipliers, and those of the width taken (below), are
    // read from memory where they are used, the loop having too few
    // registers to hold them all.
    const Masks *c = &kMasks;
    asm("" : "+r"(c));
    // `up` and `step` are set with the width, before any use.
    WidthMasks m;
    m.digit_tops = 0;
    m.ending_top = 1;
    m.after = 0;
    WidthMasks *const w = &m;
    asm("" : : "r"(w) : "memory");
    // The entries of a list mostly have the digits of the one before (its
    // pages ascend): the next entry is first taken to have the width of the
    // one before. Then where it ends is known before its bytes are read, so
    // the reading of one entry does not wait for the one before, and the
    // tests are masks made for that width: `digit_tops` picks the top bits
    // (of each byte's digit test below) of the digits and of the byte after
    // them, which are `ending_top` just when the digits are followed by a
    // non-digit; `after` picks that byte's bits other than 0x20, all 0 for a
    // blank or a NUL. No width is taken at first (no entry matches
    // `ending_top` 1).
    // The next entry into k, read as ShortEntry reads it where eight bytes
    // are left (its width taken for the entries after it), else as
    // NextListPage reads it; 0 when the text has no more.
    auto read_next = [&]() __attribute__((always_inline)) {
      if (reinterpret_cast<uintptr_t>(p) <= wide_end) {
        // ShortEntry's reading with fewer steps: a byte is a digit just
        // when neither it + 0x46 nor it - 0x30 has its top bit set, and a
        // digit's value is it - 0x30. Carries and borrows run only from a
        // byte that is no digit upwards, past the entry's digits.
        uint64_t x;
        memcpy(&x, p, sizeof x);
        const uint64_t digits = x - c->sub;
        const uint64_t other = ((x + c->add) | digits) & c->top;
        if (other != 0) {
          // The entry's digits in bits, a multiple of eight.
          const unsigned bits = static_cast<unsigned>(__builtin_ctzll(other)) & 0x38;
          if (bits != 0 && ((x >> bits) & 0xDF) == 0) {
            // Shifted by 64 - bits, the digits at the top, the first the
            // lowest.
            k = JoinDigits(digits << (-bits & 63), c);
            // The entry ends at a blank, now a NUL, or at the text's NUL;
            // after that one p lies past the text, which the reading below
            // tells.
            p += (bits >> 3) + 1;
            p[-1] = 0;
            // The next entry is taken to have as many digits.
            w->step = (bits >> 3) + 1;
            w->up = -bits & 63;
            w->ending_top = 0x80ull << bits;
            w->digit_tops = ((w->ending_top << 1) - 1) & c->top;
            w->after = 0xDFull << bits;
            return 1;
          }
        }
      }
      if (p > end) return 0;
      this->cursor->at = p;
      if (!NextListPage<false>(this->cursor, key)) return 0;
      p = this->cursor->at;
      k = add_run_detail::PageKeyValue(key);
      return 1;
    };
    // Entries that may be put, each followed by the reading of the next one
    // at the width taken, before the leaf's room and the text's end are
    // looked at again: such a reading takes eight bytes at most.
    auto budget_left = [&]() __attribute__((always_inline)) {
      // A shift, not a division: `entry` never passes `limit`.
      const auto room = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(limit - entry) >> 3);
      if (reinterpret_cast<uintptr_t>(p) > wide_end) return std::ptrdiff_t{0};
      const std::ptrdiff_t reads =
          static_cast<std::ptrdiff_t>((wide_end - reinterpret_cast<uintptr_t>(p)) / 8) + 1;
      return reads < room ? reads : room;
    };
    std::ptrdiff_t budget = 0;
    int more = 1;
    for (;;) {
      // The last key, the leaf's or one appended here, is that of the
      // entry before `entry`: the position, then the key, both low byte
      // first.
      uint32_t last;
      memcpy(&last, entry - 4, 4);
      if (k <= last) break;
      if (kBounded && k > high) break;
      if (--budget < 0) {
        if (entry == limit) break;
        memcpy(entry, &position, 4);
        memcpy(entry + 4, &k, 4);
        entry += 8;
        if (!read_next()) {
          more = 0;
          break;
        }
        budget = budget_left();
        continue;
      }
      memcpy(entry, &position, 4);
      memcpy(entry + 4, &k, 4);
      entry += 8;
      uint64_t x;
      memcpy(&x, p, sizeof x);
      const uint64_t digits = x - c->sub;
      const uint64_t tops = (x + c->add) | digits;
      if (__builtin_expect((tops & w->digit_tops) == w->ending_top && (x & w->after) == 0, 1)) {
        // An entry of the width taken, ended by a blank or a NUL: read as
        // read_next reads it, with the width known.
        k = JoinDigits(digits << w->up, c);
        p += w->step;
        p[-1] = 0;
        continue;
      }
      if (!read_next()) {
        more = 0;
        break;
      }
      budget = budget_left();
    }
    if (more) PutPageKey(key, static_cast<int32_t>(k));
    this->cursor->at = p > end ? const_cast<char *>(end) : p;
    span->entry = entry;
    memcpy(&span->last, entry - 4, 4);
    return more;
  }
};

// Adds the pages of the text at the cursor to the set, reading each entry
// inside the kit's loop of appends.
template <typename Source>
int16_t AddListPages(ListCursor *cursor, int16_t set) {
  return AddRunWith(set, Source{{cursor}}, kPageSetPosition);
}

}  // namespace

int32_t PageNumber(const char *text) {
  const char *end;
  return ReadPage(text, &end);
}

int LoadPageList(char *text, int16_t set) {
  ClearResult();
  // The kit takes the pages one at a time from the text as it adds them.
  ListCursor cursor{text, text + strlen(text)};
  // Entries of up to four digits cost less read digit by digit where they
  // do not go in one run after the set's last page; into an empty set they
  // all do.
  int16_t err;
  if (WideEntries(text, cursor.end)) {
    err = AddListPages<ListPages<true>>(&cursor, set);
  } else if (keycount(set) == 0) {
    err = AddListPages<ListPages<false>>(&cursor, set);
  } else {
    err = AddListPages<ListSource<false>>(&cursor, set);
  }
  return err == 0 ? 1 : AddKeyRunFailed();
}

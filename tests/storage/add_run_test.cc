// addrun and its wrapper AddKeyRun: a run of keys leaves the index byte for
// byte as addkey of each key in turn would; its errors are addkey's; a fault
// anywhere leaves a file that is refused or sound, with AddNewKey's text.
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frame/result.h"
#include "storage/access.h"
#include "storage/errors.h"
#include "storage/fault_layer.h"
#include "storage/format.h"
#include "tests/storage/file_check.h"
#include "tests/storage/kit_env.h"

namespace kit_test {
namespace {

constexpr int16_t kRun = 1;    // filled by addrun
constexpr int16_t kSteps = 2;  // filled by addkey key by key

// Keys handed out one at a time from a list, as the lookup hands out the
// pages of a page-list text.
struct ListSource {
  const std::vector<Bytes> *keys;
  size_t next = 0;
  size_t calls = 0;
};

int NextKey(void *source, void *key_out) {
  ListSource *s = static_cast<ListSource *>(source);
  ++s->calls;
  if (s->next == s->keys->size()) return 0;
  const Bytes &k = (*s->keys)[s->next++];
  memcpy(key_out, k.data(), k.size());
  return 1;
}

Bytes PageKey(uint32_t page) {
  return {static_cast<uint8_t>(page), static_cast<uint8_t>(page >> 8),
          static_cast<uint8_t>(page >> 16), static_cast<uint8_t>(page >> 24)};
}

// The pages from `first` below `end`, `step` apart.
std::vector<uint32_t> Every(uint32_t first, uint32_t end, uint32_t step) {
  std::vector<uint32_t> v;
  for (uint32_t p = first; p < end; p += step) v.push_back(p);
  return v;
}

// Keys of `length` bytes: the page, then zeros (in an index with duplicates
// the kit puts the position in the last four).
std::vector<Bytes> Keys(const std::vector<uint32_t> &pages, size_t length = 4) {
  std::vector<Bytes> keys;
  for (uint32_t p : pages) {
    keys.push_back(PageKey(p));
    keys.back().resize(length);
  }
  return keys;
}

class AddRunTest : public KitTest {
 protected:
  std::string Set(int16_t file) const { return Path("set" + std::to_string(file) + ".idx"); }
  void Create(int16_t file, int16_t key_type, int16_t dup) {
    std::filesystem::remove(Set(file));
    ASSERT_EQ(creidx(file, Set(file).c_str(), dup ? 8 : 4, key_type, dup, 0, 0, 2), 0);
  }
  int16_t Run(int16_t file, const std::vector<Bytes> &keys, int32_t position) {
    ListSource s{&keys};
    return addrun(file, NextKey, &s, position);
  }
};

// Runs of many shapes, keys already there among them, into sets of both key
// orders, with and without duplicates allowed, some sets holding keys
// already: after every run both closed files are the same bytes.
TEST_F(AddRunTest, LeavesTheBytesOfAddkeyInTurn) {
  std::mt19937 rng(15);
  struct Shape {
    const char *name;
    std::vector<uint32_t> (*make)(std::mt19937 &);
  };
  const Shape shapes[] = {
      {"ascending", [](std::mt19937 &r) {
         std::vector<uint32_t> v;
         for (uint32_t p = 1 + r() % 5; v.size() < 3000; p += 1 + r() % 4) v.push_back(p);
         return v;
       }},
      {"ascending with repeats", [](std::mt19937 &r) {
         std::vector<uint32_t> v;
         for (uint32_t p = 1; v.size() < 2000; p += r() % 2) v.push_back(p);
         return v;
       }},
      {"descending", [](std::mt19937 &) {
         std::vector<uint32_t> v;
         for (uint32_t p = 1500; p > 0; --p) v.push_back(p);
         return v;
       }},
      {"random", [](std::mt19937 &r) {
         std::vector<uint32_t> v;
         for (int i = 0; i < 2500; ++i) v.push_back(r() % 5000);
         return v;
       }},
      {"ascending stretches", [](std::mt19937 &r) {
         std::vector<uint32_t> v;
         for (int s = 0; s < 12; ++s) {
           for (uint32_t p = r() % 20000, n = 0; n < 150; ++n, p += 1 + r() % 3) v.push_back(p);
         }
         return v;
       }},
      {"overlapping ascending lists", [](std::mt19937 &r) {
         // As the pages of the words of a prefix term: each list ascending,
         // most pages on several lists.
         std::vector<uint32_t> v;
         for (int list = 0; list < 10; ++list) {
           const uint32_t gap = 1 + r() % 9;
           for (uint32_t p = r() % 30; p < 4000; p += 1 + r() % gap) v.push_back(p);
         }
         return v;
       }},
      {"one key", [](std::mt19937 &) { return std::vector<uint32_t>{7}; }},
      {"none", [](std::mt19937 &) { return std::vector<uint32_t>{}; }},
  };
  int cases = 0;
  for (int16_t key_type : {1, 0}) {
    for (int16_t dup : {0, 1}) {
      for (const Shape &shape : shapes) {
        for (bool filled : {false, true}) {
          SCOPED_TRACE(std::string(shape.name) + " key type " + std::to_string(key_type) +
                       " dup " + std::to_string(dup) + (filled ? " into a filled set" : ""));
          Create(kRun, key_type, dup);
          Create(kSteps, key_type, dup);
          const size_t length = dup ? 8 : 4;
          if (filled) {
            for (const Bytes &k : Keys(Every(3, 9000, 7), length)) {
              ASSERT_EQ(addkey(kRun, k.data(), 5, 0), 0);
              ASSERT_EQ(addkey(kSteps, k.data(), 5, 0), 0);
            }
          }
          const std::vector<Bytes> keys = Keys(shape.make(rng), length);
          const int32_t position = 23 + static_cast<int32_t>(rng() % 3);
          ASSERT_EQ(Run(kRun, keys, position), 0);
          ASSERT_EQ(storage_error, 0);
          for (const Bytes &k : keys) {
            const int16_t e = addkey(kSteps, k.data(), position, 0);
            ASSERT_TRUE(e == 0 || e == kErrDuplicateKey) << e;
          }
          ASSERT_EQ(keycount(kRun), keycount(kSteps));
          ASSERT_EQ(clsfil(kRun, 0), 0);
          ASSERT_EQ(clsfil(kSteps, 0), 0);
          ASSERT_TRUE(ReadFile(Set(kRun)) == ReadFile(Set(kSteps)));
          CheckResult r = CheckIndexFile(Set(kRun));
          ASSERT_TRUE(r.problems.empty()) << Describe(r);
          ++cases;
        }
      }
    }
  }
  EXPECT_EQ(cases, 64);
}

// The errors of addkey, the first key's; a run without keys refuses nothing;
// a failure ends the run with the keys before it added.
TEST_F(AddRunTest, ErrorsAreThoseOfAddkey) {
  Create(kRun, 1, 0);
  Create(5, 1, 0);
  ASSERT_EQ(clsfil(5, 0), 0);
  ASSERT_EQ(opnfil(5, Set(5).c_str(), kModeReadOnly), 0);
  ASSERT_EQ(credat(4, Path("d.dat").c_str(), 32, 0, 6), 0);
  const std::vector<Bytes> three = Keys({1, 2, 3});
  const struct {
    int16_t file;
    int32_t position;
    int16_t error;
    const char *text;  // AddKeyRun's
  } cases[] = {
      {kRun, 23, 0, ""},
      {kRun, 0, kErrZeroKeyPosition, "#99 AddNewKey: addkey: err: 28"},
      {5, 23, kErrReadOnly, "#99 AddNewKey: addkey: err: 54"},
      {4, 23, kErrWrongFileType, "#99 AddNewKey: addkey: err: 48"},
      {6, 23, kErrNotOpen, "#99 AddNewKey: addkey: err: 26"},
      {99, 23, kErrBadFileNumber, "#99 AddNewKey: addkey: err: 22"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("file " + std::to_string(c.file));
    EXPECT_EQ(Run(c.file, three, c.position), c.error);
    EXPECT_EQ(storage_error, c.error);
    strcpy(ResultBuf, "#1 Earlier: failure");
    ListSource s{&three};
    EXPECT_EQ(AddKeyRun(c.file, NextKey, &s, c.position), c.error == 0 ? 1 : 0);
    EXPECT_STREQ(ResultBuf, c.text);
    // A refused run asks for its first key only.
    if (c.error != 0) {
      EXPECT_EQ(s.calls, 1u);
    }
  }
  EXPECT_EQ(keycount(kRun), 3);
  EXPECT_EQ(keycount(5), 0);

  const std::vector<Bytes> none;
  strcpy(ResultBuf, "#1 Earlier: failure");
  ListSource s{&none};
  EXPECT_EQ(AddKeyRun(6, NextKey, &s, 23), 1) << "no key, no addkey to refuse";
  EXPECT_STREQ(ResultBuf, "");
  EXPECT_EQ(storage_error, 0);
}

// Every file call of runs into a reopened set of several levels failing in
// turn: success or AddNewKey's text, and a file that is refused or sound.
TEST_F(AddRunTest, FaultsLeaveARefusedOrSoundFile) {
  const std::vector<uint32_t> pages = Every(2, 6000, 2);
  const std::vector<uint32_t> more = Every(1, 9000, 3);
  const std::vector<Bytes> keys = Keys(more);
  std::set<uint32_t> all(pages.begin(), pages.end());
  all.insert(more.begin(), more.end());
  int fired = 0;
  for (int32_t n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    Create(kRun, 1, 0);
    for (uint32_t p : pages) ASSERT_EQ(addkey(kRun, PageKey(p).data(), 23, 0), 0);
    ASSERT_EQ(clsfil(kRun, 0), 0);
    ASSERT_EQ(opnfil(kRun, Set(kRun).c_str(), 2), 0);
    FaultLayerInstall(FaultPlan{kCallAny, n, 5 /* EIO */, false, 0});
    ListSource s{&keys};
    const int ok = AddKeyRun(kRun, NextKey, &s, 23);
    const std::string text = ResultBuf;
    clsfil(kRun, 0);
    const bool hit = FaultLayerFired();
    FaultLayerRemove();
    if (!hit) {
      ASSERT_EQ(ok, 1);
      ASSERT_EQ(opnfil(kRun, Set(kRun).c_str(), 2), 0);
      EXPECT_EQ(keycount(kRun), static_cast<int32_t>(all.size()));
      ASSERT_EQ(clsfil(kRun, 0), 0);
      break;
    }
    ++fired;
    if (!ok) {
      EXPECT_EQ(text.substr(0, text.find(':')), "#99 AddNewKey");
    }
    ASSERT_NO_FATAL_FAILURE(ExpectRefusedOrSound(kRun, Set(kRun)));
  }
  EXPECT_GT(fired, 5);
}

}  // namespace
}  // namespace kit_test

// Costs of the storage kit's operations, on files in a scratch directory:
// adding keys, exact searches, ordered walks, record allocate/write/read/
// release, and a build-like mix that grows page lists as kxbuild does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "frame/module.h"
#include "host/heap_host.h"
#include "storage/kit.h"

namespace {

// A started kit (12 buffers, 8 files, 4 sectors) in a scratch directory.
class Scratch {
 public:
  Scratch() {
    heap_host::Install();
    char pattern[] = "/tmp/kx-storage-bench-XXXXXX";
    dir_ = mkdtemp(pattern);
    intree(kKitNodeBuffers, kKitFileCount, kKitSectors);
  }
  ~Scratch() {
    for (int16_t f = 0; f < 8; ++f) clsfil(f, 0);
    clisam();
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const char *name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// Word keys as the word index holds them: upper case, blank-padded to 32.
std::vector<std::string> Words(int n) {
  std::mt19937 rng(42);
  std::vector<std::string> words;
  for (int i = 0; i < n; ++i) {
    std::string w;
    int len = 2 + static_cast<int>(rng() % 9);
    for (int j = 0; j < len; ++j) w += static_cast<char>('A' + rng() % 26);
    w += std::to_string(i);
    w.resize(32, ' ');
    words.push_back(w);
  }
  return words;
}

constexpr int kWords = 13000;  // about the distinct words of the King James Bible

void BM_AddKeys(benchmark::State &state) {
  std::vector<std::string> words = Words(kWords);
  for (auto _ : state) {
    Scratch s;
    creidx(2, s.Path("w.idx").c_str(), 32, 0, 0, 0, 0, 2);
    for (int i = 0; i < kWords; ++i) addkey(2, words[i].data(), 262 + i, 0);
    clsfil(2, 0);
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_AddKeys)->Unit(benchmark::kMillisecond);

void BM_ExactSearch(benchmark::State &state) {
  std::vector<std::string> words = Words(kWords);
  Scratch s;
  creidx(2, s.Path("w.idx").c_str(), 32, 0, 0, 0, 0, 2);
  for (int i = 0; i < kWords; ++i) addkey(2, words[i].data(), 262 + i, 0);
  std::mt19937 rng(7);
  int64_t found = 0;
  for (auto _ : state) found += eqlkey(2, words[rng() % kWords].data()) != 0;
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExactSearch);

void BM_OrderedWalk(benchmark::State &state) {
  std::vector<std::string> words = Words(kWords);
  Scratch s;
  creidx(2, s.Path("w.idx").c_str(), 32, 0, 0, 0, 0, 2);
  for (int i = 0; i < kWords; ++i) addkey(2, words[i].data(), 262 + i, 0);
  char key[32];
  for (auto _ : state) {
    int n = 0;
    for (int32_t p = frskey(2, key); p != 0; p = nxtkey(2, key)) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_OrderedWalk)->Unit(benchmark::kMillisecond);

// Allocate, write, read back and release records of page-list sizes.
void BM_RecordCycle(benchmark::State &state) {
  Scratch s;
  credat(1, s.Path("w.dat").c_str(), 32, 0, 6);
  std::vector<int32_t> live;
  char buf[1024];
  memset(buf, '7', sizeof buf);
  std::mt19937 rng(3);
  for (auto _ : state) {
    uint16_t len = static_cast<uint16_t>(32 * (1 + rng() % 8));
    int32_t pos = newvrec(1, len);
    wrtvrec(1, pos, buf, len);
    rdvrec(1, pos, buf, sizeof buf);
    live.push_back(pos);
    if (live.size() > 2000) {
      size_t at = rng() % live.size();
      retvrec(1, live[at]);
      live[at] = live.back();
      live.pop_back();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordCycle);

// kxbuild's work for one word occurrence: look the word up, read its list,
// append a page, move the record 32 bytes longer when it no longer fits.
void BM_BuildLike(benchmark::State &state) {
  const int occurrences = static_cast<int>(state.range(0));
  std::vector<std::string> words = Words(kWords);
  // Zipf-like word frequencies, as in running text.
  std::vector<double> weights(kWords);
  for (int i = 0; i < kWords; ++i) weights[i] = 1.0 / (i + 1);
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  std::mt19937 rng(11);
  std::vector<int> text(occurrences);
  for (int &w : text) w = pick(rng);
  static char list[10250];
  for (auto _ : state) {
    Scratch s;
    credat(1, s.Path("b.dat").c_str(), 32, 0, 6);
    creidx(2, s.Path("b.idx").c_str(), 32, 0, 0, 0, 0, 2);
    for (int i = 0; i < occurrences; ++i) {
      const char *key = words[text[i]].data();
      std::string page = std::to_string(i / 200 + 1);
      int32_t pos = eqlkey(2, key);
      if (pos == 0) {
        pos = newvrec(1, 32);
        addkey(2, key, pos, 0);
        memset(list, 0, 32);
        memcpy(list, page.c_str(), page.size() + 1);
        wrtvrec(1, pos, list, 32);
        continue;
      }
      uint16_t len = gtvlen(1, pos);
      rdvrec(1, pos, list, len);
      size_t used = strlen(list);
      if (used > 10220) continue;
      size_t last = used;
      while (last > 0 && list[last - 1] != ' ') --last;
      if (strcmp(list + last, page.c_str()) == 0) continue;
      list[used] = ' ';
      memcpy(list + used + 1, page.c_str(), page.size() + 1);
      if (used + page.size() + 2 > len) {
        delbld(2, key);
        retvrec(1, pos);
        len = static_cast<uint16_t>(len + 32);
        memset(list + used + page.size() + 2, 0, len - (used + page.size() + 2));
        pos = newvrec(1, len);
        addkey(2, key, pos, 0);
      }
      wrtvrec(1, pos, list, len);
    }
    clsfil(2, 0);
    clsfil(1, 0);
  }
  state.SetItemsProcessed(state.iterations() * occurrences);
}
BENCHMARK(BM_BuildLike)->Arg(200000)->Arg(800000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

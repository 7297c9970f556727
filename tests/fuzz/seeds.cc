// Writes seed inputs for the storage fuzz target into a directory: a word
// index, a page set and a data file made by the kit, each behind the
// selector byte the target reads first.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/module.h"
#include "host/heap_host.h"
#include "storage/kit.h"

namespace {

// Fills three kit files in one loop, the word index pointing at records in the data file, then
// closes them and turns each into a seed. Seed copies a finished file behind its selector byte and
// deletes the original, so it must run after the close.
void Seed(const std::string &dir, const std::string &name, const std::string &made,
          uint8_t choice) {
  std::ifstream in(made, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.put(static_cast<char>(choice));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::remove(made.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: storage_fuzz_seeds DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  heap_host::Install();
  if (intree(kKitNodeBuffers, kKitFileCount, kKitSectors) != 0) return 1;
  std::string idx = dir + "/made.idx", set = dir + "/made.set", dat = dir + "/made.dat";
  creidx(2, idx.c_str(), 32, 0, 0, 0, 0, 2);
  creidx(3, set.c_str(), 4, 1, 0, 0, 0, 2);
  credat(1, dat.c_str(), 32, 0, 6);
  for (int i = 0; i < 120; ++i) {
    // 31 and 120 share no factor, so the 120 keys are distinct but arrive out of order: 0, 31, 62,
    // 93, 4.
    std::string key = "WORD" + std::to_string(i * 31 % 120);
    key.resize(32, ' ');
    // Lengths cycle through 32, 64, 96 and 128 bytes.
    int32_t pos = newvrec(1, 32 + i % 4 * 32);
    std::string list = std::to_string(i) + " " + std::to_string(i + 1);
    wrtvrec(1, pos, list.c_str(), static_cast<uint16_t>(list.size() + 1));
    addkey(2, key.data(), pos, 0);
    uint32_t page = static_cast<uint32_t>(i * 7);
    addkey(3, &page, 23, 0);
    // The word index keeps its key for a position given back here.
    if (i % 5 == 0) retvrec(1, pos);
  }
  for (int f = 1; f <= 3; ++f) clsfil(static_cast<int16_t>(f), 0);
  // The target takes its rounds from the high four bits and its open mode from the low two: 0x30
  // gives 3 rounds in mode 2, 0x52 gives 5 in mode 8, 0x71 gives 7 in mode 6.
  Seed(dir, "index", idx, 0x30);
  Seed(dir, "pageset", set, 0x52);
  Seed(dir, "data", dat, 0x71);
  return clisam();
}

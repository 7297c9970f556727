// Writes a sound base of WORDS words for measuring `kx check` on a large
// index by hand; no test runs it, and speed is never asserted:
//
//   out/check_large_base big 25000000      # big.IDX and big.DAT, about 2 GiB
//   /usr/bin/time -v out/kx check big
#include <cstdio>
#include <cstdlib>

#include "tests/check/large_base.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: check_large_base BASE WORDS\n");
    return 2;
  }
  checktest::LargeBaseSize size;
  if (!checktest::WriteLargeBase(argv[1], atoll(argv[2]), &size)) return 1;
  printf("%s.IDX: %lld bytes, %s.DAT: %lld bytes\n", argv[1],
         static_cast<long long>(size.index_bytes), argv[1],
         static_cast<long long>(size.data_bytes));
  return 0;
}

// The two files of an index, as every build creates them:
//
//   file 1  BASE.DAT  credat(1, name, 32, 0, 6): variable-length page-list
//                     records, record length 32, no extension, mode 6
//   file 2  BASE.IDX  creidx(2, name, 32, 0, 0, 0, 0, 2): 32-byte word keys,
//                     key type 0, no duplicates, no members, mode 2
#include "build/index_files.h"

#include "build/build_state.h"
#include "frame/result.h"
#include "storage/kit.h"

namespace {

constexpr int16_t kDataRecordLength = 32;
constexpr int16_t kKeyLength = 32;

}  // namespace

int16_t CreateDB(const char *data_name, const char *index_name) {
  ClearResult();
  int16_t err = credat(kDataFile, data_name, kDataRecordLength, 0, kOpenKeptVariable);
  if (err != 0) {
    WriteError("%c%d CreateDB: credat: %d", '#', 99, err);
    return 0;
  }
  DataFileNo = kDataFile;
  err = creidx(kIndexFile, index_name, kKeyLength, 0, 0, 0, 0, kOpenKept);
  if (err != 0) {
    WriteError("%c%d CreateDB: creidx: %d", '#', 99, err);
    clsfil(kDataFile, 0);
    return 0;
  }
  IndexFileNo = kIndexFile;
  return 1;
}

int16_t CloseDB(void) {
  int16_t err = clsfil(DataFileNo, 0);
  if (err != 0) {
    WriteErrorIfClear("%c%d CloseDB: clsfil: data: %d", '#', 99, err);
    clsfil(IndexFileNo, 0);
    return 0;
  }
  err = clsfil(IndexFileNo, 0);
  if (err != 0) {
    WriteErrorIfClear("%c%d CloseDB: clsfil: index: %d", '#', 99, err);
    return 0;
  }
  return 1;
}

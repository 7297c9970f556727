// The life of a build: idle -> (KxBegin) -> open -> (KxEnd) -> idle.
//
//   idle  BuildOpen 0, kit stopped, no memory held.
//   open  BuildOpen 1, kit started, files 1, 2 and 5 open, PageListBuf and
//         the word cache's blocks held.
//
// A KxBegin that fails after KxCrInit closes what it created, stops the kit
// and gives back all memory; the index files it created stay on disk.
#include "build/lifecycle.h"

#include <unistd.h>

#include <cstring>

#include "build/build_state.h"
#include "build/index_files.h"
#include "build/stop_words.h"
#include "build/word_cache.h"
#include "build/words.h"
#include "frame/allocator.h"
#include "frame/result.h"
#include "frame/stream.h"
#include "storage/kit.h"

uint8_t BuildOpen;
char *PageListBuf;
int16_t DataFileNo;
int16_t IndexFileNo;
int16_t StopFileNo;

namespace {

// base + suffix into a kNameBufSize buffer. Requires: strlen(base) <= kBuildMaxBaseName.
void MakeFileName(char *name, const char *base, const char *suffix) {
  const size_t length = strlen(base);
  memcpy(name, base, length);
  memcpy(name + length, suffix, strlen(suffix) + 1);
}

// The index exists when its data file opens for reading; the key index alone
// is not looked at. Returns 1 when the build may go on.
int16_t ClearOldIndex(const char *data_name, const char *index_name, uint8_t replace) {
  TextStream probe;
  if (!StreamOpen(&probe, data_name, kStreamRead)) return 1;
  StreamClose(&probe);
  if (!replace) {
    WriteError("%c%d KxCrBegin: file exists: ", '#', 12);
    return 0;
  }
  // A file that will not go away makes the creation below fail and report it.
  unlink(data_name);
  unlink(index_name);
  return 1;
}

}  // namespace

void KxCrBegin(const char *base, const char *stop_file, uint8_t replace) {
  // Only one build can be open: the kit cannot be started twice, and the open
  // build's files are closed only by KxEnd. Refusing here leaves that build
  // untouched and still open, so the caller can go on with it or end it.
  if (BuildOpen) {
    WriteError("%c%d KxCrBegin: build already open", '#', 20);
    return;
  }
  ClearResult();
  // The file names are built in 32-byte buffers; a longer base name is
  // refused before anything is created or allocated.
  if (strlen(base) > kBuildMaxBaseName) {
    WriteError("%c%d KxCrBegin: base name too long: max %d", '#', 19, kBuildMaxBaseName);
    return;
  }
  if (!KxCrInit()) return;
  FillDelimiterSet();

  char data_name[kNameBufSize];
  char index_name[kNameBufSize];
  MakeFileName(data_name, base, ".DAT");
  MakeFileName(index_name, base, ".IDX");

  if (ClearOldIndex(data_name, index_name, replace) && CreateDB(data_name, index_name)) {
    if (OpenStop(stop_file)) {
      BuildOpen = 1;
      WordCacheStart();
    } else {
      CloseDB();
    }
  }
  if (!BuildOpen) KxCrTERM();
}

void KxCrEnd(void) {
  if (BuildOpen) {
    CloseStop();
    CloseDB();
  }
  BuildOpen = 0;
  KxCrTERM();
}

int16_t KxCrInit(void) {
  ClearResult();
  PageListBuf = static_cast<char *>(myCalloc(kPageListBufSize, 1));
  if (PageListBuf == nullptr) {
    WriteError("%c%d KxCrInit: calloc:", '#', 10);
    return 0;
  }
  const int16_t err = intisam(kKitNodeBuffers, kKitFileCount, kKitSectors);
  if (err != 0) {
    WriteError("%c%d KxCrInit: intisam: %d", '#', 11, err);
    // Nothing else holds memory while no build is open: give back the buffer
    // and whatever the kit took before it failed, so a failed KxBegin leaves
    // the host holding nothing of this module.
    myFree(PageListBuf);
    PageListBuf = nullptr;
    myFreeAll();
    return 0;
  }
  return 1;
}

int16_t KxCrTERM(void) {
  // The kit's own failure replaces any text already there: the host must
  // learn that the kit could not be stopped.
  const int16_t err = clisam();
  if (err != 0) WriteError("%c%d KxCrTERM: clisam: %d", '#', 11, err);
  if (PageListBuf != nullptr) {
    myFree(PageListBuf);
    PageListBuf = nullptr;
  }
  WordCacheStop();
  myFreeAll();
  return ResultFailed() ? 0 : 1;
}

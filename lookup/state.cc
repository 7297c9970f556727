#include "lookup/state.h"

#include "frame/allocator.h"
#include "frame/console.h"
#include "frame/result.h"
#include "storage/kit.h"

char *DataBuf;
int16_t DataFile;
int16_t IndexFile;
int16_t SetFile[2];
int16_t PendingFlag;

int KxLkLoaded(void) {
  DataBuf = static_cast<char *>(myCalloc(kDataBufSize, 1));
  if (DataBuf == nullptr) {
    WriteError("%c%d KxLkLoaded: calloc:", '#', 10);
    return 0;
  }
  int16_t e = intree(kKitNodeBuffers, kKitFileCount, kKitSectors);
  if (e != 0) {
    WriteError("%c%d KxLkLoaded: intree: %d", '#', 11, e);
    return 0;
  }
  return 1;
}

int KlkTerm(void) {
  myFree(DataBuf);
  DataBuf = nullptr;
  // The kit is never shut down here: its working memory goes back in the sweep.
  uint16_t count = myFreeAll();
  if (count != 0) ConsolePrint("\nKlkTerm: freeing %d ptrs", count);
  return 1;
}

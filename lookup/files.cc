/*
 * Opens and closes a query's files through opnfil and clsfil, turning nonzero codes into result
 * text. Each open stores its file number in shared state only once opnfil succeeds, and the
 * closing routines read it there, so the open must come first. OpenAll undoes its earlier opens
 * when a later one fails.
 */
#include "lookup/files.h"

#include "frame/result.h"
#include "lookup/state.h"
#include "storage/kit.h"

namespace {

constexpr int16_t kCloseMode = 0;  // has no effect; always 0

const char *const kSetNames[2] = {"kbool1.idx", "kbool2.idx"};
const int16_t kSetFileNumbers[2] = {kSet1FileNumber, kSet2FileNumber};

// Slot shared by both tables and SetFile: set 2 gives 1, hence kbool2.idx.
int SetIndex(int n) { return n == 1 ? 0 : 1; }

}  // namespace

int OpenAll(const char *data_name, const char *index_name) {
  ClearResult();
  if (!OpenDB(data_name, index_name)) return 0;
  if (!OpenTempIndex(1)) {
    CloseDB();
    return 0;
  }
  if (!OpenTempIndex(2)) {
    CloseTempIndex(1);
    CloseDB();
    return 0;
  }
  return 1;
}

int CloseAll(void) {
  CloseDB();
  CloseTempIndex(2);
  CloseTempIndex(1);
  // Judged by the result text, not the returns above, so a failure text already standing on entry
  // also gives 0.
  return ResultFailed() ? 0 : 1;
}

int OpenDB(const char *data_name, const char *index_name) {
  int16_t e = opnfil(kDataFileNumber, data_name, kOpenKeptVariable);
  if (e != 0) {
    WriteError("%c%d OpenDB: opnfil: data, err %d", '#', 99, e);
    return 0;
  }
  // Needed before the index open, whose failure path closes through it.
  DataFile = kDataFileNumber;
  e = opnfil(kIndexFileNumber, index_name, kOpenKept);
  if (e != 0) {
    WriteError("%c%d OpenDB: opnfil: key, err %d", '#', 99, e);
    clsfil(DataFile, kCloseMode);
    return 0;
  }
  IndexFile = kIndexFileNumber;
  return 1;
}

int CloseDB(void) {
  int16_t e = clsfil(DataFile, kCloseMode);
  if (e != 0) {
    WriteErrorIfClear("%c%d CloseDB: clsfil: data: %d", '#', 99, e);
    // Its code is dropped: the data failure is already reported.
    clsfil(IndexFile, kCloseMode);
    return 0;
  }
  e = clsfil(IndexFile, kCloseMode);
  if (e != 0) {
    WriteErrorIfClear("%c%d CloseDB: clsfil: index: %d", '#', 99, e);
    return 0;
  }
  return 1;
}

int OpenTempIndex(int n) {
  const int i = SetIndex(n);
  int16_t e = opnfil(kSetFileNumbers[i], kSetNames[i], kOpenKept);
  if (e != 0) {
    WriteError("%c%d OpenTempIndex: opnfil: key %d, err %d", '#', 99, n, e);
    return 0;
  }
  SetFile[i] = kSetFileNumbers[i];
  return 1;
}

int CloseTempIndex(int n) {
  int16_t e = clsfil(SetFile[SetIndex(n)], kCloseMode);
  if (e == 0) return 1;
  WriteErrorIfClear("%c%d CloseTempIndex: clsfil: index %d, err %d", '#', 99, n, e);
  return 0;
}

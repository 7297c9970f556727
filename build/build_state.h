// Module state of kxbuild: what lives between the commands of one build.
//
// Invariant: BuildOpen is 1 exactly while the data file, the key index and
// the stop index are open and the storage kit is started; PageListBuf is held
// from KxCrInit to KxCrTERM, the word cache's blocks while a build is open.
#pragma once

#include <cstdint>

#include "build/limits.h"

constexpr int16_t kDataFile = 1;   // BASE.DAT
constexpr int16_t kIndexFile = 2;  // BASE.IDX
constexpr int16_t kStopFile = 5;   // kstop.idx

constexpr uint16_t kPageListBufSize = 10250;         // one page list and its NUL, with room
constexpr int kNameBufSize = kBuildMaxBaseName + 5;  // a base name, ".DAT" or ".IDX", a NUL

extern uint8_t BuildOpen;    // 1 from a successful KxBegin to the next KxEnd
extern char *PageListBuf;    // kPageListBufSize bytes while a build is being set up or open
extern int16_t DataFileNo;   // recorded by CreateDB
extern int16_t IndexFileNo;  // recorded by CreateDB
extern int16_t StopFileNo;   // recorded by OpenStop

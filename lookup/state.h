// Module-wide state of kxlook: the data buffer that holds page-list texts and
// the result text, the numbers of the four files of a query run, and the
// pending flag of exact-word operands. All of it lives while the module is
// loaded; the set-up at load is KxLkLoaded, the give-back at unload KlkTerm.
#pragma once

#include <cstdint>

constexpr uint16_t kDataBufSize = 10250;      // one page-list record or the result text, and a NUL
constexpr uint16_t kMaxRecordLength = 10240;  // longest page-list record a lookup accepts

// File numbers of a query run.
constexpr int16_t kDataFileNumber = 1;   // <base>.DAT, page-list records
constexpr int16_t kIndexFileNumber = 2;  // <base>.IDX, word keys
constexpr int16_t kSet1FileNumber = 3;   // kbool1.idx, page set 1
constexpr int16_t kSet2FileNumber = 4;   // kbool2.idx, page set 2

// Every key the kit reads from or writes to a buffer of ours is key_length
// bytes of the file at hand. Our key buffers have room for the longest key
// length the kit admits, so a damaged file that claims a longer key than
// ours cannot make the kit run past a buffer.
constexpr int kKeyBufferSize = 64;

extern char *DataBuf;        // kDataBufSize bytes from myCalloc; null until loaded
extern int16_t DataFile;     // kDataFileNumber while the data file is open
extern int16_t IndexFile;    // kIndexFileNumber while the word index is open
extern int16_t SetFile[2];   // page set 1 and 2, stored as each is opened
extern int16_t PendingFlag;  // 1 while DataBuf holds an exact word's list not yet in a set

// Start routine: takes the data buffer and starts the storage kit; 1, or 0
// with "#10" or "#11" in ResultBuf.
int KxLkLoaded(void);
// Stop routine: gives back the data buffer and every block still held
// (the kit's memory among them) and prints how many the sweep found; 1.
int KlkTerm(void);

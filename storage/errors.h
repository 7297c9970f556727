// The kit's error numbers, one name each, and storage_error. Two places set
// storage_error (storage/kit_fail.h): KitFail and KitFatal when a failure is
// noticed, and KitFinish when an operation ends, with 0 or the error that
// ended it.
#pragma once

#include <cstdint>

extern int16_t storage_error;  // number of the last failure; 0 after success

enum KitError : int16_t {
  kErrNone = 0,
  kErrDuplicateKey = 2,      // key already in an index without duplicates
  kErrKeyNotFound = 4,       // delbld of a key that is not there
  kErrDeleteDuplicates = 5,  // delbld on an index with duplicates
  kErrNoMemory = 10,         // the kit's blocks were not obtained
  kErrBadStart = 11,         // bad start parameters
  kErrCannotOpen = 12,       // the file cannot be opened
  kErrBadFileType = 13,      // header file_type not 0 to 2
  kErrNotClosed = 14,        // not closed properly, or a data file with members
  kErrFlagRefused = 15,      // header update_flag 0x63
  kErrCannotCreateIndex = 16,
  kErrCannotCreateData = 17,
  kErrIndexExists = 18,
  kErrDataExists = 19,
  kErrNodeTooSmall = 20,    // fewer than 3 non-leaf entries; header shape inconsistent
  kErrRecordTooShort = 21,  // fixed-length record below 5 bytes
  kErrBadFileNumber = 22,   // file number outside the slots
  kErrBadMember = 23,       // member count or number out of range
  kErrCannotClose = 24,
  kErrFreeNodeNotFree = 25,   // a node of the free-node list without prev_node -1
  kErrNotOpen = 26,           // no file open under the number
  kErrZeroKeyPosition = 28,   // addkey with position 0
  kErrZeroReadPosition = 29,  // gtvlen or rdvrec with position 0
  kErrNoBuffer = 33,
  kErrUnreachable = 35,  // position not reachable
  kErrShortRead = 36,
  kErrShortWrite = 37,
  kErrFileFull = 39,      // the file would pass the largest position
  kErrNodeTooLarge = 40,  // header node_size above the kit's node buffers
  kErrBadFormat = 43,     // header format_id not 97
  kErrAllocWrapped = 44,  // alloc_count wrapped to 0
  kErrKeyTooLong = 45,    // key length above 64 (or unusable)
  kErrNumberInUse = 46,
  kErrNotStarted = 47,
  kErrWrongFileType = 48,  // operation needs another kind of file
  kErrReadOnly = 54,       // change on a file opened read-only
  kErrTooManyFiles = 104,  // intisam with more than 40 files
  kErrBadMarker = 123,     // piece header without a valid marker
  kErrAlreadyStarted = 125,
  kErrRecordTooLong = 140,   // record length above 65,529
  kErrSpaceEntryLost = 146,  // space-index entry cannot be removed
  kErrReusedNotFree = 147,   // reused piece not marked free
  kErrDataTooLong = 148,     // data longer than the record's space
  kErrBufferTooSmall = 153,
  kErrNeverWritten = 154,  // record allocated, never written
  kErrNotActive = 158,     // piece is not a live record
  kErrZeroWritePosition = 159,
};

// Fatal inconsistencies of a file or of the kit's own state. Each prints
// "\nstorage fatal error #N." and fails the operation with N.
enum KitFatalError : int16_t {
  kFatalCleanButChanged = 206,   // a changed node of a file whose update_flag is 0
  kFatalSearchBounds = 207,      // a node or walk out of its bounds or order
  kFatalAllBuffersPinned = 208,  // every node buffer pinned when one more node is needed
  kFatalNoChild = 209,           // child position asked of a leaf
  kFatalKeyType = 210,           // key_type without a comparison rule here
  kFatalNegativeCount = 211,     // negative entry_count
  kFatalZeroRoot = 212,          // zero position where the root must be
  kFatalZeroChild = 213,         // zero child position
  kFatalZeroNext = 215,          // zero next_node where a node must follow
  kFatalNoCover = 214,           // non-leaf node without an entry for the key
  kFatalLeafNoCover = 218,       // rightmost leaf whose high key is below the key
  kFatalSlotState = 222,         // file slot neither closed nor open
  kFatalMemberWrite = 230,       // member byte not 0 on writing a node
  kFatalMemberRead = 231,        // member byte not 0 on reading a node
  kFatalTooDeep = 240,           // more than 9 non-leaf levels
  kFatalPrevLink = 241,          // a neighbour's link does not point back
  kFatalNextLink = 242,
  kFatalParentEntry = 243,    // parent entry does not lead to the node
  kFatalRightmostPath = 244,  // rightmost path reached while lowering a bound
  kFatalRootEmptied = 245,
  kFatalRightmostEmptied = 246,
};

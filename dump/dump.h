// kxdump's worker: one dump writes the words of <base>.IDX to a text file,
// one key per line in key order, each cut at its first blank.
#pragma once

#include <cstdint>

#include "dump/limits.h"

constexpr int16_t kKeyFileNumber = 2;                   // <base>.IDX while a dump runs
constexpr int kKeyFileNameSize = kDumpMaxBaseName + 5;  // base, ".IDX" and a NUL
constexpr int kDumpWordLength = 32;  // a word index key, and the longest line written
// The kit copies key_length bytes of the file at hand into our key buffer;
// it admits key lengths up to 64, so a file with longer keys than a word
// index cannot run past the buffer.
constexpr int kKeyBufferSize = 64;

extern int16_t KeyFile;  // set to kKeyFileNumber by OpenDB

// One dump: opens the key file, writes `out_path` (replacing an existing file
// only when `overwrite`), closes the key file. 1 when ResultBuf holds no
// error afterwards, else 0.
int KxDump(const char *base, const char *out_path, uint8_t overwrite);
// Clears ResultBuf and opens the key file; 1 or 0.
int KxDuInit(const char *key_file_name);
// Opens the key file as file number 2 with mode 6; 1, or 0 with "#99".
int OpenDB(const char *key_file_name);
// Closes the remembered key file; 1, or 0 (with "#99" unless an error stands).
int CloseDB(void);
// Writes every key of the open key file to `out_path`; 1, or 0 with "#98" or
// the text of the failing key walk.
int DumpToDataFl(const char *out_path);

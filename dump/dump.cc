#include "dump/dump.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frame/result.h"
#include "frame/stream.h"
#include "storage/access.h"
#include "storage/kit.h"

int16_t KeyFile;

namespace {

constexpr int16_t kCloseMode = 0;

char KeyBuf[kKeyBufferSize];  // the key the walk stands on, cut into a line in place

// Cuts the key in KeyBuf at its first blank, or after the 32 bytes of a
// word key when it has none.
void CutKey(void) {
  int n = 0;
  while (n < kDumpWordLength && KeyBuf[n] != ' ') ++n;
  KeyBuf[n] = 0;
}

// Writes the key and its line end; 1, or 0 with "#98" and the stream's errno.
int WriteLine(TextStream *out) {
  if (StreamPut(out, KeyBuf) == 0 || StreamPut(out, "\n") == 0) {
    WriteError("%c%d DumpToDataFl: write err %d", '#', 98, errno);
    return 0;
  }
  return 1;
}

int FileExists(const char *path) {
  TextStream probe;
  if (StreamOpen(&probe, path, kStreamRead) == 0) return 0;
  StreamClose(&probe);
  return 1;
}

}  // namespace

int OpenDB(const char *key_file_name) {
  int16_t e = opnfil(kKeyFileNumber, key_file_name, kOpenKeptVariable);
  if (e != 0) {
    WriteError("%c%d OpenDB: opnfil: key, err %d", '#', 99, e);
    return 0;
  }
  KeyFile = kKeyFileNumber;
  return 1;
}

int CloseDB(void) {
  if (clsfil(KeyFile, kCloseMode) != 0) {
    WriteErrorIfClear("%c%d CloseDB: clsfil: index: %d", '#', 99, storage_error);
    return 0;
  }
  return 1;
}

int KxDuInit(const char *key_file_name) {
  ClearResult();
  return OpenDB(key_file_name);
}

int DumpToDataFl(const char *out_path) {
  TextStream out;
  if (StreamOpen(&out, out_path, kStreamWrite) == 0) {
    WriteError("%c%d DumpToDataFl: open fail %d", '#', 98, errno);
    return 0;
  }
  // A key shorter than the buffer leaves the rest of it as it was; start
  // each dump from zeros so nothing of an earlier file shows through.
  memset(KeyBuf, 0, sizeof KeyBuf);
  int ok = 1;
  for (int32_t pos = GetFirst(KeyFile, KeyBuf); pos != 0; pos = GetNext(KeyFile, KeyBuf)) {
    CutKey();
    if (WriteLine(&out) == 0) {
      ok = 0;
      break;
    }
  }
  if (ResultFailed()) ok = 0;
  // The last lines reach the file only when the stream is closed; a failure
  // there loses them, so it is a write error like any other.
  if (StreamClose(&out) == 0 && ok) {
    WriteError("%c%d DumpToDataFl: write err %d", '#', 98, errno);
    ok = 0;
  }
  return ok;
}

int KxDump(const char *base, const char *out_path, uint8_t overwrite) {
  ClearResult();
  char key_file_name[kKeyFileNameSize];
  const size_t base_length = strlen(base);
  if (base_length > static_cast<size_t>(kDumpMaxBaseName)) {
    WriteError("%c%d KxDump: base name too long", '#', 16);
  } else {
    memcpy(key_file_name, base, base_length);
    memcpy(key_file_name + base_length, ".IDX", 5);
    if (KxDuInit(key_file_name) != 0) {
      if (FileExists(out_path) == 0) {
        DumpToDataFl(out_path);
      } else if (overwrite != 0) {
        unlink(out_path);  // its outcome does not matter: the open for writing tells
        DumpToDataFl(out_path);
      } else {
        WriteError("%c%d KxDump: file exists: ", '#', 15);
      }
    }
  }
  CloseDB();
  return ResultFailed() ? 0 : 1;
}

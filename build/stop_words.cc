// The stop-word list.
//
//   stop-word file  text, one stop word per line (CR LF reads as one line
//                   end); the line is the word, blanks and punctuation
//                   included; lines under 2 characters with their line end
//                   are skipped; only the key (NormalizeWord) counts.
//   kstop.idx       creidx(5, "kstop.idx", 32, 0, 0, 0, 0, 2) in the current
//                   directory, every key stored with record position 23; it
//                   exists only while a build is open.
//   KSTOP.ERR       text in the current directory, emptied at each build
//                   start, then one line per word demoted during the build,
//                   as the word was written on the page.
#include "build/stop_words.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "build/build_state.h"
#include "build/words.h"
#include "frame/result.h"
#include "frame/stream.h"
#include "storage/access.h"
#include "storage/kit.h"

namespace {

constexpr char kStopIndexName[] = "kstop.idx";
constexpr char kStopLogName[] = "KSTOP.ERR";
constexpr int32_t kStopPosition = 23;  // refers to nothing; a hit only needs non-zero
constexpr int16_t kKeyLength = kWordKeyLength;

// A read takes at most 127 characters, the line end included.
constexpr int kLineBufSize = 128;
constexpr int kMaxLineLength = kLineBufSize - 2;  // characters before the line end

char StopLogName[sizeof kStopLogName];  // filled by OpenStop, used by AddToStop

// True when the read delivered a line whose text does not fit: a full buffer
// without its line end.
bool LineTooLong(const char *line, size_t length) {
  return length > static_cast<size_t>(kMaxLineLength) && line[length - 1] != '\n';
}

// Adds every line of `in` to the stop index. 1, or 0 with the stream and the
// stop index still to be closed by the caller.
int16_t LoadStopWords(TextStream *in) {
  char line[kLineBufSize];
  char key[kWordKeyLength];
  while (StreamGetLine(in, line, kLineBufSize) != nullptr) {
    size_t length = strlen(line);
    if (length < 2) continue;
    // A line of more than 126 characters would otherwise come back in
    // pieces, each a stop word of its own; it is refused instead.
    if (LineTooLong(line, length)) {
      WriteError("%c%d OpenStop: read ln too long", '#', 13);
      return 0;
    }
    if (line[length - 1] == '\n') line[--length] = 0;
    NormalizeWord(line, key, kWordKeyLength);
    if (!AddNewKey(StopFileNo, key, kStopPosition)) return 0;
  }
  if (in->error != 0) {
    WriteError("%c%d OpenStop: read: %d", '#', 98, in->error);
    return 0;
  }
  return 1;
}

// Creates or empties KSTOP.ERR; 1, or 0 with errno set.
int16_t EmptyStopLog(void) {
  memcpy(StopLogName, kStopLogName, sizeof kStopLogName);
  TextStream log;
  if (!StreamOpen(&log, StopLogName, kStreamWrite)) return 0;
  return StreamClose(&log) ? 1 : 0;
}

}  // namespace

int16_t OpenStop(const char *stop_file) {
  ClearResult();
  unlink(kStopIndexName);
  const int16_t err = creidx(kStopFile, kStopIndexName, kKeyLength, 0, 0, 0, 0, kOpenKept);
  if (err != 0) {
    WriteError("%c%d OpenStop: creidx: %d", '#', 99, err);
    return 0;
  }
  StopFileNo = kStopFile;

  TextStream in;
  if (!StreamOpen(&in, stop_file, kStreamRead)) {
    const int open_err = errno;
    CloseStop();
    WriteError("%c%d OpenStop: open: %d", '#', 98, open_err);
    return 0;
  }
  if (!LoadStopWords(&in)) {
    // The text of the failed step is already there; CloseStop keeps it.
    StreamClose(&in);
    CloseStop();
    return 0;
  }
  StreamClose(&in);

  // Only now is KSTOP.ERR touched, so a failure above leaves the previous
  // build's log as it was.
  if (!EmptyStopLog()) {
    WriteError("%c%d OpenStop: create: %d", '#', 98, errno);
    CloseStop();
    return 0;
  }
  return 1;
}

int16_t CloseStop(void) {
  const int16_t err = clsfil(StopFileNo, 0);
  if (err != 0) {
    WriteErrorIfClear("%c%d CloseStop: clsfil: index: %d", '#', 99, err);
    return 0;
  }
  unlink(kStopIndexName);
  return 1;
}

int16_t AddToStop(const char *word, const char *key) {
  ClearResult();
  if (!AddNewKey(StopFileNo, key, kStopPosition)) return 0;

  TextStream log;
  if (!StreamOpen(&log, StopLogName, kStreamAppend)) {
    WriteError("%c%d AddToStop: open: %d", '#', 98, errno);
    return 0;
  }
  // One line, handed over in one piece; the stream writes it out at close,
  // so a failed close is a failed write.
  char line[kWordBufferSize + 1];
  const size_t length = strnlen(word, kWordBufferSize - 2);
  memcpy(line, word, length);
  line[length] = '\n';
  line[length + 1] = 0;
  int16_t ok = StreamPut(&log, line) ? 1 : 0;
  int write_err = ok ? 0 : errno;
  if (!StreamClose(&log) && ok) {
    ok = 0;
    write_err = errno;
  }
  if (!ok) WriteError("%c%d AddToStop: write: %d", '#', 98, write_err);
  return ok;
}

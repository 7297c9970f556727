// A small buffered text stream for the plain text files of a module (the
// stop-word file, KSTOP.ERR, the dump output). Its one 512-byte buffer comes
// from myMalloc at the first read or write and goes back at close, so opening
// a file only to see whether it exists takes no memory.
//
// Text mode: lines are written as they are given ("\n"); a reader takes
// "\r\n" as one line end and delivers it as "\n".
#pragma once

#include <cstdint>

constexpr uint16_t kStreamBufferSize = 512;

enum StreamMode : uint8_t {
  kStreamRead = 1,    // existing file, from its start
  kStreamWrite = 2,   // created or truncated
  kStreamAppend = 3,  // created when missing, written at its end
};

struct TextStream {
  int fd;          // descriptor; -1 when closed
  uint8_t mode;    // StreamMode of the open
  uint8_t at_end;  // reader: end of file seen
  uint16_t fill;   // reader: bytes valid in buf; writer: bytes waiting in buf
  uint16_t pos;    // reader: next byte of buf to deliver
  char *buf;       // kStreamBufferSize bytes from myMalloc; null until first use
  int error;       // errno of the first failure; 0 when none
};

// Opens `name`; 1, or 0 with errno set (the stream stays closed).
int StreamOpen(TextStream *s, const char *name, StreamMode mode);
// Reads one line as fgets does: at most size - 1 characters, the line end
// included, then a NUL. Null at end of file, or on failure (then s->error and
// errno hold the cause).
char *StreamGetLine(TextStream *s, char *line, int size);
// Writes the text; 1, or 0 with errno set.
int StreamPut(TextStream *s, const char *text);
// Writes what is waiting, gives the buffer back and closes; 1, or 0 with
// errno set. A closed stream gives 1.
int StreamClose(TextStream *s);

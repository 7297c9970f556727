// Each module's result text and the error-text convention.
//
// A failing routine formats "%c%d Name: detail" with '#' and its code into
// ResultBuf; a first byte '#' marks a failure. Closing routines write only
// when no failure text stands, so the first failure is the one reported.
#pragma once

#include <cstdint>

#include "frame/module.h"

constexpr int kResultBufSize = 128;  // 127 characters and the NUL

extern char ResultBuf[kResultBufSize];  // result text; empty at load
extern int16_t ExternInit;              // 1 while the start routine has succeeded

// Formats into ResultBuf, cut to 127 characters.
void WriteError(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same, unless ResultBuf already begins with '#'.
void WriteErrorIfClear(const char *format, ...) __attribute__((format(printf, 1, 2)));

inline bool ResultFailed() { return ResultBuf[0] == '#'; }
inline void ClearResult() { ResultBuf[0] = 0; }

// The text of a value reference ("" when the host gave none).
inline const char *ValueText(ValueRef value) {
  return value != nullptr && value->text != nullptr ? value->text : "";
}

// Last steps of every command: turns `text` into a host value (service 16),
// hands it over (service 9) and returns 1.
int16_t CommandReturn(const char *text);

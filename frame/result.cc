/*
 * Formats a module's result or error text into the one shared buffer, and hands a command's final
 * text to the host as a value.
 */
#include "frame/result.h"

#include <cstdarg>
#include <cstdio>

#include "frame/services.h"

char ResultBuf[kResultBufSize];
int16_t ExternInit;

namespace {

void FormatResult(const char *format, va_list args) {
  // vsnprintf cuts at kResultBufSize - 1 characters and always terminates.
  vsnprintf(ResultBuf, sizeof ResultBuf, format, args);
}

}  // namespace

void WriteError(const char *format, ...) {
  va_list args;
  va_start(args, format);
  FormatResult(format, args);
  va_end(args);
}

void WriteErrorIfClear(const char *format, ...) {
  if (ResultFailed()) return;
  va_list args;
  va_start(args, format);
  FormatResult(format, args);
  va_end(args);
}

int16_t CommandReturn(const char *text) {
  // A null text becomes "", so the make-value service is passed a real string.
  HostSetResult(HostMakeValue(text != nullptr ? text : ""));
  return 1;
}

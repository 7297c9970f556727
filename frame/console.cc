/*
 * Formats each message in a stack buffer, then repeats write until all is out or a call fails.
 */
#include "frame/console.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

void ConsolePrint(const char *format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the untruncated length: for 300, text holds just 255 characters and a NUL.
  size_t left = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
  const char *p = text;
  while (left > 0) {
    ssize_t w = write(1, p, left);
    if (w <= 0) return;
    p += w;
    left -= static_cast<size_t>(w);
  }
}

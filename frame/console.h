// Console diagnostics of a module: written at once to file descriptor 1,
// never into a result text.
#pragma once

void ConsolePrint(const char *format, ...) __attribute__((format(printf, 1, 2)));

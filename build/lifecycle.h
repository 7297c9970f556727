// Starting and ending a build: the workers of KxBegin and KxEnd and the
// start-up and shut-down of the storage kit and the working memory.
#pragma once

#include <cstdint>

// Creates an empty index for `base` (BASE.DAT, BASE.IDX) and loads the stop
// words; the outcome is ResultBuf, empty on success.
void KxCrBegin(const char *base, const char *stop_file, uint8_t replace);
// Closes an open build and gives everything back. Does not empty ResultBuf.
void KxCrEnd(void);
// Takes PageListBuf and starts the kit; 1, or 0 with a message.
int16_t KxCrInit(void);
// Stops the kit and gives back all memory; 1 when ResultBuf holds no failure.
int16_t KxCrTERM(void);

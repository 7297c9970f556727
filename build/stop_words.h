// The stop-word list of a build: kstop.idx, loaded from the stop-word file at
// the start, and KSTOP.ERR, the log of the words demoted during the build.
#pragma once

#include <cstdint>

// Builds kstop.idx from `stop_file` and empties KSTOP.ERR; 1, or 0 with a
// message and nothing of its own left open.
int16_t OpenStop(const char *stop_file);
// Closes and deletes kstop.idx; 1, or 0 (a message only if none stands).
int16_t CloseStop(void);
// Puts `key` on the list and appends `word` to KSTOP.ERR; 1, or 0 with a message.
int16_t AddToStop(const char *word, const char *key);

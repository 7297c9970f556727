// Creating and closing the two files of an index.
#pragma once

#include <cstdint>

// Creates the data file as number 1 and the key index as number 2; 1, or 0
// with a message (a data file made before a failed key index stays, empty).
int16_t CreateDB(const char *data_name, const char *index_name);
// Closes both; 1, or 0 with a message unless one already stands.
int16_t CloseDB(void);

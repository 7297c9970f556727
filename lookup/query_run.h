// One query run of KxLookupPg: build the file names, open the four files,
// evaluate the query, turn the result set into text, empty the page sets
// after a failure, close the four files, and pick the text to return.
#pragma once

#include <cstdint>

// Runs one query; returns the data buffer holding the result text, or
// ResultBuf holding the first failure text.
const char *KLookUp(const char *base, const char *query);

// The result text of a run in the data buffer: the pending list unchanged, or
// the pages of `set`, each followed by one blank, in the set's key order,
// taken out of the set one by one. Null with a message on failure.
char *MakeResultText(int16_t set);

// Opening and closing the four files of a query run: the data file and the
// word index of a base name, and the two page sets. A run opens them all with
// OpenAll and closes them all with CloseAll, on every path.
//
// The closing routines never empty ResultBuf and write their own text only
// while no failure text stands, so the first failure is the one reported.
#pragma once

#include <cstdint>

// Empties ResultBuf, then opens the data file, the word index, page set 1 and
// page set 2. 1, or 0 with the failing open's message and everything opened
// before it closed again.
int OpenAll(const char *data_name, const char *index_name);
// Closes the data file, the word index, page set 2 and page set 1, each
// whatever the others report. 1 when ResultBuf holds no failure afterwards.
int CloseAll(void);

// The data file (mode 6) and the word index (mode 2); on a failed index open
// the data file is closed again. 1, or 0 with a "#99" text.
int OpenDB(const char *data_name, const char *index_name);
int CloseDB(void);

// Page set n (1 or 2): "kbool1.idx" or "kbool2.idx" in the current
// directory, mode 2. 1, or 0 with a "#99" text.
int OpenTempIndex(int n);
int CloseTempIndex(int n);

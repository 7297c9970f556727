// The words already handled on the page being indexed.
//
// Once a word has been handled on a page, a later occurrence on the same page
// changes nothing: its list already ends with that page, or it is a stop word.
// KxCrNext therefore skips the lookups of such an occurrence. The table is a
// fixed static array, not working memory from the allocator; when it is full,
// further words are simply looked up as usual, so a page of any size is
// indexed the same way.
#pragma once

#include <cstdint>

// Forgets every word: called once per page.
void PageWordsReset(void);

// The slot of `key` (kWordKeyLength bytes) in the table. Sets *seen when the
// key was handled on this page already. Returns -1 when the key is not in the
// table and the table has no room for it.
int PageWordsFind(const char *key, bool *seen);

// Records `key` in `slot`, as returned by PageWordsFind for that key.
void PageWordsAdd(int slot, const char *key);

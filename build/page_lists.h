// Page lists: the text record of each word in the data file, holding the
// numbers of the pages the word occurs on.
//
// Record format: decimal page numbers (signed 32-bit, no leading zeros) in the
// order they were added, single blanks between them, then a NUL; zero bytes
// fill the record up to its stored length, a multiple of 32 from 32 to 10,240.
// A record that no longer holds its text and NUL is moved to a new one 32
// bytes longer. A list longer than 10,220 characters takes no further page:
// its word is removed from the index and becomes a stop word.
#pragma once

#include <cstdint>

constexpr uint16_t kRecordStep = 32;  // records grow by this many bytes
constexpr int kMaxListChars = 10220;  // a list may grow only while this long at most
constexpr uint16_t kMaxRecordLength = 10240;
static_assert(kMaxListChars + 1 + 11 + 1 <= kMaxRecordLength);
static_assert(kMaxRecordLength % kRecordStep == 0);

// Indexes the words of one page under `page`; the outcome is ResultBuf.
void KxCrNext(int32_t page, const char *text);
// 1 when the last number of `list` has the value of `page_text`.
int16_t PageAtEnd(const char *list, const char *page_text);
// Removes `key` from the key index and its record at `position`; 1, or 0
// with a message.
int16_t DelInxData(const char *key, int32_t position);

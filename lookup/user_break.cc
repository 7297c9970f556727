#include "lookup/user_break.h"

#include <cstring>

#include "frame/result.h"
#include "frame/services.h"

int UserBreak(void) {
  uint8_t event[kEventRecordSize];
  // Cleared first: a host that has no event to report need not fill the record.
  memset(event, 0, sizeof event);
  HostPollEvent(event);
  if (event[kEventKindOffset] == kEventKindKey && event[kEventCharOffset] == kEventCharEscape) {
    WriteError("%c%d UserBreak", '#', 22);
    return 1;
  }
  return 0;
}

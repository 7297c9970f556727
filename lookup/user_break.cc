#include "lookup/user_break.h"

#include <cstring>

#include "frame/result.h"
#include "frame/services.h"

namespace {

constexpr uint8_t kKeyEventKind = 6;
constexpr uint8_t kEscapeChar = 27;

}  // namespace

int UserBreak(void) {
  uint8_t event[kEventRecordSize];
  // Cleared first: a host that has no event to report need not fill the record.
  memset(event, 0, sizeof event);
  HostPollEvent(event);
  if (event[kEventKindOffset] == kKeyEventKind && event[kEventCharOffset] == kEscapeChar) {
    WriteError("%c%d UserBreak", '#', 22);
    return 1;
  }
  return 0;
}

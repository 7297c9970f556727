// The host's numbered services, as a module calls them. Each routine hands its
// service number and arguments to the dispatcher stored in the header block.
// Without a dispatcher every call returns 0 or null.
#pragma once

#include <cstdint>

#include "frame/events.h"
#include "frame/module.h"

enum HostService : uint16_t {
  kSvcRelease = 1,     // (ValueRef) -> nothing
  kSvcAlloc = 3,       // (unsigned bytes 1..65535) -> block or null
  kSvcFree = 4,        // (void *block) -> nothing
  kSvcSetResult = 9,   // (ValueRef) -> nothing
  kSvcToLong = 11,     // (ValueRef) -> 32-bit signed integer
  kSvcMakeValue = 16,  // (const char *text) -> ValueRef
  kSvcToBool = 21,     // (ValueRef) -> 16-bit boolean, 0 false
  kSvcFetchText = 24,  // (int flag, ValueRef) -> ValueRef
  kSvcPollEvent = 39,  // (uint8_t record[10]) -> nothing
};

void HostRelease(ValueRef value);
void *HostAlloc(uint16_t bytes);
void HostFree(void *block);
void HostSetResult(ValueRef value);
int32_t HostToLong(ValueRef value);
ValueRef HostMakeValue(const char *text);
uint16_t HostToBool(ValueRef value);
ValueRef HostFetchText(uint16_t flag, ValueRef source);
void HostPollEvent(uint8_t record[kEventRecordSize]);

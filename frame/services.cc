/*
 * Turns typed calls into variadic dispatcher calls and casts each integer reply to the pointer,
 * number or boolean the caller expects.
 */
#include "frame/services.h"

namespace {

// Read afresh on each call, so a dispatcher put into the header between calls takes effect.
Dispatcher Current() { return gModuleHeader.dispatcher; }

}  // namespace

void HostRelease(ValueRef value) {
  if (Dispatcher d = Current()) d(kSvcRelease, value);
}

void *HostAlloc(uint16_t bytes) {
  Dispatcher d = Current();
  // A variadic argument carries no type, so the count goes as the unsigned that the service list
  // names.
  return d ? reinterpret_cast<void *>(d(kSvcAlloc, static_cast<unsigned>(bytes))) : nullptr;
}

void HostFree(void *block) {
  if (Dispatcher d = Current()) d(kSvcFree, block);
}

void HostSetResult(ValueRef value) {
  if (Dispatcher d = Current()) d(kSvcSetResult, value);
}

int32_t HostToLong(ValueRef value) {
  Dispatcher d = Current();
  return d ? static_cast<int32_t>(d(kSvcToLong, value)) : 0;
}

ValueRef HostMakeValue(const char *text) {
  Dispatcher d = Current();
  return d ? reinterpret_cast<ValueRef>(d(kSvcMakeValue, text)) : nullptr;
}

uint16_t HostToBool(ValueRef value) {
  Dispatcher d = Current();
  // Only the low 16 bits of the reply are kept.
  return d ? static_cast<uint16_t>(d(kSvcToBool, value)) : 0;
}

ValueRef HostFetchText(uint16_t flag, ValueRef source) {
  Dispatcher d = Current();
  return d ? reinterpret_cast<ValueRef>(d(kSvcFetchText, static_cast<int>(flag), source)) : nullptr;
}

void HostPollEvent(uint8_t record[kEventRecordSize]) {
  if (Dispatcher d = Current()) d(kSvcPollEvent, record);
}

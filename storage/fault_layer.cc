/*
 * Wrappers around the current file layer ask Fails whether to return the plan's negated errno or
 * pass on the inner layer's result. They share one counter, so fail_at and short_write number the
 * calls of all chosen kinds together.
 */
#include "storage/fault_layer.h"

#include "storage/file_layer.h"

namespace {

const FileLayer *gInner = nullptr;  // the layer wrapped; null when not installed
FaultPlan gPlan;
int32_t gCalls;
bool gFired;

// Counts a call of `kind`; true when it must fail.
bool Fails(uint8_t kind) {
  if ((gPlan.kinds & kind) == 0) return false;
  ++gCalls;
  // Leaves after counting; with lasting set, a fail_at of 0 would otherwise fail every counted
  // call.
  if (gPlan.fail_at == 0) return false;
  if (gCalls == gPlan.fail_at || (gPlan.lasting && gCalls > gPlan.fail_at)) {
    gFired = true;
    return true;
  }
  return false;
}

int FaultOpen(const char *name, bool writable) {
  return Fails(kCallOpen) ? -gPlan.error : gInner->open(name, writable);
}

int FaultCreate(const char *name) {
  return Fails(kCallCreate) ? -gPlan.error : gInner->create(name);
}

int32_t FaultReadAt(int handle, int64_t pos, void *buf, uint32_t n) {
  return Fails(kCallRead) ? -gPlan.error : gInner->read_at(handle, pos, buf, n);
}

int32_t FaultWriteAt(int handle, int64_t pos, const void *buf, uint32_t n) {
  if (Fails(kCallWrite)) return -gPlan.error;
  // Fails has just counted this write, so gCalls is its own number; without the kinds test, an
  // uncounted write could match an old count. For n = 9, 4 bytes are passed on.
  if ((gPlan.kinds & kCallWrite) != 0 && gCalls == gPlan.short_write && n > 1) {
    gFired = true;
    return gInner->write_at(handle, pos, buf, n / 2);
  }
  return gInner->write_at(handle, pos, buf, n);
}

int64_t FaultSize(int handle) { return Fails(kCallSize) ? -gPlan.error : gInner->size(handle); }

int FaultClose(int handle) {
  // The handle goes even when the close is reported as failed.
  int r = gInner->close(handle);
  return Fails(kCallClose) ? -gPlan.error : r;
}

int FaultRemove(const char *name) {
  return Fails(kCallRemove) ? -gPlan.error : gInner->remove(name);
}

const FileLayer kFaultLayer = {FaultOpen, FaultCreate, FaultReadAt, FaultWriteAt,
                               FaultSize, FaultClose,  FaultRemove};

}  // namespace

void FaultLayerInstall(const FaultPlan &plan) {
  // Swapping again while installed would make gInner this layer itself, and its calls would
  // recurse endlessly.
  if (gInner == nullptr) gInner = SwapFileLayer(&kFaultLayer);
  gPlan = plan;
  gCalls = 0;
  gFired = false;
}

void FaultLayerRemove(void) {
  if (gInner == nullptr) return;
  SwapFileLayer(gInner);
  // Lets a later install wrap afresh; the counts stay readable.
  gInner = nullptr;
}

int32_t FaultLayerCalls(void) { return gCalls; }

bool FaultLayerFired(void) { return gFired; }

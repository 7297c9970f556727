// A file layer for tests that wraps the current one: it counts the calls of
// chosen kinds and makes the N-th fail with a chosen errno (once, or that one
// and every later one), or makes the N-th write short. Install it with
// FaultLayerInstall; the kit then runs on it until FaultLayerRemove.
#pragma once

#include <cstdint>

enum FileCallKind : uint8_t {
  kCallOpen = 1 << 0,
  kCallCreate = 1 << 1,
  kCallRead = 1 << 2,
  kCallWrite = 1 << 3,
  kCallSize = 1 << 4,
  kCallClose = 1 << 5,
  kCallRemove = 1 << 6,
  kCallAny = 0x7F,
};

struct FaultPlan {
  uint8_t kinds;        // FileCallKind bits of the calls that are counted
  int32_t fail_at;      // the counted call (from 1) that fails; 0: none fails
  int error;            // errno the failing call reports
  bool lasting;         // every counted call after fail_at fails too
  int32_t short_write;  // the counted call (from 1) that, if a write, writes half; 0: none
};

// Wraps the layer that is current now; a second install replaces the plan.
void FaultLayerInstall(const FaultPlan &plan);
// Puts back the layer that was current at the install.
void FaultLayerRemove(void);
// Counted calls so far, and whether a fault has been injected.
int32_t FaultLayerCalls(void);
bool FaultLayerFired(void);

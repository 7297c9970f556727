// Compiled only with KX_FAULT_HOOKS (see storage/fault_hook.h). The plan sits
// in the fault layer; the kill layer sits on top of it, so a kill counts the
// calls the kit makes whether or not the plan fails them.
#include "storage/fault_hook.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "storage/fault_layer.h"
#include "storage/file_layer.h"

namespace {

bool gArmed;                        // the environment has been read
const FileLayer *gBelow = nullptr;  // the layer under the kill layer
uint8_t gKillKinds;                 // FileCallKind bits counted for the kill
int32_t gKillAt;                    // the counted call that is never made; 0: none
int32_t gKillCalls;                 // calls counted for the kill so far

// Reads up to `count` decimal fields separated by ':'; false on any other text.
bool ParseFields(const char *text, long *fields, int count) {
  for (int i = 0; i < count; ++i) fields[i] = 0;
  const char *p = text;
  for (int i = 0; i < count; ++i) {
    char *end = nullptr;
    fields[i] = strtol(p, &end, 10);
    if (end == p) return false;
    if (*end == '\0') return true;
    if (*end != ':') return false;
    p = end + 1;
  }
  return false;
}

void MaybeKill(uint8_t kind) {
  if ((gKillKinds & kind) == 0) return;
  if (++gKillCalls == gKillAt) kill(getpid(), SIGKILL);
}

int KillOpen(const char *name, bool writable) {
  MaybeKill(kCallOpen);
  return gBelow->open(name, writable);
}
int KillCreate(const char *name) {
  MaybeKill(kCallCreate);
  return gBelow->create(name);
}
int32_t KillReadAt(int handle, int64_t pos, void *buf, uint32_t n) {
  MaybeKill(kCallRead);
  return gBelow->read_at(handle, pos, buf, n);
}
int32_t KillWriteAt(int handle, int64_t pos, const void *buf, uint32_t n) {
  MaybeKill(kCallWrite);
  return gBelow->write_at(handle, pos, buf, n);
}
int64_t KillSize(int handle) {
  MaybeKill(kCallSize);
  return gBelow->size(handle);
}
int KillClose(int handle) {
  MaybeKill(kCallClose);
  return gBelow->close(handle);
}
int KillRemove(const char *name) {
  MaybeKill(kCallRemove);
  return gBelow->remove(name);
}

const FileLayer kKillLayer = {KillOpen, KillCreate, KillReadAt, KillWriteAt,
                              KillSize, KillClose,  KillRemove};

// Appends the report line through the system layer, which no plan touches.
__attribute__((destructor)) void WriteReport() {
  if (!gArmed) return;
  const char *path = getenv("KX_FAULT_REPORT");
  if (path == nullptr || *path == '\0') return;
  char line[96];
  int n = snprintf(line, sizeof line, "calls %d fired %d kill-calls %d\n",
                   static_cast<int>(FaultLayerCalls()), FaultLayerFired() ? 1 : 0,
                   static_cast<int>(gKillCalls));
  if (n <= 0) return;
  int handle = kSystemFileLayer.open(path, true);
  if (handle < 0) handle = kSystemFileLayer.create(path);
  if (handle < 0) return;
  int64_t end = kSystemFileLayer.size(handle);
  if (end >= 0) kSystemFileLayer.write_at(handle, end, line, static_cast<uint32_t>(n));
  kSystemFileLayer.close(handle);
}

}  // namespace

void FaultHookArm(void) {
  if (gArmed) return;
  gArmed = true;
  const char *plan_text = getenv("KX_FAULT_PLAN");
  long f[5];
  FaultPlan plan = {};
  if (plan_text != nullptr && ParseFields(plan_text, f, 5)) {
    plan.kinds = static_cast<uint8_t>(f[0]);
    plan.fail_at = static_cast<int32_t>(f[1]);
    plan.error = static_cast<int>(f[2]);
    plan.lasting = f[3] != 0;
    plan.short_write = static_cast<int32_t>(f[4]);
  }
  // Installed even without a plan, so that the report can tell the calls.
  FaultLayerInstall(plan);
  const char *kill_text = getenv("KX_FAULT_KILL");
  long k[2];
  if (kill_text != nullptr && ParseFields(kill_text, k, 2)) {
    gKillKinds = static_cast<uint8_t>(k[0]);
    gKillAt = static_cast<int32_t>(k[1]);
  }
  gBelow = SwapFileLayer(&kKillLayer);
}

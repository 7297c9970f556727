// Starting and stopping the kit: intree takes the kit's three blocks from
// the module allocator (node-buffer controls, file controls, node buffers)
// and empties them, intisam is intree with a bound on the files, and clisam
// gives the blocks back.
#include "frame/allocator.h"
#include "storage/cache.h"
#include "storage/file_io.h"
#include "storage/file_layer.h"
#include "storage/kit.h"
#include "storage/kit_state.h"
#ifdef KX_FAULT_HOOKS
#include "storage/fault_hook.h"
#endif

namespace {

constexpr int16_t kMaxIsamFiles = 40;
// The kit keeps this many node buffers when they fit one block and the
// caller asks for at least the usual count.
constexpr int kPreferredBuffers = 120;

void ReleaseBlocks(void) {
  KitRelease(gPool.controls);
  KitRelease(gKit.files);
  KitRelease(gPool.memory);
  gPool.controls = nullptr;
  gKit.files = nullptr;
  gPool.memory = nullptr;
}

}  // namespace

int16_t intree(int16_t node_buffers, int16_t file_count, int16_t sectors) {
  if (node_buffers < 3 || sectors < 1 || file_count < 0) return KitFail(kErrBadStart);
  if (gKit.started) return KitFail(kErrAlreadyStarted);
#ifdef KX_FAULT_HOOKS
  FaultHookArm();  // test builds: a fault plan from the environment
#endif
  // The node_size field is 16 bits wide.
  if (static_cast<int32_t>(sectors) * kSectorBytes > 0xFFFF - kBufferLead) {
    return KitFail(kErrBadStart);
  }
  uint16_t buffer_bytes = static_cast<uint16_t>(sectors * kSectorBytes + kBufferLead);
  // A caller asking for the usual dozen buffers or more gets as many as fit
  // one block, up to the preferred count: a build's lookups then find most of
  // the word index in memory. Fewer is a deliberately small pool, kept.
  int16_t fitting = static_cast<int16_t>(kMaxBlockBytes / buffer_bytes);
  int16_t wanted = fitting < kPreferredBuffers ? fitting : kPreferredBuffers;
  if (node_buffers >= kKitNodeBuffers && node_buffers < wanted) node_buffers = wanted;
  gPool.controls = static_cast<BufferControl *>(KitAlloc(node_buffers, sizeof(BufferControl)));
  gKit.files = static_cast<OpenFile *>(KitAlloc(file_count, sizeof(OpenFile)));
  gPool.memory = static_cast<uint8_t *>(KitAlloc(node_buffers, buffer_bytes));
  if (gPool.controls == nullptr || gKit.files == nullptr || gPool.memory == nullptr) {
    ReleaseBlocks();
    return KitFail(kErrNoMemory);
  }
  BuffersStart(node_buffers, buffer_bytes);
  gKit.file_count = file_count;
  gKit.sectors = sectors;
  gKit.touched = 0;
  for (int i = 0; i < file_count; ++i) gKit.files[i].state = kSlotClosed;
  gKit.started = 1;
  return KitFinish(0);
}

int16_t intisam(int16_t node_buffers, int16_t file_count, int16_t sectors) {
  if (file_count > kMaxIsamFiles) return KitFail(kErrTooManyFiles);
  return intree(node_buffers, file_count, sectors);
}

int16_t clisam(void) {
  if (gKit.started) {
    // Files still open are not closed: their headers stay as they are on
    // disk. Only the handles go, so that no descriptor is left behind.
    for (int i = 0; i < gKit.file_count; ++i) {
      if (gKit.files[i].state == kSlotOpen) Files().close(gKit.files[i].handle);
    }
    ReleaseBlocks();
  }
  ForgetReadAhead(nullptr);
  gKit.started = 0;
  gKit.file_count = 0;
  gPool.count = 0;
  return KitFinish(0);
}

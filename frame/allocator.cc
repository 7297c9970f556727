#include "frame/allocator.h"

#include <cstring>

#include "frame/console.h"
#include "frame/services.h"

namespace {

// Invariant: a non-null slot holds a block the host delivered and that has not
// been given back; every block held from the host is in exactly one slot.
void *AllocTable[kAllocSlots];

}  // namespace

void *myCalloc(uint16_t count, uint16_t size) {
  uint32_t bytes = static_cast<uint32_t>(count) * size;
  if (bytes > kMaxBlockBytes) {
    ConsolePrint("myCalloc: cnt * sz too big");
    return nullptr;
  }
  void *block = HostAlloc(static_cast<uint16_t>(bytes));
  if (block == nullptr) return nullptr;
  memset(block, 0, bytes);
  for (void *&slot : AllocTable) {
    if (slot == nullptr) {
      slot = block;
      return block;
    }
  }
  ConsolePrint("myCalloc: too many alloc's");
  HostFree(block);
  return nullptr;
}

void *myMalloc(uint16_t size) { return myCalloc(size, 1); }

void myFree(void *block) {
  if (block == nullptr) return;
  for (void *&slot : AllocTable) {
    if (slot == block) {
      slot = nullptr;
      HostFree(block);
      return;
    }
  }
  ConsolePrint("myFree: not found");
}

uint16_t myFreeAll(void) {
  uint16_t count = 0;
  for (void *slot : AllocTable) {
    if (slot != nullptr) {
      myFree(slot);
      ++count;
    }
  }
  return count;
}

void *KitAlloc(unsigned count, unsigned size) {
  if (count == 0 || size == 0) return myCalloc(1, 1);
  if (count > 0xFFFF || size > 0xFFFF) {
    // Wider than the allocator's 16-bit arguments: refuse as too big.
    ConsolePrint("myCalloc: cnt * sz too big");
    return nullptr;
  }
  return myCalloc(static_cast<uint16_t>(count), static_cast<uint16_t>(size));
}

void KitRelease(void *block) {
  if (block != nullptr) myFree(block);
}

void *AllocSlot(int i) { return i >= 0 && i < kAllocSlots ? AllocTable[i] : nullptr; }

// The module's memory: blocks of 1 to 65,535 bytes from the host (services 3
// and 4), recorded in a table of ten slots so that everything still held can
// be given back at one point (myFreeAll).
#pragma once

#include <cstdint>

constexpr int kAllocSlots = 10;
constexpr uint32_t kMaxBlockBytes = 65535;

// A zero-filled block of count x size bytes, or null (product above 65,535,
// host out of memory, or table full; the first and last print a message).
void *myCalloc(uint16_t count, uint16_t size);
// myCalloc(size, 1).
void *myMalloc(uint16_t size);
// Gives a recorded block back; null is ignored, an unknown block only printed.
void myFree(void *block);
// Gives back every recorded block; returns how many.
uint16_t myFreeAll(void);

// The storage kit's memory hooks: a zero count or size asks for one byte.
void *KitAlloc(unsigned count, unsigned size);
void KitRelease(void *block);

// For tests: the block in slot i (0..9), null when empty.
void *AllocSlot(int i);

#include "storage/operation.h"

#include "storage/cache.h"

void OpBegin(void) { gKit.touched = 0; }

int16_t OpEnd(OpenFile *f, int16_t error) {
  // A change left half done: close must not mark the file clean.
  if (error != 0 && gKit.touched && f != nullptr && f->broken == 0) f->broken = error;
  gKit.touched = 0;
  UnpinAll();
  return KitFinish(error);
}

/*
 * Turns a file number into its open slot, stopping at the first failed check.
 */
#include "storage/kit_state.h"

KitState gKit;

OpenFile *FileFor(int16_t file, int16_t *error) {
  if (!gKit.started) {
    *error = KitFail(kErrNotStarted);
    return nullptr;
  }
  // With file_count 8, 7 passes and 8 fails before indexing.
  if (file < 0 || file >= gKit.file_count) {
    *error = KitFail(kErrBadFileNumber);
    return nullptr;
  }
  OpenFile *f = &gKit.files[file];
  if (f->state == kSlotOpen) return f;
  *error = f->state == kSlotClosed ? KitFail(kErrNotOpen) : KitFatal(kFatalSlotState);
  return nullptr;
}

OpenFile *ChangeableFileFor(int16_t file, int16_t *error) {
  OpenFile *f = FileFor(file, error);
  if (f == nullptr) return nullptr;
  if (f->read_only) {
    *error = KitFail(kErrReadOnly);
    return nullptr;
  }
  // FileFor does not test this stored error, so it still returns a broken file.
  if (f->broken != 0) {
    *error = KitFail(f->broken);
    return nullptr;
  }
  return f;
}

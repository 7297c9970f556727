// delfrs: the first key of an index found and deleted in one call, as frskey
// and delbld of the key found would leave the file.
#include <cstring>

#include "storage/cache.h"
#include "storage/file_io.h"
#include "storage/kit.h"
#include "storage/kit_state.h"
#include "storage/node.h"
#include "storage/operation.h"
#include "storage/tree.h"

int32_t delfrs(int16_t file, void *key_out, int16_t *delete_failed) {
  OpBegin();
  *delete_failed = 0;
  int16_t err = 0;
  // Finding fails as frskey would, deleting as delbld would.
  OpenFile *f = FileFor(file, &err);
  if (f != nullptr && f->file_type != kIndexFile) err = KitFail(kErrWrongFileType);
  LeafSpot spot;
  spot.node = 0;
  if (f != nullptr && err == 0) err = FindFirst(file, f, &spot);
  if (err == 0 && spot.node != 0) {
    *delete_failed = 1;
    if (ChangeableFileFor(file, &err) == nullptr) {
    } else if (f->geo.dup) {
      err = KitFail(kErrDeleteDuplicates);
    } else {
      bool done;
      err = TreeDeleteInPlace(file, f, spot, &done);
      int32_t position;
      if (err == 0 && !done) err = TreeDelete(file, f, spot.key, &position);
    }
    if (err == 0) *delete_failed = 0;
  }
  if (f != nullptr) f->cursor = kCursorNone;
  if (key_out != nullptr) {
    if (err == 0 && spot.node != 0) {
      memcpy(key_out, spot.key, f->geo.key_length);
    } else {
      static_cast<uint8_t *>(key_out)[0] = 0;
    }
  }
  OpEnd(f, err);
  return err == 0 && spot.node != 0 ? spot.position : 0;
}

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

namespace {

// Deletes the entry at `spot` where it stands when its leaf keeps other
// entries or is the root: what TreeDelete does then, without the descent.
// *done says whether that was so; when not, nothing has changed.
int16_t DeleteWhereItStands(int16_t file, OpenFile *f, const LeafSpot &spot, bool *done) {
  *done = false;
  uint8_t *leaf;
  int16_t err = NodeGet(file, f, spot.node, &leaf);
  if (err != 0) return err;
  if (NodeCount(leaf) == 1 && spot.node != HdrI32(f, kHdrRootNode)) {
    NodeRelease(leaf);
    return 0;
  }
  err = MarkChanged(f);
  if (err != 0) {
    NodeRelease(leaf);
    return err;
  }
  NodeRemoveAt(f->geo, leaf, spot.slot);
  NodeDirty(leaf);
  NodeRelease(leaf);
  SetHdrI32(f, kHdrKeyCount, HdrI32(f, kHdrKeyCount) - 1);
  ++f->generation;
  *done = true;
  return 0;
}

}  // namespace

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
      err = DeleteWhereItStands(file, f, spot, &done);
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

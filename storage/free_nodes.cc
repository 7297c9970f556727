// The free-node list: nodes that left the tree, newest first, reused before
// the file grows. A listed node has prev_node -1, entry_count 0 and member
// byte 0, and its next_node leads to the one freed before it.
#include "storage/file_io.h"
#include "storage/node.h"
#include "storage/tree.h"

int16_t NodeAllocate(int16_t file, OpenFile *f, bool leaf, int32_t *pos, uint8_t **node) {
  int32_t head = HdrI32(f, kHdrFreeNode);
  int16_t err;
  if (head != 0) {
    uint8_t *n;
    err = NodeGetFree(file, f, head, &n);
    if (err != 0) return err;
    if (NodePrev(n) != kFreePrev) {
      NodeRelease(n);
      return KitFail(kErrFreeNodeNotFree);
    }
    SetHdrI32(f, kHdrFreeNode, NodeNext(n));
    NodeInit(f->geo, n, leaf);
    // Built here as an empty node, so sound, as a node placed anew is.
    BufferSetChecked(n);
    NodeDirty(n);
    *pos = head;
    *node = n;
    return 0;
  }
  int32_t start;
  err = AllocateSpace(f, f->node_stride, &start);
  if (err != 0) return err;
  *pos = start + (f->node_stride - f->geo.node_size);  // after a data file's piece header
  err = NodeFresh(file, f, *pos, node);
  if (err != 0) return err;
  NodeInit(f->geo, *node, leaf);
  // The piece chain is read from the file, so a data file's new node piece
  // shows its header at once; the node itself follows when it is written.
  if (f->file_type == kVarFile) {
    err = WriteAt(f, *pos - kPieceHeaderSize, *node - kPieceHeaderSize, kPieceHeaderSize);
  }
  return err;
}

void NodeFree(OpenFile *f, int32_t pos, uint8_t *node) {
  SetNodeNext(node, HdrI32(f, kHdrFreeNode));
  SetNodePrev(node, kFreePrev);
  NodeSetCount(f->geo, node, 0);
  node[kNodeMember] = 0;
  NodeDirty(node);
  SetHdrI32(f, kHdrFreeNode, pos);
  ++f->generation;
}

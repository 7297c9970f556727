// The node buffers: nodes of all open files kept in memory, found by file
// number and position, reused least recently used first. A changed node is
// written when its buffer is reused and at the latest when its file closes.
//
// Every node an operation holds is pinned until NodeRelease or the end of
// the operation (OpEnd lets go of all), so no operation may hold more nodes
// than the kit has buffers; none holds more than three.
#pragma once

#include <cstdint>

#include "storage/kit_state.h"

// The tree node at `pos`, pinned. Checks the position against the file, and
// the node's fields (NodeCheck) once after it is read.
int16_t NodeGet(int16_t file, OpenFile *f, int32_t pos, uint8_t **node);
// The node at `pos` without the tree checks: for the head of the free-node
// list, which the caller checks and then rebuilds (NodeInit) as a sound node.
int16_t NodeGetFree(int16_t file, OpenFile *f, int32_t pos, uint8_t **node);
// A pinned, zero-filled buffer for a node newly placed at `pos` (not read).
int16_t NodeFresh(int16_t file, OpenFile *f, int32_t pos, uint8_t **node);

void NodeRelease(uint8_t *node);
// Marks the node changed. Requires: the file's update_flag is set (MarkChanged).
void NodeDirty(uint8_t *node);
// Writes each buffer's number into its lead bytes (once, when the kit starts).
void NumberBuffers(void);
// Lets go of every pinned node (end of an operation).
void UnpinAll(void);

// Writes every changed node of the file.
int16_t FlushFile(int16_t file);
// Forgets every node of the file without writing it.
void DropFile(int16_t file);

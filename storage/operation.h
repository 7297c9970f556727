// The bracket around each key and record operation of the kit. Internal to
// storage/.
#pragma once

#include <cstdint>

#include "storage/kit_state.h"

// OpBegin clears the per-operation state. OpEnd stores `error` in
// storage_error, marks `f` broken when the operation failed after it had
// begun changing the file, lets go of every node and returns `error`.
void OpBegin(void);
int16_t OpEnd(OpenFile *f, int16_t error);

// Recording the kit's failures and results: the only code that sets
// storage_error. Internal to storage/.
#pragma once

#include <cstdint>

#include "storage/errors.h"

// Records a failure noticed here: storage_error takes `error`, gKitFailLine
// the source line; returns `error`.
int16_t KitFailAt(int16_t error, int line);
#define KitFail(error) KitFailAt((error), __LINE__)
// Prints "\nstorage fatal error #N." and fails with N as KitFail does.
int16_t KitFatalAt(int16_t error, int line);
#define KitFatal(error) KitFatalAt((error), __LINE__)
// Ends an operation: storage_error takes its result (0 or the error that
// ended it), which is returned.
inline int16_t KitFinish(int16_t error) {
  storage_error = error;
  return error;
}

// The line of the last KitFail or KitFatal, kept in every build for a
// debugger; nothing in the kit reads it.
extern int gKitFailLine;

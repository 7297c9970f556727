/*
 * Stores an error number with its source line; the fatal variant first prints it to the console.
 */
#include "storage/kit_fail.h"

#include "frame/console.h"

int16_t storage_error;
int gKitFailLine;

int16_t KitFailAt(int16_t error, int line) {
  storage_error = error;
  gKitFailLine = line;
  return error;
}

int16_t KitFatalAt(int16_t error, int line) {
  ConsolePrint("\nstorage fatal error #%d.", error);
  return KitFailAt(error, line);
}

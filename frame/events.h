// The event record of host service 39 (HostPollEvent), as a module reads it
// and a host fills it: a poll that reports nothing leaves the kind 0.
#pragma once

#include <cstdint>

constexpr int kEventRecordSize = 10;
constexpr int kEventKindOffset = 0;
constexpr int kEventCharOffset = 7;

constexpr uint8_t kEventKindKey = 6;      // a key was pressed; its character at kEventCharOffset
constexpr uint8_t kEventCharEscape = 27;  // the Escape key (ASCII ESC)

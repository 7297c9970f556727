// Fixed-width fields of the kit's files, one byte at a time so that the result
// is the same on any host. Header, node and piece fields are stored low byte
// first; the space-index keys and the positions inside duplicate keys are
// stored high byte first so that they sort as unsigned bytes.
#pragma once

#include <cstdint>

inline uint16_t GetU16Le(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t GetU32Le(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline int16_t GetI16Le(const uint8_t *p) { return static_cast<int16_t>(GetU16Le(p)); }
inline int32_t GetI32Le(const uint8_t *p) { return static_cast<int32_t>(GetU32Le(p)); }

inline void PutU16Le(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void PutU32Le(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline void PutI16Le(uint8_t *p, int16_t v) { PutU16Le(p, static_cast<uint16_t>(v)); }
inline void PutI32Le(uint8_t *p, int32_t v) { PutU32Le(p, static_cast<uint32_t>(v)); }

inline uint16_t GetU16Be(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

inline uint32_t GetU32Be(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

inline void PutU16Be(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

inline void PutU32Be(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Limits of kxdump that a caller can meet, for the module and for programs
// that check their input before they call it.
#pragma once

// The longest base name KxDumpData takes: "<base>.IDX" is built in a 36-byte
// buffer. Longer: #16 KxDump.
constexpr int kDumpMaxBaseName = 31;

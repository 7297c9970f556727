// Limits of kxlook that a caller can meet, for the module and for programs
// that check their input before they call it.
#pragma once

// The longest base name KxLookupPg takes: "<base>.DAT" and "<base>.IDX" are
// built in 32-byte buffers. Longer: #24 KLookUp.
constexpr int kLookupMaxBaseName = 27;

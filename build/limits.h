// Limits of kxbuild that a caller can meet, for the module and for programs
// that check their input before they call it.
#pragma once

// The longest base name KxBegin takes: "<base>.DAT" and "<base>.IDX" are
// built in 32-byte buffers. Longer: #19 KxCrBegin.
constexpr int kBuildMaxBaseName = 27;

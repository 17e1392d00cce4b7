// Data paths below the installation root named by VLHOME.
#pragma once
#include <cstddef>

constexpr size_t kDataPathSize = 260;  // the path buffers of the plug-ins

// Writes VLHOME followed by `suffix` into `out` (size bytes).  False, with
// `out` empty, when VLHOME is not set or the path does not fit: a plug-in
// then fails the load it was building the path for, never overflows.
bool buildDataPath(char* out, size_t size, const char* suffix);

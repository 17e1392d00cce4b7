// The allocator of the working buffers.  A test build of each plug-in
// replaces it with one that can be told to fail, so that every allocation
// failure of the create action can be exercised.
#pragma once
#include <cstddef>

void* allocateBuffer(size_t bytes);

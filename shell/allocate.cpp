/*
 * Plain working-buffer allocator: each request goes straight to malloc.
 */
#include "allocate.h"

#include <cstdlib>

// Null on failure.
void* allocateBuffer(size_t bytes) { return std::malloc(bytes); }

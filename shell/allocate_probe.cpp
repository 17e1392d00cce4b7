// The allocator of the probe builds: counts allocations and fails the one
// it is told to.  Only the probe builds export qbxProbeFailAllocation.
#include <cstdint>
#include <cstdlib>

#include "allocate.h"

namespace {
int32_t failAt = 0;  // 1-based allocation to fail; 0 none
int32_t made = 0;
constexpr int32_t kRemembered = 16;
size_t sizes[kRemembered];  // sizes of the first requests since the last reset
}  // namespace

extern "C" __attribute__((visibility("default"))) void qbxProbeFailAllocation(int32_t k) {
    failAt = k;
    made = 0;
}

extern "C" __attribute__((visibility("default"))) int32_t qbxProbeAllocations() { return made; }

// The size of the k-th request (k from 1) since the last qbxProbeFailAllocation.
extern "C" __attribute__((visibility("default"))) size_t qbxProbeAllocationSize(int32_t k) {
    return k >= 1 && k <= made && k <= kRemembered ? sizes[k - 1] : 0;
}

void* allocateBuffer(size_t bytes) {
    if (made < kRemembered) sizes[made] = bytes;
    ++made;
    if (failAt != 0 && made == failAt) return nullptr;
    return std::malloc(bytes);
}

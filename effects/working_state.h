// The working state of a plug-in: what the create action makes and the
// destroy action releases.  One instance per loaded plug-in, owned by the
// operator shell, read by the frame drivers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "layer_cache.h"
#include "random.h"

// The nine working buffers, in the order they are allocated.
enum BufferIndex : uint32_t {
    kColourBuffer,
    kCoverageBuffer,
    kSampleTable,
    kDepthBuffer,
    kScreenPoints,
    kViewPoints,
    kPolygonBuffer,
    kEffectWorkArea,
    kAuxWorkArea,
    kBufferCount
};

constexpr size_t kBlankTextureBytes = 32 * 32 * 4;

struct WorkingState {
    LayerCache layers[2]{};  // the scene group keeps two page lists
    int32_t effectReady = 0;   // 1 once the effect's setup has loaded its objects
    int32_t aaFactor = 4;  // supersampling factor: 0, 4 or 8
    effects::RandomSequence random;  // seeded by the create action (srand), drawn by the effect (rand)
    uint8_t blankTexture[kBlankTextureBytes]{};
    void* buffers[kBufferCount]{};
    size_t bufferSizes[kBufferCount]{};
};

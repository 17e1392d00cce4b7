// Facts that follow from a plug-in's group.
#pragma once
#include <cstddef>
#include <cstdint>

#include "plugin.h"
#include "working_state.h"

// Working buffer sizes in bytes; the sample table is b x b x 24 and is left
// out here.  The picture buffers hold a frame of up to 3840 x 2160 pixels.
struct BufferSizes {
    size_t bytes[kBufferCount];
};

#ifdef QBX_FUZZ_MAX_FRAME_PIXELS
// The fuzz build of the plug-ins renders tiny fields: buffers for those keep
// each create to kilobytes instead of 74 MB under the address sanitizer,
// and the checks of a field against the buffers stay as they are.
constexpr size_t kMaxFramePixels = QBX_FUZZ_MAX_FRAME_PIXELS;
#else
constexpr size_t kMaxFramePixels = 3840 * 2160;
#endif

constexpr BufferSizes bufferSizes(Group group) {
    const size_t colour = kMaxFramePixels * 4, coverage = kMaxFramePixels, depth = kMaxFramePixels * 4;
    switch (group) {
        case Group::box: return {{colour, coverage, 0, depth, 24000, 48000, 4800, 30760, 4880}};
        case Group::scene: return {{colour, coverage, 0, depth, 48000, 48000, 48000, 30720, 1920}};
        case Group::ball: return {{colour, coverage, 0, depth, 120000, 240000, 4800, 30920, 4880}};
        case Group::letter:
        case Group::plain: break;
    }
    return {{colour, coverage, 0, depth, 24000, 48000, 4800, 30920, 4880}};
}

constexpr int layerListCount(Group group) { return group == Group::scene ? 2 : 1; }
constexpr bool hasSettingsRecord(Group group) { return group != Group::plain; }

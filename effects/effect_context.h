// What a frame driver works with: the plug-in's working state and settings,
// where it logs, and the engine state and scene of its effect.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <initializer_list>

#include "engine/scene.h"
#include "failure.h"
#include "layer_cache.h"
#include "scroll.h"
#include "vlimages.h"
#include "working_state.h"

namespace effects {

struct DriverContext {
    WorkingState& work;
    const int32_t* settings;  // the plug-in's settings record
    FailureSite site;
    uint32_t transition;  // the number entry's value: transition length in frames
    NodeAllocator allocateNode;
};

// The engine state, the loaded scene and the scrolling lists of one effect,
// in the plug-in's static storage.
template <qbx::engine::Variant V>
struct EffectContext {
    qbx::engine::EngineState<V> engine{};
    qbx::engine::Scene<V> scene{};
    RollState* roll = nullptr;
    CrawlState* crawl = nullptr;
};

inline void fillTransparent(HostImage& image) {
    uint32_t* p = reinterpret_cast<uint32_t*>(image.pixels);
    const size_t count = size_t(image.width > 0 ? image.width : 0) * size_t(image.height > 0 ? image.height : 0);
    if (count == 0) return;
    // A frame-sized layer is filled every field.  The library's wide-character
    // fill stores 32-bit words without reading anything back, which doubling
    // copies of the first pixel did.
    static_assert(sizeof(wchar_t) == sizeof *p);
    std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(kTransparentBlack), count);
}

// The three frame-size images of one render call, freed when the call ends
// whatever way it ends.
struct FieldImages {
    HostImage* layer = nullptr;
    HostImage* backdrop = nullptr;
    HostImage* texture = nullptr;

    struct Logs {
        int32_t layer, backdrop, texture;
    };

    // Allocates layer, backdrop and texture of width x height in that order;
    // false after logging the first that fails.
    bool allocate(int32_t width, int32_t height, const FailureSite& site, Logs logs) {
        HostImage** slots[3] = {&layer, &backdrop, &texture};
        const int32_t lines[3] = {logs.layer, logs.backdrop, logs.texture};
        for (int i = 0; i < 3; ++i) {
            *slots[i] = opAllocImage(width, height, 1, 0);
            if (!*slots[i]) {
                logFailure(site, lines[i]);
                return false;
            }
        }
        return true;
    }

    void release() {
        for (HostImage** slot : {&layer, &backdrop, &texture}) {
            if (*slot) opFreeImage(*slot);
            *slot = nullptr;
        }
    }

    FieldImages() = default;
    FieldImages(const FieldImages&) = delete;
    FieldImages& operator=(const FieldImages&) = delete;
    ~FieldImages() { release(); }
};

}  // namespace effects

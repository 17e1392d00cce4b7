// What a frame driver works with: the plug-in's working state and settings,
// where it logs, and the engine state and scene of its effect.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>

#include "engine/scene.h"
#include "colour.h"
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

// The texture of the last field, kept while what it was made from stays.
// A box whose layer holds the page's boxes alone makes the same texture
// every field of a page: the same list of boxes, frame size and softness
// give the same bytes.  A rolling or crawling box keeps it too and makes
// again only the rows its title reaches (box_driver.h).  Either way the
// renderer is told which rows are the clear texel throughout.
struct KeptTexture {
    HostImage image{};  // the plug-in's own record over `pixels`, for the faces
    std::unique_ptr<uint8_t[]> pixels;
    size_t bytes = 0;
    uint32_t buildId = 0;  // of the layer list it was made from; 0: nothing kept
    int32_t strength = -1;
    // One byte a row, 1 where the texture holds the clear texel throughout,
    // for the renderer; for a rolling or crawling box, the rows its title
    // did not reach in the last field.  Holds while plainKnown.
    std::unique_ptr<uint8_t[]> plain;
    bool plainKnown = false;
    std::unique_ptr<uint8_t[]> reached;  // a moving box's rows reached in the field
    int32_t rows = 0;                     // the room of the two row arrays

    bool matches(uint32_t id, int32_t width, int32_t height, int32_t blur) const {
        return buildId != 0 && id == buildId && image.width == width && image.height == height && strength == blur;
    }
    // Room for a width x height texture, to be written and then marked as
    // made (`made`); false when the memory cannot be had.
    bool hold(int32_t width, int32_t height) {
        buildId = 0;
        plainKnown = false;
        const size_t need = size_t(width) * size_t(height) * 4;
        if (need > bytes) {
            pixels.reset();
            bytes = 0;
            pixels.reset(new (std::nothrow) uint8_t[need]);
            if (!pixels) return false;
            bytes = need;
        }
        if (height > rows) {
            rows = 0;
            for (auto* array : {&plain, &reached}) {
                array->reset(new (std::nothrow) uint8_t[size_t(height)]);
                if (!*array) return false;
            }
            rows = height;
        }
        image.pixels = pixels.get();
        image.width = static_cast<int16_t>(width);
        image.height = static_cast<int16_t>(height);
        return true;
    }
    void made(uint32_t id, int32_t blur) { buildId = id, strength = blur; }
    // Finds the rows that are `clearTexel` throughout.
    void findPlainRows(uint32_t clearTexel) {
        const size_t rowPixels = size_t(image.width > 0 ? image.width : 0);
        for (int32_t r = 0; r < image.height; ++r) {
            const uint8_t* row = image.pixels + size_t(r) * rowPixels * 4;
            bool same = true;
            for (size_t i = 0; i < rowPixels && same; ++i) {
                uint32_t texel;
                std::memcpy(&texel, row + 4 * i, 4);
                same = texel == clearTexel;
            }
            plain[r] = same ? 1 : 0;
        }
        plainKnown = true;
    }
    // A moving box's texture of width x height: the last field's, or made
    // all clear, every row plain; false when the memory cannot be had.
    bool holdRows(int32_t width, int32_t height, uint32_t clearTexel) {
        if (plainKnown && image.width == width && image.height == height) return true;
        if (!hold(width, height)) return false;
        fillRows(0, height, clearTexel);
        std::memset(plain.get(), 1, size_t(height));
        plainKnown = true;
        return true;
    }
    // Rows first .. end - 1 of the image, every texel `texel`.
    void fillRows(int32_t first, int32_t end, uint32_t texel) {
        const size_t rowPixels = size_t(image.width > 0 ? image.width : 0);
        if (end > first) fillPixels(image.pixels + size_t(first) * rowPixels * 4, size_t(end - first) * rowPixels, texel);
    }
    void release() {
        pixels.reset();
        bytes = 0;
        buildId = 0;
        image = HostImage{};
        plain.reset(), reached.reset();
        rows = 0;
        plainKnown = false;
    }
};

struct NothingKept {};

// The engine state, the loaded scene and the scrolling lists of one effect,
// in the plug-in's static storage; the box effects keep their texture too.
template <qbx::engine::Variant V>
struct EffectContext {
    qbx::engine::EngineState<V> engine{};
    qbx::engine::Scene<V> scene{};
    RollState* roll = nullptr;
    CrawlState* crawl = nullptr;
    std::conditional_t<V == qbx::engine::Variant::A, KeptTexture, NothingKept> kept{};
};

inline void fillTransparent(HostImage& image) {
    const size_t count = size_t(image.width > 0 ? image.width : 0) * size_t(image.height > 0 ? image.height : 0);
    fillPixels(image.pixels, count, kTransparentBlack);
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

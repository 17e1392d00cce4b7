// What the plug-ins' effect hooks hand their frame driver.
#pragma once
#include "allocate.h"
#include "effect_context.h"
#include "shell.h"

// The working state, settings, failure site and transition length of this
// plug-in; the title cache's nodes come from the buffer allocator, so that a
// test build can make them fail.
inline effects::DriverContext driverContext() {
    return {workingState(), settingsRecord, failureSite(), entryValue(2), allocateBuffer};
}

#include "box_preview.h"

// The panel preview of a box effect, bound to the plug-in's effect and its facts.
template <effects::BoxEffect& effect, const effects::BoxEffectSpec& effectSpec>
struct BoxPreview {
    static effects::BoxPreviewTarget target(const PreviewFrame& f) {
        return {f.width - 8,  f.height - 8,    f.backdrop,     size_t(f.width) * size_t(f.height) * 4,
                f.texture,    f.textureWidth, f.textureHeight};
    }
    static void start(const PreviewFrame&) { effects::startBoxPreview(effect, driverContext(), effectSpec); }
    static bool draw(const PreviewFrame& f, int32_t t) {
        return effects::drawBoxPreview(effect, driverContext(), effectSpec, target(f), t);
    }
    static void stop() { effects::stopBoxPreview(effect); }
    static constexpr PreviewHooks hooks{start, draw, stop};
};

// The effect hooks of a letter or line effect: its frame driver over the
// plug-in's own state, with the effect's law and log numbers.
#pragma once
#include "effect_hooks.h"
#include "letter_driver.h"
#include "letter_preview.h"
#include "presets.h"

// Each distinct spec instantiates its own class, so each letter plug-in gets its own static
// effect, shared by its render, release and preview hooks.
template <const effects::LetterEffectSpec& EffectSpec>
struct LetterPlugin {
    static inline effects::LetterEffect effect{};

    static int32_t render(const OperatorMessage& message) {
        return effects::renderLetterField(effect, driverContext(), EffectSpec, message);
    }
    static void release() {
        effects::freeLetterList(effect.letters);
        qbx::engine::freeScene(effect.scene);
    }
    static void startPreview(const PreviewFrame&) { effects::startLetterPreview(effect, driverContext(), EffectSpec); }
    static bool drawPreview(const PreviewFrame& f, int32_t) {
        // The preview target is the frame less 8 in width and in height. The backdrop size is
        // width × height × 4 bytes, computed in size_t. The time argument is not passed on, unlike
        // in the box preview.
        return effects::drawLetterPreview(effect, driverContext(),
                                          {f.width - 8, f.height - 8, f.backdrop, size_t(f.width) * size_t(f.height) * 4,
                                           f.texture, f.textureWidth, f.textureHeight});
    }
    static void stopPreview() { effects::stopLetterPreview(effect); }
    static constexpr PreviewHooks preview{startPreview, drawPreview, stopPreview};
    // No layout hook: only render, release, the panel entry and the preview.
    static constexpr PluginHooks hooks{.render = render, .release = release, .panel = runPanelEntry, .preview = &preview};
};

// The effect hooks of a letter or line effect: its frame driver over the
// plug-in's own state, with the effect's law and log numbers.
#pragma once
#include "effect_hooks.h"
#include "letter_driver.h"
#include "presets.h"

template <const effects::LetterEffectSpec& Spec>
struct LetterPlugin {
    static inline effects::LetterEffect effect{};

    static int32_t render(const OperatorMessage& message) {
        return effects::renderLetterField(effect, driverContext(), Spec, message);
    }
    static void release() {
        effects::freeLetterList(effect.letters);
        qbx::engine::freeScene(effect.scene);
    }
    static constexpr PluginHooks hooks{.render = render, .release = release, .panel = runPanelEntry};
};

// The panel preview of the letter and line effects: one piece's box at its
// own size, turned by the base angles, with the sample title on its face,
// over black, in a small picture.
#pragma once
#include <cstdint>
#include <cstring>

#include "box_preview.h"
#include "letter_driver.h"

namespace effects {

inline void startLetterPreview(LetterEffect& effect, const DriverContext& context, const LetterEffectSpec& effectSpec) {
    startPreviewScene(effect, context.work, [&] { setupLetterBox(effect, context, effectSpec); });
}

inline void stopLetterPreview(LetterEffect& effect) { stopPreviewScene(effect); }

// Renders the preview into the colour buffer as B, G, R; the pieces do not
// move in it.  False when no box is loaded.
inline bool drawLetterPreview(LetterEffect& effect, const DriverContext& context, const BoxPreviewTarget& target) {
    if (!effect.scene.objects) return false;
    WorkingState& work = context.work;
    const int32_t* s = context.settings;
    attachBuffers(effect.engine, work);
    auto& render = effect.engine.render;
    startPreviewPicture(render, work, target, s[kLetterLightPosition], letterAppearance(s));

    auto& pose = effect.engine.pose;
    pose.scaleX = pose.scaleY = pose.scaleZ = 1.0;
    pose.basePitch = s[kLetterPitch], pose.baseBank = s[kLetterBank], pose.baseHeading = s[kLetterHeading];
    pose.postPitch = pose.postHeading = pose.postBank = 0;
    pose.offsetX = pose.offsetY = pose.offsetZ = 0;
    pose.screenOffsetOn = 0;
    effect.scene.sceneTime = 0;

    drawPreviewScene(effect, work, target, [&] { qbx::engine::renderScene(effect.engine); });
    return true;
}

}  // namespace effects

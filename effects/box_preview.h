// The panel preview of the box effects: the box of the current settings
// with the sample title on its face, over black, in a small picture.
#pragma once
#include <cstdint>
#include <cstring>

#include "box_driver.h"

namespace effects {

// The picture the preview draws: a target of width x height pixels in the
// working buffers, its black backdrop, and the sample title texture.
struct BoxPreviewTarget {
    int32_t width, height;
    uint8_t* backdrop;
    size_t backdropBytes;
    uint8_t* texture;
    int32_t textureWidth, textureHeight;
};

// The preview's picture and light: its view; the colour buffer, the
// backdrop (the preview shows no video) and the depth cleared; the light
// and shading of the frame drivers, the title fully opaque.
template <qbx::engine::Variant V>
void startPreviewPicture(qbx::engine::RenderState<V>& render, WorkingState& work, const BoxPreviewTarget& target,
                         int32_t lightPosition, const Appearance& appearance) {
    setView(render, target.width, target.height);
    render.backdrop = target.backdrop;
    std::memset(render.colourBuffer, 0, target.backdropBytes);
    std::memset(target.backdrop, 0, target.backdropBytes);
    setLightPosition(render, lightPosition, 5.0);
    setLightingState(render, appearance);
    render.textureOpacity = 1.0f;
    std::memset(work.buffers[kDepthBuffer], 0, size_t(target.width) * size_t(target.height) * sizeof(float));
}

// Draws the preview's scene (`draw`) with the sample title, the target's
// texture, on the title face; the face lets go of the texture afterwards, as
// it lives only for this call.
template <class Effect, class Draw>
void drawPreviewScene(Effect& effect, WorkingState& work, const BoxPreviewTarget& target, Draw draw) {
    HostImage texture{};
    texture.pixels = target.texture;
    texture.width = int16_t(target.textureWidth);
    texture.height = int16_t(target.textureHeight);
    setFaceTextures(effect.scene, &texture, work.blankTexture);
    auto& render = effect.engine.render;
    render.scenes[0] = &effect.scene;
    render.supersamplePass = 0;
    render.shownLines = -1;
    draw();
    setFaceTextures(effect.scene, static_cast<const HostImage*>(nullptr), work.blankTexture);
}

// The renderer does not ask the host for an abort while the preview draws;
// the effect's box is loaded anew with the current settings by `setup` (a
// failure leaves the preview without an object, which then shows black).
template <class Effect, class Setup>
void startPreviewScene(Effect& effect, WorkingState& work, Setup setup) {
    effect.engine.render.pollAbort = 0;
    qbx::engine::freeScene(effect.scene);
    attachBuffers(effect.engine, work);
    setup();
}

template <class Effect>
void stopPreviewScene(Effect& effect) {
    effect.engine.render.pollAbort = 1;
    qbx::engine::freeScene(effect.scene);
}

inline void startBoxPreview(BoxEffect& effect, const DriverContext& context, const BoxEffectSpec& effectSpec) {
    startPreviewScene(effect, context.work, [&] { setupBox(effect, context, effectSpec); });
}

inline void stopBoxPreview(BoxEffect& effect) { stopPreviewScene(effect); }

// Renders the preview for time t (tenths of a second; only the spinning box
// moves with it) into the colour buffer as B, G, R.  False when no box is
// loaded.
inline bool drawBoxPreview(BoxEffect& effect, const DriverContext& context, const BoxEffectSpec& effectSpec,
                           const BoxPreviewTarget& target, int32_t t) {
    if (!effect.scene.objects) return false;
    WorkingState& work = context.work;
    const int32_t* s = context.settings;
    attachBuffers(effect.engine, work);
    auto& render = effect.engine.render;
    startPreviewPicture(render, work, target, s[kBoxLightPosition], boxAppearance(s));

    // The pose: the spin's angles move by speed x t / 10 degrees (one tick
    // of t is a tenth of a second).
    setBoxPose(effect, s, effectSpec, float(t), 10.0);
    const auto& pose = effect.engine.pose;
    render.lightPosition.x += pose.offsetX;
    render.lightPosition.y += pose.offsetY;
    render.savedPass = {0, 0, 0};
    render.savedLightPosition = render.lightPosition;

    drawPreviewScene(effect, work, target, [&] { qbx::engine::renderScene(effect.engine, 0, 0, 0); });
    return true;
}

}  // namespace effects

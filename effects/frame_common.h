// Steps the frame drivers share: the view of a frame, the light table, the
// lighting state from the appearance settings, and the working buffers
// handed to the renderer.
#pragma once
#include <cstdint>
#include <cstring>

#include "colour.h"
#include "log_lines.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "working_state.h"

namespace effects {

using qbx::engine::EngineState;
using qbx::engine::RenderState;
using qbx::engine::Variant;

// Light positions of the light setting 0 (centre) to 8, in view units: the
// edges of a title face of 7.2 x 5.76 units.
struct LightSpot {
    double x, y;
};
inline constexpr LightSpot kLightSpots[9] = {{0, 0},       {0, -2.88},   {3.6, -2.88}, {3.6, 0},    {3.6, 2.88},
                                             {0, 2.88},    {-3.6, 2.88}, {-3.6, 0},    {-3.6, -2.88}};

// Sets x and y of the light from the setting; a value outside 0 to 8 keeps
// the position of the previous field.
template <Variant V>
void setLightPosition(RenderState<V>& render, int32_t setting, double z) {
    render.lightPosition.z = z;
    if (setting < 0 || setting > 8) return;
    render.lightPosition.x = kLightSpots[setting].x;
    render.lightPosition.y = kLightSpots[setting].y;
}

// The light colour setting (key, Cr, Cb, Y from the low byte up) as B, G, R
// percentages.
template <Variant V>
void setLightColour(RenderState<V>& render, int32_t word) {
    const uint32_t w = static_cast<uint32_t>(word);
    const Rgb rgb = rgbFromYCbCr(uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8));
    render.lightColour.b = rgb.b * 100.0 / 255.0;
    render.lightColour.g = rgb.g * 100.0 / 255.0;
    render.lightColour.r = rgb.r * 100.0 / 255.0;
}

// Surface mode 0 textured, 1 flat light, 2 light per pixel; another value
// keeps the mode of the previous field.
template <Variant V>
void setSurfaceMode(RenderState<V>& render, int32_t mode) {
    switch (mode) {
        case 0: render.flatLight = 0, render.pixelLight = 0; break;
        case 1: render.flatLight = 1, render.pixelLight = 0; break;
        case 2: render.flatLight = 0, render.pixelLight = 1; break;
        default: break;
    }
}

// The appearance settings every frame driver and preview reads, by value.
struct Appearance {
    int32_t surface, light, lightColour, depth;
};

// The lighting and shading state of the box and letter drivers and their
// previews: light intensity, depth cue, two-sided light, the clear texels
// of a box with depth, the surface mode and the light colour; bilinear
// texels.  The texture opacity is the caller's.
template <Variant V>
void setLightingState(RenderState<V>& render, const Appearance& a) {
    render.bilinearTextures = 1;
    render.lightIntensity = 1 + a.light / 100.0;
    render.depthCueNear = 11.0f, render.depthCueFar = 23.0f, render.depthCueAlpha = 0;
    render.twoSided = 1, render.drawBackFaces = 1, render.absoluteLight = 1, render.noDepthTest = 1;
    render.keepClearTexels = a.depth > 0 ? 1 : 0;
    setSurfaceMode(render, a.surface);
    setLightColour(render, a.lightColour);
}

// The view of a target of width x height pixels.
template <Variant V>
void setView(RenderState<V>& render, int32_t width, int32_t height) {
    render.targetWidth = width;
    render.targetWidthF = float(width);
    render.targetHeightF = float(height);
    render.viewScaleX = float(0.8 * width);
    render.viewScaleY = float(height);
    render.viewCentreX = float(0.5 * width);
    render.viewCentreY = float(0.5 * height);
    render.clipLeft = 0;
    render.tileOriginX = 0;
    render.tileOriginY = 0;
}


// Surface 2 of every object of the scene shows `face` (the blank texture
// when null), the other five faces the blank texture.
template <Variant V>
void setFaceTextures(qbx::engine::Scene<V>& scene, const HostImage* face, uint8_t* blank) {
    if (!scene.objects) return;
    for (int k = 0; k < qbx::engine::kTable<V>.sceneObjects; ++k) {
        auto& object = scene.objects[k];
        if (!object.surfaces) continue;
        for (int surface = 0; surface < 6; ++surface) {
            auto& image = object.surfaces[surface];
            if (surface == 2 && face)
                image.pixels = face->pixels, image.width = face->width, image.height = face->height;
            else
                image.pixels = blank, image.width = 32, image.height = 32;
        }
    }
}

// Surface 2 only: the other faces keep what setFaceTextures gave them.
template <Variant V>
void setTitleFace(qbx::engine::Scene<V>& scene, const HostImage& face) {
    if (!scene.objects) return;
    for (int k = 0; k < qbx::engine::kTable<V>.sceneObjects; ++k) {
        auto& object = scene.objects[k];
        if (!object.surfaces) continue;
        object.surfaces[2].pixels = face.pixels, object.surfaces[2].width = face.width,
        object.surfaces[2].height = face.height;
    }
}

// Hands the create action's buffers to the engine.
template <Variant V>
void attachBuffers(EngineState<V>& engine, WorkingState& work) {
    engine.buffers.screenPoints = work.buffers[kScreenPoints];
    engine.buffers.screenPointsBytes = work.bufferSizes[kScreenPoints];
    engine.buffers.viewPoints = static_cast<qbx::engine::ViewPoint*>(work.buffers[kViewPoints]);
    engine.buffers.viewPointsBytes = work.bufferSizes[kViewPoints];
    engine.buffers.polygonBuffer = work.buffers[kPolygonBuffer];
    engine.buffers.polygonBufferBytes = work.bufferSizes[kPolygonBuffer];
    RenderState<V>& render = engine.render;
    render.colourBuffer = static_cast<uint8_t*>(work.buffers[kColourBuffer]);
    render.depthBuffer = static_cast<float*>(work.buffers[kDepthBuffer]);
    render.coverageBuffer = static_cast<uint8_t*>(work.buffers[kCoverageBuffer]);
    render.bufferPixels = work.bufferSizes[kCoverageBuffer];
    render.sampleTable = static_cast<uint8_t*>(work.buffers[kSampleTable]);
    render.sampleTableBytes = work.bufferSizes[kSampleTable];
}

// Clears the depth of the target and, unless the edge pass is off, its
// coverage marks.  The depth test is the only reader of depth keys: with it
// off (as the box, letter, panel and scene drivers draw) the keys left by
// the last field are never read, and a frame's worth of clearing is saved.
template <Variant V>
void clearDepthAndCoverage(WorkingState& work, const qbx::engine::RenderState<V>& render, size_t pixels,
                           bool clearCoverage) {
    if (render.noDepthTest == 0) std::memset(work.buffers[kDepthBuffer], 0, pixels * sizeof(float));
    if (clearCoverage) std::memset(work.buffers[kCoverageBuffer], 0, pixels);
}

// Whether the working buffers hold a target of `pixels` pixels; fields
// larger than the 3840 x 2160 frames they were made for are refused.
inline bool buffersHold(const WorkingState& work, size_t pixels) {
    return work.buffers[kColourBuffer] && work.buffers[kDepthBuffer] && work.buffers[kCoverageBuffer] &&
           work.bufferSizes[kCoverageBuffer] >= pixels && work.buffers[kScreenPoints] && work.buffers[kViewPoints] &&
           work.buffers[kPolygonBuffer];
}

}  // namespace effects

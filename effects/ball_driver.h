// The title ball: the title page wrapped round a ball that spins once about
// the viewing axis and twice about the horizontal axis over the effect.
// Rendered at field resolution, without the edge pass.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "effect_context.h"
#include "frame_common.h"
#include "layer_cache.h"
#include "paths.h"
#include "vlfields.h"

namespace effects {

// These are indices into context.settings, which renderBallField reads as s[...].
enum BallSetting : int {
    kBallMirror = 1,
    kBallSurface = 3,
    kBallLight = 4,
    kBallLightPosition = 5,
    kBallLightColour = 7,
};

struct BallEffectSpec {
    BallLog log;
};

using BallEffect = EffectContext<Variant::D>;

// Loads "empty.sce" with the ball; run by the create action.  0 or -1.
inline int32_t setupBall(BallEffect& effect, WorkingState& work) {
    attachBuffers(effect.engine, work);  // the loader writes into the polygon buffer
    if (work.buffers[kEffectWorkArea]) std::memset(work.buffers[kEffectWorkArea], 0, 4);
    effect.engine.objectScale = 0.8;
    char scenePath[kDataPathSize], objectPath[kDataPathSize];
    // If either path does not fit its buffer, the function returns -1 before anything is loaded.
    if (!buildDataPath(scenePath, sizeof scenePath, "/programs/qbx/scenes/empty.sce") ||
        !buildDataPath(objectPath, sizeof objectPath, "/programs/qbx/objects/ball1uvv2.lwo.clw"))
        return -1;
    return qbx::engine::loadScene(effect.engine, effect.scene, scenePath, objectPath) == 0 ? 0 : -1;
}

// Turns of the ball at field n of N: the products are formed as unsigned
// 32-bit integers and divided in single precision.  An effect of no fields
// keeps the start pose.
inline double ballTurn(uint32_t degrees, uint32_t n, uint32_t count, double start) {
    if (count == 0) return start;
    // Example: degrees 720, n 25 and count 100 give 18000 / 100 = 180, which with start -90 gives
    // 90. Because the product is unsigned 32-bit, 720 × n wraps once n exceeds 5965232.
    const float q = float(degrees * n) / float(count);
    return double(q) + start;
}

// Takes 1.5 times the field width, rounded down to a multiple of 4: 720 gives 1080, and 718 gives
// 1077, which rounds to 1076.
inline int32_t ballLayerWidth(int32_t fieldWidth) { return int32_t(1.5 * fieldWidth) / 4 * 4; }

inline int32_t renderBallField(BallEffect& effect, const DriverContext& context, const BallEffectSpec& effectSpec,
                               const OperatorMessage& message) {
    WorkingState& work = context.work;
    const int32_t* s = context.settings;
    HostImage* field = opGetField(0, message.fieldNumber);
    if (!field) {
        logFailure(context.site, effectSpec.log.noField);
        return -1;
    }
    const int32_t W = field->width, H = field->height;
    const LayerSize size = layerSize(kBallLayer, W, H);
    FieldImages images;
    images.layer = opAllocImage(size.width, size.height, 1, 0);
    if (!images.layer) {
        logFailure(context.site, effectSpec.log.noLayer);
        return -1;
    }
    const size_t pixels = size_t(W) * size_t(H);
    // The destructor frees the malloc'd buffer on every return path, including the early -1
    // returns below.
    struct Buffer {
        uint8_t* bytes;
        ~Buffer() { std::free(bytes); }
    } fieldBuffer{static_cast<uint8_t*>(std::malloc(pixels * 4))};
    if (!fieldBuffer.bytes || !buffersHold(work, pixels)) {
        logFailure(context.site, effectSpec.log.noFieldBuffer);
        return -1;
    }
    HostImage& layer = *images.layer;
    fillTransparent(layer);
    LayerCache& cache = work.layers[0];
    // The layer cache is rebuilt only when the field falls on a page other than the cached one.
    const uint32_t page = layerPage(message.fieldNumber, pageDuration(message));
    if (!layerCacheCurrent(cache, page) &&
        buildLayerCache(cache, message.title, page, 0, true, context.site, effectSpec.log.layerLog, context.allocateNode) != 0)
        return -1;
    HostImage* layers[1] = {&layer};
    composeLayers(&cache, kBallLayer, layers, W, H, false);

    auto& render = effect.engine.render;
    attachBuffers(effect.engine, work);
    setView(render, W, H);
    setLightPosition(render, s[kBallLightPosition], 15.0);
    // The flag here only chooses bilinear texturing and how depth and coverage are cleared. No
    // antialiasing pass runs in this function.
    const bool edgePass = !(message.flags & kNoEdgePass);
    render.bilinearTextures = edgePass ? 1 : 0;
    convertImageToRgb(layer);
    convertFieldToPicture(*field, fieldBuffer.bytes);
    // The field's picture becomes the backdrop the ball is drawn over.
    std::memcpy(render.colourBuffer, fieldBuffer.bytes, pixels * 4);

    // A setting of 50 gives an intensity of 1.5, and -100 gives 0.
    render.lightIntensity = 1 + s[kBallLight] / 100.0;
    setSurfaceMode(render, s[kBallSurface]);
    setLightColour(render, s[kBallLightColour]);
    clearDepthAndCoverage(work, render, pixels, edgePass);
    const int32_t mirror = s[kBallMirror];
    // Mirror setting 1 flips X, 2 flips Y, 3 flips both, and any other value flips neither.
    render.mirrorX = (mirror == 1 || mirror == 3) ? 1 : 0;
    render.mirrorY = (mirror == 2 || mirror == 3) ? 1 : 0;

    // The title layer becomes the texture of each object's first surface. Objects without surfaces
    // are skipped.
    if (effect.scene.objects) {
        for (int k = 0; k < qbx::engine::kTable<Variant::D>.sceneObjects; ++k) {
            auto& object = effect.scene.objects[k];
            if (!object.surfaces) continue;
            object.surfaces[0].pixels = layer.pixels;
            object.surfaces[0].width = layer.width;
            object.surfaces[0].height = layer.height;
        }
    }
    auto& pose = effect.engine.pose;
    // Over the effect, bank makes one full turn from 180 and pitch makes two turns from -90.
    // Halfway through, bank is 360 and pitch is 270.
    pose.baseBank = ballTurn(360, message.fieldNumber, message.fieldCount, 180.0);
    pose.basePitch = ballTurn(720, message.fieldNumber, message.fieldCount, -90.0);
    pose.baseHeading = 90.0;
    pose.offsetX = 0, pose.offsetY = 0, pose.offsetZ = 5.0;
    pose.postPitch = pose.postHeading = pose.postBank = 0;
    qbx::engine::drawSceneObjects(effect.engine, effect.scene);

    // The drawn colour buffer is converted back into the field before it is handed to opPutField.
    convertPictureToField(render.colourBuffer, *field);
    images.release();
    return opPutField(field);
}

}  // namespace effects

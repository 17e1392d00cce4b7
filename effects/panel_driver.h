// The panel roll and crawl: the title rolls (qbx7) or crawls (qbx8) over a
// thin box stretched far out to one side and tilted into the picture.  The
// four choice entries of the operator description are all the settings.
#pragma once
#include <cstdint>

#include "effect_context.h"
#include "frame_common.h"
#include "paths.h"
#include "scroll.h"
#include "vlfields.h"

namespace effects {

enum class PanelKind : uint8_t {
    roll,   // qbx7: stretched in depth, tilted about X
    crawl,  // qbx8: stretched sideways, tilted about Z
};

// The choice entries, read at every render call.
struct PanelChoices {
    uint32_t shape;         // entry 0: 0, 1, 2
    uint32_t side;          // entry 1: which side is the long one
    uint32_t transparency;  // entry 2: keepClearTexels
    uint32_t largeLayer;    // entry 3
};

struct PanelEffectSpec {
    PanelKind kind;
    PanelLog log;
};

using PanelEffect = EffectContext<Variant::E>;

// How far each half of the panel is stretched, in the order the halves are
// stretched: `first` by the driver, `second` with measureStretchObject,
// which also records the hinge offsets of the stretched panel.
struct PanelStretch {
    int firstSide;  // the measureStretchObject side codes: 0 x > 0, 1 x < 0, 2 z < 0, 3 z > 0
    double firstFactor;
    int secondSide;
    double secondFactor;
};

inline bool panelStretch(PanelKind kind, const PanelChoices& c, PanelStretch& out) {
    if (c.shape > 2 || c.side > 1) return false;  // any other value: unstretched
    if (kind == PanelKind::crawl) {
        const double shortSide = c.shape == 2 ? 1.5 : 2.0;
        out = c.side == 0 ? PanelStretch{0, 5.0, 1, shortSide} : PanelStretch{1, 5.0, 0, shortSide};
    } else {
        const double shortSide = c.shape == 0 ? 1.0 : 2.0;
        out = c.side == 0 ? PanelStretch{2, 4.0, 3, shortSide} : PanelStretch{3, 4.0, 2, shortSide};
    }
    return true;
}

// Multiplies one coordinate of one half of the object's points.
inline void stretchHalf(qbx::engine::CompiledObject<Variant::E>& object, int side, double factor) {
    for (qbx::engine::ModelPoint* p = object.points; p && !(p->x == -1 && p->y == -1 && p->z == -1); ++p) {
        switch (side) {
            case 0: if (p->x > 0) p->x = float(p->x * factor); break;
            case 1: if (p->x < 0) p->x = float(p->x * factor); break;
            case 2: if (p->z < 0) p->z = float(p->z * factor); break;
            case 3: if (p->z > 0) p->z = float(p->z * factor); break;
        }
    }
}

// Loads the thin box into "empty.sce" and stretches it once.
inline int32_t setupPanel(PanelEffect& effect, const DriverContext& context, const PanelEffectSpec& effectSpec,
                          const PanelChoices& choices) {
    char scenePath[kDataPathSize], objectPath[kDataPathSize];
    if (!buildDataPath(scenePath, sizeof scenePath, "/programs/qbx/scenes/empty.sce") ||
        !buildDataPath(objectPath, sizeof objectPath, "/programs/qbx/objects/box_standardthin.lwo.clw") ||
        qbx::engine::loadScene(effect.engine, effect.scene, scenePath, objectPath) != 0) {
        logFailure(context.site, effectSpec.log.setupFailure);
        return -1;
    }
    PanelStretch stretch;
    if (!panelStretch(effectSpec.kind, choices, stretch)) return 0;
    for (int k = 0; k < qbx::engine::usedRecords(effect.scene); ++k) {
        auto& object = effect.scene.objects[k];
        if (!object.points) continue;
        stretchHalf(object, stretch.firstSide, stretch.firstFactor);
        qbx::engine::measureStretchObject(object, stretch.secondSide, stretch.secondFactor);
    }
    return 0;
}

// The fixed pose and light of a field.
inline void setPanelPose(PanelEffect& effect, PanelKind kind, const PanelChoices& c) {
    auto& pose = effect.engine.pose;
    auto& render = effect.engine.render;
    static constexpr double kCrawlTilt[3] = {90, 75, 58};
    static constexpr double kRollTilt[3] = {90, 78, 60};
    const double sign = c.side == 1 ? -1.0 : 1.0;
    const double shift = (c.shape == 0 && c.side <= 1) ? (c.side == 0 ? -2.0 : 2.0) : 0.0;
    pose = {};
    pose.pivotMode = -1;
    render.lightPosition = {0, 0, 5};
    if (kind == PanelKind::crawl) {
        pose.baseBank = c.shape <= 2 ? sign * kCrawlTilt[c.shape] : 0.0;
        pose.offsetX = shift;
        pose.offsetZ = 2;
        render.lightPosition.x += shift;
        render.lightPosition.z += 2;
        render.depthCueNear = 14.0f, render.depthCueFar = 25.0f;
    } else {
        pose.basePitch = c.shape <= 2 ? sign * kRollTilt[c.shape] : 0.0;
        pose.offsetY = shift;
        render.lightPosition.y += shift;
        render.depthCueNear = 8.0f, render.depthCueFar = 19.0f;
    }
    render.lightIntensity = 1.9;
    render.lightColour = {100, 100, 100};
    render.flatLight = 0, render.pixelLight = 0;
    render.depthCueAlpha = 0;
}

inline int32_t renderPanelField(PanelEffect& effect, const DriverContext& context, const PanelEffectSpec& effectSpec,
                                const PanelChoices& choices, const OperatorMessage& message) {
    WorkingState& work = context.work;
    HostImage* field = opGetField(0, message.fieldNumber);
    if (!field) {
        logFailure(context.site, effectSpec.log.noField);
        return -1;
    }
    const int32_t W = field->width, H = 2 * field->height;
    const bool large = choices.largeLayer == 1;
    const int32_t layerWidth = effectSpec.kind == PanelKind::crawl && large ? 2 * W : W;
    const int32_t layerHeight = effectSpec.kind == PanelKind::roll && large ? 2 * H : H;
    FieldImages images;
    images.layer = opAllocImage(layerWidth, layerHeight, 1, 0);
    if (!images.layer || !buffersHold(work, size_t(W) * size_t(H))) {
        logFailure(context.site, effectSpec.log.noLayer);
        return -1;
    }
    HostImage& layer = *images.layer;
    fillTransparent(layer);
    attachBuffers(effect.engine, work);  // the loader writes into the polygon buffer
    if (!work.effectReady) {
        qbx::engine::freeScene(effect.scene);
        if (setupPanel(effect, context, effectSpec, choices) != 0) return -1;
        work.effectReady = 1;
    }
    if (effectSpec.kind == PanelKind::roll) {
        if (fillRollLayer(*effect.roll, &layer, message, context.site, effectSpec.log.rollLog) != 0) return -1;
    } else {
        fillCrawlLayer(*effect.crawl, &layer, message, context.site, effectSpec.log.crawlLog);
    }

    auto& render = effect.engine.render;
    setView(render, W, H);
    render.bilinearTextures = 1;
    // No edge pass follows: the frame's other lines are neither drawn on
    // nor handed back.
    const bool lower = (message.flags & kLowerField) != 0;
    convertFieldToOwnLines(*field, render.colourBuffer, nullptr, lower);
    convertImageToRgb(layer);
    render.twoSided = 1, render.drawBackFaces = 1, render.absoluteLight = 1, render.noDepthTest = 1;
    render.textureOpacity = 1.0f;
    render.keepClearTexels = int(choices.transparency);
    setPanelPose(effect, effectSpec.kind, choices);
    clearDepthAndCoverage(work, render, size_t(W) * size_t(H), false);
    if (effect.scene.objects) {
        for (int k = 0; k < qbx::engine::kTable<Variant::E>.sceneObjects; ++k) {
            auto& object = effect.scene.objects[k];
            if (!object.surfaces) continue;
            for (int surface = 0; surface < 6; ++surface) {
                auto& image = object.surfaces[surface];
                if (surface == 2)
                    image.pixels = layer.pixels, image.width = layer.width, image.height = layer.height;
                else
                    image.pixels = work.blankTexture, image.width = 32, image.height = 32;
            }
        }
    }
    render.scenes[0] = &effect.scene;
    render.supersamplePass = 0;
    // Only the field's own lines of the frame are handed back (below), and
    // no edge pass reads the others.
    render.shownLines = lower ? 1 : 0;
    render.coverageRead = 0;
    effect.scene.sceneTime = 0;
    qbx::engine::renderScene(effect.engine, 0, 0, 0);
    render.shownLines = -1;
    render.coverageRead = 1;

    convertFrameToField(render.colourBuffer, *field, lower);
    images.release();
    return opPutField(field);
}

}  // namespace effects

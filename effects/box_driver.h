// The frame driver of the box title effects: the title layer on the front
// face of a box drawn over the video.  qbx9 turns the box, qbx3 fades the
// title at every page, qbx4 rolls every line up the face, qbx5 crawls the
// first page across it.
#pragma once
#include <cstdint>
#include <cstring>

#include "effect_context.h"
#include "frame_common.h"
#include "layer_cache.h"
#include "page_envelope.h"
#include "paths.h"
#include "scroll.h"
#include "vlfields.h"

namespace effects {

enum class BoxMotion : uint8_t {
    spin,   // qbx9: the angles grow with time at the speeds of settings 14 to 16
    fade,   // qbx3: still box, the title fades in and out at every page
    roll,   // qbx4: still box, every line of the title rolls upwards
    crawl,  // qbx5: still box, the first page crawls to the left
};

// Setting indices of the box group.
enum BoxSetting : int {
    kBoxSurface = 0,
    kBoxLight = 1,
    kBoxLightPosition = 2,
    kBoxLightColour = 3,
    kBoxDepth = 4,
    kBoxOffsetX = 8,
    kBoxOffsetY = 9,
    kBoxSoftness = 10,
    kBoxPitch = 11,
    kBoxBank = 12,
    kBoxHeading = 13,
    kBoxPitchSpeed = 14,
    kBoxBankSpeed = 15,
    kBoxHeadingSpeed = 16,
};

struct BoxEffectSpec {
    BoxMotion motion;
    BoxLog log;
};

using BoxEffect = EffectContext<Variant::A>;

// Loads "empty.sce" with the box of the depth setting into every record.
// The softness makes the box smaller: objectScale = (110 - softness) / 110.
// A depth outside 0 to 3 (only a damaged preset holds one) loads nothing:
// logged once, and the effect then shows the video alone.
inline int32_t setupBox(BoxEffect& effect, const DriverContext& context, const BoxEffectSpec& effectSpec) {
    const int32_t* s = context.settings;
    // In double: any setting a preset holds gives a number, never an overflow.
    effect.engine.objectScale = (110.0 - s[kBoxSoftness]) / 110.0;
    if (context.work.buffers[kEffectWorkArea]) std::memset(context.work.buffers[kEffectWorkArea], 0, 4);
    char scenePath[kDataPathSize], objectPath[kDataPathSize];
    const char* object = boxObjectPath(s[kBoxDepth]);
    if (!object) {
        logFailure(context.site, effectSpec.log.setupFailure);
        return 1;  // set up, with nothing to draw
    }
    if (!buildDataPath(scenePath, sizeof scenePath, "/programs/qbx/scenes/empty.sce") ||
        !buildDataPath(objectPath, sizeof objectPath, object) ||
        qbx::engine::loadScene(effect.engine, effect.scene, scenePath, objectPath) != 0) {
        logFailure(context.site, effectSpec.log.setupFailure);
        return -1;
    }
    return 0;
}

// Runs the setup when it is due; false when it failed (the render fails and
// the next call tries again).
inline bool ensureBoxSetup(BoxEffect& effect, const DriverContext& context, const BoxEffectSpec& effectSpec) {
    if (context.work.effectReady) return true;
    qbx::engine::freeScene(effect.scene);
    if (setupBox(effect, context, effectSpec) < 0) return false;
    context.work.effectReady = 1;
    return true;
}

// The spinning and fading boxes show the page's boxes alone: the list of
// the field's page, built when the page changes.
inline int32_t currentPageList(BoxEffect& effect, const DriverContext& context, const BoxEffectSpec& effectSpec,
                               const OperatorMessage& message) {
    LayerCache& cache = context.work.layers[0];
    const uint32_t page = layerPage(message.fieldNumber, pageDuration(message));
    if (layerCacheCurrent(cache, page)) return 0;
    if (!ensureBoxSetup(effect, context, effectSpec)) return -1;
    return buildLayerCache(cache, message.title, page, 0, true, context.site, effectSpec.log.layerLog,
                           context.allocateNode);
}

// Fills the title layer of a rolling or crawling box for the field.
inline int32_t fillMovingLayer(BoxEffect& effect, const DriverContext& context, const BoxEffectSpec& effectSpec,
                               const OperatorMessage& message, HostImage* layer, LayerRows* rows = nullptr) {
    if (!ensureBoxSetup(effect, context, effectSpec)) return -1;
    if (effectSpec.motion == BoxMotion::roll)
        return fillRollLayer(*effect.roll, layer, message, context.site, effectSpec.log.rollLog, rows);
    fillCrawlLayer(*effect.crawl, layer, message, context.site, effectSpec.log.crawlLog, rows);
    return 0;
}

// The texel of a clear layer pixel: transparent black converted.
inline uint32_t clearTexel() {
    static const uint32_t texel = [] {
        const uint32_t black = kTransparentBlack;
        uint32_t converted;
        convertRunToRgb(reinterpret_cast<const uint8_t*>(&black), reinterpret_cast<uint8_t*>(&converted), 1);
        return converted;
    }();
    return texel;
}

// A rolling or crawling box without softness keeps its texture from field to
// field.  The title covers a band of the layer's rows; every other row of
// the texture is the clear texel, the conversion of transparent black.  So
// only the rows the title reaches in this field are cleared, composed and
// converted, the rows it reached in the last field alone are cleared in the
// texture, and the rest of the layer is neither filled nor read.  1 when
// the texture cannot be kept (it is then made whole), -1 when the fill
// failed.
inline int32_t keptMovingTexture(BoxEffect& effect, const DriverContext& context, const BoxEffectSpec& effectSpec,
                                 const OperatorMessage& message, HostImage& layer, const HostImage*& texture) {
    KeptTexture& kept = effect.kept;
    const uint32_t clear = clearTexel();
    if (!kept.holdRows(layer.width, layer.height, clear)) return 1;
    const int32_t H = layer.height;
    uint8_t* const now = kept.reached.get();
    uint8_t* const plain = kept.plain.get();  // the rows the title left clear in the last field
    std::memset(now, 0, size_t(H));
    LayerRows rows{&layer, now};
    kept.plainKnown = false;  // until every row is made below
    if (fillMovingLayer(effect, context, effectSpec, message, &layer, &rows) != 0) return -1;
    const size_t rowPixels = size_t(layer.width);
    for (int32_t r = 0; r < H;) {
        int32_t end = r + 1;
        if (now[r]) {
            while (end < H && now[end]) ++end;
            const size_t at = size_t(r) * rowPixels * 4;
            convertRunToRgb(layer.pixels + at, kept.image.pixels + at, size_t(end - r) * rowPixels);
        } else if (!plain[r]) {
            while (end < H && !plain[end] && !now[end]) ++end;
            kept.fillRows(r, end, clear);
        }
        r = end;
    }
    for (int32_t r = 0; r < H; ++r) plain[r] = now[r] ? 0 : 1;
    kept.plainKnown = true;
    texture = &kept.image;
    return 0;
}

// The layer, converted to B, G, R, key, softened into the texture: a copy
// below softness 25, else the box blur of every byte channel.  The copy is
// the conversion written straight into the texture: nothing reads the
// layer afterwards.  False when the blur could not be had.
inline bool prepareTexture(HostImage& layer, HostImage& texture, int32_t strength) {
    if (strength == 0) {
        convertImageToRgb(layer, texture);
        return true;
    }
    convertImageToRgb(layer);
    // The four channels' blurs in one pass: the same bytes as four calls.
    // Without its working memory the blur writes nothing, and a new host
    // image holds nothing to count on: the title is then left out (texels
    // of opacity 0) rather than drawn from whatever the memory held.
    if (qbx::engine::boxBlurPicture<Variant::A>(layer.pixels, texture.pixels, layer.width, layer.height, strength))
        return true;
    std::memset(texture.pixels, 0, size_t(texture.width) * size_t(texture.height) * 4);
    return false;
}

// The texture of the field.  A spinning or fading box on the page of the
// last field, at its size and softness, takes the last field's texture as
// it is: the layer is neither filled nor composed again.  Otherwise the
// layer is filled with transparent black, the boxes are composed onto it,
// and the texture is made from it, into the kept one where it can be kept.
inline int32_t textureOfField(BoxEffect& effect, const DriverContext& context, const BoxEffectSpec& effectSpec,
                              const OperatorMessage& message, HostImage& layer, HostImage& fresh,
                              const HostImage*& texture) {
    const int32_t strength = qbx::engine::blurStrength<Variant::A>(context.settings[kBoxSoftness]);
    KeptTexture& kept = effect.kept;
    const bool still = effectSpec.motion == BoxMotion::spin || effectSpec.motion == BoxMotion::fade;
    if (still) {
        if (currentPageList(effect, context, effectSpec, message) != 0) return -1;
        const uint32_t id = context.work.layers[0].buildId;
        if (kept.matches(id, layer.width, layer.height, strength)) {
            texture = &kept.image;
            return 0;
        }
        fillTransparent(layer);
        composeLayer(context.work.layers[0], &layer, 0, 0, 17, false);
        HostImage& target = kept.hold(layer.width, layer.height) ? kept.image : fresh;
        if (prepareTexture(layer, target, strength) && &target == &kept.image) {
            kept.made(id, strength);
            kept.findPlainRows(clearTexel());
        }
        texture = &target;
        return 0;
    }
    if (strength == 0) {
        const int32_t made = keptMovingTexture(effect, context, effectSpec, message, layer, texture);
        if (made <= 0) return made;
    }
    fillTransparent(layer);
    if (fillMovingLayer(effect, context, effectSpec, message, &layer) != 0) return -1;
    prepareTexture(layer, fresh, strength);
    texture = &fresh;
    return 0;
}

inline Appearance boxAppearance(const int32_t* s) {
    return {s[kBoxSurface], s[kBoxLight], s[kBoxLightColour], s[kBoxDepth]};
}

// The pose of a moment n on a clock of `rate` ticks a second: the start
// angles plus, for the spin, the speeds times the time.  Each product
// speed x n is formed in single precision and divided by the rate in
// double.
inline void setBoxPose(BoxEffect& effect, const int32_t* s, const BoxEffectSpec& effectSpec, float n, double rate) {
    auto& pose = effect.engine.pose;
    auto angle = [&](int start, int speed) {
        if (effectSpec.motion != BoxMotion::spin) return double(s[start]);
        return double(s[start]) + double(float(s[speed]) * n) / rate;
    };
    pose.basePitch = angle(kBoxPitch, kBoxPitchSpeed);
    pose.baseBank = angle(kBoxBank, kBoxBankSpeed);
    pose.baseHeading = angle(kBoxHeading, kBoxHeadingSpeed);
    pose.postPitch = pose.postHeading = pose.postBank = 0;
    pose.offsetX = -double(s[kBoxOffsetX]) / 30.0;
    pose.offsetY = -double(s[kBoxOffsetY]) / 35.0;
    pose.offsetZ = 0;
    effect.scene.sceneTime = 0;
}

// The render action of the box effects.
inline int32_t renderBoxField(BoxEffect& effect, const DriverContext& context, const BoxEffectSpec& effectSpec,
                              const OperatorMessage& message) {
    WorkingState& work = context.work;
    const int32_t* s = context.settings;
    HostImage* field = opGetField(0, message.fieldNumber);
    if (!field) {
        logFailure(context.site, kNoFieldLog);
        return -1;
    }
    const int32_t W = field->width, H = 2 * field->height;
    FieldImages images;
    if (!images.allocate(W, H, context.site, {kNoLayerLog, kNoBackdropLog, kNoTextureLog})) return -1;
    if (!buffersHold(work, size_t(W) * size_t(H))) {
        logFailure(context.site, kNoLayerLog);
        return -1;
    }
    attachBuffers(effect.engine, work);  // the loader writes into the polygon buffer
    const HostImage* texture = nullptr;
    if (textureOfField(effect, context, effectSpec, message, *images.layer, *images.texture, texture) != 0) return -1;

    auto& render = effect.engine.render;
    setView(render, W, H);
    setLightPosition(render, s[kBoxLightPosition], 5.0);
    // Only the field's own lines of the frame are handed back (below), and
    // nothing reads the others' colour: the renderer gives them depth keys
    // and marks alone, and the edge pass re-renders only pixels of the own
    // lines, from the backdrop's own lines.  So only those are converted,
    // into the backdrop too when the edge pass follows.
    const bool lower = (message.flags & kLowerField) != 0;
    const bool edgePass = !(message.flags & kNoEdgePass);
    const bool edgesAgain = edgePass && work.aaFactor != 0;
    convertFieldToOwnLines(*field, render.colourBuffer, edgesAgain ? images.backdrop->pixels : nullptr, lower);
    render.backdrop = images.backdrop->pixels;

    setLightingState(render, boxAppearance(s));
    render.textureOpacity = effectSpec.motion == BoxMotion::fade
                                ? pageEnvelope(message.fieldNumber, pageDuration(message), context.transition)
                                : 1.0f;
    clearDepthAndCoverage(work, render, size_t(W) * size_t(H), edgePass);

    // The field's moment: n converted from unsigned to double, then single.
    setBoxPose(effect, s, effectSpec, float(double(message.fieldNumber)), (message.flags & kRate60) ? 60.0 : 50.0);
    render.lightPosition.x += effect.engine.pose.offsetX;
    render.lightPosition.y += effect.engine.pose.offsetY;
    render.savedPass = {0, 0, 0};
    render.savedLightPosition = render.lightPosition;
    setFaceTextures(effect.scene, texture, work.blankTexture);
    // The kept texture's plain rows, for the renderer to sample without
    // reading them.
    const KeptTexture& kept = effect.kept;
    const bool plain = texture == &kept.image && kept.plainKnown;
    render.plainTexels = plain ? kept.image.pixels : nullptr;
    render.plainRows = plain ? kept.plain.get() : nullptr;
    render.plainTexel = clearTexel();
    render.scenes[0] = &effect.scene;
    render.supersamplePass = 0;
    // The other lines' keys and marks only matter to the edge pass.
    render.shownLines = lower ? 1 : 0;
    render.coverageRead = edgesAgain ? 1 : 0;
    qbx::engine::renderScene(effect.engine, 0, 0, 0);
    if (edgesAgain) qbx::engine::antialiasEdges(effect.engine, work.aaFactor);
    render.plainTexels = render.plainRows = nullptr;
    render.shownLines = -1;
    render.coverageRead = 1;

    convertFrameToField(render.colourBuffer, *field, lower);
    images.release();
    return opPutField(field);
}

}  // namespace effects

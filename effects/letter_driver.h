// The frame driver of the letter and line effects: every character (or
// text line) of the page is the front face of a small box of its own, moved
// by the effect's law over the video and the flat box backgrounds.
#pragma once
#include <cstdint>
#include <cstring>

#include "effect_context.h"
#include "frame_common.h"
#include "layer_cache.h"
#include "letters.h"
#include "page_envelope.h"
#include "paths.h"
#include "vlfields.h"

namespace effects {

// Setting indices of the letter group.
enum LetterSetting : int {
    kLetterSurface = 0,
    kLetterLight = 1,
    kLetterLightPosition = 2,
    kLetterLightColour = 3,
    kLetterDepth = 4,
    kLetterPitch = 8,
    kLetterBank = 9,
    kLetterHeading = 10,
    kLetterA = 11,  // amplitude, or the pitch speed of the spin
    kLetterS = 12,  // speed, or the bank speed
    kLetterD = 13,  // density, or the heading speed
};

struct LetterEffectSpec {
    LetterLaw law;
    LetterEffectLog log;
};

struct LetterEffect : EffectContext<Variant::B> {
    LetterList letters;
};

// Loads "empty.sce" with the box of the depth setting into every record, at
// its own size.  A depth outside 0 to 3 (only a damaged preset holds one)
// loads nothing: logged once, and the pieces are then not drawn.
inline int32_t setupLetterBox(LetterEffect& effect, const DriverContext& context, const LetterEffectSpec& effectSpec) {
    effect.engine.objectScale = 1.0;
    if (context.work.buffers[kEffectWorkArea]) std::memset(context.work.buffers[kEffectWorkArea], 0, 4);
    const char* object = boxObjectPath(context.settings[kLetterDepth]);
    if (!object) {
        logFailure(context.site, effectSpec.log.setupFailure);
        return 1;
    }
    char scenePath[kDataPathSize], objectPath[kDataPathSize];
    if (!buildDataPath(scenePath, sizeof scenePath, "/programs/qbx/scenes/empty.sce") ||
        !buildDataPath(objectPath, sizeof objectPath, object) ||
        qbx::engine::loadScene(effect.engine, effect.scene, scenePath, objectPath) != 0) {
        logFailure(context.site, effectSpec.log.setupFailure);
        return -1;
    }
    return 0;
}

// The page's boxes and pieces, built together when the field's page is not
// the cached one (after the setup, when it is due).  A failed piece list
// leaves the cache invalid too, so that the next call builds both again.
inline int32_t updateLetterPage(LetterEffect& effect, const DriverContext& context, const LetterEffectSpec& effectSpec,
                                const OperatorMessage& message, uint32_t period) {
    LayerCache& cache = context.work.layers[0];
    if (layerCacheCurrent(cache, layerPage(message.fieldNumber, period))) return 0;
    freeLetterList(effect.letters);
    if (!context.work.effectReady) {
        qbx::engine::freeScene(effect.scene);
        if (setupLetterBox(effect, context, effectSpec) < 0) return -1;
        context.work.effectReady = 1;
    }
    if (buildLayerCache(cache, message.title, layerPage(message.fieldNumber, period), 0, false, context.site,
                        effectSpec.log.layerLog, context.allocateNode) != 0)
        return -1;
    RandomSequence* random = effectSpec.law == LetterLaw::flight ? &context.work.random : nullptr;
    if (buildLetterList(effect.letters, pieceKind(effectSpec.law), message, period, random, context.site,
                        effectSpec.log.letterLog, context.allocateNode) != 0) {
        cache.cacheValid = 0;
        return -1;
    }
    return 0;
}

// The field's lines into the frame-size layer's lines of its parity.  The
// frame is the field doubled line by line, but only these lines are
// converted and handed back: the others are left as the pool gave them, and
// the boxes composed over them there are never read.
inline void fillOwnLines(HostImage& layer, const HostImage& field, bool lower) {
    const size_t row = size_t(field.width) * 4;
    for (int32_t y = 0; y < field.height; ++y)
        std::memcpy(layer.pixels + size_t(2 * y + (lower ? 1 : 0)) * row, field.pixels + size_t(y) * row, row);
}

inline Appearance letterAppearance(const int32_t* s) {
    return {s[kLetterSurface], s[kLetterLight], s[kLetterLightColour], s[kLetterDepth]};
}

inline LawSettings lawSettings(const int32_t* s, LetterLaw law) {
    LawSettings l{s[kLetterPitch], s[kLetterBank], s[kLetterHeading], 0, 0, 0};
    if (law != LetterLaw::flight) l.a = s[kLetterA], l.s = s[kLetterS], l.d = s[kLetterD];  // qbx13 has no 11 to 13
    return l;
}

// Draws every piece with ink: its law's pose, the light moved by its offset
// (cumulatively over the field's pieces), one scene render.
inline void drawPieces(LetterEffect& effect, const DriverContext& context, const LetterEffectSpec& effectSpec,
                       PieceInput input) {
    auto& engine = effect.engine;
    auto& render = engine.render;
    const LawSettings settings = lawSettings(context.settings, effectSpec.law);
    const PieceKind kind = pieceKind(effectSpec.law);
    for (ChainNode* node = listFirst(&effect.letters.letterList); node; node = listNext(node)) {
        LetterNode& piece = *reinterpret_cast<LetterNode*>(node);
        if (!ensurePieceImage(piece, kind, context.site, effectSpec.log.letterLog.pieceImage)) continue;
        if (!piece.hasInk) continue;  // a space, an empty line
        const HostImage& image = *piece.image;
        input.imageWidth = image.width, input.imageHeight = image.height;
        input.imageX = image.posX, input.imageY = image.posY;
        input.penX = piece.penX, input.boxX = piece.boxX, input.boxY = piece.boxY;
        input.flight = piece.flight;
        const PiecePose p = applyLetterLaw(effectSpec.law, input, settings);

        auto& pose = engine.pose;
        pose.scaleX = p.scaleX, pose.scaleY = p.scaleY, pose.scaleZ = p.scaleZ;
        pose.offsetX = p.offsetX, pose.offsetY = p.offsetY, pose.offsetZ = 0;
        pose.basePitch = p.pitch, pose.baseBank = p.bank, pose.baseHeading = p.heading;
        pose.postPitch = pose.postBank = pose.postHeading = 0;
        pose.screenOffsetOn = 1;
        render.lightPosition.x += p.offsetX;
        render.lightPosition.y += p.offsetY;
        setTitleFace(effect.scene, image);
        qbx::engine::renderScene(engine);
    }
}

// The render action of the letter and line effects.
inline int32_t renderLetterField(LetterEffect& effect, const DriverContext& context, const LetterEffectSpec& effectSpec,
                                 const OperatorMessage& message) {
    WorkingState& work = context.work;
    const int32_t* s = context.settings;
    HostImage* field = opGetField(0, message.fieldNumber);
    if (!field) {
        logFailure(context.site, kNoFieldLog);
        return -1;
    }
    const int32_t W = field->width, H = 2 * field->height;
    HostImage* layer = opAllocImage(W, H, 1, 0);
    if (!layer || !buffersHold(work, size_t(W) * size_t(H)) || layer->width != W || layer->height != H) {
        if (layer) opFreeImage(layer);
        logFailure(context.site, kNoLayerLog);
        return -1;
    }
    struct LayerHold {
        HostImage* image;
        ~LayerHold() { opFreeImage(image); }
    } hold{layer};

    attachBuffers(effect.engine, work);  // the loader writes into the polygon buffer
    const uint32_t period = pageDuration(message);
    if (updateLetterPage(effect, context, effectSpec, message, period) != 0) return -1;

    // The backdrop: the video with the flat box backgrounds on it.  Only
    // the lines handed back are converted: the pieces' spans on the other
    // lines write depth keys alone, and nothing reads their colour.
    const bool lower = (message.flags & kLowerField) != 0;
    fillOwnLines(*layer, *field, lower);
    composeLayer(work.layers[0], layer, 0, 0, 17, false);
    auto& render = effect.engine.render;
    convertLinesToPicture(*layer, render.colourBuffer, lower ? 1 : 0);

    setView(render, W, H);
    setLightPosition(render, s[kLetterLightPosition], 5.0);
    setLightingState(render, letterAppearance(s));
    const float envelope = pageEnvelope(message.fieldNumber, period, context.transition);
    render.textureOpacity = effectSpec.law == LetterLaw::flight ? envelope : 1.0f;
    clearDepthAndCoverage(work, render, size_t(W) * size_t(H), false);
    effect.scene.sceneTime = 0;
    render.scenes[0] = &effect.scene;
    render.supersamplePass = 0;
    // Only the field's own lines of the frame are handed back (below), and
    // no edge pass reads the others.
    render.shownLines = lower ? 1 : 0;
    render.coverageRead = 0;

    PieceInput input{};
    input.canvasWidth = W, input.canvasHeight = H;
    input.pageField = period == 0 ? 0 : message.fieldNumber % period;
    input.envelope = envelope;
    input.rate = (message.flags & kRate60) ? 60.0 : 50.0;
    setFaceTextures(effect.scene, static_cast<const HostImage*>(nullptr), work.blankTexture);
    drawPieces(effect, context, effectSpec, input);
    render.shownLines = -1;
    render.coverageRead = 1;
    // No piece image outlives the list: the faces go back to the blank texture.
    setFaceTextures(effect.scene, static_cast<const HostImage*>(nullptr), work.blankTexture);

    convertFrameToField(render.colourBuffer, *field, lower);
    return opPutField(field);
}

}  // namespace effects

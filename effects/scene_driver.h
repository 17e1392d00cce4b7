// The frame driver of the scene transitions: every page change is carried by
// one of the stored, animated scenes of the data pack, and between
// transitions the page stands flat on the video.  qbx1 carries each page in
// at the start of its period and out at its end; qbx2 carries the new page
// in while the old one goes out; qbx10 flips one scene whose faces hold the
// old and the new page.  Rendered at field resolution over the whole field.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "effect_context.h"
#include "frame_common.h"
#include "layer_cache.h"
#include "paths.h"
#include "scene_timing.h"
#include "vlblend.h"
#include "vlfields.h"

namespace effects {

using qbx::engine::Scene;
using qbx::engine::TextureSlot;

enum class SceneKind : uint8_t {
    inAndOut,  // qbx1
    crossing,  // qbx2
    flip,      // qbx10
};

// Where each setting sits in the record: qbx1 and qbx2 share a layout,
// qbx10 has one scene and no out-scene settings.
struct SceneSettingsLayout {
    int inScene, inMirror, outScene, outMirror;  // -1: none
    int surface, light, lightPosition, lightColour, object;
};
inline constexpr SceneSettingsLayout kTransitionSettings{0, 1, 2, 3, 4, 5, 6, 8, 9};
inline constexpr SceneSettingsLayout kFlipSettings{0, 1, -1, -1, 2, 3, 4, 6, 7};

struct SceneEffectSpec {
    SceneKind kind;
    SceneLog log;
};

constexpr const SceneSettingsLayout& settingsLayout(SceneKind kind) {
    return kind == SceneKind::flip ? kFlipSettings : kTransitionSettings;
}

struct SceneChoice {
    int32_t number = 0;  // as the setting numbers it (qbx10: 1 to 13)
    int32_t mirror = 0;  // 0 none, 1 horizontal, 2 vertical, 3 both
};

// The engine state and the two scene slots of one plug-in, in its static
// storage.  choices[] are the scenes the last setup loaded.
struct SceneEffect {
    qbx::engine::EngineState<Variant::C> engine{};
    Scene<Variant::C> scenes[2]{};
    SceneChoice choices[2]{};
};

inline void releaseScenes(SceneEffect& effect) {
    for (Scene<Variant::C>& scene : effect.scenes) qbx::engine::freeScene(scene);
}

// Random draws: qbx1 and qbx2 choose among 24 scenes, qbx10 among 13.
inline constexpr int32_t kTransitionDraw = 23, kFlipDraw = 12;

// The setting's scene, or for 0 a random one: the first draw gives the
// number, the second the mirror.  A chosen scene keeps the mirror setting.
inline SceneChoice chooseScene(RandomSequence& random, int32_t number, int32_t mirror, int32_t draw) {
    if (number != 0) return {number, mirror};
    SceneChoice choice;
    choice.number = random.next() * draw / kRandomMax + 1;
    choice.mirror = random.next() * 3 / kRandomMax;
    return choice;
}

// The file of a scene number below the installation root and whether it
// holds extended records.  qbx1 and qbx2: 1 to 10 the tile family
// "qbx6_NN.sce" (extended), 11 on the page family "qbx1_NN.sce" numbered
// from 1; qbx10: the flips "qbx5_NN.sce", numbers above 10 counting from 1
// again.  A number outside the families names a file that does not exist.
struct SceneFileName {
    char suffix[64];
    bool extended;
};

inline SceneFileName sceneFileName(SceneKind kind, int32_t number) {
    SceneFileName name{};
    const char* stem = "qbx6";
    int64_t n = number;
    if (kind == SceneKind::flip) {
        stem = "qbx5";
        if (n > 10) n -= 10;
    } else if (n > 10) {
        stem = "qbx1";
        n -= 10;
    } else {
        name.extended = true;
    }
    std::snprintf(name.suffix, sizeof name.suffix, "/programs/qbx/scenes/%s_%02lld.sce", stem, static_cast<long long>(n));
    return name;
}

inline bool mirrorsX(int32_t mirror) { return mirror == 1 || mirror == 3; }
inline bool mirrorsY(int32_t mirror) { return mirror == 2 || mirror == 3; }

// The box that replaces a scene's first object, or null: qbx1 and qbx2 take
// the thin box for object choice 1, qbx10 for 0 and 1; all take the thick
// box for 3.
inline const char* replacementBox(SceneKind kind, int32_t objectChoice, bool& thick) {
    thick = objectChoice == 3;
    const bool replaced = thick || objectChoice == 1 || (kind == SceneKind::flip && objectChoice == 0);
    return replaced ? boxObjectPath(objectChoice) : nullptr;
}

// Loads one scene into `scene` and puts the box of the object choice in
// place of its first object; logs and returns -1 on failure.
inline int32_t loadTransitionScene(SceneEffect& effect, Scene<Variant::C>& scene, const DriverContext& context,
                                   SceneKind kind, int32_t number, int32_t objectChoice, const SceneLoadLog& log) {
    const SceneFileName file = sceneFileName(kind, number);
    char scenePath[kDataPathSize], objects[kDataPathSize];
    int loaded = -1;
    if (buildDataPath(scenePath, sizeof scenePath, file.suffix) &&
        qbx::engine::objectDirectory<Variant::C>(objects, sizeof objects) == 0) {
        loaded = file.extended ? qbx::engine::loadSceneEx(effect.engine, scene, scenePath, objects)
                               : qbx::engine::loadScene(effect.engine, scene, scenePath, objects);
    }
    if (loaded != 0) {
        logFailure(context.site, log.load);
        return -1;
    }
    bool thick = false;
    if (const char* box = replacementBox(kind, objectChoice, thick)) {
        char boxPath[kDataPathSize];
        bool boxLoaded = false;
        if (scene.objects && buildDataPath(boxPath, sizeof boxPath, box)) {
            qbx::engine::freeObject(scene.objects[0]);
            boxLoaded = qbx::engine::loadObject(effect.engine, boxPath, scene.objects[0]) == 1;
        }
        if (!boxLoaded) {
            logFailure(context.site, thick ? log.thickBox : log.thinBox);
            return -1;
        }
    }
    return 0;
}

// Whether a scene choice is random, so that every page change chooses again.
inline bool choosesAtRandom(SceneKind kind, const int32_t* s) {
    const SceneSettingsLayout& at = settingsLayout(kind);
    return s[at.inScene] == 0 || (at.outScene >= 0 && s[at.outScene] == 0);
}

// Frees both slots, chooses the scenes and loads them.  0, or -1 after
// logging, with both slots empty.
inline int32_t setupScenes(SceneEffect& effect, const DriverContext& context, const SceneEffectSpec& effectSpec) {
    const int32_t* s = context.settings;
    const SceneSettingsLayout& at = settingsLayout(effectSpec.kind);
    releaseScenes(effect);
    const int32_t draw = effectSpec.kind == SceneKind::flip ? kFlipDraw : kTransitionDraw;
    effect.choices[0] = chooseScene(context.work.random, s[at.inScene], s[at.inMirror], draw);
    effect.choices[1] = at.outScene >= 0 ? chooseScene(context.work.random, s[at.outScene], s[at.outMirror], draw)
                                         : SceneChoice{};
    const int slots = effectSpec.kind == SceneKind::flip ? 1 : 2;
    for (int slot = 0; slot < slots; ++slot) {
        if (loadTransitionScene(effect, effect.scenes[slot], context, effectSpec.kind, effect.choices[slot].number,
                                s[at.object], slot == 0 ? effectSpec.log.inLoad : effectSpec.log.outLoad) != 0) {
            releaseScenes(effect);
            return -1;
        }
    }
    return 0;
}

// The layer images and working buffers of one render call, freed when the
// call ends whatever way it ends.
struct SceneFieldImages {
    HostImage* layers[2] = {nullptr, nullptr};
    uint8_t* buffers[3] = {nullptr, nullptr, nullptr};

    void releaseLayers() {
        for (HostImage*& layer : layers) {
            if (layer) opFreeImage(layer);
            layer = nullptr;
        }
    }
    SceneFieldImages() = default;
    SceneFieldImages(const SceneFieldImages&) = delete;
    SceneFieldImages& operator=(const SceneFieldImages&) = delete;
    ~SceneFieldImages() {
        releaseLayers();
        for (uint8_t* buffer : buffers) std::free(buffer);
    }
};

// A layer image into a working buffer of width x height as B, G, R, key;
// where the sizes differ, what the layer does not cover stays clear.
inline void layerToBuffer(const HostImage& layer, uint8_t* buffer, int32_t width, int32_t height) {
    if (layer.width == width && layer.height == height) {
        HostImage view{buffer, int16_t(width), int16_t(height), {}, 0, 0};
        convertImageToRgb(layer, view);
        return;
    }
    std::memset(buffer, 0, size_t(width) * size_t(height) * 4);
}

// Hold: the page flat on the video.  The host's fields carry key 0, and
// composing onto a key-0 picture lays the page's colours down without
// blending them with the video, so the title's soft edges and translucent
// boxes would turn solid and jump against the transition fields, which
// blend them.  The video is made opaque for the composition (so the page is
// laid over it with its own opacity, as the scenes draw it) and handed back
// with key 0 like every rendered field.
inline void setKeys(HostImage& image, uint8_t key) {
    const size_t count = size_t(image.width > 0 ? image.width : 0) * size_t(image.height > 0 ? image.height : 0);
    for (size_t i = 0; i < count; ++i) image.pixels[4 * i] = key;
}

inline void composeHold(HostImage& layer, HostImage& field) {
    setKeys(field, 255);
    fxComposeSP(&layer, &field, 0, 0, 1.0, 1);
    setKeys(field, 0);
}

// What the scenes of a field show.
struct SceneField {
    bool inScene = false, outScene = false;
    SceneMoment in{}, out{};
};

// Which scene renders run at this field; none: a hold field.  Pages past
// the last one have nothing to carry, so no scene runs for them.
inline SceneField sceneField(SceneKind kind, const TransitionTiming& t, uint32_t pages) {
    SceneField f;
    const uint32_t U = t.page, L = t.length, P = t.period;
    const bool current = U >= 1 && U <= pages, previous = U >= 2 && U - 1 <= pages;
    switch (kind) {
        case SceneKind::inAndOut:
            if (!current || L == 0) break;
            if (t.phase < L) {
                f.inScene = true;
                f.in = inSceneMoment(L, t.phase);
            } else if (t.phase >= P - L) {
                f.outScene = true;  // slot 1 carries the page out
                f.out = leavingSceneMoment(L, P, t.phase);
            }
            break;
        case SceneKind::crossing:
            if (t.phase >= L) break;
            f.inScene = current;
            f.in = inSceneMoment(L, t.phase, kSceneFinish);
            f.outScene = previous;
            f.out = crossingOutSceneMoment(L, t.phase);
            break;
        case SceneKind::flip:
            if (t.phase >= L || !(current || previous)) break;
            f.inScene = true;
            f.in = inSceneMoment(L, t.phase);
            break;
    }
    return f;
}

// One scene render: the six surfaces, the scene's moment and the light's
// fade, kept for the edge pass, then drawn.
inline void renderTransitionScene(SceneEffect& effect, int slot, int32_t mirror,
                                  const SceneMoment& moment, const TextureSlot (&surfaces)[qbx::engine::kSavedSurfaces]) {
    auto& render = effect.engine.render;
    for (int surface = 0; surface < qbx::engine::kSavedSurfaces; ++surface)
        render.surfaceTable[surface] = surfaces[surface];
    effect.scenes[slot].sceneTime = moment.sceneTime;
    render.lightFade = moment.lightFade;
    const int mx = mirrorsX(mirror) ? 1 : 0, my = mirrorsY(mirror) ? 1 : 0;
    if (render.savedRenderCount >= 0 && render.savedRenderCount < qbx::engine::kMaxSavedRenders) {
        qbx::engine::SavedRender& saved = render.savedRenders[render.savedRenderCount++];
        saved.pass = {slot, mx, my};
        saved.lightPosition = render.lightPosition;
        for (int surface = 0; surface < qbx::engine::kSavedSurfaces; ++surface)
            saved.surfaces[surface] = {surface, surfaces[surface]};
    }
    qbx::engine::renderScene(effect.engine, slot, mx, my);
}

// The render action of qbx1, qbx2 and qbx10.
inline int32_t renderSceneField(SceneEffect& effect, const DriverContext& context, const SceneEffectSpec& effectSpec,
                                const OperatorMessage& message) {
    WorkingState& work = context.work;
    const int32_t* s = context.settings;
    const SceneSettingsLayout& at = settingsLayout(effectSpec.kind);
    const bool single = effectSpec.kind == SceneKind::inAndOut;
    const LayerVariant& variant = single ? kSceneLayer : kTransitionLayer;

    HostImage* field = opGetField(0, message.fieldNumber);
    if (!field) {
        logFailure(context.site, effectSpec.log.noField);
        return -1;
    }
    SceneFieldImages images;
    for (int i = 0; i < variant.lists; ++i) {
        images.layers[i] = opAllocImage(-1, -1, 1, 0);
        if (!images.layers[i]) {
            logFailure(context.site, effectSpec.log.noLayer[i]);
            return -1;
        }
        fillTransparent(*images.layers[i]);
    }
    const int32_t W = field->width, H = field->height;
    const size_t pixels = size_t(W > 0 ? W : 0) * size_t(H > 0 ? H : 0);
    if (!single) {
        for (int i = 0; i < 3; ++i) {
            images.buffers[i] = static_cast<uint8_t*>(context.allocateNode(pixels > 0 ? pixels * 4 : 4));
            if (!images.buffers[i]) {
                logFailure(context.site, effectSpec.log.noBuffer[i]);
                return -1;
            }
        }
    }
    if (!buffersHold(work, pixels)) {
        // A field beyond the 3840 x 2160 frames the buffers were made for.
        logFailure(context.site, single ? effectSpec.log.noLayer[0] : effectSpec.log.noBuffer[0]);
        return -1;
    }
    attachBuffers(effect.engine, work);  // the loaders write into the polygon buffer

    const uint32_t pages = message.title ? message.title->pageCount : 0;
    const TransitionTiming timing =
        transitionTiming(single ? TransitionLayout::inAndOut : TransitionLayout::crossing, message.fieldCount, pages,
                         context.transition, message.fieldNumber);
    if (!layersCurrent(work.layers, variant, timing.page)) {
        if (!work.effectReady || choosesAtRandom(effectSpec.kind, s)) {
            work.effectReady = 0;
            if (setupScenes(effect, context, effectSpec) != 0) return -1;
            work.effectReady = 1;
        }
        if (buildLayers(work.layers, variant, message.title, timing.page, context.site, effectSpec.log.layerLog,
                        context.allocateNode) != 0)
            return -1;
    }
    const bool lower = (message.flags & kLowerField) != 0;
    composeLayers(work.layers, variant, images.layers, W, H, lower);

    const SceneField scenes = sceneField(effectSpec.kind, timing, pages);
    if (!scenes.inScene && !scenes.outScene) {
        composeHold(*images.layers[0], *field);
        images.releaseLayers();
        return opPutField(field);
    }

    auto& render = effect.engine.render;
    // The video as B, G, R, 0: the background the scenes are drawn over and
    // the backdrop the edge pass starts its tiles from.  The pages as
    // B, G, R, key: the scenes' textures.
    uint8_t* backdrop = nullptr;
    uint8_t* pagesRgb[2] = {nullptr, nullptr};
    if (single) {
        convertFieldToPicture(*field, field->pixels);
        backdrop = field->pixels;
        convertImageToRgb(*images.layers[0]);
        pagesRgb[0] = images.layers[0]->pixels;
    } else {
        convertFieldToPicture(*field, images.buffers[0]);
        backdrop = images.buffers[0];
        for (int i = 0; i < 2; ++i) {
            layerToBuffer(*images.layers[i], images.buffers[1 + i], W, H);
            pagesRgb[i] = images.buffers[1 + i];
        }
        images.releaseLayers();
    }
    std::memcpy(render.colourBuffer, backdrop, pixels * 4);

    setView(render, W, H);
    setLightPosition(render, s[at.lightPosition], 8.37);
    // The object choice stands where the box depth stands in the other
    // effects: above 0 the box keeps its clear texels.
    setLightingState(render, {s[at.surface], s[at.light], s[at.lightColour], s[at.object]});
    render.textureOpacity = 1.0f;
    render.plainBackFaces = effectSpec.kind == SceneKind::flip ? 1 : 0;
    render.textureEverySurface = effectSpec.kind == SceneKind::flip ? 1 : 0;
    const bool edgePass = !(message.flags & kNoEdgePass);
    clearDepthAndCoverage(work, render, pixels, edgePass);
    render.backdrop = backdrop;
    render.shownLines = -1;  // every line of the field is handed back
    render.supersamplePass = 0;
    render.savedRenderCount = 0;
    render.scenes[0] = &effect.scenes[0];
    render.scenes[1] = &effect.scenes[1];

    const TextureSlot blank{work.blankTexture, 32, 32};
    // The working buffers are of the field's size; qbx1 textures with its
    // layer image itself, of the size the host gave it.
    auto page = [&](int i) {
        if (single) return TextureSlot{pagesRgb[0], images.layers[0]->width, images.layers[0]->height};
        return TextureSlot{pagesRgb[i], W, H};
    };
    switch (effectSpec.kind) {
        case SceneKind::inAndOut:
            if (scenes.inScene)
                renderTransitionScene(effect, 0, effect.choices[0].mirror, scenes.in,
                                      {blank, blank, page(0), blank, blank, blank});
            else
                renderTransitionScene(effect, 1, effect.choices[1].mirror, scenes.out,
                                      {blank, blank, page(0), blank, blank, blank});
            break;
        case SceneKind::crossing:
            if (scenes.inScene)
                renderTransitionScene(effect, 0, effect.choices[0].mirror, scenes.in,
                                      {blank, blank, page(0), blank, blank, blank});
            if (scenes.outScene)
                renderTransitionScene(effect, 1, effect.choices[1].mirror, scenes.out,
                                      {blank, blank, page(1), blank, blank, blank});
            break;
        case SceneKind::flip: {
            const uint32_t U = timing.page;
            const TextureSlot newPage = U <= pages ? page(0) : blank;
            const TextureSlot oldPage = U >= 2 && U - 1 <= pages ? page(1) : blank;
            renderTransitionScene(effect, 0, effect.choices[0].mirror, scenes.in,
                                  {oldPage, blank, newPage, blank, blank, blank});
            break;
        }
    }
    const bool edgeObjects = !single || s[at.object] > 0;
    if (edgePass && work.aaFactor != 0 && edgeObjects) qbx::engine::antialiasEdges(effect.engine, work.aaFactor);

    convertPictureToField(render.colourBuffer, *field);
    images.releaseLayers();
    return opPutField(field);
}

}  // namespace effects

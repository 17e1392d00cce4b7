// The renderer's switches, view, light and targets: one record per plug-in
// (a member of EngineState, which the plug-in keeps in its static storage),
// set by the frame drivers and the panel preview before every render and
// read by projection, scene render, rasterizer and edge pass.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/records.h"
#include "engine/render_variant.h"

namespace qbx::engine {

template <Variant V>
struct Scene;

inline constexpr int kSceneSlots = 2;         // the scene variant's in-scene and out-scene
inline constexpr int kSurfaceTableSlots = 100;
inline constexpr int kSavedSurfaces = 6;      // surface entries a saved render carries
inline constexpr int kMaxSavedRenders = 2;

// B, G, R light amounts in percent (0 to 100).
struct LightColour {
  double b = 0, g = 0, r = 0;
};

// A scene render the edge pass repeats.
struct SavedPass {
  int slot = 0;
  int mirrorX = 0, mirrorY = 0;
};

// The scene variant's textures: pixel pointer, width and height at the
// places a SurfaceImage has them.  A null pointer or the end marker -1
// leaves a surface untextured.
struct TextureSlot {
  uint8_t* pixels = nullptr;  // 4-byte texels B, G, R, opacity
  int32_t width = 0;          // pixels (read as 16 bits)
  int32_t height = 0;
};

// A surface entry of a saved scene render: which table slot, and its image.
struct SavedSurface {
  int32_t surface = -1;  // slot of the surface table; outside 0..99: none
  TextureSlot image;
};

// One scene render of a field of the scene variant, for the edge pass.
struct SavedRender {
  SavedPass pass;
  ViewPoint lightPosition{};
  SavedSurface surfaces[kSavedSurfaces];
};

struct RenderStateCommon {
  // View (projection).  The scales hold their unmirrored values between
  // renders; projection negates them for the time of one call.
  float viewScaleX = 0, viewScaleY = 0;    // pixels
  float viewCentreX = 0, viewCentreY = 0;  // screen position of the optical axis
  int mirrorX = 0, mirrorY = 0;            // stored by renderScene

  // Target.  The three buffers share the row stride targetWidth and hold at
  // least bufferPixels pixels each; nothing outside them is written.
  int targetWidth = 0;                 // row stride, pixels
  float targetWidthF = 0, targetHeightF = 0;
  float clipLeft = 0;                  // smallest column a span may start at
  int tileOriginX = 0, tileOriginY = 0;  // subtracted from projected points (edge pass)
  uint8_t* colourBuffer = nullptr;     // B, G, R, spare
  float* depthBuffer = nullptr;        // 2000 - z of the nearest pixel, 0 empty
  uint8_t* coverageBuffer = nullptr;   // 255 on drawn edge pixels
  size_t bufferPixels = 0;
  int screenPointCount = 0;            // points the last projection wrote; corners beyond it are not drawn

  // Light (view space).
  ViewPoint lightPosition{};
  int absoluteLight = 0;       // 0: the object's centre is added to lightPosition
  double lightIntensity = 1.0;
  LightColour lightColour;
  int twoSided = 0;            // faces turned away are lit with the normal flipped
  int drawBackFaces = 0;       // 0: faces turned away are not drawn
  int flatLight = 0;           // one amount per triangle; wins over pixelLight
  int pixelLight = 0;          // cubed-cosine highlight per pixel

  // Pixel steps.
  int noDepthTest = 0;
  float depthCueNear = 11.0f, depthCueFar = 23.0f;  // not read by D (constants) or C (no cue)
  int depthCueAlpha = 0;       // the cue scales bilinear opacity and pixel light (not in C)
  int bilinearTextures = 0;
  float textureOpacity = 1.0f; // 0 to 1
  int keepClearTexels = 0;     // with a light mode, clear texels are lit instead of skipped
  int supersamplePass = 0;     // 1 during the edge pass: no coverage marks
  int pollAbort = 1;           // 0 while the panel preview renders
  int referenceSpans = 0;      // 1: the straightforward span filler, which the specialised one must equal
  // A texture whose rows are mostly one texel throughout (a title's clear
  // ground): for the image whose texels are at plainTexels, plainRows holds
  // 1 for each row that is plainTexel in every column.  The specialised
  // filler takes a sample between two such rows as that texel without
  // reading the texture.  Null: no texture is known so.
  const uint8_t* plainTexels = nullptr;
  const uint8_t* plainRows = nullptr;
  uint32_t plainTexel = 0;
  // The lines of the target its caller reads back: -1 all of them; 0 or 1
  // only those of that parity (a frame driver hands back one field of the
  // frame it draws).  Lines of the other parity then get their depth keys
  // and coverage marks, which later triangles and the edge pass read, but
  // may be left without the scene's colour, and the edge pass re-renders no
  // pixel on them.  The specialised span filler honours it; the reference
  // filler draws every line.
  int shownLines = -1;
  // 0 when no edge pass follows the render: the coverage marks are its only
  // reader, and no line gets them; with shownLines 0 or 1 the other lines
  // are then left alone altogether (their depth keys only ever decide their
  // own marks).
  int coverageRead = 1;

  // Edge pass: the frame-sized picture of the video before drawing, and the
  // tile buffer (b x b x 24 bytes).
  const uint8_t* backdrop = nullptr;
  uint8_t* sampleTable = nullptr;
  size_t sampleTableBytes = 0;
};

// The letter variant reads its screen offset from ObjectPose<B>
// (screenOffsetOn, offsetX, offsetY, offsetZ as the depth), which posing
// shares with projection.
// The parity of the only lines whose colour is read back, or -1 for all
// of them (any other value of shownLines counts as all).
inline int shownParity(const RenderStateCommon& render) {
  return render.shownLines == 0 || render.shownLines == 1 ? render.shownLines : -1;
}

template <Variant V>
struct RenderState : RenderStateCommon {
  Scene<V>* scenes[kSceneSlots] = {};  // what renderScene draws, by slot (not owned)
  SavedPass savedPass;
  ViewPoint savedLightPosition{};
};

template <>
struct RenderState<Variant::C> : RenderStateCommon {
  Scene<Variant::C>* scenes[kSceneSlots] = {};  // in-scene, out-scene (not owned)
  double lightFade = 0.5;       // effect progress 0 to 1; the light fades in and out at its ends
  int plainBackFaces = 0;       // faces turned away are drawn untextured (qbx10)
  int textureEverySurface = 0;  // 0: only surfaces 1 and 2 are textured (qbx1, qbx2); 1: all (qbx10)
  TextureSlot surfaceTable[kSurfaceTableSlots];
  SavedRender savedRenders[kMaxSavedRenders];  // the field's scene renders, in order
  int savedRenderCount = 0;
};

}  // namespace qbx::engine

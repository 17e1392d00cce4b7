// The software renderer: projection of posed points, scene render with its
// polygon pass and shading, the textured triangle rasterizer, the edge pass
// by supersampling and the box blur.  Everything reads and writes the
// plug-in's RenderState (state.render) and working buffers (state.buffers).
#pragma once
#include <cstdint>

#include "engine/pose.h"
#include "engine/render_state.h"

namespace qbx::engine {

// Projects state.buffers.viewPoints into state.buffers.screenPoints (as many
// as both buffers hold), writes x = y = -1 at the end entry and records the
// count in state.render.screenPointCount.  The scene variant first snaps
// view-space x and y below 0.01 to a zero of their sign, in viewPoints.
template <Variant V>
void projectPoints(EngineState<V>& state);

// Stores the mirror switches, then poses, projects and draws every object of
// scene slot `slot` (state.render.scenes).  The scene variant skips records
// named "NULL".
template <Variant V>
  requires(kRenderTable<V>.hasRenderScene && !kRenderTable<V>.fixedSlot)
void renderScene(EngineState<V>& state, int slot, int mirrorX, int mirrorY);

// The letter variant: clears both mirror switches and draws slot 0.
template <Variant V>
  requires(kRenderTable<V>.fixedSlot)
void renderScene(EngineState<V>& state);

// The ball: its frame driver's sequence, pose, project and draw for every
// object of the scene, with the mirror switches it set in RenderState.
template <Variant V>
  requires(!kRenderTable<V>.hasRenderScene)
void drawSceneObjects(EngineState<V>& state, Scene<V>& scene);

// Draws the polygons of the object just projected: those of surfaces 1 and
// 2 first, then all others, each pass in array order, up to the end record
// (and at most maxPolygons records).  objects: the table whose first object's
// surface images texture every object (not read by the scene variant).
template <Variant V>
void drawPolygons(EngineState<V>& state, const PolygonOf<V>* polygons, const CompiledObject<V>* objects,
                  int maxPolygons = 1 << 30);

// Draws one triangle of the object just projected.
template <Variant V>
void rasterizeTriangle(EngineState<V>& state, const PolygonOf<V>& polygon, const CompiledObject<V>* surfaceOwner);

// Re-renders every pixel on or next to a coverage mark as the mean of
// factor x factor samples and restores the view and target afterwards.
// Does nothing unless factor > 0 and the sample table and target buffers
// hold what the pass needs.
template <Variant V>
  requires(kRenderTable<V>.hasEdgePass)
void antialiasEdges(EngineState<V>& state, int factor);

// ---- pieces of the pixel steps, for the drivers and the tests ----

// The per-triangle light state: face normal N, facing value f (positive:
// turned away), light point Lp, light scale k and the flat light amounts.
struct Shading {
  double normal[3] = {0, 0, 0};
  double facing = 0;
  double light[3] = {0, 0, 0};
  double scale = 1.0;
  int32_t add[3] = {0, 0, 0};  // B, G, R
};

// Flat light amounts for the cosine d (already scaled by k in the scene
// variant): a negative d counts as -d when two-sided, as 0 otherwise.
template <Variant V>
void flatLightAmounts(const RenderState<V>& render, double d, int32_t add[3]);

// Adds the pixel light of the view-space point p to bytes B, G, R of pixel.
template <Variant V>
void addPixelLight(const RenderState<V>& render, const Shading& shading, uint8_t* pixel, const ViewPoint& p,
                   float cue);

// The scene variant's light scale for the effect progress t.
template <Variant V>
  requires(kRenderTable<V>.directionalLight)
double lightFadeScale(double t);

// Blends the bilinear texel at (tu, tv) of a Wt x Ht texture into pixel's
// B, G, R with the texel's opacity scaled by cue (when cueScales) and by
// opacity.  tu and tv are already clamped into the texture.
template <Variant V>
void blendBilinear(uint8_t* pixel, const uint8_t* texels, int width, int height, double tu, double tv, bool cueScales,
                   float cue, float opacity);

// ---- box blur ----
// (Templates on the variant only so that every variant library has symbols
// of its own.)

// Strength K for a softness setting; 0: no blur.
template <Variant V>
int blurStrength(int softness);

// Blurs byte c of every pixel of src (W x H, 4 bytes per pixel) into dst
// with a K-wide horizontal and K/2-tall vertical running box, windows
// truncated at the borders.  Only byte c of dst is written.  The working
// picture is allocated per call; nothing is written when that fails.  A
// picture too small for the windows gets byte c copied unchanged.
template <Variant V>
void boxBlurChannel(const uint8_t* src, uint8_t* dst, int width, int height, int strength, int channel);
// All four bytes at once: what boxBlurChannel for channels 0, 1, 2 and 3
// writes, in one pass over the pictures.  False when the working picture
// cannot be had: then dst may be unwritten.
template <Variant V>
bool boxBlurPicture(const uint8_t* src, uint8_t* dst, int width, int height, int strength);
// The blur as stated, a column and then a line at a time: the reference
// that the two above are held to.  False when it wrote nothing.
template <Variant V>
bool boxBlurReference(const uint8_t* src, uint8_t* dst, int width, int height, int strength, int channel);

}  // namespace qbx::engine

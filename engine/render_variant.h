// Where the renderer of the five engine variants differs, in one table next
// to the scene-data table of variant.h.  Each entry is read with
// `if constexpr`, so a difference costs nothing in the variants without it.
#pragma once
#include "engine/variant.h"

namespace qbx::engine {

// When the rasterizer lets the host look for a user abort.
enum class AbortCheck : int {
  whilePolling,   // per triangle, only while RenderState::pollAbort is 1
  everyTriangle,  // per triangle once its corners are known, whatever pollAbort says
  firstOfAll,     // per triangle before anything else, whatever pollAbort says
};

struct RenderVariantTable {
  Variant variant;
  // Scene render.
  bool hasRenderScene;     // D poses, projects and draws from its frame driver
  bool fixedSlot;          // B: renderScene clears the mirrors and draws slot 0
  bool skipsNullObjects;   // C: records named "NULL" are not drawn
  bool hasEdgePass;        // antialiasEdges exists (E's factor is always 0)
  bool savedRenderList;    // C: the edge pass replays a list of saved renders
  // Projection.
  bool snapsViewAxes;      // C: |x|, |y| below 0.01 become a signed zero first
  bool screenOffset;       // B: the letter's screen offset moves every point
  // Rasterizer.
  AbortCheck abortCheck;
  double degenerateLimit;  // |det| below it: nothing to draw
  bool strictDepthTest;    // C: equal depth keys fail; the key is written before the opacity test
  bool depthCue;           // C has no depth cue factor
  bool fixedDepthCue;      // D: limits 11 and 23, and the cue always scales bilinear opacity and pixel light
  bool plainUntextured;    // C: untextured pixels are never coloured
  bool faceSpanWidth;      // C: the last-line width w also for a middle vertex on the left
  // Shading.
  bool normalsFromPoints;  // C: face normal from the posed corners, never flipped
  bool directionalLight;   // C: flat light from the light point's direction, faded
};

inline constexpr RenderVariantTable kRenderTables[] = {
    //  variant     scene  fixed  NULL   edge   list   snap   offset abort                       det   strict cue    fixed  plain  width  nrm    dir
    {Variant::A, true,  false, false, true,  false, false, false, AbortCheck::whilePolling,  1e-5, false, true,  false, false, false, false, false},
    {Variant::B, true,  true,  false, false, false, false, true,  AbortCheck::whilePolling,  1e-5, false, true,  false, false, false, false, false},
    {Variant::C, true,  false, true,  true,  true,  true,  false, AbortCheck::firstOfAll,    1e-7, true,  false, false, true,  true,  true,  true},
    {Variant::D, false, false, false, false, false, false, false, AbortCheck::everyTriangle, 1e-5, false, true,  true,  false, false, false, false},
    {Variant::E, true,  false, false, true,  false, false, false, AbortCheck::everyTriangle, 1e-5, false, true,  false, false, false, false, false},
};

template <Variant V>
inline constexpr const RenderVariantTable& kRenderTable = kRenderTables[static_cast<int>(V)];
static_assert(kRenderTable<Variant::E>.variant == Variant::E);

}  // namespace qbx::engine

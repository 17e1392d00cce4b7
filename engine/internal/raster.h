// Private to the renderer: the per-object light context, the shading and
// texel pieces the span filler inlines, and the entry the polygon pass uses.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/render.h"

namespace qbx::engine::detail {

inline constexpr double kPi = 3.1415927410125732;  // pi as the single-precision constant
inline constexpr double kDepthKeyBase = 2000.0;     // depth buffer keys are 2000 - z

// Truncation toward zero of values that may lie far outside int (points
// behind the viewer project thousands of screens away); the limits keep the
// conversion defined and are far beyond any buffer.
inline int truncToInt(double v) {
  constexpr double kLimit = 1 << 30;
  if (v >= kLimit) return 1 << 30;
  if (v <= -kLimit) return -(1 << 30);
  if (v != v) return 0;
  return static_cast<int>(v);
}

inline uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// What every triangle of one posed and projected object shares: how many
// corners exist, the rotation of the face normals by the object's angles,
// and the object's centre.  Computed once per object; the values equal
// those the shading set-up would compute per triangle.
struct ObjectContext {
  int pointCount = 0;
  double cosines[6] = {1, 1, 1, 1, 1, 1};  // heading, bank, pitch, post heading, post bank, post pitch
  double sines[6] = {0, 0, 0, 0, 0, 0};
  ViewPoint centre{0, 0, 0};
};

template <Variant V>
ObjectContext objectContext(const EngineState<V>& state);

// What a triangle's set-up derives from everything but its corners' window
// positions, and from those only through their line order and differences:
// shading, texture, q, U and V per corner, gradients, slopes, the side of
// the middle corner and the long edge.  The edge pass draws the same posed
// triangle for every tile, each shifted by its tile's origin; it keeps one
// of these per triangle and reuses the second part whenever a tile's order
// and differences are bit for bit those it was computed from.
struct TriangleSetup {
  enum class Shade : uint8_t { none, hidden, shaded };
  Shade shade = Shade::none;  // hidden: turned away and not drawn
  // The corners' smallest and largest columns and lines as projected
  // (unusable when a corner is not finite).
  enum class Bounds : uint8_t { none, kept, unusable };
  Bounds bounds = Bounds::none;
  double left = 0, right = 0, top = 0, bottom = 0;
  Shading shading;
  const uint8_t* texels = nullptr;
  int wt = 0, ht = 0;
  double q[3] = {}, u[3] = {}, v[3] = {};  // per corner, in polygon order

  bool gradientsKept = false;
  uint8_t order[3] = {};  // the corners T, M, B
  // M.x - T.x, M.y - T.y, B.x - T.x, B.y - T.y, B.x - M.x, B.y - M.y
  double differences[6] = {};
  bool degenerate = false;
  double dqdx = 0, dudx = 0, dvdx = 0, dqdy = 0, dudy = 0, dvdy = 0;
  double sTM = 0, sTB = 0, sMB = 0;
  bool midLeft = false;
  // The edge pass may pass over tiles the triangle cannot reach (below):
  // its slopes are moderate, and sigma is the sign of its corners' turn
  // T, M, B.
  bool steady = false;
  double sigma = 0;
  int longEdge = 0;  // the longest edge in view space: 1 T-M, 2 T-B, 0 M-B or none longest
  // The long edge's column at the third corner's line, less the column of
  // the corner it starts from; or the side of a horizontal edge.
  int columnSide = 0;  // 0: offset from the start corner, 1: +infinity, -1: -infinity
  double columnOffset = 0;
};

template <Variant V>
void drawTriangle(EngineState<V>& state, const ObjectContext& object, const PolygonOf<V>& polygon,
                  const CompiledObject<V>* surfaceOwner, TriangleSetup* kept = nullptr);

// The scene of one render, posed and projected once and kept, so that the
// edge pass, which draws the same scene for every tile with nothing of its
// pose changed, draws the kept points instead of posing them again.
// pose() does what renderScene does before drawing (mirror switches, posing
// and projection of every object into the working buffers, which it leaves
// as renderScene leaves them) and draws nothing; draw() then draws every
// kept object as renderScene would.
template <Variant V>
class PosedScene {
 public:
  void pose(EngineState<V>& state, int slot, int mirrorX, int mirrorY);
  void draw(EngineState<V>& state, int mirrorX, int mirrorY) const;

 private:
  struct Object {
    const PolygonOf<V>* polygons;
    const CompiledObject<V>* objects;
    int maxPolygons;
    ObjectContext context;
    size_t first;  // its points in views_ and screens_
    size_t firstSetup;  // its triangles' set-ups in setups_
  };
  std::vector<Object> objects_;
  std::vector<ViewPoint> views_;
  std::vector<ScreenPointOf<V>> screens_;
  mutable std::vector<TriangleSetup> setups_;
};

inline double length3(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

// Cubed-cosine pixel light.  cueScales: the variant multiplies by the
// pixel's depth cue factor.
template <Variant V>
inline void pixelLight(const RenderState<V>& render, const Shading& shading, uint8_t* pixel, const ViewPoint& p,
                       float cue, bool cueScales) {
  if (render.twoSided == 0 && shading.facing > 0) return;
  double dx = shading.light[0] - p.x, dy = shading.light[1] - p.y, dz = shading.light[2] - p.z;
  const double len = length3(dx, dy, dz);
  if (len == 0) {
    dx = dy = dz = 1;
  } else {
    dx /= len, dy /= len, dz /= len;
  }
  double s = (shading.normal[0] * dx + shading.normal[1] * dy + shading.normal[2] * dz) * shading.scale;
  if (s < 0) {
    if (render.twoSided == 0) return;
    s = -s;
  }
  const double intensity = render.lightIntensity * s * s * s;
  const double colour[3] = {render.lightColour.b, render.lightColour.g, render.lightColour.r};
  for (int c = 0; c < 3; ++c) {
    const double amount = cueScales ? colour[c] * intensity * static_cast<double>(cue) : colour[c] * intensity;
    pixel[c] = clampByte(pixel[c] + truncToInt(amount));
  }
}

// Bilinear texel, blended into pixel.  The sample sits 0.9999967 texels up
// and left of the nearest-texel lookup; clamped fetches keep it inside.
inline void bilinearTexelReference(uint8_t* pixel, const uint8_t* texels, int width, int height, double tu, double tv,
                          bool cueScales, float cue, float opacity) {
  const double su = tu - 0.9999967, sv = tv - 0.9999967;
  const int iu = truncToInt(su), iv = truncToInt(sv);
  const double fu = std::fabs(su - iu), fv = std::fabs(sv - iv);
  const int u0 = iu < 0 ? 0 : iu > width - 1 ? width - 1 : iu;
  const int u1 = iu + 1 < 0 ? 0 : iu + 1 > width - 1 ? width - 1 : iu + 1;
  const int v0 = iv < 0 ? 0 : iv > height - 1 ? height - 1 : iv;
  const int v1 = iv + 1 < 0 ? 0 : iv + 1 > height - 1 ? height - 1 : iv + 1;
  const uint8_t* t00 = texels + 4 * (static_cast<size_t>(v0) * width + u0);
  const uint8_t* t10 = texels + 4 * (static_cast<size_t>(v0) * width + u1);
  const uint8_t* t01 = texels + 4 * (static_cast<size_t>(v1) * width + u0);
  const uint8_t* t11 = texels + 4 * (static_cast<size_t>(v1) * width + u1);
  int value[4];
  for (int c = 0; c < 4; ++c) {
    const double top = t00[c] + (t10[c] - t00[c]) * fu;
    const double bottom = t01[c] + (t11[c] - t01[c]) * fu;
    value[c] = truncToInt(top + (bottom - top) * fv) & 0xFF;
  }
  int a = value[3];
  if (cueScales) a = static_cast<int>(static_cast<float>(a) * cue);
  // An opacity outside 0..1 must not push the blend weights outside 0..255.
  const float scaled = static_cast<float>(a) * opacity;
  a = scaled >= 0 ? (scaled < 255 ? static_cast<int>(scaled) : 255) : 0;
  for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>((value[c] * a + pixel[c] * (255 - a)) / 255);
}

}  // namespace qbx::engine::detail

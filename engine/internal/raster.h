// Private to the renderer: the per-object light context, the shading and
// texel pieces the span filler inlines, and the entry the polygon pass uses.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// The four bytes of a texel as doubles: B, G in one pair of lanes, R and the
// opacity in the other.
inline void texelLanes(uint32_t texel, __m128d& bg, __m128d& ra) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(texel));
  const __m128i words = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
  bg = _mm_cvtepi32_pd(words);
  ra = _mm_cvtepi32_pd(_mm_srli_si128(words, 8));
}
#endif

// The same texel for the specialised span filler: tu and tv lie in
// 0 .. size - 1 there, so the truncations need no range care, and away
// from the last column and line the four texels need no clamping.  Two
// shortcuts give the reference's bytes without its arithmetic:
// - four equal texels: every weighted difference is 0 x f = 0 (the
//   weights are finite), so each channel is the texel's own byte;
// - opacity 0: (value x 0 + pixel x 255) / 255 is the pixel itself.
[[gnu::always_inline]] inline void bilinearTexelFast(uint8_t* pixel, const uint8_t* texels, int width, int height,
                                                     double tu, double tv, bool cueScales, float cue, float opacity,
                                                     bool scaleOpacity) {
  const double su = tu - 0.9999967, sv = tv - 0.9999967;
  const int iu = static_cast<int>(su), iv = static_cast<int>(sv);
  const uint8_t *t00, *t10, *t01, *t11;
  if (iu + 1 < width && iv + 1 < height) {  // iu and iv are never negative
    t00 = texels + 4 * (static_cast<size_t>(iv) * width + iu);
    t10 = t00 + 4;
    t01 = t00 + 4 * static_cast<size_t>(width);
    t11 = t01 + 4;
  } else {
    const int u1 = iu + 1 > width - 1 ? width - 1 : iu + 1, v1 = iv + 1 > height - 1 ? height - 1 : iv + 1;
    const int u0 = iu > width - 1 ? width - 1 : iu, v0 = iv > height - 1 ? height - 1 : iv;
    t00 = texels + 4 * (static_cast<size_t>(v0) * width + u0);
    t10 = texels + 4 * (static_cast<size_t>(v0) * width + u1);
    t01 = texels + 4 * (static_cast<size_t>(v1) * width + u0);
    t11 = texels + 4 * (static_cast<size_t>(v1) * width + u1);
  }
  uint32_t w00, w10, w01, w11;
  std::memcpy(&w00, t00, 4), std::memcpy(&w10, t10, 4), std::memcpy(&w01, t01, 4), std::memcpy(&w11, t11, 4);
  const bool uniform = ((w00 ^ w10) | (w00 ^ w01) | (w00 ^ w11)) == 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i values;  // B, G, R, opacity in 32-bit lanes
  if (uniform) {
    values = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(w00)), zero), zero);
  } else {
    // The four channels in two pairs of lanes (B, G and R, opacity), each
    // lane the scalar steps of the reference; the byte differences are
    // exact in doubles as in ints.
    const double fu = std::fabs(su - iu), fv = std::fabs(sv - iv);
    const __m128d laneU = _mm_set1_pd(fu), laneV = _mm_set1_pd(fv);
    __m128d b00, r00, b10, r10, b01, r01, b11, r11;
    texelLanes(w00, b00, r00), texelLanes(w10, b10, r10), texelLanes(w01, b01, r01), texelLanes(w11, b11, r11);
    auto blend = [&](__m128d a00, __m128d a10, __m128d a01, __m128d a11) {
      const __m128d top = _mm_add_pd(a00, _mm_mul_pd(_mm_sub_pd(a10, a00), laneU));
      const __m128d bottom = _mm_add_pd(a01, _mm_mul_pd(_mm_sub_pd(a11, a01), laneU));
      return _mm_cvttpd_epi32(_mm_add_pd(top, _mm_mul_pd(_mm_sub_pd(bottom, top), laneV)));
    };
    values = _mm_and_si128(_mm_unpacklo_epi64(blend(b00, b10, b01, b11), blend(r00, r10, r01, r11)),
                           _mm_set1_epi32(0xFF));
  }
  int a = _mm_cvtsi128_si32(_mm_srli_si128(values, 12));
#else
  int value[4];
  if (uniform) {
    for (int c = 0; c < 4; ++c) value[c] = t00[c];
  } else {
    const double fu = std::fabs(su - iu), fv = std::fabs(sv - iv);
    for (int c = 0; c < 4; ++c) {
      const double top = t00[c] + (t10[c] - t00[c]) * fu;
      const double bottom = t01[c] + (t11[c] - t01[c]) * fu;
      value[c] = static_cast<int>(top + (bottom - top) * fv) & 0xFF;
    }
  }
  int a = value[3];
#endif
  // With no cue and an opacity of exactly 1 the scaling below gives a back
  // (a x 1.0f is exact and a lies in 0..255).
  if (scaleOpacity) {
    if (cueScales) a = static_cast<int>(static_cast<float>(a) * cue);
    const float scaled = static_cast<float>(a) * opacity;
    a = scaled >= 0 ? (scaled < 255 ? static_cast<int>(scaled) : 255) : 0;
  }
  if (a == 0) return;
#if defined(__SSE2__)
  // (value x a + pixel x (255 - a)) / 255 for all channels in 16-bit lanes:
  // each sum is at most 255 x 255, and x / 255 = (x x 0x8081) >> 23 for
  // every 16-bit x.  The fourth byte of the pixel stays.
  uint32_t old;
  std::memcpy(&old, pixel, 4);
  const __m128i value16 = _mm_packs_epi32(values, zero);
  const __m128i pixel16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(old)), zero);
  const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(value16, _mm_set1_epi16(static_cast<short>(a))),
                                    _mm_mullo_epi16(pixel16, _mm_set1_epi16(static_cast<short>(255 - a))));
  const __m128i quotient = _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
  const uint32_t blended = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(quotient, zero)));
  const uint32_t result = (blended & 0x00FFFFFFu) | (old & 0xFF000000u);
  std::memcpy(pixel, &result, 4);
#else
  const int b = 255 - a;
  pixel[0] = static_cast<uint8_t>((value[0] * a + pixel[0] * b) / 255);
  pixel[1] = static_cast<uint8_t>((value[1] * a + pixel[1] * b) / 255);
  pixel[2] = static_cast<uint8_t>((value[2] * a + pixel[2] * b) / 255);
#endif
}

}  // namespace qbx::engine::detail

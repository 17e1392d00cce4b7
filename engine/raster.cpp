// The textured triangle rasterizer: screen-space culling, shading set-up,
// perspective-correct gradients of q = 1/z, U = q u Wt and V = q v Ht, and
// two halves of spans, each pixel sampled at its lower right corner
// (x + 1, r + 1).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/internal/build_variant.h"
#include "engine/internal/raster.h"
#include "host/vlfields.h"

namespace qbx::engine {
namespace detail {
namespace {


// The pixel light reconstructs view-space positions with 1.4, not the
// projection's 1.4007 (single-precision constant widened).
constexpr double kUnprojectFocal = static_cast<double>(1.4f);

enum class Diagonal : int { none, left, right };

struct Vertex {
  double x, y;     // window position
  double q, u, v;  // 1/z, q u Wt, q v Ht
  ViewPoint p;     // posed position
};

// The state of one triangle from its set-up to its last span.
struct Triangle {
  // Gradients of q, U, V per column.
  double dqdx = 0, dudx = 0, dvdx = 0;
  // Left edge: column, slope, and q, U, V along it with their per-line steps.
  double leftX = 0, leftSlope = 0;
  double leftQ = 0, leftU = 0, leftV = 0;
  double stepQ = 0, stepU = 0, stepV = 0;
  // Right edge.
  double rightX = 0, rightSlope = 0;
  int w = 0;  // width of the marks on a half's last line
  Diagonal diagonal = Diagonal::none;
  // Texture: none when texels is null.
  const uint8_t* texels = nullptr;
  int wt = 0, ht = 0;
  const Shading* shading = nullptr;
};

// Everything a span reads from RenderState, fixed for the whole triangle.
struct SpanSetup {
  uint8_t* colour;
  float* depth;
  uint8_t* coverage;
  size_t stride;
  double widthF, heightF;  // target size as floats widened
  int widthLimit;          // spans end at or before this column (the row stride)
  int lineLimit;           // lines below it are outside the buffers
  double clipLeft;
  bool depthTest, bilinear, keepClear, lightOn, flat, pixel, marks, cueScales;
  float opacity;
  double cueNear, cueFar;
  float centreX, centreY, scaleX, scaleY;
  float tileX, tileY;
  int shownParity;  // -1, or the parity of the only lines whose colour is read back
};

template <Variant V>
SpanSetup spanSetup(const RenderState<V>& render) {
  constexpr const RenderVariantTable& kTab = kRenderTable<V>;
  SpanSetup s{};
  s.colour = render.colourBuffer;
  s.depth = render.depthBuffer;
  s.coverage = render.coverageBuffer;
  s.stride = render.targetWidth > 0 ? static_cast<size_t>(render.targetWidth) : 0;
  s.widthF = render.targetWidthF;
  s.heightF = render.targetHeightF;
  s.widthLimit = render.targetWidth;
  s.lineLimit = s.stride ? static_cast<int>(std::min<size_t>(render.bufferPixels / s.stride, 1 << 30)) : 0;
  s.clipLeft = render.clipLeft;
  s.depthTest = render.noDepthTest == 0;
  s.bilinear = render.bilinearTextures != 0;
  s.lightOn = render.flatLight != 0 || render.pixelLight != 0;
  s.keepClear = render.keepClearTexels != 0;
  s.flat = render.flatLight != 0;
  s.pixel = render.flatLight == 0 && render.pixelLight != 0;
  s.marks = render.supersamplePass == 0 && render.coverageBuffer != nullptr;
  if constexpr (kTab.fixedDepthCue) {
    s.cueNear = 11.0, s.cueFar = 23.0, s.cueScales = true;
  } else {
    s.cueNear = render.depthCueNear, s.cueFar = render.depthCueFar;
    s.cueScales = kTab.depthCue && render.depthCueAlpha != 0;
  }
  s.opacity = render.textureOpacity;
  s.centreX = render.viewCentreX, s.centreY = render.viewCentreY;
  s.scaleX = render.viewScaleX, s.scaleY = render.viewScaleY;
  s.tileX = static_cast<float>(render.tileOriginX), s.tileY = static_cast<float>(render.tileOriginY);
  // A tile's lines are samples of a shown pixel, all of them read.
  s.shownParity = render.supersamplePass == 0 ? shownParity(render) : -1;
  return s;
}

// The lines of a half that the target holds, from `first` to endLine - 1;
// false when there are none or the target's buffers are missing.
inline bool spanLines(const SpanSetup& s, double startLine, int& first, int& endLine) {
  first = truncToInt(startLine < 0 ? 0 : startLine);
  if (first >= s.heightF && endLine >= s.heightF) return false;
  if (endLine >= s.heightF) endLine = truncToInt(s.heightF);
  if (endLine > s.lineLimit) endLine = s.lineLimit;
  return s.colour && s.depth && !(s.marks && !s.coverage);
}

// What the mark rules and the texture clamp of a half read from its
// triangle (see markCount).
struct HalfRules {
  int absW;
  bool leftRules, rightRules;
  double leftLimit, rightLimit;
  double maxU, maxV;
};

inline HalfRules halfRules(const Triangle& t) {
  return {t.w < 0 ? -t.w : t.w,         t.diagonal != Diagonal::left,     t.diagonal != Diagonal::right,
          std::fabs(t.leftSlope) + 1.5, std::fabs(t.rightSlope) + 1.5, static_cast<double>(t.wt - 1),
          static_cast<double>(t.ht - 1)};
}

// The columns g .. e - 1 of the current line that the target holds; false
// when the span lies wholly outside it.
inline bool spanColumns(const SpanSetup& s, const Triangle& t, int& g, int& e) {
  e = truncToInt(t.rightX);
  if (e > s.widthF) e = truncToInt(s.widthF);
  if (e > s.widthLimit) e = s.widthLimit;
  g = truncToInt(t.leftX);
  if (g > s.widthF || s.clipLeft > e) return false;
  if (g < s.clipLeft) g = truncToInt(s.clipLeft);
  if (g < 0) g = 0;  // a negative clipLeft must not reach the previous line
  return true;
}

// Both edges and the left edge's q, U and V one line down.
inline void nextLine(Triangle& t) {
  t.rightX += t.rightSlope;
  t.leftX += t.leftSlope;
  t.leftQ += t.stepQ, t.leftU += t.stepU, t.leftV += t.stepV;
}

// Fills lines max(0, startLine) .. endLine - 1 of the current half: the
// straightforward filler, kept as the reference of the specialised one below
// (RenderState::referenceSpans selects it; the tests compare the two).
template <Variant V>
void fillSpansReference(const RenderState<V>& render, const SpanSetup& s, Triangle& t, double startLine, int endLine) {
  constexpr const RenderVariantTable& kTab = kRenderTable<V>;
  int first = 0;
  if (!spanLines(s, startLine, first, endLine)) return;
  const int lastLine = endLine - 1;
  const auto [absW, leftRules, rightRules, leftLimit, rightLimit, maxU, maxV] = halfRules(t);
  const bool textured = t.texels != nullptr;

  for (int r = first; r < endLine; ++r) {
    int g = 0, e = 0;
    if (spanColumns(s, t, g, e)) {
      const double px = 1 - (t.leftX - g);
      double q = t.leftQ + px * t.dqdx, qu = t.leftU + px * t.dudx, qv = t.leftV + px * t.dvdx;
      const int n = e - g;
      const size_t row = static_cast<size_t>(r) * s.stride;
      for (int x = g; x < e; ++x, q += t.dqdx, qu += t.dudx, qv += t.dvdx) {
        const int j = x - g;
        const double z = 1.0 / q;
        const size_t at = row + static_cast<size_t>(x);
        uint8_t* pixel = s.colour + 4 * at;
        float* depth = s.depth + at;
        const double key = kDepthKeyBase - z;
        if constexpr (kTab.strictDepthTest) {
          if (s.depthTest && !(static_cast<double>(*depth) < key)) continue;
          *depth = static_cast<float>(key);
        } else {
          if (s.depthTest && static_cast<double>(*depth) > key) continue;
        }
        float cue = 1.0f;
        if constexpr (kTab.depthCue) {
          if (z < s.cueNear) cue = 1.0f;
          else if (z > s.cueFar) cue = 0.0f;
          else cue = static_cast<float>(1 - (z - s.cueNear) / (s.cueFar - s.cueNear));
        }
        if (textured) {
          const double u = qu * z, v = qv * z;
          double tu = std::fabs(u), tv = std::fabs(v);
          if (!(tu <= maxU)) tu = maxU;  // also catches a NaN from a q of 0
          if (!(tv <= maxV)) tv = maxV;
          const int index = truncToInt(static_cast<double>(truncToInt(tv)) * t.wt + tu);
          const uint8_t* texel = t.texels + 4 * static_cast<size_t>(index);
          if (!(s.keepClear && s.lightOn) && texel[3] == 0) continue;
          if (s.bilinear) {
            bilinearTexelReference(pixel, t.texels, t.wt, t.ht, tu, tv, s.cueScales, cue, s.opacity);
          } else {
            const int a = texel[3];
            for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>((texel[c] * a + pixel[c] * (255 - a)) / 255);
          }
        } else if (!s.keepClear) {
          // The flat colour of an untextured triangle is clear: drawn only
          // for its marks and light, and coloured never.
          continue;
        }
        if constexpr (!kTab.strictDepthTest) *depth = static_cast<float>(key);
        if (s.marks) {
          bool mark = false;
          if (leftRules && (j == 0 || j <= leftLimit)) mark = true;
          if (rightRules && (j == n - 1 || n - 1 - j <= rightLimit)) mark = true;
          if (r == lastLine && (j < absW || n - j < absW)) mark = true;
          s.coverage[at] = mark ? 255 : 0;
        }
        if (s.flat) {
          for (int c = 0; c < 3; ++c) pixel[c] = clampByte(pixel[c] + t.shading->add[c]);
        } else if (s.pixel) {
          const float cx = static_cast<float>(x) - s.centreX + s.tileX;
          const float cy = static_cast<float>(r) - s.centreY + s.tileY;
          const double depthScale = kUnprojectFocal / z;
          const ViewPoint p{-(static_cast<double>(cx) / s.scaleX) / depthScale,
                            -(static_cast<double>(cy) / s.scaleY) / depthScale, z};
          pixelLight(render, *t.shading, pixel, p, cue, s.cueScales);
        }
      }
    }
    nextLine(t);
  }
}

// Where the marks of a span start on the right and end on the left: the
// rules of the reference filler (j = 0 or j <= |left slope| + 1.5; j = n - 1
// or n - 1 - j <= |right slope| + 1.5; on the last line j < |w| or
// n - j < |w|) as two counts of pixels.
inline int markCount(bool rule, double limit, int n) {
  if (!rule) return 0;
  if (!(limit >= 0)) return n > 0 ? 1 : 0;  // NaN: only the end pixel
  if (limit >= n) return n;
  return static_cast<int>(limit) + 1;
}

// ---- lanes of the specialised filler ----
// Two pixels side by side in a vector of two doubles.  Every lane runs the
// scalar steps in the scalar order; IEEE addition, multiplication, division
// and square root round the same in a lane as in a scalar register, so the
// lanes give the scalar bytes (no contraction: -ffp-contract=off).
using Lanes = double __attribute__((vector_size(16)));
using LaneMask = decltype(Lanes{} < Lanes{});

inline Lanes splat(double v) { return Lanes{v, v}; }
inline Lanes loadLanes(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void storeLanes(double* p, Lanes v) { std::memcpy(p, &v, sizeof v); }
inline Lanes select(LaneMask m, Lanes a, Lanes b) { return (Lanes)(((LaneMask)a & m) | ((LaneMask)b & ~m)); }
// std::fabs: the sign bit cleared.
inline Lanes magnitude(Lanes v) {
  const LaneMask noSign = {0x7FFFFFFFFFFFFFFF, 0x7FFFFFFFFFFFFFFF};
  return (Lanes)((LaneMask)v & noSign);
}
inline Lanes squareRoot(Lanes v) {
#if defined(__SSE2__)
  return (Lanes)_mm_sqrt_pd((__m128d)v);
#else
  return Lanes{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

// What the pixel light of one triangle keeps constant, splatted.
struct LightLanes {
  Lanes light[3] = {}, normal[3] = {}, scale = {}, intensity = {}, colour[3] = {};
  bool twoSided = false, cueScales = false;
};

template <Variant V>
LightLanes lightLanes(const RenderState<V>& render, const Shading& sh, bool cueScales) {
  LightLanes l;
  for (int i = 0; i < 3; ++i) l.light[i] = splat(sh.light[i]), l.normal[i] = splat(sh.normal[i]);
  l.scale = splat(sh.scale);
  l.intensity = splat(render.lightIntensity);
  l.colour[0] = splat(render.lightColour.b), l.colour[1] = splat(render.lightColour.g);
  l.colour[2] = splat(render.lightColour.r);
  l.twoSided = render.twoSided != 0, l.cueScales = cueScales;
  return l;
}

// The amounts pixelLight adds to B, G, R for two pixels: depth z, the
// column term -(cx / scaleX), the line term -(cy / scaleY) and the depth cue
// widened from single precision.  pixelLight's steps in its order; a lane
// it would leave unlit (turned away, one-sided) gets amounts of 0.
inline void lightAmounts(const LightLanes& l, Lanes z, Lanes column, Lanes line, Lanes cue, Lanes out[3]) {
  const Lanes depthScale = splat(kUnprojectFocal) / z;
  const Lanes px = column / depthScale, py = line / depthScale;
  Lanes dx = l.light[0] - px, dy = l.light[1] - py, dz = l.light[2] - z;
  const Lanes len = squareRoot(dx * dx + dy * dy + dz * dz);
  const LaneMask zero = len == splat(0);
  dx = dx / len, dy = dy / len, dz = dz / len;
  if (zero[0] | zero[1]) dx = select(zero, splat(1), dx), dy = select(zero, splat(1), dy), dz = select(zero, splat(1), dz);
  Lanes s = (l.normal[0] * dx + l.normal[1] * dy + l.normal[2] * dz) * l.scale;
  if (l.twoSided) {
    // pixelLight negates s < 0; clearing the sign also turns -0 into +0 and
    // keeps a NaN a NaN, and both give amounts that truncate to 0 anyway.
    s = magnitude(s);
  }
  const Lanes intensity = l.intensity * s * s * s;
  for (int c = 0; c < 3; ++c) {
    Lanes a = l.colour[c] * intensity;
    if (l.cueScales) a = a * cue;
    out[c] = a;
  }
  if (!l.twoSided) {
    const LaneMask unlit = s < splat(0);
    if (unlit[0] | unlit[1])
      for (int c = 0; c < 3; ++c) out[c] = select(unlit, splat(0), out[c]);
  }
}

// truncToInt of the B, G, R amounts of two pixels, as far as a byte plus
// the amount clamped to 0..255 can tell: a NaN counts 0 and beyond +-256
// nothing changes.  Written as B, G, R, 0 per pixel in 16 bits, ready to be
// added to a pixel's bytes.
inline int32_t truncateAmount(double amount) {
  if (amount != amount) return 0;
  return truncToInt(amount < -256.0 ? -256.0 : amount > 256.0 ? 256.0 : amount);
}
inline void truncateAmounts(const Lanes amount[3], int16_t* out) {
#if defined(__SSE2__)
  __m128i whole[3];
  for (int c = 0; c < 3; ++c) {
    const __m128d a = (__m128d)select(amount[c] == amount[c], amount[c], splat(0));
    whole[c] = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(a, _mm_set1_pd(-256.0)), _mm_set1_pd(256.0)));
  }
  const __m128i bg = _mm_unpacklo_epi32(whole[0], whole[1]);              // b0 g0 b1 g1
  const __m128i r = _mm_unpacklo_epi32(whole[2], _mm_setzero_si128());   // r0 0 r1 0
  const __m128i packed = _mm_packs_epi32(_mm_unpacklo_epi64(bg, r), _mm_unpackhi_epi64(bg, r));
  std::memcpy(out, &packed, sizeof packed);
#else
  for (int k = 0; k < 2; ++k) {
    for (int c = 0; c < 3; ++c) out[4 * k + c] = static_cast<int16_t>(truncateAmount(amount[c][k]));
    out[4 * k + 3] = 0;
  }
#endif
}

// pixel[c] = clampByte(pixel[c] + amount[c]) for B, G, R; the fourth byte
// stays.  The amounts lie in -256..256.
inline void addAmounts(uint8_t* pixel, const int16_t* amount) {
#if defined(__SSE2__)
  uint32_t old;
  std::memcpy(&old, pixel, 4);
  const __m128i wide = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(old)), _mm_setzero_si128());
  const __m128i add = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(amount));
  const __m128i sum = _mm_add_epi16(wide, add);  // -256..511: no overflow
  const uint32_t lit = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
  const uint32_t result = (lit & 0x00FFFFFFu) | (old & 0xFF000000u);
  std::memcpy(pixel, &result, 4);
#else
  for (int c = 0; c < 3; ++c) pixel[c] = clampByte(pixel[c] + amount[c]);
#endif
}

// The pixel light's view-space position needs -(c / scale) for every
// column and line, with c = (index - viewCentre) + tileOrigin in single
// precision.  A table per axis holds it for the target's columns (lines):
// one division per column (line) and view instead of one per pixel (line
// of every triangle).  Kept while the view, the tile and the target stay; an
// index beyond the table is computed where it is needed.
class AxisTerms {
 public:
  static double of(float centre, float tile, float scale, int i) {
    const float c = static_cast<float>(i) - centre + tile;
    return -(static_cast<double>(c) / scale);
  }
  // Entries 0 .. limit: the idle lane of a span that ends at the limit
  // reads the entry at it.
  void update(float centre, float tile, float scale, int limit) {
    const int count = std::clamp(limit, 0, kEntries - 1) + 1;
    const uint32_t key[4] = {std::bit_cast<uint32_t>(centre), std::bit_cast<uint32_t>(tile),
                             std::bit_cast<uint32_t>(scale), static_cast<uint32_t>(count)};
    if (!valid_ || std::memcmp(key, key_, sizeof key) != 0) {
      for (int i = 0; i < count; ++i) term_[i] = of(centre, tile, scale, i);
      std::memcpy(key_, key, sizeof key);
      valid_ = true;
    }
    centre_ = centre, tile_ = tile, scale_ = scale, count_ = count;
  }
  double at(int i) const { return i >= 0 && i < count_ ? term_[i] : of(centre_, tile_, scale_, i); }
  // The terms of i .. i + n (one more for the idle lane): in the table, or
  // computed into `spare` beyond it.
  const double* run(int i, int n, double* spare) const {
    if (i + n + 1 <= count_) return term_ + i;
    for (int k = 0; k <= n; ++k) spare[k] = at(i + k);
    return spare;
  }

 private:
  static constexpr int kEntries = 4096;
  bool valid_ = false;
  uint32_t key_[4] = {};
  float centre_ = 0, tile_ = 0, scale_ = 1;
  int count_ = 0;
  double term_[kEntries];
};

struct LightTerms {
  AxisTerms columns, lines;
};

LightTerms& lightTerms() {
  static thread_local LightTerms terms;
  return terms;
}

// Pixels per batch of the specialised filler (even: the lanes go in pairs).
constexpr int kBatch = 64;

// The depth cue factor of two pixels, converted to single precision as the
// reference does, and widened again.
inline Lanes cueLanes(Lanes z, double near, double far) {
  const Lanes inside = splat(1) - (z - splat(near)) / (splat(far) - splat(near));
#if defined(__SSE2__)
  const Lanes rounded = (Lanes)_mm_cvtps_pd(_mm_cvtpd_ps((__m128d)inside));
#else
  const Lanes rounded = {static_cast<float>(inside[0]), static_cast<float>(inside[1])};
#endif
  return select(z < splat(near), splat(1), select(z > splat(far), splat(0), rounded));
}

// A span on a line whose colour is not read back: the depth keys and the
// coverage marks the specialised filler below would leave there (the same
// q, U and V steps, tests and marks), without texel colour or light.  z =
// 1/q of two pixels at a time in lanes.
template <Variant V, bool kTextured, bool kDepthTest>
void keySpan(const SpanSetup& s, const Triangle& t, double q, double qu, double qv, int n, float* depth,
             uint8_t* coverage, int leftCount, int rightStart, bool skipClear, double maxU, double maxV) {
  constexpr const RenderVariantTable& kTab = kRenderTable<V>;
  auto keyPixel = [&](int j, double z, double pu, double pv) {
    const double key = kDepthKeyBase - z;
    if constexpr (kTab.strictDepthTest) {
      if (kDepthTest && !(static_cast<double>(depth[j]) < key)) return;
      depth[j] = static_cast<float>(key);
    } else {
      if (kDepthTest && static_cast<double>(depth[j]) > key) return;
    }
    if constexpr (kTextured) {
      if (skipClear) {
        double tu = std::fabs(pu * z), tv = std::fabs(pv * z);
        if (!(tu <= maxU)) tu = maxU;
        if (!(tv <= maxV)) tv = maxV;
        const int index = static_cast<int>(static_cast<double>(static_cast<int>(tv)) * t.wt + tu);
        if (t.texels[4 * static_cast<size_t>(index) + 3] == 0) return;
      }
    } else {
      if (!s.keepClear) return;
    }
    if constexpr (!kTab.strictDepthTest) depth[j] = static_cast<float>(key);
    if (s.marks) coverage[j] = j < leftCount || j >= rightStart ? 255 : 0;
  };
  for (int j = 0; j < n; j += 2) {
    const double q0 = q, u0 = qu, v0 = qv;
    q += t.dqdx, qu += t.dudx, qv += t.dvdx;
    const double q1 = q, u1 = qu, v1 = qv;
    q += t.dqdx, qu += t.dudx, qv += t.dvdx;
    const Lanes z = splat(1.0) / Lanes{q0, q1};
    keyPixel(j, z[0], u0, v0);
    if (j + 1 < n) keyPixel(j + 1, z[1], u1, v1);
  }
}

// The specialised filler: texture, filter and light mode fixed per triangle,
// marks decided per span.  Must give the reference's bytes exactly.  A span
// goes in batches: q, U and V stepped by addition as in the reference; then,
// in lanes, z = 1/q, the texture position, the depth cue and the pixel
// light's amounts; then the pixels one by one (depth, texel, marks, light).
// The lanes compute a little for pixels that the depth or opacity test then
// skips; what is written is the reference's.
template <Variant V, bool kTextured, bool kBilinear, int kLight, bool kDepthTest>
void fillSpansFast(const RenderState<V>& render, const SpanSetup& s, Triangle& t, double startLine, int endLine) {
  constexpr const RenderVariantTable& kTab = kRenderTable<V>;
  int first = 0;
  if (!spanLines(s, startLine, first, endLine)) return;
  const int lastLine = endLine - 1;
  const auto [absW, leftRules, rightRules, leftLimit, rightLimit, maxU, maxV] = halfRules(t);
  const uint8_t* const texels = t.texels;
  const int wt = t.wt;
  const bool skipClear = !(s.keepClear && s.lightOn);
  const bool cueNeeded = s.cueScales && (kBilinear || kLight == 2);
  [[maybe_unused]] const bool scaleOpacity = s.cueScales || s.opacity != 1.0f;
  const int32_t addB = t.shading->add[0], addG = t.shading->add[1], addR = t.shading->add[2];
  const double dqdx = t.dqdx, dudx = t.dudx, dvdx = t.dvdx;
  // Untextured pixels without keepClearTexels only get their depth key in
  // the scene variant; elsewhere such a span draws nothing at all.
  if constexpr (!kTextured && !kTab.strictDepthTest) {
    if (!s.keepClear) {
      for (int r = first; r < endLine; ++r) nextLine(t);
      return;
    }
  }
  // A face turned away and lit one-sided gets no pixel light at all.
  const bool lit = kLight == 2 && !(render.twoSided == 0 && t.shading->facing > 0);
  LightLanes light;
  const LightTerms* axes = nullptr;
  if (lit) {
    light = lightLanes(render, *t.shading, s.cueScales);
    LightTerms& terms = lightTerms();
    terms.columns.update(s.centreX, s.tileX, s.scaleX, s.widthLimit);
    terms.lines.update(s.centreY, s.tileY, s.scaleY, std::min(truncToInt(s.heightF), s.lineLimit));
    axes = &terms;
  }
  const Lanes laneMaxU = splat(maxU), laneMaxV = splat(maxV);
  [[maybe_unused]] Lanes laneLine = splat(0);

  for (int r = first; r < endLine; ++r) {
    int g = 0, e = 0;
    if (spanColumns(s, t, g, e)) {
      const double px = 1 - (t.leftX - g);
      double q = t.leftQ + px * dqdx, qu = t.leftU + px * dudx, qv = t.leftV + px * dvdx;
      const int n = e - g;
      int leftCount = markCount(leftRules, leftLimit, n), rightCount = markCount(rightRules, rightLimit, n);
      if (r == lastLine && absW > 0) {
        leftCount = std::max(leftCount, std::min(absW, n));
        rightCount = std::max(rightCount, std::min(absW - 1, n));
      }
      const int rightStart = n - rightCount;
      const size_t at0 = static_cast<size_t>(r) * s.stride + static_cast<size_t>(g);
      uint8_t* const span = s.colour + 4 * at0;
      float* const spanDepth = s.depth + at0;
      uint8_t* const spanCoverage = s.coverage + at0;
      if (s.shownParity >= 0 && (r & 1) != s.shownParity) {
        keySpan<V, kTextured, kDepthTest>(s, t, q, qu, qv, n, spanDepth, spanCoverage, leftCount, rightStart,
                                          skipClear, maxU, maxV);
        nextLine(t);
        continue;
      }
      if (lit) laneLine = splat(axes->lines.at(r));

      for (int j0 = 0; j0 < n; j0 += kBatch) {
        const int m = std::min(kBatch, n - j0);
        alignas(16) double zs[kBatch], tus[kBatch], tvs[kBatch];
        for (int k = 0; k < m; ++k, q += dqdx, qu += dudx, qv += dvdx) zs[k] = q, tus[k] = qu, tvs[k] = qv;
        if (m & 1) zs[m] = 1, tus[m] = 0, tvs[m] = 0;  // the idle lane of the last pair
        [[maybe_unused]] alignas(16) double cues[kBatch];
        [[maybe_unused]] alignas(16) int16_t amounts[4 * kBatch];  // B, G, R, 0 per pixel
        [[maybe_unused]] double spareTerms[kBatch + 1];
        [[maybe_unused]] const double* terms = lit ? axes->columns.run(g + j0, m, spareTerms) : nullptr;
        for (int k = 0; k < m; k += 2) {
          const Lanes z = splat(1.0) / loadLanes(zs + k);
          storeLanes(zs + k, z);
          if constexpr (kTextured) {
            const Lanes tu = magnitude(loadLanes(tus + k) * z), tv = magnitude(loadLanes(tvs + k) * z);
            // A NaN (from a q of 0) fails the comparison and takes the limit.
            storeLanes(tus + k, select(tu <= laneMaxU, tu, laneMaxU));
            storeLanes(tvs + k, select(tv <= laneMaxV, tv, laneMaxV));
          }
          Lanes cue = splat(1);
          if constexpr (kTab.depthCue) {
            if (cueNeeded) {
              cue = cueLanes(z, s.cueNear, s.cueFar);
              storeLanes(cues + k, cue);
            }
          }
          if constexpr (kLight == 2) {
            if (lit) {
              Lanes amount[3];
              lightAmounts(light, z, loadLanes(terms + k), laneLine, cue, amount);
              truncateAmounts(amount, amounts + 4 * k);
            }
          }
        }

        for (int k = 0; k < m; ++k) {
          const int j = j0 + k;
          const double z = zs[k];
          uint8_t* const pixel = span + 4 * j;
          float* const depth = spanDepth + j;
          const double key = kDepthKeyBase - z;
          if constexpr (kTab.strictDepthTest) {
            if (kDepthTest && !(static_cast<double>(*depth) < key)) continue;
            *depth = static_cast<float>(key);
          } else {
            if (kDepthTest && static_cast<double>(*depth) > key) continue;
          }
          float cue = 1.0f;
          if constexpr (kTab.depthCue) {
            if (cueNeeded) cue = static_cast<float>(cues[k]);
          }
          if constexpr (kTextured) {
            const double tu = tus[k], tv = tvs[k];
            if (!kBilinear || skipClear) {
              const int index = static_cast<int>(static_cast<double>(static_cast<int>(tv)) * wt + tu);
              const uint8_t* texel = texels + 4 * static_cast<size_t>(index);
              if (skipClear && texel[3] == 0) continue;
              if constexpr (!kBilinear) {
                const int a = texel[3], b = 255 - a;
                pixel[0] = static_cast<uint8_t>((texel[0] * a + pixel[0] * b) / 255);
                pixel[1] = static_cast<uint8_t>((texel[1] * a + pixel[1] * b) / 255);
                pixel[2] = static_cast<uint8_t>((texel[2] * a + pixel[2] * b) / 255);
              }
            }
            if constexpr (kBilinear)
              bilinearTexelFast(pixel, texels, wt, t.ht, tu, tv, s.cueScales, cue, s.opacity, scaleOpacity);
          } else {
            if (!s.keepClear) continue;
          }
          if constexpr (!kTab.strictDepthTest) *depth = static_cast<float>(key);
          if (s.marks) spanCoverage[j] = j < leftCount || j >= rightStart ? 255 : 0;
          if constexpr (kLight == 1) {
            pixel[0] = clampByte(pixel[0] + addB);
            pixel[1] = clampByte(pixel[1] + addG);
            pixel[2] = clampByte(pixel[2] + addR);
          } else if constexpr (kLight == 2) {
            if (lit) addAmounts(pixel, amounts + 4 * k);
          }
        }
      }
    }
    nextLine(t);
  }
}

template <Variant V>
using SpanFiller = void (*)(const RenderState<V>&, const SpanSetup&, Triangle&, double, int);

template <Variant V, bool kTextured, bool kBilinear, int kLight>
SpanFiller<V> withDepthTest(bool depthTest) {
  return depthTest ? &fillSpansFast<V, kTextured, kBilinear, kLight, true>
                   : &fillSpansFast<V, kTextured, kBilinear, kLight, false>;
}

template <Variant V, bool kTextured, bool kBilinear>
SpanFiller<V> withLight(const SpanSetup& s) {
  if (s.flat) return withDepthTest<V, kTextured, kBilinear, 1>(s.depthTest);
  if (s.pixel) return withDepthTest<V, kTextured, kBilinear, 2>(s.depthTest);
  return withDepthTest<V, kTextured, kBilinear, 0>(s.depthTest);
}

// The span filler of a triangle, chosen once.
template <Variant V>
SpanFiller<V> spanFiller(const RenderState<V>& render, const SpanSetup& s, bool textured) {
  if (render.referenceSpans != 0) return &fillSpansReference<V>;
  if (!textured) return withLight<V, false, false>(s);
  if (s.bilinear) return withLight<V, true, true>(s);
  return withLight<V, true, false>(s);
}

// Rotates a face normal by the object's angles in the order its points were
// posed: Y, Z, X, then post Y, Z, X (the same formulas as posing; snapping
// never changes a unit vector).
void rotateNormal(const ObjectContext& o, double n[3]) {
  for (int i = 0; i < 6; i += 3) {
    double c = o.cosines[i], s = o.sines[i];
    double x = n[0] * c + n[2] * s, z = n[2] * c - n[0] * s;
    n[0] = x, n[2] = z;
    c = o.cosines[i + 1], s = o.sines[i + 1];
    x = n[0] * c - n[1] * s;
    double y = n[0] * s + n[1] * c;
    n[0] = x, n[1] = y;
    c = o.cosines[i + 2], s = o.sines[i + 2];
    y = n[1] * c - n[2] * s, z = n[1] * s + n[2] * c;
    n[1] = y, n[2] = z;
  }
}

void normalizeOrOnes(double v[3]) {
  const double len = length3(v[0], v[1], v[2]);
  if (len == 0) {
    v[0] = v[1] = v[2] = 1;
  } else {
    v[0] /= len, v[1] /= len, v[2] /= len;
  }
}

double distance(const ViewPoint& a, const ViewPoint& b) { return length3(a.x - b.x, a.y - b.y, a.z - b.z); }

bool faceAway(const Shading& sh) { return sh.facing > 0; }

// Shading, texture, and q, U and V per corner: nothing of them depends on
// the window positions.  A face turned away that is not drawn is `hidden`.
template <Variant V>
void shadeTriangle(const RenderState<V>& render, const ObjectContext& object, const PolygonOf<V>& polygon,
                   const CompiledObject<V>* surfaceOwner, const ViewPoint* view, const int corner[3],
                   const ScreenPointOf<V>* screen, TriangleSetup& k) {
  constexpr const RenderVariantTable& kTab = kRenderTable<V>;
  Shading& sh = k.shading;
  // Face normal.
  if constexpr (kTab.normalsFromPoints) {
    const ViewPoint &pa = view[corner[0]], &pb = view[corner[1]], &pc = view[corner[2]];
    const double ux = pb.x - pa.x, uy = pb.y - pa.y, uz = pb.z - pa.z;
    const double wx = pb.x - pc.x, wy = pb.y - pc.y, wz = pb.z - pc.z;
    sh.normal[0] = uy * wz - uz * wy;
    sh.normal[1] = uz * wx - ux * wz;
    sh.normal[2] = ux * wy - uy * wx;
    normalizeOrOnes(sh.normal);
  } else {
    for (int i = 0; i < 3; ++i) sh.normal[i] = polygon.normal[i];
    rotateNormal(object, sh.normal);
  }
  // Facing.
  {
    const ViewPoint& p0 = view[corner[0]];
    double u[3] = {p0.x, p0.y, p0.z};
    normalizeOrOnes(u);
    sh.facing = u[0] * sh.normal[0] + u[1] * sh.normal[1] + u[2] * sh.normal[2];
    if (sh.facing > 0) {
      if constexpr (!kTab.normalsFromPoints) {
        if (render.twoSided != 0) {
          for (double& c : sh.normal) c = -c;
          sh.facing = -sh.facing;
        }
      }
      if (render.drawBackFaces == 0) {
        k.shade = TriangleSetup::Shade::hidden;
        return;
      }
    }
  }
  // Light point.
  sh.light[0] = render.lightPosition.x + object.centre.x;
  sh.light[1] = render.lightPosition.y + object.centre.y;
  sh.light[2] = render.lightPosition.z + object.centre.z;
  if constexpr (kTab.directionalLight) {
    sh.scale = lightFadeScale<V>(render.lightFade);
  } else {
    sh.scale = 1.0;
  }
  // Flat light.
  if (render.flatLight != 0) {
    double d[3];
    if constexpr (kTab.directionalLight) {
      d[0] = sh.light[0], d[1] = sh.light[1], d[2] = -sh.light[2];
    } else {
      d[0] = sh.light[0] - view[0].x, d[1] = sh.light[1] - view[0].y, d[2] = sh.light[2] - view[0].z;
    }
    normalizeOrOnes(d);
    double cosine = d[0] * sh.normal[0] + d[1] * sh.normal[1] + d[2] * sh.normal[2];
    if constexpr (kTab.directionalLight) cosine = cosine * sh.scale;
    flatLightAmounts<V>(render, cosine, sh.add);
  }

  // Surface.
  const int surface = polygon.surface;
  const uint8_t* texels = nullptr;
  int wt = 0, ht = 0;
  if constexpr (V == Variant::C) {
    const bool allowed = render.textureEverySurface != 0 || surface == 1 || surface == 2;
    const bool plainBack = render.plainBackFaces != 0 && faceAway(sh);
    if (allowed && !plainBack && surface >= 0 && surface < kSurfaceTableSlots) {
      const TextureSlot& slot = render.surfaceTable[surface];
      if (slot.pixels && slot.pixels != imageEndMarker()) {
        texels = slot.pixels, wt = static_cast<uint16_t>(slot.width), ht = static_cast<uint16_t>(slot.height);
      }
    }
  } else {
    if (surface >= 0 && surface < kSurfaceTableSlots && surfaceOwner && surfaceOwner->surfaces) {
      const SurfaceImage& image = surfaceOwner->surfaces[surface];
      if (image.pixels && !isImageEnd(image)) {
        texels = image.pixels, wt = static_cast<uint16_t>(image.width), ht = static_cast<uint16_t>(image.height);
      }
    }
  }
  if (wt == 0 || ht == 0) texels = nullptr;  // an empty image has no texel to read
  if (!texels) wt = ht = 0;
  k.texels = texels, k.wt = wt, k.ht = ht;

  // Inverse depth and texture coordinates over it.
  for (int i = 0; i < 3; ++i) {
    k.q[i] = 1.0 / static_cast<double>(screen[corner[i]].z);
    double u = polygon.uv[2 * i], v = polygon.uv[2 * i + 1];
    if (render.mirrorX != 0) u = 1 - u;
    if (render.mirrorY != 0) v = 1 - v;
    k.u[i] = static_cast<double>(wt) * u * k.q[i];
    k.v[i] = static_cast<double>(ht) * v * k.q[i];
  }
  k.shade = TriangleSetup::Shade::shaded;
}

// The tile test below holds for slopes up to this and corners within
// kNearCorner of the target.
constexpr double kSteadySlope = 1e4, kNearCorner = 1e6;

// Whether a triangle whose spans the edge pass would fill draws nothing in
// the target because one of its edges has the target's lines 1 .. height
// and columns 0 .. width wholly outside, more than half a pixel away.
// Every column a span is bounded by is its edge's column at the line below
// the span (each edge is evaluated only within its own lines), and the span
// of line r covers columns trunc(left) .. trunc(right) - 1, so a pixel
// (x, r) is drawn only where the triangle meets the segment from x to x + 1
// on line r + 1.  With moderate slopes and corners the stepped columns lie
// within far less than half a pixel of the true edges.
bool missesTarget(const Vertex& T, const Vertex& M, const Vertex& B, const TriangleSetup& k, double width,
                  double height) {
  const Vertex* corner[3] = {&T, &M, &B};
  for (const Vertex* v : corner)
    if (!(std::fabs(v->x) <= kNearCorner && std::fabs(v->y) <= kNearCorner)) return false;
  // The edges T-M, M-B and B-T from the kept differences.
  const double* d = k.differences;
  const double edges[3][2] = {{d[0], d[1]}, {d[4], d[5]}, {-d[2], -d[3]}};
  const double left = -0.5, right = width + 0.5, top = 0.5, bottom = height + 0.5;
  for (int i = 0; i < 3; ++i) {
    const Vertex& P = *corner[i];
    const double ex = edges[i][0], ey = edges[i][1];
    // sigma x (E x (C - P)) is positive inside; its largest value over the
    // target is at the corner C chosen by the signs of E.
    const double cx = k.sigma * -ey > 0 ? right : left;
    const double cy = k.sigma * ex > 0 ? bottom : top;
    const double inside = k.sigma * (ex * (cy - P.y) - ey * (cx - P.x));
    if (inside < 0 && inside * inside > 0.25 * (ex * ex + ey * ey)) return true;
  }
  return false;
}

// Gradients, slopes, the middle corner's side and the long edge of the
// corners T, M, B, whose differences k.differences holds.
template <Variant V>
void setUpGradients(const Vertex& T, const Vertex& M, const Vertex& B, TriangleSetup& k) {
  const double dxM = k.differences[0], dyM = k.differences[1], dxB = k.differences[2], dyB = k.differences[3];
  const double det = dxB * dyM - dxM * dyB;
  k.degenerate = std::fabs(det) < kRenderTable<V>.degenerateLimit;
  if (k.degenerate) return;
  auto gradX = [&](double at, double am, double ab) { return ((ab - at) * dyM - (am - at) * dyB) / det; };
  auto gradY = [&](double at, double am, double ab) { return ((am - at) * dxB - (ab - at) * dxM) / det; };
  k.dqdx = gradX(T.q, M.q, B.q), k.dudx = gradX(T.u, M.u, B.u), k.dvdx = gradX(T.v, M.v, B.v);
  k.dqdy = gradY(T.q, M.q, B.q), k.dudy = gradY(T.u, M.u, B.u), k.dvdy = gradY(T.v, M.v, B.v);

  k.sTM = M.y > T.y ? dxM / dyM : 0;
  k.sTB = B.y > T.y ? dxB / dyB : 0;
  k.sMB = B.y > M.y ? k.differences[4] / k.differences[5] : 0;

  k.steady = std::fabs(k.sTM) <= kSteadySlope && std::fabs(k.sTB) <= kSteadySlope && std::fabs(k.sMB) <= kSteadySlope;
  k.sigma = det < 0 ? 1 : -1;

  // Side of the middle vertex.
  k.midLeft = k.sTB > k.sTM;
  if (T.y == M.y) k.midLeft = T.x > M.x;
  if (M.y == B.y) k.midLeft = B.x > M.x;

  // The longest edge in view space of half a quad is the quad's
  // diagonal, which must not be marked.  Its column at the third corner's
  // line is a.x + (y - a.y) dx / dy, or the infinity of the side a
  // horizontal edge lies on.
  const double lTM = distance(T.p, M.p), lMB = distance(M.p, B.p), lTB = distance(T.p, B.p);
  k.longEdge = lTM > lMB && lTM > lTB ? 1 : lTB > lMB && lTB > lTM ? 2 : 0;
  // Edge T-B at M's line, or M-B at T's line (T.y - M.y is -(M.y - T.y)
  // exactly: rounding to nearest is symmetric).
  const double along = k.longEdge != 0 ? dyM : -dyM;
  const double dx = k.longEdge != 0 ? dxB : k.differences[4], dy = k.longEdge != 0 ? dyB : k.differences[5];
  if (dy == 0) {
    const double side = dx * along;
    k.columnSide = side > 0 ? 1 : side < 0 ? -1 : 0;
    k.columnOffset = 0;
  } else {
    k.columnSide = 0;
    k.columnOffset = along * dx / dy;
  }
}

template <class Screen>
void keepBounds(const Screen* screen, const int corner[3], TriangleSetup& k) {
  k.bounds = TriangleSetup::Bounds::unusable;
  double x[3], y[3];
  for (int i = 0; i < 3; ++i) {
    x[i] = static_cast<double>(screen[corner[i]].x), y[i] = static_cast<double>(screen[corner[i]].y);
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return;
  }
  k.left = std::min({x[0], x[1], x[2]}), k.right = std::max({x[0], x[1], x[2]});
  k.top = std::min({y[0], y[1], y[2]}), k.bottom = std::max({y[0], y[1], y[2]});
  k.bounds = TriangleSetup::Bounds::kept;
}

// The cull of the window positions, from the bounds: subtracting the tile
// origin keeps the order of the columns and of the lines (rounding is
// monotone), so the largest line is below 0 exactly when all are, and so
// on.  A column counts as left of 0 only at -0.1 or less (nearer 0 it is
// snapped to 0); one right of the target only where none is snapped.
template <Variant V>
bool culledByBounds(const RenderState<V>& render, const TriangleSetup& k) {
  const double width = render.targetWidthF, height = render.targetHeightF;
  if (k.bottom - render.tileOriginY < 0) return true;
  if (k.top - render.tileOriginY > height) return true;
  if (k.right - render.tileOriginX <= -0.1) return true;
  const double left = k.left - render.tileOriginX;
  return left >= 0.1 && left > width;
}

}  // namespace

template <Variant V>
ObjectContext objectContext(const EngineState<V>& state) {
  constexpr const RenderVariantTable& kTab = kRenderTable<V>;
  ObjectContext o;
  const RenderState<V>& render = state.render;
  o.pointCount = render.screenPointCount;
  if constexpr (!kTab.normalsFromPoints) {
    const PoseAngles& a = state.angles;
    const double angles[6] = {a.heading, a.bank, a.pitch, a.postHeading, a.postBank, a.postPitch};
    for (int i = 0; i < 6; ++i) {
      const double radians = angles[i] * kPi / 180.0;
      o.cosines[i] = std::cos(radians), o.sines[i] = std::sin(radians);
    }
  }
  if (render.absoluteLight == 0 && o.pointCount > 0) {
    const ViewPoint* view = state.buffers.viewPoints;
    double sx = 0, sy = 0, sz = 0;
    for (int i = 0; i < o.pointCount; ++i) sx += view[i].x, sy += view[i].y, sz += view[i].z;
    o.centre = {sx / o.pointCount, sy / o.pointCount, sz / o.pointCount};
  }
  return o;
}

namespace {

// kKept: k is kept from tile to tile by the edge pass (see TriangleSetup);
// otherwise it is fresh, for this one drawing.
template <Variant V, bool kKept>
void drawTriangleWith(EngineState<V>& state, const ObjectContext& object, const PolygonOf<V>& polygon,
                      const CompiledObject<V>* surfaceOwner, TriangleSetup& k) {
  constexpr const RenderVariantTable& kTab = kRenderTable<V>;
  using Screen = ScreenPointOf<V>;
  RenderState<V>& render = state.render;
  if constexpr (kTab.abortCheck == AbortCheck::firstOfAll) opChkAbort();
  // Corners.
  if constexpr (kTab.normalsFromPoints) {
    if (polygon.a == -1 || polygon.b == -1) return;
  } else {
    if (polygon.c == -1 || polygon.b == -1) return;
  }
  // Abort check.
  if constexpr (kTab.abortCheck == AbortCheck::whilePolling) {
    if (render.pollAbort == 1) opChkAbort();
  } else if constexpr (kTab.abortCheck == AbortCheck::everyTriangle) {
    opChkAbort();
  }
  const int corner[3] = {polygon.a, polygon.b, polygon.c};
  for (int i : corner)
    if (i < 0 || i >= object.pointCount) return;  // a corner the projection did not write
  const Screen* screen = static_cast<const Screen*>(state.buffers.screenPoints);
  const ViewPoint* view = state.buffers.viewPoints;
  if constexpr (kKept) {
    if (k.shade == TriangleSetup::Shade::hidden) return;  // turned away, in every tile
    if (k.bounds == TriangleSetup::Bounds::none) keepBounds(screen, corner, k);
    if (k.bounds == TriangleSetup::Bounds::kept && culledByBounds(render, k)) return;
  }

  // Window positions.
  Vertex vx[3];
  for (int i = 0; i < 3; ++i) {
    const Screen& sp = screen[corner[i]];
    vx[i].x = static_cast<double>(sp.x) - render.tileOriginX;
    vx[i].y = static_cast<double>(sp.y) - render.tileOriginY;
    if (!std::isfinite(vx[i].x) || !std::isfinite(vx[i].y)) return;
    if (std::fabs(vx[i].x) < 0.1) vx[i].x = 0;
  }
  // Cull.
  const double width = render.targetWidthF, height = render.targetHeightF;
  if (vx[0].y < 0 && vx[1].y < 0 && vx[2].y < 0) return;
  if (vx[0].y > height && vx[1].y > height && vx[2].y > height) return;
  if (vx[0].x < 0 && vx[1].x < 0 && vx[2].x < 0) return;
  if (vx[0].x > width && vx[1].x > width && vx[2].x > width) return;
  for (Vertex& v : vx)
    if (std::fabs(v.y) < 0.1) v.y = 0;

  // Shading set-up.
  if (k.shade == TriangleSetup::Shade::none) shadeTriangle<V>(render, object, polygon, surfaceOwner, view, corner, screen, k);
  if (k.shade == TriangleSetup::Shade::hidden) return;
  for (int i = 0; i < 3; ++i) vx[i].q = k.q[i], vx[i].u = k.u[i], vx[i].v = k.v[i];

  // Sort by line; equal lines keep their polygon order.
  uint8_t order[3] = {0, 1, 2};
  if (vx[order[0]].y > vx[order[1]].y) std::swap(order[0], order[1]);
  if (vx[order[0]].y > vx[order[2]].y) std::swap(order[0], order[2]);
  if (vx[order[1]].y > vx[order[2]].y) std::swap(order[1], order[2]);
  const Vertex &T = vx[order[0]], &M = vx[order[1]], &B = vx[order[2]];

  // Gradients: kept while the order and the differences stay.
  const double differences[6] = {M.x - T.x, M.y - T.y, B.x - T.x, B.y - T.y, B.x - M.x, B.y - M.y};
  if (!k.gradientsKept || std::memcmp(order, k.order, sizeof order) != 0 ||
      std::memcmp(differences, k.differences, sizeof differences) != 0) {
    std::memcpy(k.order, order, sizeof order);
    std::memcpy(k.differences, differences, sizeof differences);
    for (int i = 0; i < 3; ++i) vx[i].p = view[corner[i]];
    setUpGradients<V>(T, M, B, k);
    k.gradientsKept = true;
  }
  if (k.degenerate) return;
  if (kKept && k.steady && missesTarget(T, M, B, k, render.targetWidthF, render.targetHeightF)) return;
  Triangle t;
  t.shading = &k.shading;
  t.texels = k.texels, t.wt = k.wt, t.ht = k.ht;
  t.dqdx = k.dqdx, t.dudx = k.dudx, t.dvdx = k.dvdx;
  const double dqdy = k.dqdy, dudy = k.dudy, dvdy = k.dvdy;
  const double sTM = k.sTM, sTB = k.sTB, sMB = k.sMB;

  // Lines.
  int rT = truncToInt(T.y), rM = truncToInt(M.y), rB = truncToInt(B.y);
  if (rT < 0) rT = 0;
  if (rM < 0) rM = 0;
  if (rB < 0) rB = 0;

  // The long edge's side (the offset is 0 on a horizontal edge's own line;
  // the column is only compared).
  const Vertex& start = k.longEdge != 0 ? T : M;
  const double column = k.columnSide > 0 ? HUGE_VAL : k.columnSide < 0 ? -HUGE_VAL : start.x + k.columnOffset;
  const bool diagonalRight = k.longEdge == 1 ? M.x > column : k.longEdge == 2 ? column > M.x : column > T.x;
  const Diagonal longSide = diagonalRight ? Diagonal::right : Diagonal::left;
  const Diagonal upperDiagonal = k.longEdge == 1 || k.longEdge == 2 ? longSide : Diagonal::none;
  const Diagonal lowerDiagonal = k.longEdge == 0 || k.longEdge == 2 ? longSide : Diagonal::none;

  // Edges are evaluated one line below the line they serve.
  const double p = 1 - (T.y - rT);
  const double pM = 1 - (M.y - rM);
  const SpanSetup setup = spanSetup<V>(render);
  const SpanFiller<V> fillSpans = spanFiller<V>(render, setup, t.texels != nullptr);
  auto leftEdge = [&](const Vertex& from, double prestep, double slope) {
    t.leftX = from.x + prestep * slope, t.leftSlope = slope;
    t.stepQ = t.dqdx * slope + dqdy, t.stepU = t.dudx * slope + dudy, t.stepV = t.dvdx * slope + dvdy;
    t.leftQ = from.q + prestep * t.stepQ, t.leftU = from.u + prestep * t.stepU, t.leftV = from.v + prestep * t.stepV;
  };
  t.w = 0;
  if (!k.midLeft) {
    // The middle vertex lies right of the long edge T-B.
    leftEdge(T, p, sTB);
    if (rT < rM) {
      t.rightX = T.x + p * sTM, t.rightSlope = sTM;
      t.w = truncToInt(std::fabs(pM * sMB) + 1);
      t.diagonal = upperDiagonal;
      fillSpans(render, setup, t, T.y, rM);
    }
    if (rM < rB) {
      t.rightX = M.x + pM * sMB, t.rightSlope = sMB;
      t.diagonal = lowerDiagonal;
      fillSpans(render, setup, t, M.y, rB);
    }
  } else {
    // The middle vertex lies left of it.
    t.rightX = T.x + p * sTB, t.rightSlope = sTB;
    if (rT < rM) {
      leftEdge(T, p, sTM);
      if constexpr (kTab.faceSpanWidth) {
        const double x1 = t.leftX + (rM - rT - 1) * sTM;
        const double x2 = M.x + pM * sMB;
        t.w = truncToInt(std::fabs(x1 - x2) + 1);
      }
      t.diagonal = upperDiagonal;
      fillSpans(render, setup, t, T.y, rM);
    }
    if (rM < rB) {
      leftEdge(M, pM, sMB);
      t.diagonal = lowerDiagonal;
      fillSpans(render, setup, t, M.y, rB);
    }
  }
}

}  // namespace

template <Variant V>
void drawTriangle(EngineState<V>& state, const ObjectContext& object, const PolygonOf<V>& polygon,
                  const CompiledObject<V>* surfaceOwner, TriangleSetup* kept) {
  if (kept) {
    drawTriangleWith<V, true>(state, object, polygon, surfaceOwner, *kept);
  } else {
    TriangleSetup fresh;
    drawTriangleWith<V, false>(state, object, polygon, surfaceOwner, fresh);
  }
}

}  // namespace detail

template <Variant V>
void rasterizeTriangle(EngineState<V>& state, const PolygonOf<V>& polygon, const CompiledObject<V>* surfaceOwner) {
  detail::drawTriangle<V>(state, detail::objectContext<V>(state), polygon, surfaceOwner);
}

template <Variant V>
void blendBilinear(uint8_t* pixel, const uint8_t* texels, int width, int height, double tu, double tv, bool cueScales,
                   float cue, float opacity) {
  if (!texels || width <= 0 || height <= 0) return;
  detail::bilinearTexelReference(pixel, texels, width, height, tu, tv, cueScales, cue, opacity);
}

template detail::ObjectContext detail::objectContext<kVariant>(const EngineState<kVariant>&);
template void detail::drawTriangle<kVariant>(EngineState<kVariant>&, const detail::ObjectContext&,
                                             const PolygonOf<kVariant>&, const CompiledObject<kVariant>*,
                                             detail::TriangleSetup*);

template void rasterizeTriangle<kVariant>(EngineState<kVariant>&, const PolygonOf<kVariant>&,
                                          const CompiledObject<kVariant>*);
template void blendBilinear<kVariant>(uint8_t*, const uint8_t*, int, int, double, double, bool, float, float);

}  // namespace qbx::engine

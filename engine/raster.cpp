// The textured triangle rasterizer: screen-space culling, shading set-up,
// perspective-correct gradients of q = 1/z, U = q u Wt and V = q v Ht, and
// two halves of spans, each pixel sampled at its lower right corner
// (x + 1, r + 1).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/internal/build_variant.h"
#include "engine/internal/raster.h"
#include "engine/isa.h"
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
  // Its rows that hold plainTexel throughout (see RenderState), or null.
  const uint8_t* plainRows = nullptr;
  uint32_t plainTexel = 0;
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
  bool hiddenKeys;  // the other lines still get their depth keys and marks
  bool tile;        // an edge pass's tile: no marks, every line read back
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
  s.marks = render.supersamplePass == 0 && render.coverageBuffer != nullptr && render.coverageRead != 0;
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
  s.hiddenKeys = render.coverageRead != 0;
  s.tile = render.supersamplePass != 0;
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

// Pixels per batch of the specialised filler (a multiple of every lane
// width), and the widest lanes.
constexpr int kBatch = 64;
constexpr int kMaxLanes = 4;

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
  // Entries 0 .. limit + kMaxLanes - 2: the idle lanes of a span that ends
  // at the limit read the entries past it.
  void update(float centre, float tile, float scale, int limit) {
    const int count = std::min(std::max(limit, 0) + kMaxLanes - 1, kEntries);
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
  // The terms of i .. i + n - 1 (n at most kBatch): in the table, or
  // computed into `spare` beyond it.
  const double* run(int i, int n, double* spare) const {
    if (i >= 0 && i + n <= count_) return term_ + i;
    for (int k = 0; k < n; ++k) spare[k] = at(i + k);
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

template <Variant V>
using SpanFiller = void (*)(const RenderState<V>&, const SpanSetup&, Triangle&, double, int);

// The specialised filler once per instruction set, each copy in a
// namespace of its own and built for its level (engine/isa_copies.inl,
// fast_spans.inl).  Only what is defined inside a region is built for its
// level; the shared inline pieces above stay baseline, so no copy of them
// that needs a wider level can stand in for the baseline one.
#define QBX_ISA_COPY "engine/internal/fast_spans.inl"
#include "engine/isa_copies.inl"

// The span filler of a triangle, chosen once: the reference, or the
// specialised filler of the instruction set this process runs.
template <Variant V>
SpanFiller<V> spanFiller(const RenderState<V>& render, const SpanSetup& s, bool textured) {
  if (render.referenceSpans != 0) return &fillSpansReference<V>;
  return QBX_BY_ISA(fastFiller<V>(s, textured));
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
  if (t.texels && t.texels == render.plainTexels) t.plainRows = render.plainRows, t.plainTexel = render.plainTexel;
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

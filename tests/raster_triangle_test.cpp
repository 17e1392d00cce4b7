// The rasterizer's pixel steps and coverage marks, a brute-force
// cross-check against a direct per-pixel evaluation, and the edge pass.
#include <cmath>
#include <random>

#include "raster_support.h"

namespace qbx::engine::testing {
namespace {

template <Variant V>
void setCorner(Frame<V>& f, int i, double x, double y, double z) {
  auto* screen = reinterpret_cast<ScreenPointOf<V>*>(f.screen.data());
  using T = decltype(screen[0].x);
  screen[i] = {static_cast<T>(x), static_cast<T>(y), static_cast<T>(z)};
  const double k = 1.4007 / z;
  f.view[i] = {-(x - f.render.viewCentreX) / f.render.viewScaleX / k,
               -(y - f.render.viewCentreY) / f.render.viewScaleY / k, z};
  if (i + 1 > f.render.screenPointCount) f.render.screenPointCount = i + 1;
}

template <Variant V>
PolygonOf<V> tri(int a, int b, int c, int surface, std::array<float, 6> uv = {0, 0, 1, 0, 0, 1}) {
  PolygonOf<V> p = BoxObject<V>::triangle(a, b, c, surface, uv);
  if constexpr (V != Variant::C) p.normal[0] = 0, p.normal[1] = 0, p.normal[2] = -1;
  return p;
}

// A texture whose texel i has B = i % 256, G = i / 256, R = 77, opaque.
Picture indexTexture(int w, int h) {
  Picture t(w, h);
  for (int i = 0; i < w * h; ++i) t.set(i % w, i / w, static_cast<uint8_t>(i % 256), static_cast<uint8_t>(i / 256), 77, 255);
  return t;
}
int texelIndex(const uint8_t* px) { return px[0] + 256 * px[1]; }

template <Variant V>
struct Owner {
  std::vector<SurfaceImage> surfaces = std::vector<SurfaceImage>(kImageSlots);
  CompiledObject<V> object{};
  Owner() { object.surfaces = surfaces.data(); }
};

// Nearest texel: one triangle with the same texture coordinate at every
// corner, so every pixel reads the texel of that coordinate.
int nearestTexelAt(double u, double v) {
  constexpr Variant V = Variant::A;
  Frame<V> f(16, 16);
  Picture t = indexTexture(32, 8);
  Owner<V> owner;
  owner.surfaces[0] = image(t);
  setCorner(f, 0, 0, 0, 5), setCorner(f, 1, 16, 0, 5), setCorner(f, 2, 0, 16, 5);
  const float fu = static_cast<float>(u), fv = static_cast<float>(v);
  rasterizeTriangle(f.state, tri<V>(0, 1, 2, 0, {fu, fv, fu, fv, fu, fv}), &owner.object);
  return texelIndex(f.pixel(3, 3));
}

TEST(PixelSteps, NearestTexel) {
  EXPECT_EQ(nearestTexelAt(3.99 / 32, 0.5 / 8), 3);
  EXPECT_EQ(nearestTexelAt(1.3, 0.5 / 8), 31);               // clamped, no repetition
  EXPECT_EQ(nearestTexelAt(-0.25, 0), nearestTexelAt(0.25, 0));  // mirrored by the magnitude
  EXPECT_EQ(nearestTexelAt(0.5, 1.0), 7 * 32 + 16);
}

TEST(PixelSteps, BilinearHalfway) {
  Picture t(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) t.set(x, y, 255, 255, 255, 255);
  t.set(0, 0, 0, 0, 0, 255);
  uint8_t pixel[4] = {9, 9, 9, 9};
  blendBilinear<Variant::A>(pixel, t.pixels.data(), 4, 4, 1.4999967, 1.4999967, false, 1.0f, 1.0f);
  EXPECT_EQ(pixel[0], 191);
  EXPECT_EQ(pixel[2], 191);
  EXPECT_EQ(pixel[3], 9);
  // The cue and the texture opacity scale the texel's opacity.
  uint8_t faded[4] = {0, 0, 0, 0};
  blendBilinear<Variant::A>(faded, t.pixels.data(), 4, 4, 2.5, 2.5, true, 0.5f, 0.5f);
  EXPECT_EQ(faded[0], 255 * 63 / 255);
}

TEST(PixelSteps, SpanEndsAtTheTargetWidth) {
  constexpr Variant V = Variant::A;
  Frame<V> f(720, 8);
  Picture t = indexTexture(4, 4);
  Owner<V> owner;
  owner.surfaces[0] = image(t);
  f.render.targetWidthF = 720;
  setCorner(f, 0, 600, 0, 5), setCorner(f, 1, 725.7, 0, 5), setCorner(f, 2, 725.7, 400, 5);
  rasterizeTriangle(f.state, tri<V>(0, 1, 2, 0), &owner.object);
  EXPECT_EQ(f.pixel(719, 2)[2], 77);
  EXPECT_NE(f.pixel(0, 3)[2], 77);  // nothing wrapped round to the next line
}

struct CullCase {
  double x[3], y[3];
  bool drawn;
};

TEST(Rasterizer, CullingAndDegenerateTriangles) {
  constexpr Variant V = Variant::A;
  const CullCase cases[] = {
      {{10, 50, 10}, {-40, -40, -1}, false},   // all above
      {{10, 50, 10}, {70, 70, 100}, false},    // all below a 64-line target
      {{-10, -50, -3}, {10, 40, 60}, false},   // all left
      {{70, 80, 90}, {10, 40, 60}, false},     // all right
      {{10, 30, 50}, {10, 30, 50}, false},     // collinear
      {{-40, 30, -40}, {-40, 30, 200}, true},  // one corner inside, clipped per line
  };
  for (const CullCase& c : cases) {
    Frame<V> f(64, 64);
    Picture t = indexTexture(4, 4);
    Owner<V> owner;
    owner.surfaces[0] = image(t);
    for (int i = 0; i < 3; ++i) setCorner(f, i, c.x[i], c.y[i], 5);
    rasterizeTriangle(f.state, tri<V>(0, 1, 2, 0), &owner.object);
    EXPECT_EQ(f.colour != f.backdrop, c.drawn) << c.x[0] << " " << c.y[0];
  }
}

TEST(Rasterizer, ClearTexelLeavesThePixelAlone) {
  constexpr Variant V = Variant::A;
  for (int keep : {0, 1}) {
    Frame<V> f(16, 16);
    Picture t(2, 2);  // all clear
    Owner<V> owner;
    owner.surfaces[0] = image(t);
    f.render.keepClearTexels = keep, f.render.flatLight = 1, f.render.noDepthTest = 0;
    f.render.lightPosition = {0, 0, 0};
    setCorner(f, 0, 0, 0, 5), setCorner(f, 1, 16, 0, 5), setCorner(f, 2, 0, 16, 5);
    f.coverage[3 * 16 + 3] = 9;
    rasterizeTriangle(f.state, tri<V>(0, 1, 2, 0), &owner.object);
    if (keep == 0) {
      EXPECT_EQ(f.colour, f.backdrop);
      EXPECT_EQ(f.depth[3 * 16 + 3], 0.0f);
      EXPECT_EQ(f.mark(3, 3), 9);
    } else {  // lit instead of skipped
      EXPECT_GT(f.pixel(3, 3)[0], f.backdrop[4 * (3 * 16 + 3)]);
      EXPECT_NE(f.depth[3 * 16 + 3], 0.0f);
    }
  }
}

// Depth test: equal keys pass (the scene variant: they fail); deeper than
// 2000 never passes against a cleared buffer, exactly 2000 does.
template <Variant V>
bool drawsOver(float storedKey, double z) {
  Frame<V> f(16, 16);
  Picture t = indexTexture(4, 4);
  Owner<V> owner;
  owner.surfaces[0] = image(t);
  if constexpr (V == Variant::C) f.render.surfaceTable[1] = {t.pixels.data(), 4, 4};
  f.render.noDepthTest = 0;
  std::fill(f.depth.begin(), f.depth.end(), storedKey);
  setCorner(f, 0, 0, 0, z), setCorner(f, 1, 16, 0, z), setCorner(f, 2, 0, 16, z);
  rasterizeTriangle(f.state, tri<V>(0, 1, 2, V == Variant::C ? 1 : 0), &owner.object);
  return f.pixel(3, 3)[2] == 77;
}

TEST(Rasterizer, DepthTest) {
  const float key5 = static_cast<float>(2000.0 - 5.0);
  EXPECT_TRUE(drawsOver<Variant::A>(key5, 5));
  EXPECT_FALSE(drawsOver<Variant::C>(key5, 5));
  EXPECT_TRUE(drawsOver<Variant::C>(key5 - 1, 5));
  EXPECT_FALSE(drawsOver<Variant::A>(key5, 6));
  EXPECT_FALSE(drawsOver<Variant::A>(0.0f, 2000.5));
  EXPECT_TRUE(drawsOver<Variant::A>(0.0f, 2000.0));
}

// The scene variant never colours untextured pixels; with keepClearTexels
// they get marks and light.
TEST(Rasterizer, SceneVariantUntextured) {
  constexpr Variant V = Variant::C;
  for (int keep : {0, 1}) {
    Frame<V> f(16, 16);
    f.render.keepClearTexels = keep, f.render.flatLight = 1, f.render.lightPosition = {0, 0, -1};
    setCorner(f, 0, 0, 0, 5), setCorner(f, 1, 16, 0, 5), setCorner(f, 2, 0, 16, 5);
    rasterizeTriangle<V>(f.state, tri<V>(0, 1, 2, 3), nullptr);
    EXPECT_EQ(f.mark(0, 0), keep ? 255 : 0);
    EXPECT_EQ(f.pixel(3, 3)[0] > f.backdrop[4 * (3 * 16 + 3)], keep == 1);
  }
}

// Coverage marks: the outline of a quad is marked, its interior and its
// shared diagonal are not, and an interior span clears an earlier mark.
TEST(CoverageMarks, QuadOutlineWithoutDiagonal) {
  constexpr Variant V = Variant::A;
  Frame<V> f(64, 64);
  Picture t = indexTexture(4, 4);
  Owner<V> owner;
  owner.surfaces[0] = image(t);
  setCorner(f, 0, 8.3, 8.2, 5), setCorner(f, 1, 56.4, 8.2, 5), setCorner(f, 2, 56.4, 56.6, 5),
      setCorner(f, 3, 8.3, 56.6, 5);
  f.coverage[32 * 64 + 40] = 255;  // an earlier triangle's mark
  rasterizeTriangle(f.state, tri<V>(0, 1, 2, 0), &owner.object);
  rasterizeTriangle(f.state, tri<V>(2, 3, 0, 0), &owner.object);
  int diagonalMarks = 0, interiorMarks = 0;
  for (int y = 12; y < 52; ++y)
    for (int x = 12; x < 52; ++x) {
      if (std::abs(x - y) <= 2) diagonalMarks += f.mark(x, y) == 255;
      else interiorMarks += f.mark(x, y) == 255;
    }
  EXPECT_EQ(diagonalMarks, 0);
  EXPECT_EQ(interiorMarks, 0);
  for (int y = 9; y < 56; ++y) {
    EXPECT_EQ(f.mark(8, y), 255) << y;   // left edge (first column drawn)
    EXPECT_EQ(f.mark(55, y), 255) << y;  // right edge
  }
  // (Level top and bottom edges get no marks of their own: both triangles
  // end their spans there with a last-line width of 0.)
  EXPECT_EQ(f.mark(30, 55), 0);
}

// Brute force: random poses of a textured quad, compared with a direct
// per-pixel evaluation at the sampling point (x + 1, y + 1) with
// perspective-correct texture coordinates from barycentrics.
TEST(CrossCheck, RandomQuadsAgreeWithDirectEvaluation) {
  constexpr Variant V = Variant::A;
  constexpr int W = 96, H = 80, Wt = 64, Ht = 48;
  std::mt19937 random(1234);
  std::uniform_real_distribution<double> angle(-50, 50), offset(-0.6, 0.6), depth(0, 3);
  int compared = 0;
  for (int round = 0; round < 40; ++round) {
    Frame<V> f(W, H);
    Picture texture = indexTexture(Wt, Ht);
    std::fill(f.colour.begin(), f.colour.end(), 0);  // R = 0 marks untouched pixels
    f.render.noDepthTest = 1;
    f.render.drawBackFaces = 1, f.render.twoSided = 1;
    BoxObject<V> quad(1.2, 0.9, 0.4);
    quad.points.resize(4);  // the front face only
    quad.points.push_back(kEndModelPoint);
    quad.points.push_back(kEndModelPoint);
    quad.polygons.resize(2);
    PolygonOf<V> end{};
    end.a = -1;
    quad.polygons.push_back(end);
    computeFaceNormals<V>(quad.polygons.data(), quad.points.data());
    quad.setTexture(2, texture);
    f.place(0, "quad", quad.compiled());
    f.state.pose.baseHeading = angle(random), f.state.pose.basePitch = angle(random);
    f.state.pose.baseBank = angle(random);
    f.state.pose.offsetX = offset(random), f.state.pose.offsetY = offset(random), f.state.pose.offsetZ = depth(random);
    renderScene(f.state, 0, 0, 0);

    const auto* s = reinterpret_cast<const ScreenPoint*>(f.screen.data());
    for (const auto& p : {quad.polygons[0], quad.polygons[1]}) {
      const int c[3] = {p.a, p.b, p.c};
      double x[3], y[3], z[3], u[3], v[3];
      for (int i = 0; i < 3; ++i) x[i] = s[c[i]].x, y[i] = s[c[i]].y, z[i] = s[c[i]].z, u[i] = p.uv[2 * i], v[i] = p.uv[2 * i + 1];
      const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
      for (int py = 0; py < H; ++py)
        for (int px = 0; px < W; ++px) {
          const double sx = px + 1, sy = py + 1;
          double l[3], edgeDistance = 1e9;
          for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            const double e = (x[k] - x[j]) * (sy - y[j]) - (sx - x[j]) * (y[k] - y[j]);
            l[i] = e / area;
            edgeDistance = std::min(edgeDistance, e / area * std::fabs(area) / std::hypot(x[k] - x[j], y[k] - y[j]));
          }
          const uint8_t* out = f.pixel(px, py);
          // 1.5 pixels of slack: spans start and end on truncated columns.
          if (edgeDistance < 1.5) continue;
          ASSERT_EQ(out[2], 77) << "pixel " << px << ", " << py << " inside but not drawn, round " << round;
          double q = 0, qu = 0, qv = 0;
          for (int i = 0; i < 3; ++i) q += l[i] / z[i], qu += l[i] * u[i] / z[i], qv += l[i] * v[i] / z[i];
          const int tu = std::min(Wt - 1, static_cast<int>(std::fabs(qu / q) * Wt));
          const int tv = std::min(Ht - 1, static_cast<int>(std::fabs(qv / q) * Ht));
          const int index = texelIndex(out);
          EXPECT_LE(std::abs(index % Wt - tu), 1) << px << ", " << py << " round " << round;
          EXPECT_LE(std::abs(index / Wt - tv), 1) << px << ", " << py << " round " << round;
          ++compared;
        }
    }
    // Pixels well outside both triangles are untouched.
    for (int py = 0; py < H; ++py)
      for (int px = 0; px < W; ++px) {
        bool nearAny = false;
        for (const auto& p : {quad.polygons[0], quad.polygons[1]}) {
          const int c[3] = {p.a, p.b, p.c};
          bool inside = true;
          for (int i = 0; i < 3; ++i) {
            const ScreenPoint &a = s[c[(i + 1) % 3]], &b = s[c[(i + 2) % 3]], &o = s[c[i]];
            const double ex = b.x - a.x, ey = b.y - a.y;
            const double e = ex * (py + 1 - a.y) - (px + 1 - a.x) * ey;
            const double eo = ex * (o.y - a.y) - (o.x - a.x) * ey;
            const double d = (e * (eo > 0 ? 1 : -1)) / std::hypot(ex, ey);
            inside = inside && d > -1.5;
          }
          nearAny = nearAny || inside;
        }
        if (!nearAny) {
          ASSERT_EQ(f.pixel(px, py)[2], 0) << "pixel " << px << ", " << py << " drawn outside, round " << round;
        }
      }
  }
  EXPECT_GT(compared, 10000);
}

// Whatever the corners, switches and target sizes, nothing is read or
// written outside the buffers (the sanitizer build checks the accesses;
// the guard bytes around the frame check the writes here).
TEST(Rasterizer, HostileInputsStayInsideTheBuffers) {
  constexpr Variant V = Variant::A;
  std::mt19937 random(7);
  auto pick = [&](std::initializer_list<double> values) {
    return *(values.begin() + random() % values.size());
  };
  std::uniform_real_distribution<double> coordinate(-200, 260);
  for (int round = 0; round < 400; ++round) {
    Frame<V> f(48, 40);
    const size_t pixels = 48 * 40;
    // The frame lives inside a larger allocation with guard bytes around it.
    std::vector<uint8_t> colour(pixels * 4 + 512, 0xA5);
    std::vector<float> depth(pixels + 128, 12345.0f);
    std::vector<uint8_t> coverage(pixels + 128, 0x5A);
    f.render.colourBuffer = colour.data() + 256;
    f.render.depthBuffer = depth.data() + 64;
    f.render.coverageBuffer = coverage.data() + 64;
    f.render.targetWidthF = static_cast<float>(pick({48, 47.5, 200, 1e9, -3}));
    f.render.targetHeightF = static_cast<float>(pick({40, 41, 500, 1e9, 0}));
    f.render.clipLeft = static_cast<float>(pick({0, -20, 5, 60}));
    f.render.tileOriginX = static_cast<int>(pick({0, 3, -7}));
    f.render.noDepthTest = static_cast<int>(random() % 2), f.render.keepClearTexels = static_cast<int>(random() % 2);
    f.render.pixelLight = static_cast<int>(random() % 2), f.render.bilinearTextures = static_cast<int>(random() % 2);
    f.render.flatLight = static_cast<int>(random() % 2);
    f.render.textureOpacity = static_cast<float>(pick({1, 0.5, 7, -2, std::nan("")}));
    Picture t = indexTexture(static_cast<int>(pick({1, 3, 16})), static_cast<int>(pick({1, 5})));
    Owner<V> owner;
    owner.surfaces[0] = image(t);
    owner.surfaces[1] = image(t), owner.surfaces[1].width = 0;  // an empty image
    for (int i = 0; i < 4; ++i) {
      const double x = pick({coordinate(random), coordinate(random), 1e12, -1e12, std::nan(""), HUGE_VAL});
      const double y = pick({coordinate(random), coordinate(random), 1e12, std::nan("")});
      setCorner(f, i, x, y, pick({0.01, 5, 1e6}));
    }
    f.render.screenPointCount = 4;
    PolygonOf<V> p = tri<V>(static_cast<int>(random() % 6) - 1, static_cast<int>(random() % 6) - 1,
                            static_cast<int>(random() % 6) - 1, static_cast<int>(random() % 4) - 1,
                            {-3.5f, 9.0f, 1.0f, 0.0f, 0.5f, -100.0f});
    rasterizeTriangle(f.state, p, &owner.object);
    for (size_t i = 0; i < 256; ++i) ASSERT_EQ(colour[i], 0xA5) << round;
    for (size_t i = 256 + pixels * 4; i < colour.size(); ++i) ASSERT_EQ(colour[i], 0xA5) << round;
    for (size_t i = 0; i < 64; ++i) ASSERT_EQ(depth[i], 12345.0f) << round;
    for (size_t i = 64 + pixels; i < depth.size(); ++i) ASSERT_EQ(depth[i], 12345.0f) << round;
    for (size_t i = 64 + pixels; i < coverage.size(); ++i) ASSERT_EQ(coverage[i], 0x5A) << round;
  }
}

// ---- edge pass ----

// A frame whose scene is an opaque white quad covering everything right of
// the enlarged column `edge` (for factor b, frame W x H), on black.
struct EdgeFrame {
  Frame<Variant::A> f;
  BoxObject<Variant::A> quad{1, 1, 1};
  Picture white{4, 4};
  EdgeFrame(int w, int h, int b, double edge) : f(w, h) {
    std::fill(f.backdrop.begin(), f.backdrop.end(), 0);
    std::fill(f.colour.begin(), f.colour.end(), 7);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) white.set(x, y, 255, 255, 255, 255);
    // z = 1.4007 makes k = 1: enlarged column = centre - scale * x.
    const double z = 1.4007, scale = 0.8 * w * b, centre = 0.5 * w * b;
    const float xe = static_cast<float>((centre - edge) / scale), xr = static_cast<float>(-(w * b) / scale);
    quad.points = {{xe, 3, 0}, {xr, 3, 0}, {xr, -3, 0}, {xe, -3, 0}, kEndModelPoint, kEndModelPoint};
    quad.polygons.resize(2);
    PolygonOf<Variant::A> end{};
    end.a = -1;
    quad.polygons.push_back(end);
    for (auto& p : quad.polygons) p.surface = p.a == -1 ? 0 : 1;
    computeFaceNormals<Variant::A>(quad.polygons.data(), quad.points.data());
    quad.setTexture(1, white);
    f.place(0, "edge", quad.compiled());
    f.state.pose.offsetZ = z - 3.212;
    f.render.savedPass = {0, 0, 0};
    f.render.savedLightPosition = {1, 2, 3};
  }
};

TEST(EdgePass, ReRendersMarkedPixelsAndNeighboursWithTheirOwnSamples) {
  // b = 4: the samples of frame column 10 lie at enlarged columns 43..46;
  // an edge at 44.5 leaves two of them black and two white.
  EdgeFrame e(32, 32, 4, 44.5);
  e.f.coverage[10 * 32 + 10] = 255;
  antialiasEdges(e.f.state, 4);
  const uint8_t expected[][3] = {{10, 10, 127}, {9, 10, 0}, {11, 10, 255}, {10, 9, 127}, {10, 11, 127}};
  for (auto [x, y, value] : expected) {
    EXPECT_EQ(e.f.pixel(x, y)[0], value) << x << ", " << y;
    EXPECT_EQ(e.f.pixel(x, y)[3], 0) << x << ", " << y;  // the spare byte is averaged too
  }
  int untouched = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) untouched += e.f.pixel(x, y)[0] == 7;
  EXPECT_EQ(untouched, 32 * 32 - 5);
  EXPECT_EQ(e.f.render.lightPosition.z, 3);
}

TEST(EdgePass, MarksAtTheBordersReachInward) {
  EdgeFrame e(16, 16, 4, 40);
  e.f.records[0].name[0] = 0;  // an empty scene: every tile ends as its backdrop
  e.f.coverage[5 * 16 + 0] = 255;
  e.f.coverage[0 * 16 + 7] = 255;
  antialiasEdges(e.f.state, 4);
  for (auto [x, y] : {std::pair{0, 5}, {1, 5}, {0, 4}, {0, 6}, {7, 0}, {7, 1}, {6, 0}, {8, 0}})
    EXPECT_EQ(e.f.pixel(x, y)[0], 0) << x << ", " << y;
  EXPECT_EQ(e.f.pixel(2, 5)[0], 7);
  EXPECT_EQ(e.f.pixel(7, 2)[0], 7);
}

// A tile that draws nothing is b x b copies of its backdrop pixel, and
// their mean is that pixel again, byte for byte: each byte is summed on its
// own, however large the others are (all 255 in 64 samples too).
TEST(EdgePass, AnEmptyTileAveragesToItsBackdropInEveryByte) {
  const uint8_t backdrops[][4] = {{1, 2, 3, 4}, {255, 0, 255, 0}, {0, 255, 0, 255}, {255, 255, 255, 255}, {254, 1, 128, 77}};
  for (int b : {4, 8}) {
    for (const auto& backdrop : backdrops) {
      EdgeFrame e(16, 16, b, 1000);
      e.f.records[0].name[0] = 0;
      for (size_t i = 0; i < e.f.backdrop.size(); ++i) e.f.backdrop[i] = backdrop[i % 4];
      e.f.coverage[6 * 16 + 9] = 255;
      antialiasEdges(e.f.state, b);
      for (auto [x, y] : {std::pair{9, 6}, {8, 6}, {10, 6}, {9, 5}, {9, 7}})
        for (int c = 0; c < 4; ++c)
          EXPECT_EQ(e.f.pixel(x, y)[c], backdrop[c]) << "b " << b << ", pixel " << x << ", " << y << ", byte " << c;
    }
  }
}

TEST(EdgePass, RestoresViewAndTarget) {
  for (int b : {4, 8}) {
    EdgeFrame e(40, 30, b, 100);
    e.f.render.viewCentreX = 20.5f;
    e.f.coverage[3 * 40 + 3] = 255;
    const RenderStateCommon before = e.f.render;
    antialiasEdges(e.f.state, b);
    const RenderState<Variant::A>& r = e.f.render;
    EXPECT_EQ(r.viewScaleX, before.viewScaleX);
    EXPECT_EQ(r.viewScaleY, before.viewScaleY);
    EXPECT_EQ(r.viewCentreX, 20.0f);
    EXPECT_EQ(r.viewCentreY, 15.0f);
    EXPECT_EQ(r.targetWidth, 40);
    EXPECT_EQ(r.targetWidthF, 40.0f);
    EXPECT_EQ(r.targetHeightF, 30.0f);
    EXPECT_EQ(r.colourBuffer, before.colourBuffer);
    EXPECT_EQ(r.bufferPixels, before.bufferPixels);
    EXPECT_EQ(r.tileOriginX, 0);
    EXPECT_EQ(r.tileOriginY, 0);
    EXPECT_EQ(r.supersamplePass, 0);
  }
}

TEST(EdgePass, SampleTableTooSmallDoesNothing) {
  EdgeFrame e(16, 16, 8, 30);
  e.f.coverage[5 * 16 + 5] = 255;
  e.f.render.sampleTableBytes = 8 * 8 * 4 - 1;
  antialiasEdges(e.f.state, 8);
  EXPECT_EQ(e.f.pixel(5, 5)[0], 7);
}

}  // namespace
}  // namespace qbx::engine::testing

namespace qbx::engine::testing {
namespace {

// The scene variant replays each saved render in order, with its own light
// position and surface entries.
TEST(EdgePass, SceneVariantReplaysSavedRendersInOrder) {
  constexpr Variant V = Variant::C;
  Frame<V> f(64, 64);
  BoxObject<V> box(1.3, 1.0, 0.45);
  Picture red(4, 4), blue(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) red.set(x, y, 0, 0, 255, 255), blue.set(x, y, 255, 0, 0, 255);
  f.place(0, "box", box.compiled());
  f.key(0, kPositionZ, -3.0f);
  Scene<V> empty{};
  f.render.scenes[1] = &empty;
  f.render.drawBackFaces = 0;
  f.coverage[32 * 64 + 32] = 255;
  f.render.savedRenderCount = 2;
  f.render.savedRenders[0] = {{0, 0, 0}, {1, 2, 3}, {}};
  f.render.savedRenders[0].surfaces[0] = {2, {red.pixels.data(), 4, 4}};
  f.render.savedRenders[1] = {{1, 0, 0}, {4, 5, 6}, {}};
  f.render.savedRenders[1].surfaces[0] = {2, {blue.pixels.data(), 4, 4}};
  f.render.surfaceTable[2] = {blue.pixels.data(), 4, 4};
  antialiasEdges(f.state, 4);
  EXPECT_EQ(f.pixel(32, 32)[2], 255);  // slot 0 was drawn with the red of its own render
  EXPECT_EQ(f.pixel(32, 32)[0], 0);
  EXPECT_EQ(f.render.lightPosition.x, 4);
  EXPECT_EQ(f.render.surfaceTable[2].pixels, blue.pixels.data());
}

}  // namespace
}  // namespace qbx::engine::testing

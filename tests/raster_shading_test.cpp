// Scene render, polygon pass and shading: drawing order, facing rules,
// flat and pixel light amounts, the scene variant's light fade and "NULL"
// records, the abort checks, and the box blur.
#include <cmath>
#include <random>
#include <string>

#include "isa_levels.h"
#include "raster_support.h"

namespace qbx::engine::testing {
namespace {

// Corner i of the object just "projected": screen position and depth, and
// the view point it came from (so that facing and edge lengths agree).
template <Variant V>
void setCorner(Frame<V>& f, int i, double x, double y, double z) {
  auto* screen = reinterpret_cast<ScreenPointOf<V>*>(f.screen.data());
  using T = decltype(screen[0].x);
  screen[i] = {static_cast<T>(x), static_cast<T>(y), static_cast<T>(z)};
  const double k = 1.4007 / z;
  f.view[i] = {-(x - f.render.viewCentreX) / f.render.viewScaleX / k, -(y - f.render.viewCentreY) / f.render.viewScaleY / k,
               z};
  if (i + 1 > f.render.screenPointCount) f.render.screenPointCount = i + 1;
}

template <Variant V>
PolygonOf<V> tri(int a, int b, int c, int surface, std::array<float, 6> uv = {0, 0, 1, 0, 0, 1}) {
  PolygonOf<V> p = BoxObject<V>::triangle(a, b, c, surface, uv);
  if constexpr (V != Variant::C) p.normal[0] = 0, p.normal[1] = 0, p.normal[2] = -1;  // towards the viewer
  return p;
}

Picture solid(uint8_t b, uint8_t g, uint8_t r, uint8_t a, int size = 4) {
  Picture t(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) t.set(x, y, b, g, r, a);
  return t;
}

uint8_t blend(uint8_t texel, uint8_t a, uint8_t pixel) { return static_cast<uint8_t>((texel * a + pixel * (255 - a)) / 255); }

TEST(PolygonPass, SurfacesOneAndTwoFirstThenArrayOrder) {
  constexpr Variant V = Variant::A;
  Frame<V> f(64, 64);
  f.render.noDepthTest = 1;
  setCorner(f, 0, 0, 0, 5), setCorner(f, 1, 64, 0, 5), setCorner(f, 2, 0, 64, 5);
  // Half-opaque colours: the result at a pixel depends on the blending order.
  Picture t[4] = {solid(200, 0, 0, 128), solid(0, 200, 0, 128), solid(0, 0, 200, 128), solid(90, 90, 90, 128)};
  std::vector<SurfaceImage> surfaces(kImageSlots);
  for (int s = 0; s < 4; ++s) surfaces[s] = image(t[s]);
  CompiledObject<V> owner{};
  owner.surfaces = surfaces.data();
  std::vector<PolygonOf<V>> polygons = {tri<V>(0, 1, 2, 3), tri<V>(0, 1, 2, 2), tri<V>(0, 1, 2, 0),
                                        tri<V>(0, 1, 2, 1), tri<V>(-1, 0, 0, 0), tri<V>(0, 1, 2, 1)};
  polygons[4].a = -1;  // the end record: the polygon after it is not drawn
  drawPolygons(f.state, polygons.data(), &owner);
  uint8_t expected[3];
  std::memcpy(expected, f.backdrop.data() + 4 * (10 * 64 + 10), 3);
  for (int s : {2, 1, 3, 0})
    for (int c = 0; c < 3; ++c) expected[c] = blend(t[s].pixels[c], 128, expected[c]);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(f.pixel(10, 10)[c], expected[c]) << c;

  // An array that starts with its end record draws nothing.
  const std::vector<uint8_t> before = f.colour;
  drawPolygons(f.state, &polygons[4], &owner);
  EXPECT_EQ(f.colour, before);
}

// Facing and two-sided rules, seen through flat light from the viewer's
// side: a face turned away is lit only when its normal is flipped.
TEST(Shading, FacingAndTwoSided) {
  constexpr Variant V = Variant::A;
  struct Case {
    int drawBackFaces, twoSided;
    bool awayFromViewer;
    bool drawn;
    int light;  // flat amount expected per channel
  };
  const Case cases[] = {
      {0, 0, false, true, 150}, {0, 1, true, false, 0},  {1, 1, true, true, 150},
      {1, 0, true, true, 0},    {0, 0, true, false, 0},  {1, 0, false, true, 150},
  };
  for (const Case& c : cases) {
    Frame<V> f(32, 32);
    Picture texture = solid(50, 50, 50, 255);
    std::vector<SurfaceImage> surfaces(kImageSlots);
    surfaces[0] = image(texture);
    CompiledObject<V> owner{};
    owner.surfaces = surfaces.data();
    f.render.flatLight = 1, f.render.lightIntensity = 1.5, f.render.lightColour = {100, 100, 100};
    f.render.drawBackFaces = c.drawBackFaces, f.render.twoSided = c.twoSided;
    setCorner(f, 0, 0, 0, 5), setCorner(f, 1, 32, 0, 5), setCorner(f, 2, 0, 32, 5);
    f.view[0] = {0, 0, 5};            // facing value exactly -1 or 1
    f.render.lightPosition = {0, 0, 0};  // on the viewer: D = (0, 0, -1)
    PolygonOf<V> p = tri<V>(0, 1, 2, 0);
    if (c.awayFromViewer) p.normal[2] = 1;
    rasterizeTriangle(f.state, p, &owner);
    const uint8_t* px = f.pixel(4, 4);
    SCOPED_TRACE(::testing::Message() << "back " << c.drawBackFaces << " two " << c.twoSided << " away "
                                      << c.awayFromViewer);
    if (!c.drawn) {
      EXPECT_EQ(px[0], f.backdrop[4 * (4 * 32 + 4)]);
      continue;
    }
    EXPECT_EQ(px[0], 50 + c.light);
    EXPECT_EQ(px[2], 50 + c.light);
  }
}

TEST(Shading, FlatLightAmounts) {
  struct Case {
    double d, intensity;
    LightColour colour;
    int twoSided;
    int32_t b, g, r;
  };
  const Case cases[] = {
      {-0.5, 1.0, {100, 100, 100}, 0, 0, 0, 0},   {-0.5, 1.0, {100, 100, 100}, 1, 50, 50, 50},
      {0.5, 1.0, {100, 100, 100}, 0, 50, 50, 50}, {0.999, 1.0, {100, 50, 0}, 0, 99, 49, 0},
      {1.0, 1.9, {100, 100, 100}, 0, 190, 190, 190},
  };
  for (const Case& c : cases) {
    RenderState<Variant::A> render;
    render.lightIntensity = c.intensity, render.lightColour = c.colour, render.twoSided = c.twoSided;
    int32_t add[3];
    flatLightAmounts(render, c.d, add);
    EXPECT_EQ(add[0], c.b) << c.d;
    EXPECT_EQ(add[1], c.g) << c.d;
    EXPECT_EQ(add[2], c.r) << c.d;
  }
}

TEST(Shading, PixelLightAmounts) {
  // N . D = 0.5 exactly: N = (0, 0, -0.5), light straight in front.
  Shading shading;
  shading.normal[2] = -0.5;
  shading.light[2] = -2;
  shading.facing = -1;
  struct Case {
    double normalSign;
    int twoSided, facingAway, cueAlpha;
    float cue;
    uint8_t start;
    uint8_t expected;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 1.0f, 100, 125},  // I = 2 * 0.5^3 = 0.25: 100 % adds 25
      {1, 0, 0, 0, 1.0f, 250, 255},  // capped
      {-1, 0, 0, 0, 1.0f, 100, 100}, // s < 0, one-sided: no light
      {-1, 1, 0, 0, 1.0f, 100, 125}, // two-sided: |s|
      {1, 0, 1, 0, 1.0f, 100, 100},  // turned away, one-sided: not lit
      {1, 0, 0, 1, 0.5f, 100, 112},  // the cue halves it: trunc(12.5)
  };
  for (const Case& c : cases) {
    RenderState<Variant::A> render;
    render.lightIntensity = 2.0, render.lightColour = {100, 100, 100};
    render.twoSided = c.twoSided, render.depthCueAlpha = c.cueAlpha;
    Shading s = shading;
    s.normal[2] *= c.normalSign;
    s.facing = c.facingAway ? 0.5 : -0.5;
    uint8_t pixel[4] = {c.start, c.start, c.start, 7};
    addPixelLight(render, s, pixel, ViewPoint{0, 0, 0}, c.cue);
    EXPECT_EQ(pixel[0], c.expected);
    EXPECT_EQ(pixel[2], c.expected);
    EXPECT_EQ(pixel[3], 7);
  }
  // The ball always scales by the cue, the scene variant never.
  RenderState<Variant::D> ball;
  RenderState<Variant::C> scene;
  for (auto* r : {static_cast<RenderStateCommon*>(&ball), static_cast<RenderStateCommon*>(&scene)})
    r->lightIntensity = 2.0, r->lightColour = {100, 100, 100};
  uint8_t a[4] = {100, 100, 100, 0}, b[4] = {100, 100, 100, 0};
  addPixelLight(ball, shading, a, ViewPoint{0, 0, 0}, 0.5f);
  addPixelLight(scene, shading, b, ViewPoint{0, 0, 0}, 0.5f);
  EXPECT_EQ(a[0], 112);
  EXPECT_EQ(b[0], 125);
}

TEST(Shading, SceneVariantLightFade) {
  EXPECT_NEAR(lightFadeScale<Variant::C>(0.025), 0.5, 1e-7);
  EXPECT_EQ(lightFadeScale<Variant::C>(0.5), 1.0);
  EXPECT_NEAR(lightFadeScale<Variant::C>(1.0), 0.0, 1e-6);
  EXPECT_EQ(lightFadeScale<Variant::C>(0.0), 0.0);
}

// The normal of S1 is rotated exactly as posing rotates points.
TEST(Shading, NormalTurnsWithThePose) {
  constexpr Variant V = Variant::A;
  Frame<V> f(64, 64);
  BoxObject<V> box(1.1, 0.9, 0.7);  // (-1, -1, -1) would end the point list
  Picture t = solid(10, 10, 10, 255);
  box.setTexture(2, t), box.setTexture(0, t);
  f.place(0, "box", box.compiled());
  f.render.drawBackFaces = 0;
  f.state.pose.offsetZ = 3;
  // Turned by 180 degrees about Y the front face looks away and the back
  // face looks at the viewer: only the back face's surface draws.
  f.state.pose.baseHeading = 180;
  Picture red = solid(0, 0, 255, 255), blue = solid(255, 0, 0, 255);
  box.setTexture(2, red), box.setTexture(0, blue);
  f.objects[0] = box.compiled();
  renderScene(f.state, 0, 0, 0);
  EXPECT_EQ(f.pixel(32, 32)[0], 255);
  f.colour = f.backdrop;
  f.state.pose.baseHeading = 0;
  renderScene(f.state, 0, 0, 0);
  EXPECT_EQ(f.pixel(32, 32)[2], 255);
  EXPECT_EQ(f.pixel(32, 32)[0], 0);
}

TEST(SceneRender, SceneVariantSkipsNullAndLetterVariantClearsMirrors) {
  {
    constexpr Variant V = Variant::C;
    Frame<V> f(64, 64);
    BoxObject<V> box(1.1, 0.9, 0.7);  // (-1, -1, -1) would end the point list
    Picture t = solid(0, 0, 255, 255);
    f.render.surfaceTable[2] = {t.pixels.data(), 4, 4};
    f.render.drawBackFaces = 0;
    f.place(0, "NULL", box.compiled());  // would be drawn if it were posed
    f.key(0, kPositionZ, -3.0f);
    renderScene(f.state, 0, 0, 0);
    EXPECT_EQ(f.colour, f.backdrop);
    f.place(1, "box", box.compiled());
    f.key(1, kPositionZ, -3.0f);
    renderScene(f.state, 0, 1, 0);
    EXPECT_EQ(f.pixel(32, 32)[2], 255);
    EXPECT_EQ(f.render.mirrorX, 1);
  }
  {
    constexpr Variant V = Variant::B;
    Frame<V> f(64, 64);
    f.render.mirrorX = f.render.mirrorY = 1;
    renderScene(f.state);
    EXPECT_EQ(f.render.mirrorX, 0);
    EXPECT_EQ(f.render.mirrorY, 0);
  }
}

// The abort checks per triangle: while polling (A, B), always (D, E), and
// in the scene variant before anything else.
template <Variant V>
int abortChecksFor(int pollAbort, bool endCorner) {
  Frame<V> f(16, 16);
  f.render.pollAbort = pollAbort;
  setCorner(f, 0, 0, 0, 5), setCorner(f, 1, 16, 0, 5), setCorner(f, 2, 0, 16, 5);
  PolygonOf<V> p = tri<V>(0, 1, 2, -1);
  if (endCorner) p.b = -1;
  abortChecks = 0;
  rasterizeTriangle<V>(f.state, p, nullptr);
  return abortChecks;
}

TEST(Rasterizer, AbortChecks) {
  EXPECT_EQ(abortChecksFor<Variant::A>(1, false), 1);
  EXPECT_EQ(abortChecksFor<Variant::A>(0, false), 0);
  EXPECT_EQ(abortChecksFor<Variant::A>(1, true), 0);
  EXPECT_EQ(abortChecksFor<Variant::B>(0, false), 0);
  EXPECT_EQ(abortChecksFor<Variant::D>(0, false), 1);
  EXPECT_EQ(abortChecksFor<Variant::E>(0, false), 1);
  EXPECT_EQ(abortChecksFor<Variant::E>(1, true), 0);
  EXPECT_EQ(abortChecksFor<Variant::C>(0, true), 1);
}

// ---- box blur ----

TEST(BoxBlur, StrengthTable) {
  const std::pair<int, int> table[] = {{0, 0},  {24, 0}, {25, 2}, {49, 2}, {50, 3}, {60, 4}, {70, 5}, {74, 5},
                                       {75, 6}, {80, 7}, {85, 8}, {90, 9}, {94, 9}, {95, 10}, {100, 10}};
  for (auto [softness, strength] : table) EXPECT_EQ(blurStrength<Variant::A>(softness), strength) << softness;
}

Picture channelPicture(int w, int h, int c, auto value) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* px = p.at(x, y);
      px[0] = 11, px[1] = 22, px[2] = 33, px[3] = 44;
      px[c] = static_cast<uint8_t>(value(x, y));
    }
  return p;
}

TEST(BoxBlur, SingleColumnSpreads) {
  for (auto [k, spread] : {std::pair{2, std::vector<int>{0, 0, 0, 0, 0, 127, 127, 0, 0, 0}},
                           std::pair{3, std::vector<int>{0, 0, 0, 0, 85, 85, 85, 0, 0, 0}}}) {
    Picture src = channelPicture(10, 6, 1, [](int x, int) { return x == 5 ? 255 : 0; });
    Picture dst(10, 6);
    boxBlurChannel<Variant::A>(src.pixels.data(), dst.pixels.data(), 10, 6, k, 1);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(dst.at(x, y)[1], spread[x]) << "K " << k << " at " << x << ", " << y;
        EXPECT_EQ(dst.at(x, y)[0], 0);  // other bytes untouched
        EXPECT_EQ(dst.at(x, y)[3], 0);
      }
  }
}

TEST(BoxBlur, ConstantStaysConstantForEveryStrength) {
  for (int k = 2; k <= 10; ++k)
    for (int c = 0; c < 4; ++c) {
      Picture src = channelPicture(23, 17, c, [](int, int) { return 173; });
      Picture dst(23, 17);
      boxBlurChannel<Variant::A>(src.pixels.data(), dst.pixels.data(), 23, 17, k, c);
      for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x) ASSERT_EQ(dst.at(x, y)[c], 173) << k << " " << c << " " << x << " " << y;
    }
}

TEST(BoxBlur, VerticalWindowOfStrengthFour) {
  // Constant along lines: the horizontal pass keeps the vertical means.
  auto line = [](int, int y) { return y * 20 + (y == 1 ? 7 : 0); };
  Picture src = channelPicture(12, 8, 2, line);
  Picture dst(12, 8);
  boxBlurChannel<Variant::A>(src.pixels.data(), dst.pixels.data(), 12, 8, 4, 2);
  auto s = [&](int y) { return static_cast<unsigned>(line(0, y)); };
  EXPECT_EQ(dst.at(5, 0)[2], (s(0) + s(1)) / 2);
  EXPECT_EQ(dst.at(5, 1)[2], (s(0) + s(1) + s(2)) / 3);
  for (int y = 2; y < 6; ++y) EXPECT_EQ(dst.at(5, y)[2], (s(y - 1) + s(y)) / 2) << y;
  EXPECT_EQ(dst.at(5, 7)[2], (s(6) + s(7)) / 2);
  EXPECT_EQ(dst.at(5, 6)[2], (s(5) + s(6) + s(7)) / 3);
}

TEST(BoxBlur, PictureSmallerThanTheWindowIsCopied) {
  Picture src = channelPicture(3, 2, 0, [](int x, int y) { return 40 * x + 90 * y; });
  Picture dst(3, 2);
  boxBlurChannel<Variant::A>(src.pixels.data(), dst.pixels.data(), 3, 2, 10, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.at(x, y)[0], src.at(x, y)[0]);
}

// The line-at-a-time blur against the blur as stated, byte for byte, at
// every instruction set the processor has: every strength the effects use
// and the longest windows it takes (33 is past them and goes to the
// reference), pictures at the smallest sizes the windows fit and with
// borders that meet, random bytes and all 255 (the largest sums), each
// channel alone and all four at once.  The bytes a single channel must not
// write start as a pattern and must keep it.
class BoxBlurLevels : public IsaLevelTest {};

TEST_P(BoxBlurLevels, LinesAtATimeGiveTheReferenceBytes) {
  std::mt19937 random(7);
  for (int k : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 31, 32, 33}) {
    const int r = k / 2, rv = r / 2;
    const std::pair<int, int> sizes[] = {{k, r}, {2 * r + 1, 2 * rv + 1}, {k + 1, std::max(r, 2 * rv + 1) + 1},
                                         {37, 23}, {64, 3 * k}};
    for (auto [w, h] : sizes)
      for (bool full : {false, true}) {
        const std::string where = "K " + std::to_string(k) + ", " + std::to_string(w) + " x " + std::to_string(h);
        Picture src(w, h), untouched(w, h);
        for (uint8_t& b : src.pixels) b = full ? 255 : static_cast<uint8_t>(random());
        for (size_t i = 0; i < untouched.pixels.size(); ++i) untouched.pixels[i] = static_cast<uint8_t>(i * 29 + 3);
        Picture all = untouched, expected = untouched;
        for (int c = 0; c < 4; ++c) {
          Picture reference = untouched, fast = untouched;
          boxBlurReference<Variant::A>(src.pixels.data(), reference.pixels.data(), w, h, k, c);
          boxBlurChannel<Variant::A>(src.pixels.data(), fast.pixels.data(), w, h, k, c);
          ASSERT_EQ(fast.pixels, reference.pixels) << where << ", channel " << c;
          boxBlurReference<Variant::A>(src.pixels.data(), expected.pixels.data(), w, h, k, c);
        }
        boxBlurPicture<Variant::A>(src.pixels.data(), all.pixels.data(), w, h, k);
        ASSERT_EQ(all.pixels, expected.pixels) << where << ", all channels";
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, BoxBlurLevels, ::testing::ValuesIn(kIsaLevels), isaLevelName);

}  // namespace
}  // namespace qbx::engine::testing

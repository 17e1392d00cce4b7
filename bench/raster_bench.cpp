// Span filling over a frame-filling quad (nearest texels, bilinear texels,
// bilinear with pixel light), the edge pass over a tilted box at factors 4
// and 8, and the box blur at strength 10.  Each reports megapixels per
// second ("Mpix/s"): drawn pixels, frame pixels of the edge pass, blurred
// pixels; the edge pass also its re-rendered pixels per second ("tiles/s").
// The colour conversions of the frame drivers at 1920x1080: a field into
// both frame pictures and a frame's field back, in frame pixels per second.
// A title's line composed between pixels, as the rolls and crawls place
// their boxes, in the line's pixels per second.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "colour.h"
#include "compose.h"
#include "engine/object.h"
#include "engine/render.h"
#include "vlblend.h"

extern "C" int32_t opChkAbort(void) { return 0; }

namespace qbx::engine {
namespace {

constexpr Variant V = Variant::A;

struct Target {
  int width, height;
  std::vector<uint8_t> colour, backdrop, coverage, samples, screen, texture;
  std::vector<float> depth;
  std::vector<ViewPoint> view;
  std::vector<SurfaceImage> surfaces = std::vector<SurfaceImage>(kImageSlots);
  CompiledObject<V> owner{};
  std::unique_ptr<EngineState<V>> state = std::make_unique<EngineState<V>>();

  Target(int w, int h) : width(w), height(h) {
    const size_t pixels = static_cast<size_t>(w) * h;
    colour.assign(pixels * 4, 90);
    backdrop.assign(pixels * 4, 60);
    coverage.assign(pixels, 0);
    depth.assign(pixels, 0);
    samples.assign(8 * 8 * 24, 0);
    screen.assign(24000, 0);
    view.assign(2000, ViewPoint{});
    state->buffers = {screen.data(), screen.size(), view.data(), view.size() * sizeof(ViewPoint), nullptr, 0};
    RenderState<V>& r = state->render;
    r.targetWidth = w, r.targetWidthF = static_cast<float>(w), r.targetHeightF = static_cast<float>(h);
    r.viewScaleX = 0.8f * w, r.viewScaleY = static_cast<float>(h);
    r.viewCentreX = 0.5f * w, r.viewCentreY = 0.5f * h;
    r.colourBuffer = colour.data(), r.depthBuffer = depth.data(), r.coverageBuffer = coverage.data();
    r.bufferPixels = pixels;
    r.backdrop = backdrop.data();
    r.sampleTable = samples.data(), r.sampleTableBytes = samples.size();
    r.lightPosition = {-3.6, 2.88, 5}, r.lightIntensity = 1.9, r.lightColour = {100, 100, 100};
    r.twoSided = 1, r.drawBackFaces = 1, r.absoluteLight = 1, r.noDepthTest = 1;
    // A 512 x 512 texture with texels of every opacity.
    texture.resize(512 * 512 * 4);
    for (size_t i = 0; i < texture.size(); ++i) texture[i] = static_cast<uint8_t>(i * 37 + (i >> 11));
    for (size_t i = 3; i < texture.size(); i += 4) texture[i] |= 1;
    surfaces[0].pixels = texture.data(), surfaces[0].width = 512, surfaces[0].height = 512;
    owner.surfaces = surfaces.data();
  }
};

ObjectPolygon triangle(int a, int b, int c, std::array<float, 6> uv) {
  ObjectPolygon p{};
  p.a = static_cast<int16_t>(a), p.b = static_cast<int16_t>(b), p.c = static_cast<int16_t>(c);
  p.normal[2] = -1;
  for (int i = 0; i < 6; ++i) p.uv[i] = uv[i];
  return p;
}

// Two triangles covering the whole frame, tilted in depth so that the
// division per pixel matters.
void fillQuad(benchmark::State& st, bool bilinear, bool pixelLight) {
  Target t(1920, 1080);
  auto* screen = reinterpret_cast<ScreenPoint*>(t.screen.data());
  screen[0] = {-1, -1, 6}, screen[1] = {1921, -1, 6}, screen[2] = {1921, 1081, 9}, screen[3] = {-1, 1081, 9};
  for (int i = 0; i < 4; ++i) t.view[i] = {0.5 - i % 2, 0.5, 6.0 + 3 * (i / 2)};
  t.view[4] = kEndViewPoint;
  t.state->render.screenPointCount = 4;
  t.state->render.bilinearTextures = bilinear;
  t.state->render.pixelLight = pixelLight;
  const ObjectPolygon first = triangle(0, 1, 2, {0, 0, 1, 0, 1, 1}), second = triangle(2, 3, 0, {1, 1, 0, 1, 0, 0});
  for (auto _ : st) {
    rasterizeTriangle(*t.state, first, &t.owner);
    rasterizeTriangle(*t.state, second, &t.owner);
    benchmark::DoNotOptimize(t.colour.data());
  }
  st.counters["Mpix/s"] = benchmark::Counter(1920.0 * 1080 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FillSpansNearest(benchmark::State& st) { fillQuad(st, false, false); }
void BM_FillSpansBilinear(benchmark::State& st) { fillQuad(st, true, false); }
void BM_FillSpansBilinearPixelLight(benchmark::State& st) { fillQuad(st, true, true); }
BENCHMARK(BM_FillSpansNearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillSpansBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillSpansBilinearPixelLight)->Unit(benchmark::kMillisecond);

// A tilted box of the box effects at 720 x 576, drawn once; the pass is
// repeated over the same marks.  The second argument is the shown lines: -1
// the whole frame, 0 the upper field's lines, as a frame driver asks.
void BM_EdgePass(benchmark::State& st) {
  const int factor = static_cast<int>(st.range(0));
  const int shown = static_cast<int>(st.range(1));
  Target t(720, 576);
  static ModelPoint points[26];
  static ObjectPolygon polygons[13];
  // The box: six faces, four corners each (see the renderer tests).
  const double h[3] = {1.8, 1.44, 0.5};
  const double faces[6][3][3] = {
      {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}}, {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}},  {{0, 1, 0}, {-1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {-1, 0, 0}, {0, 0, 1}},
  };
  int n = 0;
  for (int f = 0; f < 6; ++f) {
    const int base = n;
    for (auto [sr, sd] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
      double p[3];
      for (int k = 0; k < 3; ++k) p[k] = (faces[f][0][k] + sr * faces[f][1][k] + sd * faces[f][2][k]) * h[k];
      points[n++] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    }
    polygons[2 * f] = triangle(base, base + 1, base + 2, {0, 0, 1, 0, 1, 1});
    polygons[2 * f + 1] = triangle(base + 2, base + 3, base, {1, 1, 0, 1, 0, 0});
    polygons[2 * f].surface = polygons[2 * f + 1].surface = f == 0 ? 2 : 0;
  }
  points[24] = points[25] = kEndModelPoint;
  polygons[12] = ObjectPolygon{};
  polygons[12].a = -1;
  computeFaceNormals<V>(polygons, points);
  t.surfaces[2] = t.surfaces[0];
  std::vector<SceneRecord> records(5);
  std::strcpy(records[0].name, "box");
  std::vector<CompiledObject<V>> objects(4);
  objects[0].points = points, objects[0].polygons = polygons, objects[0].surfaces = t.surfaces.data();
  objects[0].pointCount = 24, objects[0].polygonCount = 12;
  Scene<V> scene{};
  scene.records = records.data(), scene.objects = objects.data();
  RenderState<V>& r = t.state->render;
  r.scenes[0] = &scene;
  r.pixelLight = 1, r.bilinearTextures = 1;
  t.state->pose.baseHeading = 25, t.state->pose.basePitch = -15, t.state->pose.baseBank = 5;
  t.state->pose.offsetZ = 6;
  r.savedPass = {0, 0, 0};
  r.savedLightPosition = r.lightPosition;
  r.shownLines = shown;
  renderScene(*t.state, 0, 0, 0);
  int marked = 0, tiles = 0;
  for (uint8_t m : t.coverage) marked += m == 255;
  auto mark = [&](int x, int y) { return x >= 0 && x < 720 && y >= 0 && y < 576 && t.coverage[y * 720 + x] == 255; };
  for (int y = 0; y < 576; ++y)
    for (int x = 0; x < 720; ++x)
      tiles += (shown < 0 || y % 2 == shown) &&
               (mark(x, y) || mark(x + 1, y) || mark(x, y + 1) || mark(x - 1, y) || mark(x, y - 1));
  for (auto _ : st) {
    antialiasEdges(*t.state, factor);
    benchmark::DoNotOptimize(t.colour.data());
  }
  st.counters["Mpix/s"] = benchmark::Counter(720.0 * 576 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  st.counters["marks"] = marked;
  st.counters["tiles/s"] = benchmark::Counter(tiles, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EdgePass)->Args({4, -1})->Args({8, -1})->Args({4, 0})->Unit(benchmark::kMillisecond);

// The blur of the strongest softness over a 1920 x 1080 layer, all four
// channels as the box effects blur them: the reference a channel at a
// time (0), the fast blur a channel at a time (1) and all at once (2).
void BM_BoxBlur10(benchmark::State& st) {
  const int w = 1920, h = 1080;
  std::vector<uint8_t> src(static_cast<size_t>(w) * h * 4), dst(src.size());
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
  const int64_t way = st.range(0);
  for (auto _ : st) {
    if (way == 2) {
      boxBlurPicture<V>(src.data(), dst.data(), w, h, 10);
    } else {
      for (int c = 0; c < 4; ++c) {
        if (way == 0) boxBlurReference<V>(src.data(), dst.data(), w, h, 10, c);
        else boxBlurChannel<V>(src.data(), dst.data(), w, h, 10, c);
      }
    }
    benchmark::DoNotOptimize(dst.data());
  }
  st.counters["Mpix/s"] = benchmark::Counter(1.0 * w * h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BoxBlur10)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A field of varied pixels (no long plains) and the frame it doubles into.
struct FrameForms {
  static constexpr int kWidth = 1920, kLines = 540;
  std::vector<uint8_t> field = std::vector<uint8_t>(size_t(kWidth) * kLines * 4);
  std::vector<uint8_t> colour = std::vector<uint8_t>(field.size() * 2), backdrop = colour;
  FrameForms() {
    for (size_t i = 0; i < field.size(); ++i) field[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  }
  HostImage image() { return HostImage{field.data(), kWidth, kLines, {}, 0, 0}; }
};

// A 1080i field into its own lines of the colour picture and the backdrop,
// as the box effects do before an edge pass.
void BM_FieldToOwnLines(benchmark::State& st) {
  FrameForms f;
  const HostImage field = f.image();
  for (auto _ : st) {
    convertFieldToOwnLines(field, f.colour.data(), f.backdrop.data(), true);
    benchmark::DoNotOptimize(f.backdrop.data());
  }
  st.counters["Mpix/s"] = benchmark::Counter(2.0 * f.kWidth * f.kLines / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FieldToOwnLines)->Unit(benchmark::kMillisecond);

void BM_FrameToField(benchmark::State& st) {
  FrameForms f;
  HostImage field = f.image();
  convertFieldToOwnLines(field, f.colour.data(), nullptr, true);
  for (auto _ : st) {
    convertFrameToField(f.colour.data(), field, true);
    benchmark::DoNotOptimize(f.field.data());
  }
  st.counters["Mpix/s"] = benchmark::Counter(1.0 * f.kWidth * f.kLines / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FrameToField)->Unit(benchmark::kMillisecond);

// A 1920 x 72 line of a title (strokes of opaque white, their edges
// translucent, on clear) composed at a quarter-pixel line position onto a
// 1920x1080 picture: the reference arithmetic (0) and fxComposeSP (1).
void BM_ComposeBetweenPixels(benchmark::State& st) {
  constexpr int kWidth = 1920, kLines = 72;
  std::vector<uint8_t> line(size_t(kWidth) * kLines * 4, 0), picture(size_t(1920) * 1080 * 4, 0);
  for (int y = 12; y < 60; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int stroke = (x / 3 + y / 6) % 5;
      uint8_t* p = line.data() + (size_t(y) * kWidth + x) * 4;
      if (stroke == 0) p[0] = 255, p[1] = 128, p[2] = 128, p[3] = 235;
      if (stroke == 1) p[0] = 96, p[1] = 128, p[2] = 128, p[3] = 200;
    }
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 5 + (i >> 13));
  HostImage source{line.data(), kWidth, kLines, {}, 0, 0}, target{picture.data(), 1920, 1080, {}, 0, 0};
  const bool fast = st.range(0) == 1;
  for (auto _ : st) {
    if (fast) fxComposeSP(&source, &target, 0, 500.25, 1.0, 17);
    else qbxblend::composeReference(&source, &target, 0, 500.25, 1.0, 17);
    benchmark::DoNotOptimize(picture.data());
  }
  st.counters["Mpix/s"] =
      benchmark::Counter(1.0 * kWidth * kLines / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ComposeBetweenPixels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qbx::engine

BENCHMARK_MAIN();

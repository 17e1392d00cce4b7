// Shared pieces of the renderer tests: a plug-in state with its buffers and
// a small frame, a textured box built in code, test textures and PNG files.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/pose.h"
#include "engine/render.h"
#include "engine/scene.h"

namespace qbx::engine::testing {

// Calls of the host's abort check made by the rasterizer (raster_host_stub.cpp).
extern int abortChecks;

// A 4-byte-per-texel picture (B, G, R, opacity).
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  Picture() = default;
  Picture(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4, 0) {}
  uint8_t* at(int x, int y) { return &pixels[4 * (static_cast<size_t>(y) * width + x)]; }
  const uint8_t* at(int x, int y) const { return &pixels[4 * (static_cast<size_t>(y) * width + x)]; }
  void set(int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    uint8_t* p = at(x, y);
    p[0] = b, p[1] = g, p[2] = r, p[3] = a;
  }
};

// An asymmetric 'F' in a frame, red on blue, with a clear 4 x 4 corner at
// the lower right, so that a flip, a turn, a channel swap or a missed
// opacity test shows.
inline Picture letterTexture(int size = 32) {
  Picture t(size, size);
  const int s = size / 32 > 0 ? size / 32 : 1;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const bool frame = x < 2 * s || y < 2 * s || x >= size - 2 * s || y >= size - 2 * s;
      const bool stem = x >= 9 * s && x < 13 * s && y >= 6 * s && y < 26 * s;
      const bool top = y >= 6 * s && y < 10 * s && x >= 9 * s && x < 24 * s;
      const bool middle = y >= 14 * s && y < 18 * s && x >= 9 * s && x < 20 * s;
      if (frame || stem || top || middle) t.set(x, y, 30, 30, 220, 255);
      else t.set(x, y, 200, 60, 20, 255);
    }
  for (int y = size - 4 * s; y < size; ++y)
    for (int x = size - 4 * s; x < size; ++x) t.set(x, y, 0, 0, 0, 0);
  return t;
}

// A green and yellow checker for the box's other faces.
inline Picture checkerTexture(int size = 16) {
  Picture t(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      if (((x / 4) + (y / 4)) % 2) t.set(x, y, 40, 200, 60, 255);
      else t.set(x, y, 40, 220, 230, 255);
    }
  return t;
}

// A box of half extents (hx, hy, hz) about the origin (not all 1: the
// corner (-1, -1, -1) would end the point list): six faces of two
// triangles each, with their own four corners.  Face 0 looks at the viewer
// (-z) and carries surface `frontSurface`, the others `sideSurface`.  Each
// face's texture is upright and unmirrored when seen from outside.
template <Variant V>
struct BoxObject {
  std::vector<ModelPoint> points;
  std::vector<PolygonOf<V>> polygons;
  std::vector<SurfaceImage> surfaces;

  BoxObject(double hx, double hy, double hz, int frontSurface = 2, int sideSurface = 0) {
    struct Face {
      double n[3], r[3], d[3];
    };
    const Face faces[6] = {
        {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}}, {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},
        {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},  {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
        {{0, 1, 0}, {-1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {-1, 0, 0}, {0, 0, 1}},
    };
    const double h[3] = {hx, hy, hz};
    for (int f = 0; f < 6; ++f) {
      const Face& face = faces[f];
      auto corner = [&](double sr, double sd) {
        double p[3];
        for (int k = 0; k < 3; ++k) p[k] = (face.n[k] + sr * face.r[k] + sd * face.d[k]) * h[k];
        points.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
      };
      const int base = static_cast<int>(points.size());
      corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1);
      const int surface = f == 0 ? frontSurface : sideSurface;
      polygons.push_back(triangle(base, base + 1, base + 2, surface, {0, 0, 1, 0, 1, 1}));
      polygons.push_back(triangle(base + 2, base + 3, base, surface, {1, 1, 0, 1, 0, 0}));
    }
    points.push_back(kEndModelPoint);
    points.push_back(kEndModelPoint);  // room for the spare bytes
    PolygonOf<V> end{};
    end.a = -1;
    polygons.push_back(end);
    if constexpr (kTable<V>.normalsAtLoad) computeFaceNormals<V>(polygons.data(), points.data());
    surfaces.assign(kImageSlots, SurfaceImage{});
  }

  static PolygonOf<V> triangle(int a, int b, int c, int surface, std::array<float, 6> uv) {
    PolygonOf<V> p{};
    p.a = static_cast<decltype(p.a)>(a), p.b = static_cast<decltype(p.b)>(b), p.c = static_cast<decltype(p.c)>(c);
    p.surface = static_cast<decltype(p.surface)>(surface);
    if constexpr (V == Variant::C) p.d = -1;
    for (int i = 0; i < 6; ++i) p.uv[i] = uv[i];
    return p;
  }

  void setTexture(int surface, Picture& picture) {
    surfaces[surface].pixels = picture.pixels.data();
    surfaces[surface].width = picture.width;
    surfaces[surface].height = picture.height;
  }

  CompiledObject<V> compiled() {
    CompiledObject<V> object{};
    object.points = points.data();
    object.polygons = polygons.data();
    object.surfaces = surfaces.data();
    object.pointCount = static_cast<int32_t>(points.size() - 2);
    object.polygonCount = static_cast<int32_t>(polygons.size() - 1);
    return object;
  }
};

// The working buffers of a plug-in of variant V and a frame of W x H
// pixels, with RenderState set as the frame drivers set it.
template <Variant V>
struct Frame {
  int width, height;
  std::vector<uint8_t> screen, polygonBuffer;
  std::vector<ViewPoint> view;
  std::vector<uint8_t> colour, backdrop, coverage, samples;
  std::vector<float> depth;
  std::vector<SceneRecordOf<V>> records;
  std::vector<CompiledObject<V>> objects;
  Scene<V> scene{};
  std::unique_ptr<EngineState<V>> owned = std::make_unique<EngineState<V>>();
  EngineState<V>& state = *owned;
  RenderState<V>& render = state.render;

  Frame(int w, int h) : width(w), height(h) {
    const size_t screenBytes = V == Variant::D ? 120000 : V == Variant::C ? 48000 : 24000;
    const size_t viewBytes = V == Variant::D ? 240000 : 48000;
    screen.assign(screenBytes, 0);
    polygonBuffer.assign(48000, 0);
    view.assign(viewBytes / sizeof(ViewPoint), ViewPoint{});
    state.buffers = {screen.data(), screen.size(), view.data(), view.size() * sizeof(ViewPoint),
                     polygonBuffer.data(), polygonBuffer.size()};
    const size_t pixels = static_cast<size_t>(w) * h;
    colour.assign(pixels * 4, 0);
    backdrop.assign(pixels * 4, 0);
    coverage.assign(pixels, 0);
    depth.assign(pixels, 0.0f);
    samples.assign(8 * 8 * 24, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &backdrop[4 * (static_cast<size_t>(y) * w + x)];
        p[0] = static_cast<uint8_t>(40 + x * 120 / w), p[1] = static_cast<uint8_t>(30 + y * 100 / h), p[2] = 70, p[3] = 0;
      }
    colour = backdrop;
    records.assign(kTable<V>.sceneRecordSlots, SceneRecordOf<V>{});
    if constexpr (kTable<V>.extendedRecords) {
      records[0].parent = -1;
      for (auto& record : records)
        for (int c = kScaleX; c <= kScaleZ; ++c) record.channels[c].count = 1, record.channels[c].keys[0].value = 1;
    }
    objects.assign(kTable<V>.sceneObjects, CompiledObject<V>{});
    scene.records = records.data();
    scene.objects = objects.data();

    RenderState<V>& r = render;
    r.targetWidth = w, r.targetWidthF = static_cast<float>(w), r.targetHeightF = static_cast<float>(h);
    r.viewScaleX = 0.8f * static_cast<float>(w), r.viewScaleY = static_cast<float>(h);
    r.viewCentreX = static_cast<float>(w) * 0.5f, r.viewCentreY = static_cast<float>(h) * 0.5f;
    r.colourBuffer = colour.data(), r.depthBuffer = depth.data(), r.coverageBuffer = coverage.data();
    r.bufferPixels = pixels;
    r.backdrop = backdrop.data();
    r.sampleTable = samples.data(), r.sampleTableBytes = samples.size();
    r.lightPosition = {0, 0, 5};
    r.lightIntensity = 1.5;
    r.lightColour = {100, 100, 100};
    r.twoSided = 1, r.drawBackFaces = 1, r.absoluteLight = 1, r.noDepthTest = 1;
    r.scenes[0] = &scene;
  }
  Frame(const Frame&) = delete;

  // Record k of the scene gets `name` and the object.
  void place(int k, const char* name, const CompiledObject<V>& object) {
    std::strncpy(records[k].name, name, sizeof records[k].name - 1);
    objects[k] = object;
  }
  // Key 0 of channel c of record k.
  void key(int k, int c, float value) {
    records[k].channels[c].count = 1;
    records[k].channels[c].keys[0].value = value;
  }

  const uint8_t* pixel(int x, int y) const { return &colour[4 * (static_cast<size_t>(y) * width + x)]; }
  uint8_t mark(int x, int y) const { return coverage[static_cast<size_t>(y) * width + x]; }
};

inline SurfaceImage image(Picture& picture) {
  SurfaceImage s{};
  s.pixels = picture.pixels.data(), s.width = picture.width, s.height = picture.height;
  return s;
}

// PNG files of the B, G, R bytes of a frame (stored as R, G, B).
bool writePng(const std::string& path, const uint8_t* bgrx, int width, int height);
bool readPng(const std::string& path, std::vector<uint8_t>& rgb, int& width, int& height);

}  // namespace qbx::engine::testing

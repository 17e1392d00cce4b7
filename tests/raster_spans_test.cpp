// The specialised span filler against the straightforward one: random
// boxes, switches and variants must give identical colour, depth and
// coverage bytes, in the normal render and in the edge pass.
#include <random>

#include "raster_support.h"

namespace qbx::engine::testing {
namespace {

struct Switches {
  int flatLight, pixelLight, bilinear, depthTest, keepClear, cueAlpha, twoSided, drawBackFaces, absoluteLight;
  int mirrorX, mirrorY;
  float opacity;
  double heading, pitch, bank, depth;
};

template <Variant V>
std::vector<std::vector<uint8_t>> renderWith(const Switches& s, bool reference, int edgeFactor) {
  Frame<V> f(72, 56);
  BoxObject<V> box(1.3, 1.0, 0.45, 2, 1);
  Picture letter = letterTexture(), checker = checkerTexture();
  // Partly clear and partly translucent texels, and a surface without
  // texture (untextured triangles).
  for (int i = 0; i < 32; ++i) letter.at(i, (i * 7) % 32)[3] = static_cast<uint8_t>(i * 8);
  box.setTexture(2, letter);
  box.setTexture(1, checker);
  box.polygons[4].surface = -1, box.polygons[5].surface = 5;
  if constexpr (V == Variant::C) {
    f.render.surfaceTable[2] = {letter.pixels.data(), letter.width, letter.height};
    f.render.surfaceTable[1] = {checker.pixels.data(), checker.width, checker.height};
    f.render.lightFade = 0.97;
  }
  RenderState<V>& r = f.render;
  r.referenceSpans = reference;
  r.flatLight = s.flatLight, r.pixelLight = s.pixelLight, r.bilinearTextures = s.bilinear;
  r.noDepthTest = !s.depthTest, r.keepClearTexels = s.keepClear, r.depthCueAlpha = s.cueAlpha;
  r.twoSided = s.twoSided, r.drawBackFaces = s.drawBackFaces, r.absoluteLight = s.absoluteLight;
  r.textureOpacity = s.opacity;
  r.depthCueNear = 6.0f, r.depthCueFar = 12.0f;
  r.lightPosition = {2.0, -1.5, 4.0};
  r.lightColour = {100, 60, 30};
  f.place(0, "box", box.compiled());
  if constexpr (V == Variant::C) {
    f.key(0, kPositionZ, static_cast<float>(-s.depth));
    f.key(0, kHeading, static_cast<float>(s.heading / 57.3));
    f.key(0, kPitch, static_cast<float>(s.pitch / 57.3));
    f.key(0, kBank, static_cast<float>(s.bank / 57.3));
  } else {
    f.state.pose.baseHeading = s.heading, f.state.pose.basePitch = s.pitch, f.state.pose.baseBank = s.bank;
    f.state.pose.offsetZ = s.depth;
  }
  if constexpr (V == Variant::B) {
    renderScene(f.state);
  } else if constexpr (V == Variant::D) {
    r.mirrorX = s.mirrorX, r.mirrorY = s.mirrorY;
    drawSceneObjects(f.state, f.scene);
  } else {
    renderScene(f.state, 0, s.mirrorX, s.mirrorY);
    if constexpr (kRenderTable<V>.hasEdgePass) {
      if (edgeFactor) {
        if constexpr (V == Variant::C) {
          r.savedRenderCount = 1;
          r.savedRenders[0].pass = {0, s.mirrorX, s.mirrorY};
          r.savedRenders[0].lightPosition = r.lightPosition;
          r.savedRenders[0].surfaces[0] = {2, {letter.pixels.data(), letter.width, letter.height}};
        } else {
          r.savedPass = {0, s.mirrorX, s.mirrorY};
          r.savedLightPosition = r.lightPosition;
        }
        antialiasEdges(f.state, edgeFactor);
      }
    }
  }
  std::vector<uint8_t> depthBytes(f.depth.size() * sizeof(float));
  std::memcpy(depthBytes.data(), f.depth.data(), depthBytes.size());
  return {f.colour, depthBytes, f.coverage};
}

template <class T>
class SpanFillers : public ::testing::Test {};
template <Variant V>
struct Tag {
  static constexpr Variant value = V;
};
struct Names {
  template <class T>
  static std::string GetName(int) {
    return std::string(1, "ABCDE"[static_cast<int>(T::value)]);
  }
};
using AllVariants = ::testing::Types<Tag<Variant::A>, Tag<Variant::B>, Tag<Variant::C>, Tag<Variant::D>, Tag<Variant::E>>;
TYPED_TEST_SUITE(SpanFillers, AllVariants, Names);

TYPED_TEST(SpanFillers, SpecialisedEqualsReferenceByteForByte) {
  constexpr Variant V = TypeParam::value;
  std::mt19937 random(99 + static_cast<int>(V));
  auto bit = [&] { return static_cast<int>(random() % 2); };
  std::uniform_real_distribution<double> angle(-180, 180), depth(1.5, 9);
  for (int round = 0; round < 48; ++round) {
    const int light = static_cast<int>(random() % 3);
    Switches s{light == 1, light == 2 || bit(), bit(), bit(), bit(), bit(), bit(), bit(), bit(), bit(), bit(),
               round % 5 == 0 ? 0.6f : 1.0f, angle(random), angle(random), angle(random), depth(random)};
    const int edge = kRenderTable<V>.hasEdgePass && round % 8 == 0 ? (round % 16 == 0 ? 4 : 8) : 0;
    const auto reference = renderWith<V>(s, true, edge);
    const auto fast = renderWith<V>(s, false, edge);
    const char* names[] = {"colour", "depth", "coverage"};
    for (int b = 0; b < 3; ++b) ASSERT_TRUE(reference[b] == fast[b]) << names[b] << " differs, round " << round;
  }
}

}  // namespace
}  // namespace qbx::engine::testing

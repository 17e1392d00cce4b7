// Golden pictures of small scenes, compared byte for byte with the PNG files
// in tests/golden.  QBX_REGENERATE_GOLDEN=1 (scripts/regenerate-golden)
// writes them anew instead.
#include <cstdlib>

#include "engine/isa.h"
#include "raster_support.h"

namespace qbx::engine::testing {
namespace {

// ctest runs these pictures once per instruction set, named by QBX_ISA.  A
// set the processor lacks would quietly run another, so those runs are
// skipped instead, and a name that is no set fails.
class IsaFromEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* asked = std::getenv("QBX_ISA");
    if (!asked) return;
    const std::optional<Isa> level = isaFromName(asked);
    ASSERT_TRUE(level.has_value()) << "QBX_ISA=" << asked << " names no instruction set";
    if (!isaAvailable(*level)) GTEST_SKIP() << "this processor lacks " << asked;
    ASSERT_EQ(activeIsa(), *level) << "QBX_ISA=" << asked << " was not taken";
  }
};
::testing::Environment* const kIsaEnvironment = ::testing::AddGlobalTestEnvironment(new IsaFromEnvironment);

constexpr int kWidth = 160, kHeight = 128;

void compareWithGolden(const std::string& name, const std::vector<uint8_t>& bgrx, int width, int height) {
  const std::string path = std::string(QBX_GOLDEN_DIR) + "/" + name + ".png";
  const char* regenerate = std::getenv("QBX_REGENERATE_GOLDEN");
  if (regenerate && std::string(regenerate) == "1") {
    ASSERT_TRUE(writePng(path, bgrx.data(), width, height)) << path;
    return;
  }
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(readPng(path, rgb, w, h)) << "cannot read " << path << " (scripts/regenerate-golden makes it)";
  ASSERT_EQ(w, width);
  ASSERT_EQ(h, height);
  int changed = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &bgrx[4 * (static_cast<size_t>(y) * width + x)];
      const uint8_t* g = &rgb[3 * (static_cast<size_t>(y) * width + x)];
      if (p[2] != g[0] || p[1] != g[1] || p[0] != g[2]) {
        if (changed++ == 0) firstX = x, firstY = y;
      }
    }
  EXPECT_EQ(changed, 0) << name << ": " << changed << " pixels differ, the first at (" << firstX << ", " << firstY
                        << ")";
}

enum class Light { none, flat, pixel };

struct BoxScene {
  Light light = Light::none;
  bool bilinear = true;
  bool depthTest = true;
  int mirrorX = 0, mirrorY = 0;
  int aaFactor = 0;
};

// The tilted box of the box effects, lit from the upper right, drawn over
// a gradient backdrop with depth test and back faces dropped.
template <Variant V>
void setUpBox(Frame<V>& frame, BoxObject<V>& box, Picture& letter, Picture& checker, Light light, bool bilinear,
              bool depthTest) {
  box.setTexture(2, letter);
  box.setTexture(0, checker);
  RenderState<V>& r = frame.render;
  r.flatLight = light == Light::flat;
  r.pixelLight = light == Light::pixel;
  r.bilinearTextures = bilinear;
  r.noDepthTest = !depthTest;
  r.drawBackFaces = 0;
  r.lightPosition = {-3.6, 2.88, 5.0};
  if constexpr (V != Variant::C) {
    frame.state.pose.baseHeading = 28;
    frame.state.pose.basePitch = -18;
    frame.state.pose.baseBank = 6;
    frame.state.pose.offsetZ = 5;
  }
}

std::vector<uint8_t> renderBox(const BoxScene& s) {
  constexpr Variant V = Variant::A;
  Frame<V> frame(kWidth, kHeight);
  BoxObject<V> box(1.6, 1.2, 0.5);
  Picture letter = letterTexture(), checker = checkerTexture();
  setUpBox(frame, box, letter, checker, s.light, s.bilinear, s.depthTest);
  frame.place(0, "box", box.compiled());
  frame.render.savedPass = {0, s.mirrorX, s.mirrorY};
  frame.render.savedLightPosition = frame.render.lightPosition;
  renderScene(frame.state, 0, s.mirrorX, s.mirrorY);
  if (s.aaFactor) antialiasEdges(frame.state, s.aaFactor);
  return frame.colour;
}

TEST(RasterGolden, BoxInEachLightMode) {
  compareWithGolden("box_plain_nearest", renderBox({Light::none, false}), kWidth, kHeight);
  compareWithGolden("box_flat", renderBox({Light::flat, true}), kWidth, kHeight);
  compareWithGolden("box_pixel", renderBox({Light::pixel, true}), kWidth, kHeight);
}

TEST(RasterGolden, MirroredBox) {
  compareWithGolden("box_mirror_x", renderBox({Light::pixel, true, true, 1, 0}), kWidth, kHeight);
}

TEST(RasterGolden, EdgePass) {
  compareWithGolden("box_edges_4", renderBox({Light::pixel, true, true, 0, 0, 4}), kWidth, kHeight);
  compareWithGolden("box_edges_8", renderBox({Light::pixel, true, true, 0, 0, 8}), kWidth, kHeight);
}

TEST(RasterGolden, BlurredPicture) {
  std::vector<uint8_t> picture = renderBox({Light::none, false});
  std::vector<uint8_t> blurred(picture.size(), 0);
  for (int c = 0; c < 4; ++c) boxBlurChannel<Variant::A>(picture.data(), blurred.data(), kWidth, kHeight, 6, c);
  compareWithGolden("box_blur_6", blurred, kWidth, kHeight);
}

// Letters: a small box moved by its screen offset to the upper left.
TEST(RasterGolden, LetterWithScreenOffset) {
  constexpr Variant V = Variant::B;
  Frame<V> frame(kWidth, kHeight);
  BoxObject<V> box(0.8, 0.8, 0.3);
  Picture letter = letterTexture(), checker = checkerTexture();
  setUpBox(frame, box, letter, checker, Light::pixel, true, true);
  frame.state.pose.offsetZ = 4;
  frame.state.pose.offsetX = 1.5;
  frame.state.pose.offsetY = 0.8;
  frame.state.pose.scaleX = 1.4;
  frame.state.pose.screenOffsetOn = 1;
  frame.place(0, "letter", box.compiled());
  renderScene(frame.state);
  compareWithGolden("letter_offset_B", frame.colour, kWidth, kHeight);
}

// Scene variant: a "NULL" record first, the box turned by its channels,
// flat light from the light point's direction at half strength, untextured
// sides lit through keepClearTexels, mirrored vertically.
TEST(RasterGolden, SceneVariant) {
  constexpr Variant V = Variant::C;
  Frame<V> frame(kWidth, kHeight);
  BoxObject<V> box(1.6, 1.2, 0.5);
  Picture letter = letterTexture(), checker = checkerTexture();
  frame.render.surfaceTable[2] = {letter.pixels.data(), letter.width, letter.height};
  frame.render.surfaceTable[0] = {checker.pixels.data(), checker.width, checker.height};
  frame.render.flatLight = 1;
  frame.render.keepClearTexels = 1;
  frame.render.bilinearTextures = 1;
  frame.render.noDepthTest = 0;
  frame.render.drawBackFaces = 0;
  frame.render.lightPosition = {-3.6, 2.88, 8.37};
  frame.render.lightFade = 0.025;
  frame.place(0, "NULL", CompiledObject<V>{});
  frame.place(1, "box", box.compiled());
  frame.key(1, kPositionZ, -5.0f);
  frame.key(1, kHeading, 0.5f);
  frame.key(1, kPitch, -0.3f);
  renderScene(frame.state, 0, 0, 1);
  compareWithGolden("scene_C", frame.colour, kWidth, kHeight);
}

// Ball variant: its own sequence, and the constant depth cue that fades
// bilinear texels and pixel light with depth.
TEST(RasterGolden, BallVariantDepthCue) {
  constexpr Variant V = Variant::D;
  Frame<V> frame(kWidth, kHeight);
  BoxObject<V> box(3.2, 2.4, 1.0);
  Picture letter = letterTexture(), checker = checkerTexture();
  setUpBox(frame, box, letter, checker, Light::pixel, true, true);
  frame.state.pose.offsetZ = 12;
  frame.place(0, "ball", box.compiled());
  drawSceneObjects(frame.state, frame.scene);
  compareWithGolden("ball_cue_D", frame.colour, kWidth, kHeight);
}

}  // namespace
}  // namespace qbx::engine::testing

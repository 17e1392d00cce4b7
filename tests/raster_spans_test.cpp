// The specialised span filler against the straightforward one, and the edge
// pass that poses once against the one that renders the scene per tile:
// random boxes, switches and variants must give identical colour, depth and
// coverage bytes and leave the same working buffers, in the normal render
// and in the edge pass.  Every test runs once per variant and instruction
// set: the specialised filler is built for each set, and each build must
// give the reference's bytes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "engine/isa.h"
#include "raster_support.h"

namespace qbx::engine::testing {
namespace {

struct Switches {
  int flatLight, pixelLight, bilinear, depthTest, keepClear, cueAlpha, twoSided, drawBackFaces, absoluteLight;
  int mirrorX, mirrorY;
  float opacity;
  double heading, pitch, bank, depth;
};

// What the wider runs change: the frame, the title face's texture and the
// light's strength and colour.
struct Stage {
  int width = 72, height = 56;
  const Picture* face = nullptr;  // null: the letter with clear and translucent texels
  double intensity = 1.0;
  LightColour colour{100, 60, 30};
  int shownLines = -1;
  int coverageRead = 1;
  // The face's rows that are plainTexel throughout, told to the renderer.
  bool plainRows = false;
  uint32_t plainTexel = 0;
};

template <Variant V>
std::vector<std::vector<uint8_t>> renderWith(const Switches& s, bool reference, int edgeFactor,
                                             const Stage& stage = Stage{}) {
  Frame<V> f(stage.width, stage.height);
  abortChecks = 0;
  BoxObject<V> box(1.3, 1.0, 0.45, 2, 1);
  Picture letter = stage.face ? *stage.face : letterTexture(), checker = checkerTexture();
  // Partly clear and partly translucent texels, and a surface without
  // texture (untextured triangles).
  if (!stage.face)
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
  std::vector<uint8_t> plain;
  if (stage.plainRows) {
    for (int y = 0; y < letter.height; ++y) {
      bool same = true;
      for (int x = 0; x < letter.width; ++x) same = same && std::memcmp(letter.at(x, y), &stage.plainTexel, 4) == 0;
      plain.push_back(same ? 1 : 0);
    }
    r.plainTexels = letter.pixels.data(), r.plainRows = plain.data(), r.plainTexel = stage.plainTexel;
  }
  r.shownLines = stage.shownLines;
  r.coverageRead = stage.coverageRead;
  r.flatLight = s.flatLight, r.pixelLight = s.pixelLight, r.bilinearTextures = s.bilinear;
  r.noDepthTest = !s.depthTest, r.keepClearTexels = s.keepClear, r.depthCueAlpha = s.cueAlpha;
  r.twoSided = s.twoSided, r.drawBackFaces = s.drawBackFaces, r.absoluteLight = s.absoluteLight;
  r.textureOpacity = s.opacity;
  r.depthCueNear = 6.0f, r.depthCueFar = 12.0f;
  r.lightPosition = {2.0, -1.5, 4.0};
  r.lightColour = stage.colour;
  r.lightIntensity = stage.intensity;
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
  // The working buffers as the render (and the edge pass) left them.
  std::vector<uint8_t> viewBytes(f.view.size() * sizeof(ViewPoint));
  std::memcpy(viewBytes.data(), f.view.data(), viewBytes.size());
  // How often the host was asked whether to stop: once a triangle, and in
  // the edge pass once a triangle and tile, however a tile is drawn.
  std::vector<uint8_t> checks(sizeof abortChecks);
  std::memcpy(checks.data(), &abortChecks, sizeof abortChecks);
  return {f.colour, depthBytes, f.coverage, f.screen, viewBytes, checks};
}

// The buffers of renderWith, reference against specialised filler.  Depth
// keys are kept only for the depth test, their only reader: with the test
// off the specialised filler leaves them as they were, and they are not
// compared.
::testing::AssertionResult sameBuffers(const std::vector<std::vector<uint8_t>>& reference,
                                       const std::vector<std::vector<uint8_t>>& fast, bool depthTested) {
  const char* names[] = {"colour", "depth", "coverage", "screen points", "view points", "abort checks"};
  for (int b = 0; b < 6; ++b)
    if ((b != 1 || depthTested) && reference[b] != fast[b]) return ::testing::AssertionFailure() << names[b] << " differs";
  return ::testing::AssertionSuccess();
}

// Each test runs with its instruction set forced for the whole process (the
// reference filler does not depend on it), and is skipped where the
// processor lacks that set.
template <class T>
class SpanFillers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!setActiveIsa(T::isa)) GTEST_SKIP() << "this processor lacks " << isaName(T::isa);
  }
  void TearDown() override { setActiveIsa(previous_); }

 private:
  Isa previous_ = activeIsa();
};
template <Variant V, Isa I>
struct Tag {
  static constexpr Variant value = V;
  static constexpr Isa isa = I;
};
struct Names {
  template <class T>
  static std::string GetName(int) {
    return std::string(1, "ABCDE"[static_cast<int>(T::value)]) + "_" + isaName(T::isa);
  }
};
using AllVariantsAndLevels = ::testing::Types<
    Tag<Variant::A, Isa::sse2>, Tag<Variant::A, Isa::avx2>, Tag<Variant::A, Isa::avx512>,
    Tag<Variant::B, Isa::sse2>, Tag<Variant::B, Isa::avx2>, Tag<Variant::B, Isa::avx512>,
    Tag<Variant::C, Isa::sse2>, Tag<Variant::C, Isa::avx2>, Tag<Variant::C, Isa::avx512>,
    Tag<Variant::D, Isa::sse2>, Tag<Variant::D, Isa::avx2>, Tag<Variant::D, Isa::avx512>,
    Tag<Variant::E, Isa::sse2>, Tag<Variant::E, Isa::avx2>, Tag<Variant::E, Isa::avx512>>;
TYPED_TEST_SUITE(SpanFillers, AllVariantsAndLevels, Names);

TYPED_TEST(SpanFillers, SpecialisedEqualsReferenceByteForByte) {
  constexpr Variant V = TypeParam::value;
  std::mt19937 random(99 + static_cast<int>(V));
  auto bit = [&] { return static_cast<int>(random() % 2); };
  std::uniform_real_distribution<double> angle(-180, 180), depth(1.5, 9);
  for (int round = 0; round < 48; ++round) {
    const int light = static_cast<int>(random() % 3);
    Switches s{light == 1, light == 2 || bit(), bit(), bit(), bit(), bit(), bit(), bit(), bit(), bit(), bit(),
               round % 5 == 0 ? 0.6f : 1.0f, angle(random), angle(random), angle(random), depth(random)};
    // Edge passes of tiles of 16, 64 and 256 samples: the last fill more
    // than one of the filler's batches from one half of a triangle.
    const int edge = kRenderTable<V>.hasEdgePass && round % 8 == 0 ? 4 << (round / 8 % 3) : 0;
    const auto reference = renderWith<V>(s, true, edge);
    const auto fast = renderWith<V>(s, false, edge);
    ASSERT_TRUE(sameBuffers(reference, fast, s.depthTest)) << "round " << round;
  }
}

// The edge pass keeps each triangle's set-up from tile to tile and reuses it
// while a tile's corner differences stay; a corner within 0.1 of a tile's
// origin is snapped to it there and changes them.  A box moved in small
// steps puts corners there: every step equals the per-tile render, and some
// step did snap a corner (which the last render's points show).
TYPED_TEST(SpanFillers, EdgePassTilesWithSnappedCornersEqualReference) {
  constexpr Variant V = TypeParam::value;
  if constexpr (kRenderTable<V>.hasEdgePass) {
    constexpr int kFactor = 4;
    int snapped = 0;
    for (int step = 0; step < 40; ++step) {
      Switches s{0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 0, 1.0f, 8.0, 11.0, 3.0, 3.0 + 0.004 * step};
      const auto reference = renderWith<V>(s, true, kFactor);
      const auto fast = renderWith<V>(s, false, kFactor);
      ASSERT_TRUE(sameBuffers(reference, fast, s.depthTest)) << "step " << step;
      // Tile origins lie at b x column + b / 2 of the enlarged view.
      const auto* points = reinterpret_cast<const ScreenPointOf<V>*>(fast[3].data());
      for (int i = 0; i < 8; ++i)
        for (double c : {static_cast<double>(points[i].x), static_cast<double>(points[i].y)}) {
          const double off = std::fmod(c - kFactor / 2, kFactor);
          if (std::fabs(off) < 0.1 || std::fabs(off) > kFactor - 0.1) ++snapped;
        }
    }
    EXPECT_GT(snapped, 0) << "no corner came within 0.1 of a tile origin";
  }
}

// A title-like texture: clear and opaque plains (four equal texels), a
// translucent plain, noise of every opacity, and hard edges between them.
Picture titleTexture(std::mt19937& random, int w, int h) {
  Picture t(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int region = (x * 4 / w) + 4 * (y * 2 / h);
      uint8_t* p = t.at(x, y);
      switch (region % 5) {
        case 0: break;  // clear black
        case 1: p[0] = 235, p[1] = 235, p[2] = 235, p[3] = 255; break;
        case 2: p[0] = 20, p[1] = 90, p[2] = 200, p[3] = 128; break;
        case 3:
          for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(random());
          break;
        default:  // letters: opaque strokes on clear
          if ((x / 3 + y / 5) % 3 == 0) p[0] = 16, p[1] = 200, p[2] = 240, p[3] = 255;
      }
    }
  return t;
}

// Spans longer than the filler's batches, a frame twice as wide as its table of
// column terms, texels with the shortcuts (equal neighbours, opacity 0) and
// without, light of every strength: all fillers and variants against the
// reference, byte for byte.
TYPED_TEST(SpanFillers, WideSpansAndTexelPlainsEqualReferenceByteForByte) {
  constexpr Variant V = TypeParam::value;
  std::mt19937 random(1234 + static_cast<int>(V));
  auto bit = [&] { return static_cast<int>(random() % 2); };
  std::uniform_real_distribution<double> angle(-60, 60), depth(2.2, 6), unit(0, 1);
  const Picture face = titleTexture(random, 96, 64);
  const int sizes[][2] = {{301, 97}, {160, 130}, {8400, 16}};
  for (int round = 0; round < 36; ++round) {
    const int light = round % 3;
    Switches s{light == 1, light == 2, round % 6 < 4, bit(), bit(), bit(), bit(), 1, bit(), bit(), bit(),
               round % 5 == 0 ? 0.45f : 1.0f, angle(random), angle(random), angle(random), depth(random)};
    Stage stage;
    stage.width = sizes[round % 3][0], stage.height = sizes[round % 3][1];
    stage.face = round % 4 == 3 ? nullptr : &face;
    stage.intensity = round % 7 == 0 ? 0.0 : 0.2 + 2.5 * unit(random);
    stage.colour = {100 * unit(random), 100 * unit(random), round % 2 ? 100.0 : 0.0};
    const int edge = kRenderTable<V>.hasEdgePass && round % 9 == 4 && stage.width < 1000 ? 4 : 0;
    const auto reference = renderWith<V>(s, true, edge, stage);
    const auto fast = renderWith<V>(s, false, edge, stage);
    ASSERT_TRUE(sameBuffers(reference, fast, s.depthTest)) << "round " << round;
    // The round drew something: the picture is not the backdrop alone.
    Frame<V> empty(stage.width, stage.height);
    EXPECT_NE(reference[0], empty.colour) << "round " << round;
  }
}

// A title's texture is mostly rows of its clear ground, which the renderer
// may be told of and then samples without reading.  Bands of such rows
// between title-like rows, of every height from one row, sampled near and
// across their edges, at every level of detail: the reference's bytes.
TYPED_TEST(SpanFillers, PlainRowsEqualReferenceByteForByte) {
  constexpr Variant V = TypeParam::value;
  std::mt19937 random(777 + static_cast<int>(V));
  auto bit = [&] { return static_cast<int>(random() % 2); };
  std::uniform_real_distribution<double> angle(-60, 60), depth(2.2, 6), unit(0, 1);
  const uint32_t ground = 0x00008700u;  // B 0, G 135, R 0, clear
  Picture face = titleTexture(random, 96, 64);
  for (int y = 0, band = 1; y < face.height; y += band, band = band % 4 + 1)
    if (y % 3 != 0)
      for (int line = y; line < std::min(y + band, face.height); ++line)
        for (int x = 0; x < face.width; ++x) std::memcpy(face.at(x, line), &ground, 4);
  const int sizes[][2] = {{301, 97}, {160, 130}, {72, 56}};
  for (int round = 0; round < 24; ++round) {
    const int light = round % 3;
    Switches s{light == 1, light == 2, 1, bit(), bit(), bit(), bit(), 1, bit(), bit(), bit(),
               round % 5 == 0 ? 0.45f : 1.0f, angle(random), angle(random), angle(random), depth(random)};
    Stage stage;
    stage.width = sizes[round % 3][0], stage.height = sizes[round % 3][1];
    stage.face = &face;
    stage.intensity = 0.2 + 2.5 * unit(random);
    stage.plainRows = true, stage.plainTexel = ground;
    const int edge = kRenderTable<V>.hasEdgePass && round % 4 == 1 ? 4 : 0;
    const auto reference = renderWith<V>(s, true, edge, stage);
    const auto fast = renderWith<V>(s, false, edge, stage);
    ASSERT_TRUE(sameBuffers(reference, fast, s.depthTest)) << "round " << round;
  }
}

// A frame driver hands back one field of the frame it draws and tells the
// renderer so: the lines of that parity must keep the reference's colour,
// and every line its coverage marks (the edge pass reads them) and, while
// the depth test is on, its depth keys (later triangles read them), with
// and without the edge pass.  The other lines are drawn without colour,
// which some round must show.  The edge pass renders its tiles into the first b x b depth keys, which
// end as those of the last tile it rendered: a tile on a shown line.
// Round `round` of the shown-lines tests: random switches and a stage of a
// width of its own, the title face or (every fourth round) the letter.
struct ShownRound {
  Switches s;
  Stage stage;
};
ShownRound shownRound(std::mt19937& random, int round, const Picture& face) {
  auto bit = [&] { return static_cast<int>(random() % 2); };
  std::uniform_real_distribution<double> angle(-60, 60), depth(2.2, 6);
  const int light = round % 3;
  ShownRound r{{light == 1, light == 2, bit(), bit(), bit(), bit(), bit(), 1, bit(), bit(), bit(),
                round % 5 == 0 ? 0.45f : 1.0f, angle(random), angle(random), angle(random), depth(random)},
               {}};
  r.stage.width = 90 + round, r.stage.height = 61;
  r.stage.face = round % 4 == 3 ? nullptr : &face;
  return r;
}

TYPED_TEST(SpanFillers, ShownLinesKeepReferenceBytesAndMarksEverywhere) {
  constexpr Variant V = TypeParam::value;
  std::mt19937 random(777 + static_cast<int>(V));
  const Picture face = titleTexture(random, 96, 64);
  bool hiddenLinesDiffer = false;
  for (int round = 0; round < 24; ++round) {
    auto [s, stage] = shownRound(random, round, face);
    const int edge = kRenderTable<V>.hasEdgePass && round % 2 == 0 ? 4 : 0;
    const auto reference = renderWith<V>(s, true, edge, stage);
    for (int parity : {0, 1}) {
      stage.shownLines = parity;
      const auto fast = renderWith<V>(s, false, edge, stage);
      stage.shownLines = -1;
      const char* names[] = {"colour", "depth", "coverage", "screen points", "view points"};
      const size_t tileKeys = edge ? sizeof(float) * edge * edge : 0;
      const size_t keyRow = sizeof(float) * static_cast<size_t>(stage.width);
      for (int y = 0; y < stage.height && s.depthTest; ++y) {
        const size_t from = std::max(y * keyRow, tileKeys), to = (y + 1) * keyRow;
        if (from >= to) continue;
        ASSERT_TRUE(std::equal(reference[1].begin() + from, reference[1].begin() + to, fast[1].begin() + from))
            << "depth differs, line " << y << ", round " << round << ", parity " << parity;
      }
      // (The abort checks differ: the edge pass passes over the lines
      // that are not shown.)
      for (int b = 2; b < 5; ++b)
        ASSERT_TRUE(reference[b] == fast[b]) << names[b] << " differs, round " << round << ", parity " << parity;
      const size_t row = 4 * static_cast<size_t>(stage.width);
      for (int y = 0; y < stage.height; ++y) {
        const bool same = std::memcmp(reference[0].data() + y * row, fast[0].data() + y * row, row) == 0;
        if (y % 2 == parity) {
            ASSERT_TRUE(same) << "shown line " << y << " differs, round " << round;
        }
        else hiddenLinesDiffer = hiddenLinesDiffer || !same;
      }
    }
  }
  EXPECT_TRUE(hiddenLinesDiffer) << "the lines of the other parity were drawn in full";
}

// Without an edge pass nothing reads the other lines or any coverage mark:
// with coverageRead 0, as the frame drivers render then, the shown lines
// keep the reference's colour and, while the depth test is on, its depth
// keys; the other lines' keys and every line's marks keep what they held
// before (here 0).
TYPED_TEST(SpanFillers, HiddenLinesAndMarksWithoutAnEdgePassAreLeftAsTheyWere) {
  constexpr Variant V = TypeParam::value;
  std::mt19937 random(4242 + static_cast<int>(V));
  const Picture face = titleTexture(random, 96, 64);
  bool referenceWrote = false;  // the check below has something to find
  for (int round = 0; round < 12; ++round) {
    auto [s, stage] = shownRound(random, round, face);
    const auto reference = renderWith<V>(s, true, 0, stage);
    for (int parity : {0, 1}) {
      stage.shownLines = parity, stage.coverageRead = 0;
      const auto fast = renderWith<V>(s, false, 0, stage);
      stage.shownLines = -1, stage.coverageRead = 1;
      const size_t w = static_cast<size_t>(stage.width);
      const size_t bytesPerPixel[3] = {4, sizeof(float), 1};  // colour, depth, coverage
      for (int b = 0; b < 3; ++b)
        for (int y = 0; y < stage.height; ++y) {
          const size_t row = bytesPerPixel[b] * w, at = y * row;
          const uint8_t* got = fast[b].data() + at;
          const bool shown = y % 2 == parity;
          if (shown && (b == 0 || (b == 1 && s.depthTest))) {
            ASSERT_EQ(std::memcmp(reference[b].data() + at, got, row), 0)
                << "buffer " << b << ", shown line " << y << ", round " << round;
          } else if (b == 2 || (b == 1 && !shown)) {
            ASSERT_TRUE(std::all_of(got, got + row, [](uint8_t v) { return v == 0; }))
                << "buffer " << b << ", line " << y << " was written, round " << round;
            referenceWrote = referenceWrote || !std::all_of(reference[b].data() + at, reference[b].data() + at + row,
                                                            [](uint8_t v) { return v == 0; });
          }
        }
    }
  }
  EXPECT_TRUE(referenceWrote) << "no round keyed or marked a line the fast filler must leave alone";
}

// ---- hostile triangles ----

// Triangles drawn directly from screen points: corners beyond the edges,
// at infinity, NaN or far off, depths that give q = 0, an infinite or a
// negative q, textures of one texel and of thousands per line, targets
// narrower than a lane group and wider than the table of column terms,
// odd widths so that spans end in idle lanes, a light sitting on a pixel,
// cue ranges of zero width, opacities and intensities outside their range.
struct HostileDraw {
  int width = 0;
  std::vector<std::vector<uint8_t>> buffers;  // colour, depth, coverage
  bool coloured = false;                      // some pixel's colour changed
  bool depthTested = false;                   // the depth test was on
};

template <Variant V>
HostileDraw drawHostile(uint32_t seed, bool reference, int shownLines) {
  std::mt19937 random(seed);
  auto pick = [&](std::initializer_list<double> values) { return *(values.begin() + random() % values.size()); };
  auto bit = [&] { return static_cast<int>(random() % 2); };
  // Even sizes put the view centre on a pixel.
  const int sizes[][2] = {{37, 23}, {64, 10}, {1, 1}, {3, 17}, {4200, 3}, {90, 60}};
  const auto& size = sizes[random() % 6];
  const int w = size[0], h = size[1];
  Frame<V> f(w, h);
  RenderState<V>& r = f.render;
  r.referenceSpans = reference;
  r.shownLines = shownLines;
  r.flatLight = random() % 4 == 0, r.pixelLight = bit(), r.bilinearTextures = bit();
  r.noDepthTest = bit(), r.keepClearTexels = bit(), r.depthCueAlpha = bit(), r.twoSided = bit();
  r.drawBackFaces = bit();
  r.textureOpacity = static_cast<float>(pick({1, 1, 0.45, 0, 7, -2, std::nan("")}));
  r.depthCueNear = static_cast<float>(pick({6, 2, 5})), r.depthCueFar = static_cast<float>(pick({12, 5, 5}));
  r.lightIntensity = pick({1.5, 1.5, 0, 1e6, -3, std::nan("")});
  r.lightColour = {pick({100, 255, 0}), pick({60, -40}), pick({30, 1e9})};
  r.lightPosition = {pick({0, 2, -1e3}), pick({0, -1.5}), pick({5, 4, -2})};
  std::uniform_real_distribution<float> key(1990, 2001);
  for (float& d : f.depth) d = random() % 50 == 0 ? std::nanf("") : key(random);

  Picture texture;
  switch (random() % 5) {
    case 0: texture = Picture(1, 1); break;
    case 1: texture = Picture(3, 5); break;
    case 2: texture = Picture(4096, 2); break;
    case 3: texture = Picture(2, 3000); break;
    default: texture = Picture(64, 64);
  }
  for (uint8_t& b : texture.pixels) b = static_cast<uint8_t>(random() % 3 == 0 ? 0 : random());
  std::vector<SurfaceImage> surfaces(kImageSlots);
  surfaces[1] = image(texture);
  CompiledObject<V> owner{};
  owner.surfaces = surfaces.data();
  if constexpr (V == Variant::C) r.surfaceTable[1] = {texture.pixels.data(), texture.width, texture.height};

  // Six corners; z = 5 at the view centre for the light test, and every
  // other kind of depth.
  auto* screen = reinterpret_cast<ScreenPointOf<V>*>(f.screen.data());
  using T = decltype(screen[0].x);
  std::uniform_real_distribution<double> across(-0.3 * w - 2, 1.3 * w + 2), down(-0.3 * h - 2, 1.3 * h + 2);
  // A triangle at depth 5 with the light at (0, 0, 5): the light sits on
  // the pixel at the view centre (length 0).
  const bool flat = random() % 3 == 0;
  if (flat) r.lightPosition = {0, 0, 5};
  for (int i = 0; i < 6; ++i) {
    const bool odd = random() % 8 == 0;  // one corner in eight far off, NaN or at an edge
    const double x = odd ? pick({0, static_cast<double>(w), 1e12, std::nan(""), -HUGE_VAL}) : across(random);
    const double y = odd ? pick({0, static_cast<double>(h), -1e12, std::nan("")}) : down(random);
    const double z = flat ? 5 : random() % 3 ? pick({5, 2.5, 11}) : pick({0.01, 1e6, HUGE_VAL, 0, -2, std::nan("")});
    screen[i] = {static_cast<T>(x), static_cast<T>(y), static_cast<T>(z)};
    f.view[i] = {-(x - r.viewCentreX) / r.viewScaleX * z / 1.4007, -(y - r.viewCentreY) / r.viewScaleY * z / 1.4007, z};
  }
  r.screenPointCount = 6;
  for (int n = 0; n < 4; ++n) {
    PolygonOf<V> p = BoxObject<V>::triangle(static_cast<int>(random() % 6), static_cast<int>(random() % 6),
                                            static_cast<int>(random() % 6), random() % 4 == 0 ? 3 : 1,
                                            {static_cast<float>(pick({0, -3.5})), 0, 1, static_cast<float>(pick({0, 9})),
                                             0.5f, static_cast<float>(pick({1, -100, 1e30}))});
    if constexpr (V != Variant::C) p.normal[0] = 0.3f, p.normal[1] = -0.2f, p.normal[2] = -0.93f;
    rasterizeTriangle(f.state, p, &owner);
  }
  std::vector<uint8_t> depthBytes(f.depth.size() * sizeof(float));
  std::memcpy(depthBytes.data(), f.depth.data(), depthBytes.size());
  return {w, {f.colour, depthBytes, f.coverage}, f.colour != f.backdrop, r.noDepthTest == 0};
}

TYPED_TEST(SpanFillers, HostileTrianglesEqualReferenceByteForByte) {
  constexpr Variant V = TypeParam::value;
  int drawn = 0;
  for (uint32_t round = 0; round < 300; ++round) {
    const uint32_t seed = 4242 + 1000 * static_cast<uint32_t>(V) + round;
    const int shown = round % 5 == 4 ? static_cast<int>(round / 5 % 2) : -1;
    const HostileDraw reference = drawHostile<V>(seed, true, -1);
    const HostileDraw fast = drawHostile<V>(seed, false, shown);
    ASSERT_TRUE(reference.buffers[2] == fast.buffers[2]) << "coverage differs, round " << round;
    // Depth keys are kept only for the depth test, their only reader.
    if (reference.depthTested) {
      ASSERT_TRUE(reference.buffers[1] == fast.buffers[1]) << "depth differs, round " << round;
    }
    // Lines that are not shown are drawn without colour.
    const size_t row = 4 * static_cast<size_t>(reference.width);
    for (size_t y = 0; y * row < reference.buffers[0].size(); ++y)
      if (shown < 0 || static_cast<int>(y % 2) == shown) {
        ASSERT_TRUE(std::equal(reference.buffers[0].begin() + y * row, reference.buffers[0].begin() + (y + 1) * row,
                               fast.buffers[0].begin() + y * row))
            << "colour differs, round " << round << ", line " << y;
      }
    drawn += reference.coloured;
  }
  // Many rounds draw something (the comparisons above are not of empty
  // pictures alone).
  EXPECT_GT(drawn, 50);
}

}  // namespace
}  // namespace qbx::engine::testing

// Scene pictures for the contact sheets and the tests.
#include "datapack/preview.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/render.h"
#include "engine/scene.h"

namespace qbx::datapack {
namespace {

using engine::Variant;
// Every engine type below is instantiated for this one variant.
constexpr Variant kC = Variant::C;

}  // namespace

// Each pixel takes the first case that matches: frame, arrow, corner mark, then the bottom band,
// where only the opacity changes and the ramp colour stays. Sampling at pixel centres, (x + 0.5) /
// width, makes the pattern scale with any picture size.
Picture testCard(int width, int height, int variant) {
  Picture card(width, height);
  // The frame is a twenty-fourth of the shorter side and never under 2 pixels, so 1920 x 1080
  // gives 45.
  const int border = std::max(2, std::min(width, height) / 24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = card.at(x, y);
      const double fx = (x + 0.5) / width, fy = (y + 0.5) / height;
      // Background: a ramp from left to right, blue to green (new page) or
      // purple to orange (old page).
      uint8_t b = static_cast<uint8_t>(variant ? 150 - 120 * fx : 200 - 150 * fx);
      uint8_t g = static_cast<uint8_t>(variant ? 40 + 80 * fx : 60 + 140 * fx);
      uint8_t r = static_cast<uint8_t>(variant ? 120 + 120 * fx : 30 + 20 * fx);
      uint8_t a = 255;
      const bool frame = x < border || y < border || x >= width - border || y >= height - border;
      // Arrow pointing right and up: a shaft from the lower left and a head
      // at the upper right.
      const double ax = fx - 0.25, ay = 0.72 - fy;  // along the shaft, up
      // Turning by 45 degrees puts u along the arrow from its start at page fraction (0.25, 0.72)
      // and v across it, so the shaft and head become plain band tests; the head's half-width
      // shrinks from 0.126 at u = 0.42 to 0 at u = 0.56.
      const double u = (ax + ay) / std::sqrt(2.0), v = (ay - ax) / std::sqrt(2.0);
      const bool shaft = u > 0.0 && u < 0.42 && std::fabs(v) < 0.035;
      const bool head = u >= 0.42 && u < 0.56 && std::fabs(v) < (0.56 - u) * 0.9;
      const bool corner = fx < 0.16 && fy < 0.2 && fx > 0.05 && fy > 0.07;
      if (frame) b = 255, g = 255, r = 255;
      else if (shaft || head) b = variant ? 40 : 20, g = variant ? 220 : 40, r = variant ? 40 : 230;
      else if (corner) b = 0, g = 230, r = 250;
      else if (fy > 0.86) a = static_cast<uint8_t>(255 * fx);  // the half-clear band
      p[0] = b, p[1] = g, p[2] = r, p[3] = a;
    }
  return card;
}

void composeFlat(const Picture& page, Picture& target) {
  // Only the overlap of the two pictures is blended, and the target's fourth byte is left as it
  // was.
  const int w = std::min(page.width, target.width), h = std::min(page.height, target.height);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* t = page.at(x, y);
      uint8_t* p = target.at(x, y);
      // Integer over-blend: a page value of 255 at opacity 128 over 0 gives 255 * 128 / 255 = 128.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((t[c] * t[3] + p[c] * (255 - t[3])) / 255);
    }
}

int renderScenePicture(const std::string& vlhome, const ScenePicture& request, Picture& target, std::string& error) {
  // A missing scene or page or an empty target fails before anything is allocated.
  if (!request.scene || !request.page || target.width <= 0 || target.height <= 0) {
    error = "nothing to render";
    return -1;
  }
  const int w = target.width, h = target.height;
  // The scene plug-ins' buffers.
  std::vector<uint8_t> screen(48000), polygons(48000);
  // The view buffer holds as many ViewPoints as fit in the same 48000 bytes.
  std::vector<engine::ViewPoint> view(48000 / sizeof(engine::ViewPoint));
  auto state = std::make_unique<engine::EngineState<kC>>();
  state->buffers = {screen.data(), screen.size(), view.data(), view.size() * sizeof(engine::ViewPoint),
                    polygons.data(), polygons.size()};
  engine::Scene<kC> scene{};
  const std::string scenePath = vlhome + "/programs/qbx/scenes/" + request.scene->file;
  const std::string objects = vlhome + "/programs/qbx/objects";
  // Scenes of the tile family go through the extended loader; every other family goes through the
  // plain one.
  const int loaded = request.scene->family == Family::tiles
                         ? engine::loadSceneEx(*state, scene, scenePath.c_str(), objects.c_str())
                         : engine::loadScene(*state, scene, scenePath.c_str(), objects.c_str());
  if (loaded != 0) {
    // The scene is freed on a failed load as well as after rendering.
    engine::freeScene(scene);
    error = "cannot load " + scenePath;
    return -1;
  }
  std::vector<float> depth(static_cast<size_t>(w) * h, 0.0f);
  std::vector<uint8_t> coverage(static_cast<size_t>(w) * h, 0);
  auto& r = state->render;
  r.targetWidth = w, r.targetWidthF = static_cast<float>(w), r.targetHeightF = static_cast<float>(h);
  // Scaling x by 0.8 of the width keeps the 1.25 : 1 ratio of the projection: a 1000 x 800 target
  // gets 800 on both axes.
  r.viewScaleX = 0.8f * static_cast<float>(w), r.viewScaleY = static_cast<float>(h);
  r.viewCentreX = static_cast<float>(w) * 0.5f, r.viewCentreY = static_cast<float>(h) * 0.5f;
  r.colourBuffer = target.pixels.data(), r.depthBuffer = depth.data(), r.coverageBuffer = coverage.data();
  r.bufferPixels = static_cast<size_t>(w) * h;
  r.twoSided = 1, r.drawBackFaces = 1, r.absoluteLight = 1, r.noDepthTest = 1;
  r.flatLight = 0, r.pixelLight = 0, r.bilinearTextures = 1, r.textureOpacity = 1.0f;
  // The fade runs from 0 at time 0 to 1 at the scene's end.
  r.lightFade = request.time / kSceneEnd;
  // Flips draw their turned-away faces plain and texture every surface, with the old page on
  // surface 0.
  const bool flip = request.scene->family == Family::flip;
  r.plainBackFaces = flip ? 1 : 0;
  r.textureEverySurface = flip ? 1 : 0;
  auto install = [&](int surface, const Picture* picture) {
    if (!picture) return;
    r.surfaceTable[surface].pixels = const_cast<uint8_t*>(picture->pixels.data());
    r.surfaceTable[surface].width = picture->width;
    r.surfaceTable[surface].height = picture->height;
  };
  install(2, request.page);
  if (flip) install(0, request.oldPage);
  r.scenes[0] = &scene;
  scene.sceneTime = request.time;
  // Bit 0 of mirror mirrors x and bit 1 mirrors y, so 3 mirrors both.
  engine::renderScene(*state, 0, request.mirror & 1, (request.mirror >> 1) & 1);
  engine::freeScene(scene);
  return 0;
}

}  // namespace qbx::datapack

// Pictures of the transition scenes as the scene effects draw them, with a
// test card as the page: for the contact sheets and the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "datapack/datapack.h"

namespace qbx::datapack {

// A W x H picture of 4-byte pixels: B, G, R and a fourth byte (the
// opacity for textures).
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  Picture() = default;
  Picture(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4, 0) {}
  uint8_t* at(int x, int y) { return &pixels[4 * (static_cast<size_t>(y) * width + x)]; }
  const uint8_t* at(int x, int y) const { return &pixels[4 * (static_cast<size_t>(y) * width + x)]; }
};

// An asymmetric test card: a coloured frame, an arrow pointing right and
// up, a corner mark at the top left, a hue ramp from left to right, and a
// half-clear band at the bottom, so that a mirror, a turn, a shift or a
// missed blend shows.  variant 0 and 1 differ in colour (new and old page).
Picture testCard(int width, int height, int variant = 0);

struct ScenePicture {
  const SceneEntry* scene = nullptr;
  float time = 0;
  int mirror = 0;               // 1: mirrorX, 2: mirrorY, 3: both
  const Picture* page = nullptr;     // the new page (surface 2)
  const Picture* oldPage = nullptr;  // flips: the old page (surface 0)
};

// Renders the scene file of `request.scene` below vlhome at request.time
// over `target` (a picture of the field's size, which it draws into), with
// no light, as the scene effects set up their view.  0, or -1 with error.
int renderScenePicture(const std::string& vlhome, const ScenePicture& request, Picture& target, std::string& error);

// The hold phase: the page composed flat over the target with its opacity.
void composeFlat(const Picture& page, Picture& target);

}  // namespace qbx::datapack

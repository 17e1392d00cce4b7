// Edge pass: every pixel on or next to a coverage mark is rendered again as
// a tile of b x b samples of the whole scene at b times the resolution and
// replaced by the tile's mean.  The tile starts as the pixel's backdrop, so
// the mean blends the edge with the video behind it.
//
//   frame pixel x      ->  columns x*b .. x*b+b-1 of the enlarged picture
//   tile               ->  starts b/2 further: samples at x + 0.75 .. x + 1.5 (b = 4)
#include <cstring>

#include "engine/internal/build_variant.h"
#include "engine/internal/raster.h"

namespace qbx::engine {
namespace {

// The scene renders of a tile.  Nothing that posing and projection read
// changes from tile to tile (the view is the enlarged one throughout; the
// tile origin only enters the rasterizer), so the first tile poses and
// projects each render's objects and every tile draws the kept points: the
// pictures and the state left behind are those of a renderScene per tile.
template <Variant V>
void renderTile(EngineState<V>& state, detail::PosedScene<V> (&scenes)[kMaxSavedRenders], bool& posed) {
  RenderState<V>& render = state.render;
  auto drawPass = [&](int i, const SavedPass& pass) {
    if (render.referenceSpans != 0) {  // the straightforward pass, which the tests compare with this one
      renderScene(state, pass.slot, pass.mirrorX, pass.mirrorY);
      return;
    }
    if (!posed) scenes[i].pose(state, pass.slot, pass.mirrorX, pass.mirrorY);
    scenes[i].draw(state, pass.mirrorX, pass.mirrorY);
  };
  if constexpr (kRenderTable<V>.savedRenderList) {
    const int count = render.savedRenderCount < 0 ? 0
                      : render.savedRenderCount > kMaxSavedRenders ? kMaxSavedRenders
                                                                    : render.savedRenderCount;
    for (int i = 0; i < count; ++i) {
      const SavedRender& saved = render.savedRenders[i];
      render.lightPosition = saved.lightPosition;
      for (const SavedSurface& entry : saved.surfaces)
        if (entry.surface >= 0 && entry.surface < kSurfaceTableSlots) render.surfaceTable[entry.surface] = entry.image;
      drawPass(i, saved.pass);
    }
  } else {
    render.lightPosition = render.savedLightPosition;
    drawPass(0, render.savedPass);
  }
  posed = true;
}

// The sums of each of the four bytes over a tile's pixels.  Up to 257
// pixels, bytes 0 and 2 are summed in the two 16-bit halves of one word and
// bytes 1 and 3 in another: a half reaches at most 257 x 255 < 65536, so no
// half carries into the next.
[[maybe_unused]] void tileSums(const uint8_t* tile, size_t pixels, unsigned sum[4]) {
  if (pixels <= 257) {
    uint32_t even = 0, odd = 0;
    for (size_t i = 0; i < pixels; ++i) {
      uint32_t word;
      std::memcpy(&word, tile + 4 * i, 4);
      even += word & 0x00FF00FFu;
      odd += (word >> 8) & 0x00FF00FFu;
    }
    sum[0] = even & 0xFFFFu, sum[1] = odd & 0xFFFFu, sum[2] = even >> 16, sum[3] = odd >> 16;
    return;
  }
  sum[0] = sum[1] = sum[2] = sum[3] = 0;
  for (size_t i = 0; i < pixels; ++i)
    for (int c = 0; c < 4; ++c) sum[c] += tile[4 * i + c];
}

}  // namespace

template <Variant V>
  requires(kRenderTable<V>.hasEdgePass)
void antialiasEdges(EngineState<V>& state, int factor) {
  RenderState<V>& render = state.render;
  const int b = factor;
  if (b <= 0 || b > 64) return;
  const size_t tilePixels = static_cast<size_t>(b) * b;
  // Save.
  const int centreX = detail::truncToInt(render.viewCentreX), centreY = detail::truncToInt(render.viewCentreY);
  const float scaleX = render.viewScaleX, scaleY = render.viewScaleY;
  const int W = detail::truncToInt(render.targetWidthF), H = detail::truncToInt(render.targetHeightF);
  const int S = render.targetWidth;
  uint8_t* const colour = render.colourBuffer;
  const size_t bufferPixels = render.bufferPixels;
  // What the pass reads and writes must exist: the frame's three buffers and
  // backdrop for S x H pixels, the tile in the sample table and the depth
  // buffer.
  if (S <= 0 || H <= 0 || W <= 0 || W > (1 << 24) || H > (1 << 24) || !colour || !render.coverageBuffer || !render.depthBuffer || !render.backdrop ||
      !render.sampleTable || render.sampleTableBytes < 4 * tilePixels ||
      static_cast<size_t>(S) * static_cast<size_t>(H) > bufferPixels || bufferPixels < tilePixels)
    return;
  const uint8_t* coverage = render.coverageBuffer;

  // Enlarge the view.
  render.viewScaleX = static_cast<float>(W * b) * 0.8f;
  render.viewCentreX = static_cast<float>(W * b) * 0.5f;
  render.viewScaleY = static_cast<float>(H * b);
  render.viewCentreY = static_cast<float>(H * b) * 0.5f;
  render.colourBuffer = render.sampleTable;
  render.supersamplePass = 1;
  render.bufferPixels = tilePixels;

  detail::PosedScene<V> scenes[kMaxSavedRenders];
  bool posed = false;

  // Every marked pixel and its four neighbours.  Most of the picture has
  // no mark near it: eight columns at a time whose coverage bytes, those of
  // the lines above and below and the columns on either side are all 0 are
  // passed over (none of them is 255).
  auto marked = [&](int x, int y) { return coverage[static_cast<size_t>(y) * S + x] == 255; };
  auto word = [&](int x, int y) {
    uint64_t w = 0;
    if (y >= 0 && y < H) std::memcpy(&w, coverage + static_cast<size_t>(y) * S + x, sizeof w);
    return w;
  };
  const int parity = shownParity(render);
  for (int y = 0; y < H; ++y) {
    if (parity >= 0 && (y & 1) != parity) continue;  // no pixel of this line is read back
    for (int x = 0; x < S; ++x) {
      if (x + 8 <= S && (x & 7) == 0) {
        const bool sides = (x > 0 && coverage[static_cast<size_t>(y) * S + x - 1] != 0) ||
                           (x + 8 < S && coverage[static_cast<size_t>(y) * S + x + 8] != 0);
        if (!sides && (word(x, y - 1) | word(x, y) | word(x, y + 1)) == 0) {
          x += 7;
          continue;
        }
      }
      const bool again = marked(x, y) || (x + 1 < S && marked(x + 1, y)) || (y + 1 < H && marked(x, y + 1)) ||
                         (x > 0 && marked(x - 1, y)) || (y > 0 && marked(x, y - 1));
      if (!again) continue;
      render.targetWidthF = static_cast<float>(b);
      render.targetHeightF = static_cast<float>(b);
      render.targetWidth = b;
      // The seed read once: the tile and the backdrop are different buffers,
      // but the compiler cannot know that.
      uint32_t seed;
      std::memcpy(&seed, render.backdrop + 4 * (static_cast<size_t>(y) * S + x), 4);
      for (size_t i = 0; i < tilePixels; ++i) std::memcpy(render.sampleTable + 4 * i, &seed, 4);
      render.tileOriginX = x * b + b / 2;
      render.tileOriginY = y * b + b / 2;
      std::memset(render.depthBuffer, 0, tilePixels * sizeof(float));
      renderTile(state, scenes, posed);
      unsigned sum[4];
      tileSums(render.sampleTable, tilePixels, sum);
      uint8_t* out = colour + 4 * (static_cast<size_t>(y) * S + x);
      for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>(sum[c] / tilePixels);
    }
  }

  // Restore; the centres come back as whole numbers.
  render.targetWidth = S;
  render.targetWidthF = static_cast<float>(W);
  render.targetHeightF = static_cast<float>(H);
  render.viewScaleX = scaleX, render.viewScaleY = scaleY;
  render.viewCentreX = static_cast<float>(centreX), render.viewCentreY = static_cast<float>(centreY);
  render.supersamplePass = 0;
  render.tileOriginX = render.tileOriginY = 0;
  render.colourBuffer = colour;
  render.bufferPixels = bufferPixels;
}

#if QBX_ENGINE_VARIANT == 0 || QBX_ENGINE_VARIANT == 2 || QBX_ENGINE_VARIANT == 4
template void antialiasEdges<kVariant>(EngineState<kVariant>&, int);
#endif

}  // namespace qbx::engine

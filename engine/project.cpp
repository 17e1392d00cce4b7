// Projection of posed points: a pinhole with the focal factor 1.4007, a
// scale in pixels per axis and the screen centre.  Positive view-space x
// lands left of the centre and positive y above it.
#include <algorithm>
#include <cmath>

#include "engine/internal/build_variant.h"
#include "engine/render.h"

namespace qbx::engine {
namespace {

constexpr double kFocal = 1.4007;
// Depths at or behind the viewer are projected at this depth: the
// single-precision 0.01, widened.
constexpr double kNearDepth = static_cast<double>(0.01f);
constexpr double kAxisSnap = 0.01;
// The letters' screen offsets are where an offset would project at this depth.
constexpr double kLetterDepth = 8.21;

}  // namespace

template <Variant V>
void projectPoints(EngineState<V>& state) {
  RenderState<V>& render = state.render;
  using Screen = ScreenPointOf<V>;
  ViewPoint* view = state.buffers.viewPoints;
  auto* screen = static_cast<Screen*>(state.buffers.screenPoints);
  render.screenPointCount = 0;
  if (!view || !screen) return;
  const size_t capacity =
      std::min(state.buffers.viewPointsBytes / sizeof(ViewPoint), state.buffers.screenPointsBytes / sizeof(Screen));
  if (capacity == 0) return;

  // The mirror lasts one call: the scales read unmirrored between calls.
  if (render.mirrorX != 0) render.viewScaleX = -render.viewScaleX;
  if (render.mirrorY != 0) render.viewScaleY = -render.viewScaleY;
  const double sx = render.viewScaleX, sy = render.viewScaleY;
  const double cx = render.viewCentreX, cy = render.viewCentreY;

  [[maybe_unused]] bool offset = false;
  [[maybe_unused]] double offsetX = 0, offsetY = 0;
  if constexpr (kRenderTable<V>.screenOffset) {
    const double d = state.pose.offsetZ - kLetterDepth;
    // A letter placed exactly at the reference depth has no screen offset
    // (the quotient would be infinite).
    offset = state.pose.screenOffsetOn != 0 && d != 0;
    if (offset) offsetX = sx * state.pose.offsetX * kFocal / d, offsetY = sy * state.pose.offsetY * kFocal / d;
  }

  // The last entry is kept for the end marker of a list that fills the buffer.
  size_t i = 0;
  for (; i + 1 < capacity && !isEndPoint(view[i]); ++i) {
    ViewPoint& p = view[i];
    if constexpr (kRenderTable<V>.snapsViewAxes) {
      if (std::fabs(p.y) < kAxisSnap) p.y = std::copysign(0.0, p.y);
      if (std::fabs(p.x) < kAxisSnap) p.x = std::copysign(0.0, p.x);
    }
    const double zc = p.z > kNearDepth ? p.z : kNearDepth;
    const double k = kFocal / zc;
    Screen& o = screen[i];
    if constexpr (V == Variant::C) {
      o.z = zc;
      o.x = -(sx * p.x) * k + cx;
      o.y = -(sy * p.y) * k + cy;
    } else {
      o.z = static_cast<float>(zc);
      o.x = static_cast<float>(-(sx * p.x) * k + cx);
      o.y = static_cast<float>(-(sy * p.y) * k + cy);
      if constexpr (kRenderTable<V>.screenOffset) {
        if (offset) {
          o.x = static_cast<float>(static_cast<double>(o.x) + offsetX);
          o.y = static_cast<float>(static_cast<double>(o.y) + offsetY);
        }
      }
    }
  }
  screen[i].x = -1;
  screen[i].y = -1;
  render.screenPointCount = static_cast<int>(i);

  if (render.mirrorX != 0) render.viewScaleX = -render.viewScaleX;
  if (render.mirrorY != 0) render.viewScaleY = -render.viewScaleY;
}

template void projectPoints<kVariant>(EngineState<kVariant>&);

}  // namespace qbx::engine

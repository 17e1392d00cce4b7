// Scene render and polygon pass: objects in scene order, each posed,
// projected and drawn in two passes (surfaces 1 and 2 first), and the light
// amounts of the shading set-up.
#include <algorithm>
#include <cstring>

#include "engine/internal/build_variant.h"
#include "engine/internal/raster.h"

namespace qbx::engine {
namespace {

// Draws object `record` of the scene: pose, project, polygon pass.
template <Variant V>
void drawObject(EngineState<V>& state, Scene<V>& scene, int record) {
  if (poseObject(state, scene, record) != 0) return;
  projectPoints(state);
  // A loaded polygon array ends within polygonCount + 1 records; an object
  // built by hand may leave the count at 0 and relies on its end record.
  const int count = scene.objects[record].polygonCount;
  drawPolygons(state, scene.objects[record].polygons, scene.objects, count > 0 ? count + 1 : 1 << 30);
}

template <Variant V>
void drawScene(EngineState<V>& state, Scene<V>* scene) {
  if (!scene || !scene->records || !scene->objects) return;
  const int records = std::min(kTable<V>.sceneRecordSlots, kTable<V>.sceneObjects);
  for (int i = 0; i < records && scene->records[i].name[0] != 0; ++i) {
    if constexpr (kRenderTable<V>.skipsNullObjects) {
      if (std::strcmp(scene->records[i].name, "NULL") == 0) continue;
    }
    drawObject(state, *scene, i);
  }
}

}  // namespace

template <Variant V>
  requires(kRenderTable<V>.hasRenderScene && !kRenderTable<V>.fixedSlot)
void renderScene(EngineState<V>& state, int slot, int mirrorX, int mirrorY) {
  state.render.mirrorX = mirrorX;
  state.render.mirrorY = mirrorY;
  drawScene(state, slot >= 0 && slot < kSceneSlots ? state.render.scenes[slot] : nullptr);
}

template <Variant V>
  requires(kRenderTable<V>.fixedSlot)
void renderScene(EngineState<V>& state) {
  state.render.mirrorX = 0;
  state.render.mirrorY = 0;
  drawScene(state, state.render.scenes[0]);
}

template <Variant V>
  requires(!kRenderTable<V>.hasRenderScene)
void drawSceneObjects(EngineState<V>& state, Scene<V>& scene) {
  drawScene(state, &scene);
}

template <Variant V>
void drawPolygons(EngineState<V>& state, const PolygonOf<V>* polygons, const CompiledObject<V>* objects,
                  int maxPolygons) {
  if (!polygons) return;
  const CompiledObject<V>* owner = objects;  // its surface images serve every object
  const detail::ObjectContext context = detail::objectContext(state);
  auto firstPass = [](int surface) { return surface == 1 || surface == 2; };
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < maxPolygons && polygons[i].a != -1; ++i) {
      if (firstPass(polygons[i].surface) == (pass == 0)) detail::drawTriangle(state, context, polygons[i], owner);
    }
  }
}

template <Variant V>
void flatLightAmounts(const RenderState<V>& render, double d, int32_t add[3]) {
  if (d < 0) d = render.twoSided != 0 ? -d : 0;
  const double s = render.lightIntensity * d;
  add[0] = detail::truncToInt(render.lightColour.b * s);
  add[1] = detail::truncToInt(render.lightColour.g * s);
  add[2] = detail::truncToInt(render.lightColour.r * s);
}

template <Variant V>
void addPixelLight(const RenderState<V>& render, const Shading& shading, uint8_t* pixel, const ViewPoint& p,
                   float cue) {
  bool cueScales = false;
  if constexpr (kRenderTable<V>.fixedDepthCue) cueScales = true;
  else if constexpr (kRenderTable<V>.depthCue) cueScales = render.depthCueAlpha != 0;
  detail::pixelLight(render, shading, pixel, p, cue, cueScales);
}

template <Variant V>
  requires(kRenderTable<V>.directionalLight)
double lightFadeScale(double t) {
  constexpr double kIn = static_cast<double>(0.05f), kOut = static_cast<double>(0.95f);
  if (t < kIn) return t / kIn;
  if (t > kOut) return 1 - (t - kOut) / kIn;
  return 1.0;
}

constexpr Variant V = kVariant;
#if QBX_ENGINE_VARIANT == 1
template void renderScene<V>(EngineState<V>&);
#elif QBX_ENGINE_VARIANT == 3
template void drawSceneObjects<V>(EngineState<V>&, Scene<V>&);
#else
template void renderScene<V>(EngineState<V>&, int, int, int);
#endif
#if QBX_ENGINE_VARIANT == 2
template double lightFadeScale<V>(double);
#endif
template void drawPolygons<V>(EngineState<V>&, const PolygonOf<V>*, const CompiledObject<V>*, int);
template void flatLightAmounts<V>(const RenderState<V>&, double, int32_t[3]);
template void addPixelLight<V>(const RenderState<V>&, const Shading&, uint8_t*, const ViewPoint&, float);

}  // namespace qbx::engine

// Scene render and polygon pass: objects in scene order, each posed,
// projected and drawn in two passes (surfaces 1 and 2 first), and the light
// amounts of the shading set-up.
#include <algorithm>
#include <cstring>

#include "engine/internal/build_variant.h"
#include "engine/internal/raster.h"

namespace qbx::engine {
namespace {

// The polygon pass over the object just projected, with its context;
// setups: one kept set-up per polygon, or null.
template <Variant V>
void drawPolygonPasses(EngineState<V>& state, const detail::ObjectContext& context, const PolygonOf<V>* polygons,
                       const CompiledObject<V>* objects, int maxPolygons, detail::TriangleSetup* setups = nullptr) {
  // Polygons are drawn in two passes. Pass 0 draws only the polygons on surface 1 or 2, and pass 1
  // draws all the others, so each polygon is drawn once. For surfaces {0, 1, 3, 2}, pass 0 draws
  // indices 1 and 3, then pass 1 draws 0 and 2.
  if (!polygons) return;
  const CompiledObject<V>* owner = objects;  // its surface images serve every object
  auto firstPass = [](int surface) { return surface == 1 || surface == 2; };
  for (int pass = 0; pass < 2; ++pass) {
    // The scan stops at whichever comes first: maxPolygons, or the end record with a == -1. Each
    // polygon's set-up is taken from the same index i.
    for (int i = 0; i < maxPolygons && polygons[i].a != -1; ++i) {
      if (firstPass(polygons[i].surface) == (pass == 0))
        detail::drawTriangle(state, context, polygons[i], owner, setups ? setups + i : nullptr);
    }
  }
}

template <Variant V>
int polygonCount(const PolygonOf<V>* polygons, int maxPolygons) {
  // Counts the records before the end record, capped at maxPolygons; pose uses the count to size
  // the set-up store.
  int n = 0;
  while (n < maxPolygons && polygons[n].a != -1) ++n;
  return n;
}

// A loaded polygon array ends within polygonCount + 1 records; an object
// built by hand may leave the count at 0 and relies on its end record.
template <Variant V>
int polygonLimit(const CompiledObject<V>& object) {
  // A polygonCount of 12 gives a limit of 13, so the end record at index 12 is still inside the
  // limit. A count of 0 gives 2^30, so only the end record stops the scan.
  return object.polygonCount > 0 ? object.polygonCount + 1 : 1 << 30;
}

// Calls drawn(record) for every object of the scene that renderScene draws,
// after posing and projecting it.
template <Variant V, class Drawn>
void poseScene(EngineState<V>& state, Scene<V>* scene, Drawn drawn) {
  // A missing scene, record table or object table draws nothing.
  if (!scene || !scene->records || !scene->objects) return;
  // Records are bounded by the smaller of the two table sizes, and the loop also stops at the
  // first record with an empty name.
  const int records = std::min(kTable<V>.sceneRecordSlots, kTable<V>.sceneObjects);
  for (int i = 0; i < records && scene->records[i].name[0] != 0; ++i) {
    if constexpr (kRenderTable<V>.skipsNullObjects) {
      // In these variants a record named "NULL" is skipped and never posed.
      if (std::strcmp(scene->records[i].name, "NULL") == 0) continue;
    }
    // A nonzero result from poseObject skips the object. Otherwise projection and the callback run
    // in this order, because the callback reads the points that were just projected.
    if (poseObject(state, *scene, i) != 0) continue;
    projectPoints(state);
    drawn(i);
  }
}

template <Variant V>
void drawScene(EngineState<V>& state, Scene<V>* scene) {
  // Each object is drawn before the next one is posed, since the next projection overwrites the
  // shared point buffers.
  poseScene(state, scene, [&](int record) {
    const CompiledObject<V>& object = scene->objects[record];
    drawPolygons(state, object.polygons, scene->objects, polygonLimit(object));
  });
}

}  // namespace

template <Variant V>
  requires(kRenderTable<V>.hasRenderScene && !kRenderTable<V>.fixedSlot)
void renderScene(EngineState<V>& state, int slot, int mirrorX, int mirrorY) {
  // The mirror flags stay in the render state after the call returns.
  state.render.mirrorX = mirrorX;
  state.render.mirrorY = mirrorY;
  // A slot outside 0..kSceneSlots-1 gives a null scene, so nothing is drawn.
  drawScene(state, slot >= 0 && slot < kSceneSlots ? state.render.scenes[slot] : nullptr);
}

template <Variant V>
  requires(kRenderTable<V>.fixedSlot)
void renderScene(EngineState<V>& state) {
  // This variant always draws scene 0 and always clears mirroring.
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
  // The context is taken from the state as it is now, so it belongs to the object projected last.
  drawPolygonPasses(state, detail::objectContext(state), polygons, objects, maxPolygons);
}

template <Variant V>
void detail::PosedScene<V>::pose(EngineState<V>& state, int slot, int mirrorX, int mirrorY) {
  // All four stores are cleared, so a repeated pose keeps nothing from the earlier call.
  objects_.clear(), views_.clear(), screens_.clear(), setups_.clear();
  state.render.mirrorX = mirrorX;
  state.render.mirrorY = mirrorY;
  Scene<V>* scene = slot >= 0 && slot < kSceneSlots ? state.render.scenes[slot] : nullptr;
  poseScene(state, scene, [&](int record) {
    const CompiledObject<V>& object = scene->objects[record];
    // An object without polygons gets no entry and no copied points.
    if (!object.polygons) return;
    const ObjectContext context = objectContext(state);
    // The triangles read the points below the count the projection wrote.
    const size_t count = static_cast<size_t>(std::max(context.pointCount, 0));
    const auto* screen = static_cast<const ScreenPointOf<V>*>(state.buffers.screenPoints);
    const int limit = polygonLimit(object);
    // first and firstSetup are the store sizes taken before this object's data is appended, so
    // they index where that data begins.
    objects_.push_back({object.polygons, scene->objects, limit, context, views_.size(), setups_.size()});
    // The points are copied here because the next object's projection reuses the buffers.
    views_.insert(views_.end(), state.buffers.viewPoints, state.buffers.viewPoints + count);
    screens_.insert(screens_.end(), screen, screen + count);
    // One value-initialised set-up is reserved per polygon, and drawing keeps it across draws.
    setups_.resize(setups_.size() + static_cast<size_t>(polygonCount<V>(object.polygons, limit)));
  });
}

template <Variant V>
void detail::PosedScene<V>::draw(EngineState<V>& state, int mirrorX, int mirrorY) const {
  state.render.mirrorX = mirrorX;
  state.render.mirrorY = mirrorY;
  // The buffer pointers are saved because the loop points them at each object's copied points;
  // they are restored after the loop.
  const EngineBuffers buffers = state.buffers;
  for (const Object& o : objects_) {
    state.buffers.viewPoints = const_cast<ViewPoint*>(views_.data()) + o.first;
    state.buffers.screenPoints = const_cast<ScreenPointOf<V>*>(screens_.data()) + o.first;
    drawPolygonPasses(state, o.context, o.polygons, o.objects, o.maxPolygons, setups_.data() + o.firstSetup);
  }
  state.buffers = buffers;
}

template <Variant V>
void flatLightAmounts(const RenderState<V>& render, double d, int32_t add[3]) {
  // A negative d lights a face only when two-sided lighting is on, where it is mirrored: d = -0.5
  // becomes 0.5. Otherwise d becomes 0 and adds no light.
  if (d < 0) d = render.twoSided != 0 ? -d : 0;
  const double s = render.lightIntensity * d;
  // The amounts are truncated and stored in blue, green, red order.
  add[0] = detail::truncToInt(render.lightColour.b * s);
  add[1] = detail::truncToInt(render.lightColour.g * s);
  add[2] = detail::truncToInt(render.lightColour.r * s);
}

template <Variant V>
void addPixelLight(const RenderState<V>& render, const Shading& shading, uint8_t* pixel, const ViewPoint& p,
                   float cue) {
  bool cueScales = false;
  // Fixed-cue variants always scale by the cue, depth-cue variants scale only when depthCueAlpha
  // is nonzero, and the rest never scale.
  if constexpr (kRenderTable<V>.fixedDepthCue) cueScales = true;
  else if constexpr (kRenderTable<V>.depthCue) cueScales = render.depthCueAlpha != 0;
  detail::pixelLight(render, shading, pixel, p, cue, cueScales);
}

template <Variant V>
  requires(kRenderTable<V>.directionalLight)
double lightFadeScale(double t) {
  // The scale ramps up over the first 0.05 and down over the last 0.05, using values converted
  // from float. For example, t = 0.025 gives 0.5 and t = 0.975 gives 0.5.
  constexpr double kIn = static_cast<double>(0.05f), kOut = static_cast<double>(0.95f);
  if (t < kIn) return t / kIn;
  if (t > kOut) return 1 - (t - kOut) / kIn;
  return 1.0;
}

// Only the functions that match the variant this build selects are instantiated.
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
#if QBX_ENGINE_VARIANT == 0 || QBX_ENGINE_VARIANT == 2 || QBX_ENGINE_VARIANT == 4
template class detail::PosedScene<V>;
#endif
template void flatLightAmounts<V>(const RenderState<V>&, double, int32_t[3]);
template void addPixelLight<V>(const RenderState<V>&, const Shading&, uint8_t*, const ViewPoint&, float);

}  // namespace qbx::engine

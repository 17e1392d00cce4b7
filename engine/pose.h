// Object posing: an object's points, moved by its channels and the effect's
// pose, written into the view point buffer.
#pragma once
#include "engine/scene.h"

namespace qbx::engine {

// Poses object `record` of the scene into state.buffers.viewPoints (ending
// with the end marker) and, except in the scene variant, stores the angles
// in state.angles.  -1, with nothing posed, when the record has no object or
// the view point buffer cannot hold the object's points and the end marker.
template <Variant V>
int poseObject(EngineState<V>& state, Scene<V>& scene, int record);

// Rotations of a view point list up to its end marker, in place or into
// another list; angles in degrees.
template <Variant V>
void rotateY(const ViewPoint* source, ViewPoint* destination, double angle);
// As rotateY, with x, z and the result's y first snapped to the box
// dimensions 3.6, 5.15 and 2.88 when within 0.001 of them.
template <Variant V>
void rotateYSnapped(const ViewPoint* source, ViewPoint* destination, double angle);
template <Variant V>
void rotateZ(const ViewPoint* source, ViewPoint* destination, double angle);
template <Variant V>
void rotateX(const ViewPoint* source, ViewPoint* destination, double angle);

// Scene variant: scales the model points (at most count of them) by the
// scale channels, snaps them to the grid of the box sides and turns them
// about Z into the view points, which get the end marker.
template <Variant V>
  requires(V == Variant::C)
void scaleRotateZ(const ModelPoint* source, int count, ViewPoint* destination, double scaleX, double scaleY,
                  double scaleZ, double angle);

// Scene variant: moves the view points and snaps x and y to the 0.72 grid.
template <Variant V>
  requires(V == Variant::C)
void translateSnapped(ViewPoint* points, double dx, double dy, double dz);

// Plain variant: stretches one half of the object by factor (side 0: x > 0,
// 1: x < 0, 2: z < 0, 3: z > 0; other sides stretch nothing) and measures
// its extents into hingeOffsets.
template <Variant V>
  requires(V == Variant::E)
void measureStretchObject(CompiledObject<V>& object, int side, double factor);

}  // namespace qbx::engine

// Object posing.  All arithmetic is double precision; the object's own
// points are only read (measureStretchObject aside, which reshapes them).
#include "engine/pose.h"

#include <cmath>

#include "engine/envelope.h"
#include "engine/internal/build_variant.h"

namespace qbx::engine {
namespace {

constexpr double kDegreesPerRadian = 57.2957763671875;  // channel angles are radians
constexpr double kPi = 3.1415927410125732;              // pi as the single-precision constant
constexpr double kDepthShift = 3.212;                   // puts the scene in front of the camera

// Uses the single-precision kPi, so every rotation below carries that rounding; for example, an
// angle of 180 gives exactly kPi radians.
double radians(double degrees) { return degrees * kPi / 180.0; }

// Replaces v by the constant of its sign when its magnitude is within
// tolerance of it: posed box corners land exactly on the box's dimensions,
// so neighbouring faces meet without cracks.
void snap(double& v, double constant, double tolerance) {
  // The sign of v is kept. For example, v = -3.6005 with constant 3.6 and tolerance 0.001 gives
  // |3.6005 - 3.6| = 0.0005 < 0.001, so v becomes -3.6.
  if (std::fabs(std::fabs(v) - constant) < tolerance) v = v < 0 ? -constant : constant;
}

// The scene variant's grid: the multiples of 0.72 up to 3.6, in this order.
constexpr double kGrid[] = {1.44, 2.16, 0.72, 3.6, 2.88};
// This tolerance is shared with scaleRotateZ. Being far below the 0.72 step between grid
// constants, it lets at most one constant match a value.
constexpr double kGridTolerance = 0.01;

void snapToGrid(double& v) {
  // Each constant is tried in turn on the value as the previous tries left it. Because the
  // constants are at least 0.72 apart, at most one of them changes v.
  for (double constant : kGrid) snap(v, constant, kGridTolerance);
}

}  // namespace

template <Variant V>
void rotateY(const ViewPoint* source, ViewPoint* destination, double angle) {
  // cos and sin are computed once per call. The list's length comes from its end marker, and
  // destination may be source because each point is copied to p before its slot is written.
  const double c = std::cos(radians(angle)), s = std::sin(radians(angle));
  int i = 0;
  for (; !isEndPoint(source[i]); ++i) {
    const ViewPoint p = source[i];
    // Rotation about Y. For angle 90, (x, y, z) becomes (z, y, -x), up to the rounding of kPi.
    destination[i] = {p.x * c + p.z * s, p.y, p.z * c - p.x * s};
  }
  // The marker is copied so that the result can feed the next rotation in place.
  destination[i] = kEndViewPoint;
}

template <Variant V>
void rotateYSnapped(const ViewPoint* source, ViewPoint* destination, double angle) {
  constexpr double kTolerance = 0.001;
  const double c = std::cos(radians(angle)), s = std::sin(radians(angle));
  int i = 0;
  for (; !isEndPoint(source[i]); ++i) {
    ViewPoint p = source[i];
    // The snaps act on the copy p, so a separate source list stays unchanged. y is not rotated, so
    // its snapped value passes straight through.
    snap(p.z, 5.15, kTolerance);
    snap(p.x, 3.6, kTolerance);
    snap(p.y, 2.88, kTolerance);
    destination[i] = {p.x * c + p.z * s, p.y, p.z * c - p.x * s};
  }
  destination[i] = kEndViewPoint;
}

template <Variant V>
void rotateZ(const ViewPoint* source, ViewPoint* destination, double angle) {
  const double c = std::cos(radians(angle)), s = std::sin(radians(angle));
  int i = 0;
  for (; !isEndPoint(source[i]); ++i) {
    const ViewPoint p = source[i];
    // Rotation about Z: x' = x cos - y sin and y' = x sin + y cos, with z kept.
    destination[i] = {p.x * c - p.y * s, p.x * s + p.y * c, p.z};
  }
  destination[i] = kEndViewPoint;
}

template <Variant V>
void rotateX(const ViewPoint* source, ViewPoint* destination, double angle) {
  const double c = std::cos(radians(angle)), s = std::sin(radians(angle));
  int i = 0;
  for (; !isEndPoint(source[i]); ++i) {
    const ViewPoint p = source[i];
    // Rotation about X: y' = y cos - z sin and z' = y sin + z cos, with x kept.
    destination[i] = {p.x, p.y * c - p.z * s, p.y * s + p.z * c};
  }
  destination[i] = kEndViewPoint;
}

template <Variant V>
  requires(V == Variant::C)
void scaleRotateZ(const ModelPoint* source, int count, ViewPoint* destination, double scaleX, double scaleY,
                  double scaleZ, double angle) {
  const double c = std::cos(radians(angle)), s = std::sin(radians(angle));
  int i = 0;
  // Stops at count or at an end marker, whichever comes first; destination then needs count + 1
  // entries for the marker written after the loop.
  for (; i < count && !isEndPoint(source[i]); ++i) {
    double x = source[i].x * scaleX, y = source[i].y * scaleY, z = source[i].z * scaleZ;
    // The snaps act on the scaled coordinates. A value snapped to 0.36 cannot then match 0.72,
    // which is 0.36 away; z is only snapped to 2.88.
    snap(y, 0.36, kGridTolerance);
    snap(x, 0.36, kGridTolerance);
    snap(y, 0.72, kGridTolerance);
    snap(x, 0.72, kGridTolerance);
    snap(z, 2.88, kGridTolerance);
    destination[i] = {x * c - y * s, x * s + y * c, z};
  }
  destination[i] = kEndViewPoint;
}

template <Variant V>
  requires(V == Variant::C)
void translateSnapped(ViewPoint* points, double dx, double dy, double dz) {
  // Walks to the end marker. z is moved but never snapped.
  for (ViewPoint* p = points; !isEndPoint(*p); ++p) {
    p->x += dx;
    p->y += dy;
    p->z += dz;
    // The snap comes after the move, so posed x and y land on the grid even when the channel
    // values carry rounding.
    snapToGrid(p->y);
    snapToGrid(p->x);
  }
}

template <Variant V>
  requires(V == Variant::E)
void measureStretchObject(CompiledObject<V>& object, int side, double factor) {
  ModelPoint* points = object.points;
  if (!points) return;
  // The extents start from the first point as it was before stretching.
  float largestX = points[0].x, smallestX = points[0].x;
  float largestZ = points[0].z, smallestZ = points[0].z;
  // Stretches in place in float, so repeated calls compound: side 0 with factor 2, applied twice
  // to x = 1, gives 4.
  for (int i = 0; i < object.pointCount && !isEndPoint(points[i]); ++i) {
    ModelPoint& p = points[i];
    switch (side) {
      // A coordinate of exactly 0 is never stretched, so points on the dividing plane stay where
      // they are.
      case 0: if (p.x > 0) p.x = static_cast<float>(p.x * factor); break;
      case 1: if (p.x < 0) p.x = static_cast<float>(p.x * factor); break;
      case 2: if (p.z < 0) p.z = static_cast<float>(p.z * factor); break;
      case 3: if (p.z > 0) p.z = static_cast<float>(p.z * factor); break;
      default: break;
    }
    // Example: points at x = 1 and x = -1, side 0, factor 2. largestX starts at 1, point 0 becomes
    // 2 so largestX becomes 2, and smallestX ends at -1.
    if (p.x > largestX) largestX = p.x;
    if (p.x < smallestX) smallestX = p.x;
    if (p.z > largestZ) largestZ = p.z;
    if (p.z < smallestZ) smallestZ = p.z;
  }
  // Field order matches HingeOffsets, which poseObject reads when pivotMode selects a hinge.
  object.hingeOffsets = {largestX, largestZ, smallestX, smallestZ};
}

template <Variant V>
int poseObject(EngineState<V>& state, Scene<V>& scene, int record) {
  // record is checked against the scene's object count before scene.objects is indexed.
  if (!scene.records || !scene.objects || record < 0 || record >= kTable<V>.sceneObjects) return -1;
  const CompiledObject<V>& object = scene.objects[record];
  if (!object.points) return -1;
  int count = 0;
  while (count < object.pointCount && !isEndPoint(object.points[count])) ++count;
  ViewPoint* view = state.buffers.viewPoints;
  const size_t capacity = view ? state.buffers.viewPointsBytes / sizeof(ViewPoint) : 0;
  // The buffer needs count + 1 entries: 10 points need 11 ViewPoints. On failure nothing has been
  // written yet.
  if (static_cast<size_t>(count) + 1 > capacity) return -1;
  auto channel = [&](int c) { return evaluateChannel(scene, record, c); };
  const ModelPoint* points = object.points;

  if constexpr (kTable<V>.poseSteps == PoseSteps::parented) {
    const double e0 = channel(kPositionX), e1 = channel(kPositionY), e2 = channel(kPositionZ);
    const double heading = channel(kHeading) * kDegreesPerRadian;
    const double pitch = channel(kPitch) * kDegreesPerRadian;
    const double bank = channel(kBank) * kDegreesPerRadian;
    // Scene variant order: scale with bank about Z, pitch about X, heading about Y with the box
    // snaps, then a move by the negated position.
    scaleRotateZ<V>(points, count, view, channel(kScaleX), channel(kScaleY), channel(kScaleZ), bank);
    rotateX<V>(view, view, pitch);
    rotateYSnapped<V>(view, view, heading);
    translateSnapped<V>(view, -e0, -e1, -e2);
    // The parent is read from record 0.
    const int parent = scene.records[0].parent;
    if (parent >= 0 && parent < kTable<V>.sceneRecordSlots) {
      // The parent turns its children about its own rest position: move the
      // rest position to the origin, turn, then move to where the parent is
      // now.  Posed coordinates are the negated channel values, so the rest
      // position sits at (-r0, -r1, -r2) and is moved by (+r0, +r1, +r2).
      const float saved = scene.sceneTime;
      // Only these three evaluations see time 0; the saved time is restored before the current
      // pose of the parent is read.
      scene.sceneTime = 0.0f;
      const double r0 = evaluateChannel(scene, parent, kPositionX);
      const double r1 = evaluateChannel(scene, parent, kPositionY);
      const double r2 = evaluateChannel(scene, parent, kPositionZ);
      scene.sceneTime = saved;
      translateSnapped<V>(view, r0, r1, r2);
      // The parent's current position and angles; its turns are applied Z, X, Y, the same order as
      // the object's own.
      const double q0 = evaluateChannel(scene, parent, kPositionX);
      const double q1 = evaluateChannel(scene, parent, kPositionY);
      const double q2 = evaluateChannel(scene, parent, kPositionZ);
      const double q3 = evaluateChannel(scene, parent, kHeading) * kDegreesPerRadian;
      const double q4 = evaluateChannel(scene, parent, kPitch) * kDegreesPerRadian;
      const double q5 = evaluateChannel(scene, parent, kBank) * kDegreesPerRadian;
      rotateZ<V>(view, view, q5);
      rotateX<V>(view, view, q4);
      rotateYSnapped<V>(view, view, q3);
      translateSnapped<V>(view, -q0, -q1, -q2);
    }
    // Applied with or without a parent.
    translateSnapped<V>(view, 0.0, 0.0, kDepthShift);
  } else {
    const auto& pose = state.pose;
    const double e0 = channel(kPositionX), e1 = channel(kPositionY), e2 = channel(kPositionZ);
    // Base angles from state.pose are added to the channel angles, which are converted to degrees.
    const double heading = pose.baseHeading + channel(kHeading) * kDegreesPerRadian;
    const double pitch = pose.basePitch + channel(kPitch) * kDegreesPerRadian;
    const double bank = pose.baseBank + channel(kBank) * kDegreesPerRadian;
    // objectContext in the rasterizer reads these angles back to rotate face normals in the same
    // order as the points.
    state.angles = {heading, pitch, bank, pose.postHeading, pose.postPitch, pose.postBank};

    // The hinge the plain panels turn about (none: mode -1 or any other value).
    [[maybe_unused]] int hinge = -1;
    [[maybe_unused]] double hingeShift = 0.0;
    if constexpr (kTable<V>.poseSteps == PoseSteps::hinged) {
      const HingeOffsets& h = object.hingeOffsets;
      hinge = pose.pivotMode;
      const double shifts[] = {h.smallestX, h.largestX, h.smallestZ, h.largestZ};
      // Modes 0 to 3 pick smallestX, largestX, smallestZ and largestZ; for example, mode 1 with
      // largestX 2.5 gives a shift of 2.5.
      if (hinge >= 0 && hinge <= 3) hingeShift = shifts[hinge];
      else hinge = -1;
    }

    for (int i = 0; i < count; ++i) {
      ViewPoint p{points[i].x, points[i].y, points[i].z};
      if constexpr (kTable<V>.poseSteps == PoseSteps::scaled) {
        p.x = points[i].x * pose.scaleX;
        p.y = points[i].y * pose.scaleY;
        p.z = points[i].z * pose.scaleZ;
      }
      if constexpr (kTable<V>.poseSteps == PoseSteps::hinged) {
        // The x modes add the shift and the z modes subtract it, moving the chosen edge onto the
        // axis the turn is about.
        if (hinge == 0 || hinge == 1) p.x = p.x + hingeShift;
        if (hinge == 2 || hinge == 3) p.z = p.z - hingeShift;
      }
      view[i] = p;
    }
    // This marker stays within the capacity checked above.
    view[count] = kEndViewPoint;

    bool snappedFirst = kTable<V>.poseSteps == PoseSteps::scaled;
    // With scaled steps the first heading is always snapped; with hinged steps only while a hinge
    // is active.
    if constexpr (kTable<V>.poseSteps == PoseSteps::hinged) snappedFirst = hinge >= 0;
    if (snappedFirst)
      rotateYSnapped<V>(view, view, heading);
    else
      rotateY<V>(view, view, heading);
    // Order Y, Z, X, then post Y (always snapped), post Z and post X, matching rotateNormal.
    rotateZ<V>(view, view, bank);
    rotateX<V>(view, view, pitch);
    rotateYSnapped<V>(view, view, pose.postHeading);
    rotateZ<V>(view, view, pose.postBank);
    rotateX<V>(view, view, pose.postPitch);

    if constexpr (kTable<V>.poseSteps == PoseSteps::hinged) {
      // Modes 2 and 3 shift back along y: the panel has been tilted by then.
      for (int i = 0; !isEndPoint(view[i]); ++i) {
        // Modes 0 and 1 subtract along x exactly what they added before turning.
        if (hinge == 0 || hinge == 1) view[i].x = view[i].x - hingeShift;
        if (hinge == 2 || hinge == 3) view[i].y = view[i].y - hingeShift;
      }
    }

    bool withOffsets = true;
    // With scaled steps x and y get the pose offsets only while screenOffsetOn is 0; when it is
    // set, projectPoints can add a screen offset instead.
    if constexpr (kTable<V>.poseSteps == PoseSteps::scaled) withOffsets = pose.screenOffsetOn == 0;
    // Like the rotations, the moves end at the end marker (a point may have
    // landed on it; view[count] holds one in any case).
    for (int i = 0; !isEndPoint(view[i]); ++i) {
      ViewPoint& p = view[i];
      if (withOffsets) {
        p.x += pose.offsetX - e0;
        p.y += pose.offsetY - e1;
      } else {
        p.x -= e0;
        p.y -= e1;
      }
      // z always gets offsetZ. For example, e2 = 1 and offsetZ = 0 move z by +2.212.
      p.z += pose.offsetZ - (e2 - kDepthShift);
    }
  }
  // 0 means the view point buffer holds the posed points and the end marker.
  return 0;
}

// Only this build's variant is instantiated, and the variant-restricted helpers only under their
// variant number.
template int poseObject<kVariant>(EngineState<kVariant>&, Scene<kVariant>&, int);
template void rotateY<kVariant>(const ViewPoint*, ViewPoint*, double);
template void rotateYSnapped<kVariant>(const ViewPoint*, ViewPoint*, double);
template void rotateZ<kVariant>(const ViewPoint*, ViewPoint*, double);
template void rotateX<kVariant>(const ViewPoint*, ViewPoint*, double);
#if QBX_ENGINE_VARIANT == 2
template void scaleRotateZ<kVariant>(const ModelPoint*, int, ViewPoint*, double, double, double, double);
template void translateSnapped<kVariant>(ViewPoint*, double, double, double);
#endif
#if QBX_ENGINE_VARIANT == 4
template void measureStretchObject<kVariant>(CompiledObject<kVariant>&, int, double);
#endif

}  // namespace qbx::engine

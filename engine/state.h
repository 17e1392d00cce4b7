// The engine's per-plug-in state as one plain record that the caller (the
// plug-in's shell, the preview, a test or the qbx tool) owns.  In a plug-in
// it lives in the library's static storage next to the settings record; the
// engine itself keeps no statics, so several variants and several states can
// live in one process.
#pragma once
#include <cstddef>

#include "engine/render_state.h"
#include "engine/variant.h"

namespace qbx::engine {

// The renderer's working buffers, allocated by the shell's create action.
// The engine never writes past the given sizes.
//   box, letter, plain: screenPoints 24000, viewPoints 48000, polygonBuffer 4800
//   scene:              screenPoints 48000, viewPoints 48000, polygonBuffer 48000
//   qbx6:               screenPoints 120000, viewPoints 240000, polygonBuffer 4800
struct EngineBuffers {
  void* screenPoints = nullptr;  // ScreenPointOf<V> entries
  size_t screenPointsBytes = 0;
  ViewPoint* viewPoints = nullptr;
  size_t viewPointsBytes = 0;
  void* polygonBuffer = nullptr;  // PolygonOf<V> records
  size_t polygonBufferBytes = 0;
};

// Angles of the last posed object, degrees; the renderer rotates normals
// with them in the same order as the points.
struct PoseAngles {
  double heading = 0, pitch = 0, bank = 0;
  double postHeading = 0, postPitch = 0, postBank = 0;
};

// The pose an effect sets before posing (degrees and scene units).
struct ObjectPoseCommon {
  double baseHeading = 0, basePitch = 0, baseBank = 0;
  double postHeading = 0, postPitch = 0, postBank = 0;
  double offsetX = 0, offsetY = 0, offsetZ = 0;
};

template <Variant V>
struct ObjectPose : ObjectPoseCommon {};

// Letters: per-axis scale of the points, and the screen offset switch.  When
// screenOffsetOn is set, projection applies offsetX and offsetY (as the
// letter's screen offset) and posing leaves them out.
template <>
struct ObjectPose<Variant::B> : ObjectPoseCommon {
  double scaleX = 1.0, scaleY = 1.0, scaleZ = 1.0;
  int screenOffsetOn = 0;
};

// Plain panels: -1 no hinge; 0 to 3 turn about a hinge edge measured by
// measureStretchObject (0: smallest x, 1: largest x, 2: smallest z,
// 3: largest z).
template <>
struct ObjectPose<Variant::E> : ObjectPoseCommon {
  int pivotMode = -1;
};

// The scene variant takes its whole motion from the scene.
template <>
struct ObjectPose<Variant::C> {};

template <Variant V>
struct EngineState {
  EngineBuffers buffers;
  double objectScale = 1.0;  // points of "PNTS" and "ANIM" are multiplied by it at load
  ObjectPose<V> pose;
  PoseAngles angles;
  RenderState<V> render;  // the renderer's one record of this plug-in (render_state.h)
};

// Why a loader rejected a file, for tools; the plug-ins pass none.
struct LoadDiagnostic {
  char message[256] = {};
};

}  // namespace qbx::engine

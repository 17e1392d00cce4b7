// Motion envelopes: keyed channels evaluated at the scene's time.
#pragma once
#include <cmath>

#include "engine/scene.h"

namespace qbx::engine {

// The value of channel `channel` of record `record` at the scene's
// sceneTime.  A record or channel outside the scene gives 0; a key count
// above the channel's capacity is read as the capacity.
template <Variant V>
double evaluateChannel(const Scene<V>& scene, int record, int channel);

// Tangent leaving key0 towards key1 (previous: the key before key0 or null).
template <Variant V>
double outgoingTangent(const MotionKey& key0, const MotionKey& key1, const MotionKey* previous);

// Tangent arriving at key1 from key0 (next: the key after key1 or null).
template <Variant V>
double incomingTangent(const MotionKey& key0, const MotionKey& key1, const MotionKey* next);

// A two-dimensional Bezier segment: the curve parameter is solved for time
// t along the time axis, then the value is read at that parameter.
template <Variant V>
double evaluateBezier2(const MotionKey& key0, const MotionKey& key1, double t);

// Bisection for the parameter s in [lower, upper] at which the time curve
// x0..x3 reaches t within 0.0001.  Bounded: see the definition.
template <Variant V>
double solveBezierTime(double x0, double x1, double x2, double x3, double t, double lower, double upper);

// A cubic Bezier in power form.
inline double bezierPoint(double q0, double q1, double q2, double q3, double s) {
  const double c = 3.0 * (q1 - q0);
  const double b = 3.0 * (q2 - q1) - c;
  const double a = q3 - q0 - c - b;
  return a * (s * s * s) + b * (s * s) + c * s + q0;
}

// The keys of a channel as the loaders accept them: at most the capacity,
// times finite.  A negative count (the channel takes key 0's value) and keys
// out of time order are read by the evaluation without leaving the keys,
// so they are accepted.  On failure *why says what is wrong.
template <int Capacity>
bool channelIsValid(const MotionChannel<Capacity>& channel, const char** why) {
  if (channel.count > Capacity) {
    *why = "more keys than the channel holds";
    return false;
  }
  for (int i = 0; i < channel.count; ++i) {
    if (!std::isfinite(channel.keys[i].time)) {
      *why = "key time not finite";
      return false;
    }
  }
  return true;
}

}  // namespace qbx::engine

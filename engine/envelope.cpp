// Evaluation of motion channels.  The precision of every step is part of
// the result: key times and tangent factors are single precision, the
// curves are evaluated in double precision.
#include "engine/envelope.h"

#include <cmath>

#include "engine/internal/build_variant.h"

namespace qbx::engine {
namespace {

constexpr float kFlatHandle = 1e-5f;      // handle time offsets at or below this are vertical
constexpr double kSteepFactor = 100000.0;
constexpr double kTimeTolerance = 0.0001;

// Slope of a two-dimensional Bezier handle: value offset over time offset,
// scaled to the segment's length.
double handleTangent(float span, float valueOffset, float timeOffset) {
  const float product = span * valueOffset;
  if (std::fabs(timeOffset) > kFlatHandle) return static_cast<double>(product) / timeOffset;
  return static_cast<double>(product) * kSteepFactor;
}

template <Variant V>
double evaluateKeys(const MotionKey* keys, int count, int capacity, float t) {
  const int n = count > capacity ? capacity : count;
  if (n <= 1) return keys[0].value;
  int i = 0;
  while (i < n && keys[i].time <= t) ++i;
  if (i >= n) return keys[n - 1].value;
  const MotionKey* previous = nullptr;
  const MotionKey* next = nullptr;
  const MotionKey* key0 = &keys[0];
  const MotionKey* key1 = &keys[1];
  if (i > 0) {
    key0 = &keys[i - 1];
    key1 = &keys[i];
    if (i >= 2) previous = &keys[i - 2];
    if (i + 1 < n) next = &keys[i + 1];
  }
  const float span = key1->time - key0->time;
  const double s = (static_cast<double>(t) - key0->time) / span;
  switch (key1->shape) {
    case SHAPE_TCB:
    case SHAPE_HERMITE:
    case SHAPE_BEZIER: {
      const double out = outgoingTangent<V>(*key0, *key1, previous);
      const double in = incomingTangent<V>(*key0, *key1, next);
      const double s2 = s * s;
      const double s3 = s2 * s;
      const double h2 = 3.0 * s2 - 2.0 * s3;
      const double h1 = 1.0 - h2;
      const double h3 = s3 - 2.0 * s2 + s;
      const double h4 = s3 - s2;
      return h1 * key0->value + h2 * key1->value + h3 * out + h4 * in;
    }
    case SHAPE_LINEAR:
      return key0->value + s * (static_cast<double>(key1->value) - key0->value);
    case SHAPE_STEP:
      return key0->value;
    case SHAPE_BEZIER2:
      return evaluateBezier2<V>(*key0, *key1, t);
    default:
      return 0.0;
  }
}

}  // namespace

template <Variant V>
double outgoingTangent(const MotionKey& key0, const MotionKey& key1, const MotionKey* previous) {
  const float d = key1.value - key0.value;
  const float f = previous ? (key1.time - key0.time) / (key1.time - previous->time) : 0.0f;
  switch (key0.shape) {
    case SHAPE_TCB: {
      const float tension = key0.p[0], continuity = key0.p[1], bias = key0.p[2];
      const float a = (1.0f + continuity) * (1.0f - tension) * (1.0f + bias);
      const float b = (1.0f - continuity) * (1.0f - tension) * (1.0f - bias);
      if (previous) {
        const float back = key0.value - previous->value;
        return static_cast<double>(f) * (static_cast<double>(a) * back + static_cast<double>(b) * d);
      }
      return static_cast<double>(b) * d;
    }
    case SHAPE_HERMITE:
    case SHAPE_BEZIER:
      return previous ? static_cast<double>(key0.p[4]) * f : static_cast<double>(key0.p[4]);
    case SHAPE_LINEAR:
      if (previous) {
        const float back = key0.value - previous->value;
        return static_cast<double>(f) * (static_cast<double>(back) + d);
      }
      return d;
    case SHAPE_BEZIER2:
      return handleTangent(key1.time - key0.time, key0.p[3], key0.p[2]);
    default:
      return 0.0;
  }
}

template <Variant V>
double incomingTangent(const MotionKey& key0, const MotionKey& key1, const MotionKey* next) {
  const float d = key1.value - key0.value;
  const float g = next ? (key1.time - key0.time) / (next->time - key0.time) : 0.0f;
  switch (key1.shape) {
    case SHAPE_TCB: {
      const float tension = key1.p[0], continuity = key1.p[1], bias = key1.p[2];
      const float a = (1.0f - continuity) * (1.0f - tension) * (1.0f + bias);
      const float b = (1.0f + continuity) * (1.0f - tension) * (1.0f - bias);
      if (next) {
        const float ahead = next->value - key1.value;
        return static_cast<double>(g) * (static_cast<double>(b) * ahead + static_cast<double>(a) * d);
      }
      return static_cast<double>(a) * d;
    }
    case SHAPE_HERMITE:
    case SHAPE_BEZIER:
      return next ? static_cast<double>(key1.p[3]) * g : static_cast<double>(key1.p[3]);
    case SHAPE_LINEAR:
      if (next) {
        const float ahead = next->value - key1.value;
        return static_cast<double>(g) * (static_cast<double>(ahead) + d);
      }
      return d;
    case SHAPE_BEZIER2:
      return handleTangent(key1.time - key0.time, key1.p[1], key1.p[0]);
    default:
      return 0.0;
  }
}

template <Variant V>
double solveBezierTime(double x0, double x1, double x2, double x3, double t, double lower, double upper) {
  // Plain bisection.  When t lies outside the segment's times (or the curve
  // never comes within the tolerance of it) the interval shrinks onto one of
  // its ends until the midpoint equals an end and nothing changes any more;
  // the unbounded search would spin there for ever.  The search therefore
  // stops at that point and returns the stalled midpoint: about `lower` for
  // a time before the segment, about `upper` for a time after it (NaN: about
  // `upper`).  Any search that ends by the tolerance has ended long before
  // (the interval can only be halved about 1100 times before it stalls), so
  // no result inside the segment changes; kMaxHalvings only guards against
  // arithmetic surprises.
  constexpr int kMaxHalvings = 4096;
  double s = lower + (upper - lower) * 0.5;
  for (int halving = 0; halving < kMaxHalvings; ++halving) {
    s = lower + (upper - lower) * 0.5;
    const double x = bezierPoint(x0, x1, x2, x3, s);
    if (std::fabs(t - x) <= kTimeTolerance) return s;
    if (s == lower || s == upper) return s;
    if (x > t)
      upper = s;
    else
      lower = s;
  }
  return s;
}

template <Variant V>
double evaluateBezier2(const MotionKey& key0, const MotionKey& key1, double t) {
  const double x0 = key0.time;
  const double x1 = key0.shape == SHAPE_BEZIER2
                        ? static_cast<double>(key0.time) + key0.p[2]
                        : key0.time + (static_cast<double>(key1.time) - key0.time) / 3.0;
  const double x2 = static_cast<double>(key1.time) + key1.p[0];
  const double x3 = key1.time;
  const double s = solveBezierTime<V>(x0, x1, x2, x3, t, 0.0, 1.0);
  const double y0 = key0.value;
  const double y1 = key0.shape == SHAPE_BEZIER2 ? static_cast<double>(key0.value) + key0.p[3]
                                                : static_cast<double>(key0.value) + key0.p[1];
  const double y2 = static_cast<double>(key1.value) + key1.p[1];
  const double y3 = key1.value;
  return bezierPoint(y0, y1, y2, y3, s);
}

template <Variant V>
double evaluateChannel(const Scene<V>& scene, int record, int channel) {
  using Record = SceneRecordOf<V>;
  if (!scene.records || record < 0 || record >= kTable<V>.sceneRecordSlots || channel < 0 ||
      channel >= Record::kChannels)
    return 0.0;
  const auto& keys = scene.records[record].channels[channel];
  return evaluateKeys<V>(keys.keys, keys.count, keys.kCapacity, scene.sceneTime);
}

template double evaluateChannel<kVariant>(const Scene<kVariant>&, int, int);
template double outgoingTangent<kVariant>(const MotionKey&, const MotionKey&, const MotionKey*);
template double incomingTangent<kVariant>(const MotionKey&, const MotionKey&, const MotionKey*);
template double evaluateBezier2<kVariant>(const MotionKey&, const MotionKey&, double);
template double solveBezierTime<kVariant>(double, double, double, double, double, double, double);

}  // namespace qbx::engine

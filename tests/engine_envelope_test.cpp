// Motion channels: every key shape, the boundary times, and the bounded
// Bezier time search.
#include <cmath>
#include <limits>

#include "engine_support.h"

namespace qbx::engine::testing {
namespace {

constexpr Variant A = Variant::A;

MotionKey key(float value, float time, int32_t shape, std::initializer_list<float> p = {}) {
  MotionKey k{value, time, shape, {}};
  int i = 0;
  for (float v : p) k.p[i++] = v;
  return k;
}

// One in-memory record whose channel 0 holds the keys.
struct OneChannel {
  SceneRecord record{};
  Scene<A> scene{};
  explicit OneChannel(std::initializer_list<MotionKey> keys, int32_t count = -1) {
    int i = 0;
    for (const MotionKey& k : keys) record.channels[0].keys[i++] = k;
    record.channels[0].count = count >= 0 ? count : i;
    record.name[0] = 'x';
    scene.records = &record;
  }
  double at(float t) {
    scene.sceneTime = t;
    return evaluateChannel(scene, 0, 0);
  }
};

TEST(EvaluateChannel, ShapesAndBoundaryTimes) {
  const float third = 10.0f / 3.0f;
  struct Case {
    const char* what;
    std::vector<MotionKey> keys;
    float t;
    double expected;
    double tolerance;
  };
  const std::vector<Case> cases = {
      {"no keys", {}, 3, 0.0, 0},
      {"one key before", {key(7, 5, SHAPE_TCB)}, -100, 7.0, 0},
      {"one key after", {key(7, 5, SHAPE_TCB)}, 100, 7.0, 0},
      {"linear inside", {key(0, 0, SHAPE_LINEAR), key(10, 10, SHAPE_LINEAR)}, 2.5f, 2.5, 0},
      {"linear before the first key extends the segment", {key(0, 0, 3), key(10, 10, 3)}, -5, -5.0, 0},
      {"at the last key", {key(0, 0, 3), key(10, 10, 3)}, 10, 10.0, 0},
      {"after the last key", {key(0, 0, 3), key(10, 10, 3)}, 11, 10.0, 0},
      {"at an inner key", {key(0, 0, 3), key(4, 5, 3), key(-8, 10, SHAPE_TCB)}, 5, 4.0, 0},
      {"tcb without neighbours", {key(0, 0, SHAPE_TCB), key(10, 10, SHAPE_TCB)}, 5, 5.0, 0},
      // Tangents 10 and 10 with neighbours absent; s = 0.25:
      // h1 = 0.84375, h2 = 0.15625, h3 = 0.140625, h4 = -0.046875.
      {"tcb quarter", {key(0, 0, SHAPE_TCB), key(10, 10, SHAPE_TCB)}, 2.5f, 0.15625 * 10 + 0.140625 * 10 - 0.046875 * 10,
       0},
      // Explicit tangents: out = p4 of key 0 (4), in = p3 of key 1 (-2); s = 0.5:
      // h1 = h2 = 0.5, h3 = 0.125, h4 = -0.125.
      {"hermite", {key(2, 0, SHAPE_HERMITE, {0, 0, 0, 0, 4}), key(6, 10, SHAPE_HERMITE, {0, 0, 0, -2, 0})}, 5,
       0.5 * 2 + 0.5 * 6 + 0.125 * 4 - 0.125 * -2, 0},
      {"bezier keys use the hermite tangents", {key(2, 0, SHAPE_BEZIER, {0, 0, 0, 0, 4}),
                                               key(6, 10, SHAPE_BEZIER, {0, 0, 0, -2, 0})},
       5, 0.5 * 2 + 0.5 * 6 + 0.125 * 4 - 0.125 * -2, 0},
      {"step holds the first value", {key(3, 0, SHAPE_LINEAR), key(9, 10, SHAPE_STEP)}, 9.99f, 3.0, 0},
      {"unknown shape gives 0", {key(3, 0, SHAPE_LINEAR), key(9, 10, 6)}, 5, 0.0, 0},
      {"negative shape gives 0", {key(3, 0, SHAPE_LINEAR), key(9, 10, -1)}, 5, 0.0, 0},
      {"bezier2 on a straight line", {key(0, 0, SHAPE_BEZIER2, {0, 0, third, third}),
                                      key(10, 10, SHAPE_BEZIER2, {-third, -third})},
       2.5f, 2.5, 1e-4},
      {"bezier2 after a linear key uses a third of the segment", {key(0, 0, SHAPE_LINEAR, {0, third}),
                                                                  key(10, 10, SHAPE_BEZIER2, {-third, -third})},
       7.5f, 7.5, 1e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OneChannel channel({});
    for (size_t i = 0; i < c.keys.size(); ++i) channel.record.channels[0].keys[i] = c.keys[i];
    channel.record.channels[0].count = static_cast<int32_t>(c.keys.size());
    if (c.tolerance == 0)
      EXPECT_DOUBLE_EQ(channel.at(c.t), c.expected);
    else
      EXPECT_NEAR(channel.at(c.t), c.expected, c.tolerance);
  }
}

TEST(EvaluateChannel, NeighbourKeysScaleTheTangents) {
  // Three linear keys 0, 10, 30 at times 0, 10, 20.  In the second segment
  // the outgoing tangent uses the previous key: f = 10/20, (10 + 20) x 0.5 =
  // 15; the incoming tangent has no next key: d = 20.  s = 0.5.
  OneChannel channel({key(0, 0, 3), key(10, 10, 3), key(30, 20, SHAPE_TCB)});
  EXPECT_DOUBLE_EQ(channel.at(15), 0.5 * 10 + 0.5 * 30 + 0.125 * 15 - 0.125 * 20);
  EXPECT_DOUBLE_EQ(outgoingTangent<A>(key(10, 10, 3), key(30, 20, 0), nullptr), 20.0);
  const MotionKey previous = key(0, 0, 3);
  EXPECT_DOUBLE_EQ(outgoingTangent<A>(key(10, 10, 3), key(30, 20, 0), &previous), 15.0);
  const MotionKey next = key(0, 40, 3);
  // g = 10 / 30 in single precision.
  const float g = 10.0f / 30.0f;
  EXPECT_DOUBLE_EQ(incomingTangent<A>(key(10, 10, 3), key(30, 20, 3), &next), static_cast<double>(g) * (-30.0f + 20.0f));
  // Tension 1 flattens a TCB key.
  EXPECT_DOUBLE_EQ(outgoingTangent<A>(key(10, 10, SHAPE_TCB, {1, 0, 0}), key(30, 20, 0), &previous), 0.0);
}

TEST(EvaluateChannel, Bezier2HandleTangents) {
  struct Case {
    float timeOffset, valueOffset;
    double expected;
  };
  // Segment length 10.
  const Case cases[] = {{2, 3, 10 * 3 / 2.0}, {1e-5f, 2, 10 * 2 * 100000.0}, {-1e-5f, 2, 10 * 2 * 100000.0},
                        {0, 0.5f, 10 * 0.5 * 100000.0}, {2e-5f, 1, 10.0 / 2e-5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeOffset);
    const MotionKey k0 = key(0, 0, SHAPE_BEZIER2, {0, 0, c.timeOffset, c.valueOffset});
    const MotionKey k1 = key(0, 10, SHAPE_BEZIER2, {c.timeOffset, c.valueOffset});
    EXPECT_DOUBLE_EQ(outgoingTangent<A>(k0, k1, nullptr), c.expected);
    EXPECT_DOUBLE_EQ(incomingTangent<A>(k0, k1, nullptr), c.expected);
  }
}

TEST(SolveBezierTime, EndsForEveryTime) {
  // A straight time line from 0 to 10: inside, the parameter is t / 10;
  // outside the segment or for NaN the search stops at an end.
  const double third = 10.0 / 3.0;
  EXPECT_NEAR(solveBezierTime<A>(0, third, 2 * third, 10, 2.5, 0, 1), 0.25, 1e-5);
  EXPECT_NEAR(solveBezierTime<A>(0, third, 2 * third, 10, -5, 0, 1), 0.0, 1e-12);
  EXPECT_NEAR(solveBezierTime<A>(0, third, 2 * third, 10, 50, 0, 1), 1.0, 1e-12);
  EXPECT_NEAR(solveBezierTime<A>(0, third, 2 * third, 10, std::nan(""), 0, 1), 1.0, 1e-12);
  // Times too large for the tolerance to be reachable in double precision.
  EXPECT_GE(solveBezierTime<A>(0, 1e30, 2e30, 3e30, 1.5e30 + 1, 0, 1), 0.0);
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_GE(solveBezierTime<A>(0, inf, -inf, 1, 0.5, 0, 1), 0.0);
}

TEST(EvaluateChannel, Bezier2BeforeTheFirstKeyEnds) {
  // Before the first key the search has no solution; it must still end and
  // give the segment's start.
  OneChannel channel({key(1, 0, SHAPE_BEZIER2, {0, 0, 1, 0}), key(5, 10, SHAPE_BEZIER2, {-1, 0})});
  EXPECT_NEAR(channel.at(-3), 1.0, 1e-9);
}

TEST(EvaluateChannel, CountsOutsideTheChannelStayInside) {
  // Records built in memory may carry any count: never read past the
  // channel, and negative counts read as no keys.
  OneChannel over({key(0, 0, 3), key(10, 10, 3)}, 1000);
  over.record.channels[0].keys[29] = key(99, 1000, 3);
  for (int i = 2; i < 29; ++i) over.record.channels[0].keys[i] = key(10, 10.0f + i, 3);
  EXPECT_DOUBLE_EQ(over.at(5000), 99.0);
  OneChannel negative({key(4, 0, 3), key(10, 10, 3)});
  negative.record.channels[0].count = -3;
  EXPECT_DOUBLE_EQ(negative.at(5), 4.0);
  EXPECT_DOUBLE_EQ(evaluateChannel(negative.scene, 0, 8), 0.0);   // no such channel
  EXPECT_DOUBLE_EQ(evaluateChannel(negative.scene, -1, 0), 0.0);  // no such record
}

TEST(EvaluateChannel, SceneVariantReadsFiftyKeys) {
  SceneRecordEx record{};
  Scene<Variant::C> scene{};
  scene.records = &record;
  auto& channel = record.channels[kScaleZ];
  channel.count = 50;
  for (int i = 0; i < 50; ++i) channel.keys[i] = key(static_cast<float>(i), static_cast<float>(i), SHAPE_LINEAR);
  scene.sceneTime = 48.5f;
  EXPECT_DOUBLE_EQ(evaluateChannel(scene, 0, kScaleZ), 48.5);
  scene.sceneTime = 60;
  EXPECT_DOUBLE_EQ(evaluateChannel(scene, 0, kScaleZ), 49.0);
}

}  // namespace
}  // namespace qbx::engine::testing

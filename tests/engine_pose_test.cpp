// Posing of every variant into the view point buffer.
#include <cmath>

#include "engine_support.h"

namespace qbx::engine::testing {
namespace {

// The float nearest a quarter turn in radians.
constexpr float kQuarterTurn = 1.5707964f;  // radians, as a scene file holds it
// Tests show every pose adds this to z, even at rest.
constexpr double kDepth = 3.212;

// A scene in memory whose object 0 has the given points.
template <Variant V>
struct PoseRig {
  Harness<V> harness;
  std::vector<SceneRecordOf<V>> records = std::vector<SceneRecordOf<V>>(kTable<V>.sceneRecordSlots);
  std::vector<CompiledObject<V>> objects = std::vector<CompiledObject<V>>(kTable<V>.sceneObjects);
  std::vector<ModelPoint> points;
  Scene<V> scene{};

  // pointCount excludes the end marker appended after the points. No push_back follows, so
  // points.data() stays valid.
  explicit PoseRig(std::vector<ModelPoint> modelPoints) : points(std::move(modelPoints)) {
    objects[0].pointCount = static_cast<int32_t>(points.size());
    points.push_back(kEndModelPoint);
    objects[0].points = points.data();
    records[0].name[0] = 'o';
    if constexpr (V == Variant::C) {
      records[0].parent = -1;
      for (int c : {kScaleX, kScaleY, kScaleZ}) constant(0, c, 1.0f);
    }
    scene.records = records.data();
    scene.objects = objects.data();
  }
  // A single linear key at time 0 holds the value at every scene time.
  void constant(int record, int channel, float value) {
    auto& c = records[record].channels[channel];
    c.count = 1;
    c.keys[0] = MotionKey{value, 0, SHAPE_LINEAR, {}};
  }
  int pose() { return poseObject(harness.state, scene, 0); }
  const ViewPoint& out(int i) const { return harness.view[i]; }
};

void expectPoint(const ViewPoint& p, double x, double y, double z, double tolerance = 1e-6) {
  EXPECT_NEAR(p.x, x, tolerance);
  EXPECT_NEAR(p.y, y, tolerance);
  EXPECT_NEAR(p.z, z, tolerance);
}

template <class T>
class PoseAll : public ::testing::Test {};
TYPED_TEST_SUITE(PoseAll, AllVariants, VariantName);

TYPED_TEST(PoseAll, RestPoseOnlyShiftsDepth) {
  PoseRig<TypeParam::value> rig({{0.5f, -1.25f, 2.0f}, {-0.1f, 0.2f, -0.3f}});
  ASSERT_EQ(rig.pose(), 0);
  // A tolerance of 0: at rest x and y pass through exactly and z gains only kDepth.
  expectPoint(rig.out(0), 0.5f, -1.25f, 2.0 + kDepth, 0);
  expectPoint(rig.out(1), -0.1f, 0.2f, -0.3f + kDepth, 0);
  EXPECT_TRUE(isEndPoint(rig.out(2)));
}

TYPED_TEST(PoseAll, HeadingTurnsAboutY) {
  // A quarter turn of heading sends (1,0,0) to (0,0,-1).
  PoseRig<TypeParam::value> rig({{1, 0, 0}});
  rig.constant(0, kHeading, kQuarterTurn);
  ASSERT_EQ(rig.pose(), 0);
  expectPoint(rig.out(0), 0, 0, -1 + kDepth);
}

TYPED_TEST(PoseAll, BuffersTooSmallOrNoObjectPoseNothing) {
  PoseRig<TypeParam::value> rig({{1, 0, 0}, {2, 0, 0}});
  // Two points need three ViewPoints, counting the end marker; with only two the pose fails with
  // -1.
  rig.harness.state.buffers.viewPointsBytes = 2 * sizeof(ViewPoint);  // no room for the end marker
  EXPECT_EQ(rig.pose(), -1);
  rig.harness.state.buffers.viewPointsBytes = 3 * sizeof(ViewPoint);
  EXPECT_EQ(rig.pose(), 0);
  // Record 1 has no points, so there is nothing to pose.
  EXPECT_EQ(poseObject(rig.harness.state, rig.scene, 1), -1);    // record without an object
  EXPECT_EQ(poseObject(rig.harness.state, rig.scene, 4000), -1);  // outside the table
}

template <class T>
class PoseWithObjectPose : public ::testing::Test {};
using PosedVariants = ::testing::Types<VariantTag<Variant::A>, VariantTag<Variant::B>, VariantTag<Variant::D>,
                                       VariantTag<Variant::E>>;
TYPED_TEST_SUITE(PoseWithObjectPose, PosedVariants, VariantName);

// Heading turns (1,0,0) to (0,0,-1), bank 90 about z leaves it, and post pitch turns it. Then the
// offsets are added and the position is subtracted.
TYPED_TEST(PoseWithObjectPose, HeadingBeforeBankAndOffsetsAfter) {
  PoseRig<TypeParam::value> rig({{1, 0, 0}});
  auto& pose = rig.harness.state.pose;
  rig.constant(0, kHeading, kQuarterTurn);
  pose.baseBank = 90;  // after the heading the point lies on the Z axis, which bank does not move
  pose.postPitch = 7;
  pose.offsetX = 1, pose.offsetY = -2, pose.offsetZ = 0.5;
  rig.constant(0, kPositionX, 0.25f);
  rig.constant(0, kPositionZ, 1.0f);
  ASSERT_EQ(rig.pose(), 0);
  // Post pitch 7 degrees about X: (0, 0, -1) -> (0, sin 7, -cos 7).
  const double a = 7 * 3.1415927410125732 / 180;
  expectPoint(rig.out(0), 1 - 0.25, std::sin(a) - 2, -std::cos(a) + 0.5 - (1 - kDepth));
  const PoseAngles& angles = rig.harness.state.angles;
  // Angles are recorded in degrees: the radian channel times a float factor.
  EXPECT_DOUBLE_EQ(angles.heading, kQuarterTurn * 57.2957763671875);
  EXPECT_DOUBLE_EQ(angles.bank, 90.0);
  EXPECT_DOUBLE_EQ(angles.postPitch, 7.0);
}

TEST(PoseLetters, ScaleFirstAndScreenOffsets) {
  PoseRig<Variant::B> rig({{1, 1, 1}});
  auto& pose = rig.harness.state.pose;
  pose.scaleX = 2;
  pose.offsetX = 5, pose.offsetY = 6, pose.offsetZ = 0.5;
  rig.constant(0, kPositionX, 0.25f);
  ASSERT_EQ(rig.pose(), 0);
  // scaleX 2 applies first, so x = 2 + 5 - 0.25.
  expectPoint(rig.out(0), 2 + 5 - 0.25, 1 + 6, 1 + 0.5 + kDepth, 0);
  // With screen offsets on, only the z offset still reaches the point.
  pose.screenOffsetOn = 1;  // projection applies offset x and y instead
  ASSERT_EQ(rig.pose(), 0);
  expectPoint(rig.out(0), 2 - 0.25, 1, 1 + 0.5 + kDepth, 0);
}

TEST(PosePanels, HingeModes) {
  struct Case {
    int mode;
    float heading;  // degrees of base heading
    ViewPoint expected;
  };
  // Hinge offsets: largest x 3.6, largest z 2, smallest x -1, smallest z -2.
  const Case cases[] = {
      {-1, 0, {1, 0, kDepth}},
      {1, 0, {1, 0, kDepth}},          // shifted to 4.6 and back
      {1, 90, {-3.6, 0, -4.6 + kDepth}},  // turned about x = -3.6 (the far edge)
      {0, 90, {1, 0, 0 + kDepth}},        // turned about x = 1: the point is on the hinge
      {-1, 90, {0, 0, -1 + kDepth}},
      {7, 90, {0, 0, -1 + kDepth}},       // not a hinge mode: no hinge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " heading " << c.heading);
    PoseRig<Variant::E> rig({{1, 0, 0}});
    rig.objects[0].hingeOffsets = {3.6f, 2.0f, -1.0f, -2.0f};
    rig.harness.state.pose.pivotMode = c.mode;
    rig.harness.state.pose.baseHeading = c.heading;
    ASSERT_EQ(rig.pose(), 0);
    expectPoint(rig.out(0), c.expected.x, c.expected.y, c.expected.z, 1e-5);
  }
  // Modes 2 and 3 shift along z and back along y.
  PoseRig<Variant::E> rig({{0, 0, 1}});
  rig.objects[0].hingeOffsets = {3.6f, 2.0f, -1.0f, -2.0f};
  rig.harness.state.pose.pivotMode = 2;
  ASSERT_EQ(rig.pose(), 0);
  // Mode 2 adds largestZ 2, giving z 3; the shift back goes onto y, leaving y at 2.
  expectPoint(rig.out(0), 0, 2, 3 + kDepth, 1e-6);
}

TEST(PosePanels, MeasureStretchObject) {
  struct Case {
    int side;
    float factor;
    std::vector<ModelPoint> in, out;
    HingeOffsets hinge;
  };
  // Sides 0 and 1 multiply positive and negative x by the factor, sides 2 and 3 negative and
  // positive z, and side 4 changes nothing. The hinge offsets become the extremes after
  // stretching.
  const Case cases[] = {
      {0, 5, {{0.5f, 0, 1}, {-0.5f, 0, -1}, {0, 0, 0}}, {{2.5f, 0, 1}, {-0.5f, 0, -1}, {0, 0, 0}}, {2.5f, 1, -0.5f, -1}},
      {1, 2, {{0.5f, 0, 1}, {-0.5f, 0, -1}}, {{0.5f, 0, 1}, {-1, 0, -1}}, {0.5f, 1, -1, -1}},
      {2, 5, {{0, 0, -0.5f}, {0, 0, 0.5f}}, {{0, 0, -2.5f}, {0, 0, 0.5f}}, {0, 0.5f, 0, -2.5f}},
      {3, 3, {{0, 0, -0.5f}, {0, 0, 0.5f}}, {{0, 0, -0.5f}, {0, 0, 1.5f}}, {0, 1.5f, 0, -0.5f}},
      {4, 3, {{1, 0, -0.5f}}, {{1, 0, -0.5f}}, {1, -0.5f, 1, -0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    std::vector<ModelPoint> points = c.in;
    points.push_back(kEndModelPoint);
    CompiledObject<Variant::E> object{};
    object.points = points.data();
    object.pointCount = static_cast<int32_t>(c.in.size());
    measureStretchObject(object, c.side, c.factor);
    for (size_t i = 0; i < c.out.size(); ++i) {
      EXPECT_FLOAT_EQ(points[i].x, c.out[i].x);
      EXPECT_FLOAT_EQ(points[i].z, c.out[i].z);
    }
    EXPECT_FLOAT_EQ(object.hingeOffsets.largestX, c.hinge.largestX);
    EXPECT_FLOAT_EQ(object.hingeOffsets.largestZ, c.hinge.largestZ);
    EXPECT_FLOAT_EQ(object.hingeOffsets.smallestX, c.hinge.smallestX);
    EXPECT_FLOAT_EQ(object.hingeOffsets.smallestZ, c.hinge.smallestZ);
  }
}

TEST(Rotations, SnappedYSnapsBoxDimensions) {
  struct Case {
    ViewPoint in, out;
  };
  // At 0 degrees, values 0.0004 to 0.0009 off 3.6, 2.88 and 5.15 snap to them; 3.602 is too far
  // and stays.
  const Case cases[] = {
      {{3.6004, 2.8795, 5.1491}, {3.6, 2.88, 5.15}},
      {{-3.6004, 0, 0}, {-3.6, 0, 0}},
      {{3.602, 0, 0}, {3.602, 0, 0}},
      {{0, -2.8801, -5.1509}, {0, -2.88, -5.15}},
  };
  for (const Case& c : cases) {
    ViewPoint list[2] = {c.in, kEndViewPoint};
    // The source may also be the destination.
    rotateYSnapped<Variant::A>(list, list, 0);
    EXPECT_EQ(list[0].x, c.out.x);
    EXPECT_EQ(list[0].y, c.out.y);
    EXPECT_EQ(list[0].z, c.out.z);
    EXPECT_TRUE(isEndPoint(list[1]));
  }
  // The plain rotations about each axis, into another list.
  ViewPoint source[2] = {{1, 2, 3}, kEndViewPoint};
  ViewPoint out[2];
  // Angles are in degrees; a quarter turn about z sends (1,2,3) to (-2,1,3).
  rotateZ<Variant::A>(source, out, 90);
  expectPoint(out[0], -2, 1, 3);
  rotateX<Variant::A>(source, out, 90);
  expectPoint(out[0], 1, -3, 2);
  rotateY<Variant::A>(source, out, 90);
  expectPoint(out[0], 3, 2, -1);
  EXPECT_TRUE(isEndPoint(out[1]));
}

// ---- the scene variant ----

TEST(PoseScene, TranslateSnappedGrid) {
  struct Case {
    double x, expected;
  };
  // x and y within 0.01 of 1.44, 2.16, 0.72, 3.6 or 2.88 snap to it. 1.4501 is 0.0101 off and
  // stays, and 0.5 has no listed value nearby.
  const Case cases[] = {{1.445, 1.44}, {-2.155, -2.16}, {0.7299, 0.72}, {3.591, 3.6}, {-2.8701, -2.88},
                        {1.4501, 1.4501}, {0.5, 0.5}, {4.32, 4.32}};
  for (const Case& c : cases) {
    ViewPoint list[2] = {{0, 0, 0}, kEndViewPoint};
    translateSnapped<Variant::C>(list, c.x, c.x, c.x);
    EXPECT_DOUBLE_EQ(list[0].x, c.expected) << c.x;
    EXPECT_DOUBLE_EQ(list[0].y, c.expected) << c.x;
    EXPECT_DOUBLE_EQ(list[0].z, c.x);  // z is never snapped
  }
}

TEST(PoseScene, ScaleRotateZSnapsBeforeTurning) {
  const ModelPoint points[2] = {{0.3595f, 0.7205f, 2.881f}, kEndModelPoint};
  ViewPoint out[2];
  // Scaled coordinates snap to 0.36, 0.72 and 2.88 before any turn.
  scaleRotateZ<Variant::C>(points, 1, out, 1, 1, 1, 0);
  EXPECT_EQ(out[0].x, 0.36);
  EXPECT_EQ(out[0].y, 0.72);
  EXPECT_EQ(out[0].z, 2.88);
  scaleRotateZ<Variant::C>(points, 1, out, 2, 1, 1, 90);
  // Scaled x 0.719 snaps to 0.72 before the quarter turn.
  expectPoint(out[0], -0.72, 0.72, 2.88);
}

TEST(PoseScene, ParentAtRestLeavesChildrenAndTurnsThem) {
  // A parent resting where it stands moves nothing, whatever its position.
  PoseRig<Variant::C> rig({{0.1f, 0.2f, 0.3f}});
  rig.records[1].name[0] = 'p';
  rig.records[0].parent = 1;
  rig.constant(1, kPositionX, 1.0f);
  rig.constant(1, kPositionY, 2.0f);
  rig.constant(1, kPositionZ, 0.5f);
  // A parent at rest moves nothing. The pose leaves sceneTime as the caller set it.
  rig.scene.sceneTime = 4.0f;
  ASSERT_EQ(rig.pose(), 0);
  expectPoint(rig.out(0), 0.1f, 0.2f, 0.3f + kDepth, 1e-12);
  EXPECT_EQ(rig.scene.sceneTime, 4.0f);

  // A parent that has moved since time 0 carries its children along.
  rig.records[1].channels[kPositionX].count = 2;
  rig.records[1].channels[kPositionX].keys[1] = MotionKey{3.0f, 10, SHAPE_LINEAR, {}};
  // Keys 1 at time 0 and 3 at time 10 give 2 at time 5. The child moves by the parent's shift
  // since rest, subtracted like its own position.
  rig.scene.sceneTime = 5.0f;  // parent x is 2 now, 1 at rest
  ASSERT_EQ(rig.pose(), 0);
  expectPoint(rig.out(0), 0.1f - 1.0, 0.2f, 0.3f + kDepth, 1e-12);

  // Its heading turns them about its rest position.
  PoseRig<Variant::C> turn({{1, 0, 0}});
  turn.records[1].name[0] = 'p';
  turn.records[0].parent = 1;
  // The parent's position is zero, so its rest turn acts about the origin and gives the same
  // (0,0,-1) as the child's own heading.
  turn.constant(1, kHeading, kQuarterTurn);
  ASSERT_EQ(turn.pose(), 0);
  expectPoint(turn.out(0), 0, 0, -1 + kDepth);
}

TEST(PoseScene, OwnChannelsScaleTurnAndMove) {
  PoseRig<Variant::C> rig({{1, 0.5f, 0}});
  rig.constant(0, kScaleX, 2.0f);
  // x is 1 x 2 = 2, and subtracting -1.445 gives 3.445, which is not snapped.
  rig.constant(0, kPositionX, -1.445f);  // lands at 2 + 1.445, within 0.01 of nothing
  rig.constant(0, kPositionY, 0.9f);     // 0.5 - 0.9 = -0.4
  ASSERT_EQ(rig.pose(), 0);
  expectPoint(rig.out(0), 2 + 1.445f, 0.5f - 0.9f, kDepth, 1e-6);
  // 2 - 0.555 = 1.445 lies within 0.01 of 1.44 and snaps to it.
  rig.constant(0, kPositionX, 0.555f);  // 2 - 0.555 = 1.445: snapped
  ASSERT_EQ(rig.pose(), 0);
  EXPECT_DOUBLE_EQ(rig.out(0).x, 1.44);
}

}  // namespace
}  // namespace qbx::engine::testing

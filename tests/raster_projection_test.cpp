// Projection of posed points in every variant: centre, scale, mirror, depth
// clamp, end marker, the scene variant's axis snapping and doubles, and the
// letters' screen offset.
#include <cmath>

#include "raster_support.h"

namespace qbx::engine::testing {
namespace {

template <Variant V>
struct Projection {
  Frame<V> frame{720, 576};
  ViewPoint* view = frame.view.data();
  const ScreenPointOf<V>* screen = reinterpret_cast<const ScreenPointOf<V>*>(frame.screen.data());
  Projection() {
    frame.render.viewScaleX = 576, frame.render.viewScaleY = 576;
    frame.render.viewCentreX = 360, frame.render.viewCentreY = 288;
  }
  void project(std::initializer_list<ViewPoint> points) {
    int i = 0;
    for (const ViewPoint& p : points) view[i++] = p;
    view[i] = kEndViewPoint;
    projectPoints(frame.state);
  }
};

template <class T>
class ProjectionTest : public ::testing::Test {};
struct Names {
  template <class T>
  static std::string GetName(int) {
    return std::string(1, "ABCDE"[static_cast<int>(T::value)]);
  }
};
template <Variant V>
struct Tag {
  static constexpr Variant value = V;
};
using AllVariants = ::testing::Types<Tag<Variant::A>, Tag<Variant::B>, Tag<Variant::C>, Tag<Variant::D>, Tag<Variant::E>>;
TYPED_TEST_SUITE(ProjectionTest, AllVariants, Names);

TYPED_TEST(ProjectionTest, CentreScaleMirrorAndEnd) {
  constexpr Variant V = TypeParam::value;
  Projection<V> p;
  // (0, 0, 5) lands on the centre; (1, 0, 1.4007) one scale left of it;
  // (-1, -1, 5) is a point, not the end.
  p.project({{0, 0, 5}, {1, 0, 1.4007}, {-1, -1, 5}, {0, 1, 1.4007}});
  EXPECT_EQ(p.screen[0].x, 360);
  EXPECT_EQ(p.screen[0].y, 288);
  EXPECT_EQ(p.screen[0].z, 5);
  EXPECT_EQ(p.screen[1].x, -216);
  EXPECT_EQ(p.screen[3].y, 288 - 576);
  EXPECT_NE(p.screen[2].x, -1);
  EXPECT_EQ(p.screen[4].x, -1);
  EXPECT_EQ(p.screen[4].y, -1);
  EXPECT_EQ(p.frame.render.screenPointCount, 4);

  p.frame.render.mirrorX = 1;
  p.frame.render.mirrorY = 1;
  p.project({{1, 0, 1.4007}, {0, 1, 1.4007}});
  EXPECT_EQ(p.screen[0].x, 936);
  EXPECT_EQ(p.screen[1].y, 288 + 576);
  EXPECT_EQ(p.frame.render.viewScaleX, 576);  // the mirror lasts one call
  EXPECT_EQ(p.frame.render.viewScaleY, 576);
}

TYPED_TEST(ProjectionTest, DepthClamp) {
  constexpr Variant V = TypeParam::value;
  Projection<V> p;
  const double clamp = static_cast<double>(0.01f);
  p.project({{0, 0, 0.0099}, {0, 0, -3}, {0, 0, 0.01}, {1, 0, -3}});
  EXPECT_EQ(static_cast<double>(p.screen[0].z), clamp);
  EXPECT_EQ(static_cast<double>(p.screen[1].z), clamp);
  // 0.01 as a double lies just above the single-precision clamp.
  if constexpr (V == Variant::C) EXPECT_EQ(p.screen[2].z, 0.01);
  else EXPECT_EQ(p.screen[2].z, 0.01f);
  EXPECT_LT(p.screen[3].x, -50000);  // far outside, for the culling to drop
}

TYPED_TEST(ProjectionTest, EmptyListWritesOnlyTheEnd) {
  constexpr Variant V = TypeParam::value;
  Projection<V> p;
  std::memset(p.frame.screen.data(), 0x55, 64);
  const auto before = p.screen[0].z;
  p.project({});
  EXPECT_EQ(p.screen[0].x, -1);
  EXPECT_EQ(p.screen[0].y, -1);
  EXPECT_EQ(std::memcmp(&p.screen[0].z, &before, sizeof before), 0);
  EXPECT_EQ(p.frame.render.screenPointCount, 0);
}

TYPED_TEST(ProjectionTest, ListWithoutEndStopsAtTheBuffer) {
  constexpr Variant V = TypeParam::value;
  Projection<V> p;
  for (ViewPoint& v : p.frame.view) v = {0.5, 0.5, 5};
  projectPoints(p.frame.state);
  const size_t capacity = std::min(p.frame.view.size(), p.frame.screen.size() / sizeof(ScreenPointOf<V>));
  EXPECT_EQ(p.frame.render.screenPointCount, static_cast<int>(capacity - 1));
  EXPECT_EQ(p.screen[capacity - 1].x, -1);
}

// Single precision in every variant but the scene variant: the rounding of
// the sum shows with a centre and a product that do not add exactly.
TYPED_TEST(ProjectionTest, Precision) {
  constexpr Variant V = TypeParam::value;
  Projection<V> p;
  p.frame.render.viewCentreX = 360.5f;
  const ViewPoint point{0.123456789, 0, 3.3};
  p.project({point});
  const double exact = -(576.0 * point.x) * (1.4007 / point.z) + 360.5;
  if constexpr (V == Variant::C) EXPECT_EQ(p.screen[0].x, exact);
  else EXPECT_EQ(p.screen[0].x, static_cast<float>(exact));
}

TEST(ProjectionSceneVariant, SnapsAxesInViewPoints) {
  Projection<Variant::C> p;
  p.project({{0.004, -0.004, 5}, {-0.004, 0.02, 5}});
  EXPECT_EQ(p.view[0].x, 0.0);
  EXPECT_FALSE(std::signbit(p.view[0].x));
  EXPECT_TRUE(std::signbit(p.view[0].y));
  EXPECT_TRUE(std::signbit(p.view[1].x));
  EXPECT_EQ(p.view[1].y, 0.02);
  EXPECT_EQ(p.screen[0].x, 360.0);
}

TEST(ProjectionLetterVariant, ScreenOffsetMovesEveryPoint) {
  Projection<Variant::B> p;
  auto& pose = p.frame.state.pose;
  pose.offsetX = 0.5, pose.offsetY = -0.25, pose.offsetZ = 10.21;  // d = 2
  p.project({{0, 0, 5}});
  EXPECT_EQ(p.screen[0].x, 360);  // offset off: projection ignores it
  pose.screenOffsetOn = 1;
  p.project({{0, 0, 5}, {1, 0, 1.4007}});
  const double d = 10.21 - 8.21;
  EXPECT_EQ(p.screen[0].x, static_cast<float>(360.0 + 576.0 * 0.5 * 1.4007 / d));
  EXPECT_EQ(p.screen[0].y, static_cast<float>(288.0 + 576.0 * -0.25 * 1.4007 / d));
  EXPECT_EQ(p.screen[1].x, static_cast<float>(-216.0 + 576.0 * 0.5 * 1.4007 / d));
  // A letter exactly at the reference depth gets no offset instead of an
  // infinite one.
  pose.offsetZ = 8.21;
  p.project({{0, 0, 5}});
  EXPECT_EQ(p.screen[0].x, 360);
}

}  // namespace
}  // namespace qbx::engine::testing

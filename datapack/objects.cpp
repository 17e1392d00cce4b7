// The compiled objects: the three boxes, the ball and the page pieces of the
// transition scenes.
#include <array>
#include <cmath>
#include <cstdio>

#include "datapack/build.h"

namespace qbx::datapack {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vec {
  double x, y, z;
};
Vec sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point toPoint(Vec v) { return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)}; }

// The renderers take the face normal as (c - a) x (b - a) of a triangle's
// corners a, b, c and count a face as turned away when the normal points
// away from the viewer.  Orders b and c so that the normal points along
// `outward`.
Polygon orientedTriangle(const std::vector<Point>& points, int a, int b, int c, Vec outward, int surface,
                         std::array<float, 6> uv) {
  auto at = [&](int i) { return Vec{points[i].x, points[i].y, points[i].z}; };
  const Vec n = cross(sub(at(c), at(a)), sub(at(b), at(a)));
  Polygon p;
  p.a = a, p.b = b, p.c = c, p.surface = surface;
  for (int i = 0; i < 6; ++i) p.uv[i] = uv[i];
  if (dot(n, outward) < 0) {
    std::swap(p.b, p.c);
    std::swap(p.uv[2], p.uv[4]);
    std::swap(p.uv[3], p.uv[5]);
  }
  return p;
}

// A quad of four new points: corners top-left, top-right, bottom-right,
// bottom-left as the texture sees them, texture coordinates per corner.
void addQuad(ObjectDescription& object, const std::array<Vec, 4>& corners, const std::array<float, 8>& uv,
             Vec outward, int surface, bool withNormals) {
  const int first = static_cast<int>(object.points.size());
  for (const Vec& c : corners) {
    object.points.push_back(toPoint(c));
    if (withNormals) object.normals.push_back(toPoint(outward));
  }
  object.polygons.push_back(orientedTriangle(object.points, first, first + 1, first + 2, outward, surface,
                                             {uv[0], uv[1], uv[2], uv[3], uv[4], uv[5]}));
  object.polygons.push_back(orientedTriangle(object.points, first, first + 2, first + 3, outward, surface,
                                             {uv[0], uv[1], uv[4], uv[5], uv[6], uv[7]}));
}

constexpr std::array<float, 8> kWholeImage = {0, 0, 1, 0, 1, 1, 0, 1};

// The page's texture coordinates at page point (x, y): the layer spans the
// page, its left edge at x = +3.6 (view x grows to the left of the picture)
// and its top at y = +2.88.
float pageU(double x) { return static_cast<float>((kPageHalfWidth - x) / (2.0 * kPageHalfWidth)); }
float pageV(double y) { return static_cast<float>((kPageHalfHeight - y) / (2.0 * kPageHalfHeight)); }

}  // namespace

// A box whose front face (surface 2, towards the viewer at z = -depth / 2)
// fills the picture exactly at the effects' resting pose: all angles and
// offsets 0, objectScale 1.  Posing adds the depth shift, so the face lies
// at view depth 3.212 - depth / 2 and its half sizes follow from the fill
// condition above.  The face keeps the 1.25 : 1 ratio of the projection, so
// the W x H title layer maps onto it undistorted; each depth gets its own
// face size so that the title shows at the same size whichever box is
// chosen, and a letter of w x h pixels, scaled to w/W x h/H of the box,
// shows at about its own size.
// Surfaces: 0 back, 1 top, 2 front (the title), 3 bottom, 4 left side (view
// +x), 5 right side; each face has points of its own so that the point
// normals are the face's.
ObjectDescription boxObject(double depth) {
  const double z = depth / 2.0;
  const double frontDepth = kDepthShift - z;
  const double x = fillHalfWidth(frontDepth), y = fillHalfHeight(frontDepth);
  ObjectDescription box;
  box.compactPolygons = true;
  // Back face, seen from behind: its top-left is at view -x.
  addQuad(box, {{{-x, y, z}, {x, y, z}, {x, -y, z}, {-x, -y, z}}}, kWholeImage, {0, 0, 1}, 0, true);
  addQuad(box, {{{x, y, z}, {-x, y, z}, {-x, y, -z}, {x, y, -z}}}, kWholeImage, {0, 1, 0}, 1, true);
  addQuad(box, {{{x, y, -z}, {-x, y, -z}, {-x, -y, -z}, {x, -y, -z}}}, kWholeImage, {0, 0, -1}, 2, true);
  addQuad(box, {{{x, -y, -z}, {-x, -y, -z}, {-x, -y, z}, {x, -y, z}}}, kWholeImage, {0, -1, 0}, 3, true);
  addQuad(box, {{{x, y, z}, {x, y, -z}, {x, -y, -z}, {x, -y, z}}}, kWholeImage, {1, 0, 0}, 4, true);
  addQuad(box, {{{-x, y, -z}, {-x, y, z}, {-x, -y, z}, {-x, -y, -z}}}, kWholeImage, {-1, 0, 0}, 5, true);
  return box;
}

// The ball of qbx6.  Its pose at the first field is heading 90, bank 180,
// pitch -90 (about Y, then Z, then X); the sphere is laid out in that
// starting view, with its poles up and down the picture, and turned back
// into model space, so that its texture sits as follows when the effect
// starts:
// - the front half carries the whole title layer, margins included:
//   longitude -90 .. 90 degrees across u, latitude 72 .. -72 down v (the
//   layer's 1.25 : 1 in view units becomes 180 : 144 degrees, so the page in
//   the middle two thirds of the layer covers 120 x 96 degrees undistorted
//   at the centre); the caps beyond 72 degrees take the layer's clear
//   margin rows;
// - the back half carries the layer again, upside down, so that it reads
//   upright each time the ball's pitch turn brings it to the front.
// The seams of the two halves lie in the clear margins of the layer.
// With 96 longitudes and 64 latitude steps the outline deviates from a
// circle by 1 - cos(1.875 degrees) = 0.05 % of the radius, a quarter of a
// pixel for a ball as tall as a 1080-line picture; 6050 points stay within
// the 9999 that the ball's buffers hold.
ObjectDescription ballObject() {
  const double r = kBallRadius;
  const double toRad = kPi / 180.0;
  // Model to view at the first field, as posing does it: Y by 90, Z by 180,
  // X by -90.  The inverse is the transpose.
  auto rotY = [](Vec p, double a) {
    return Vec{p.x * std::cos(a) + p.z * std::sin(a), p.y, p.z * std::cos(a) - p.x * std::sin(a)};
  };
  auto rotZ = [](Vec p, double a) {
    return Vec{p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a), p.z};
  };
  auto rotX = [](Vec p, double a) {
    return Vec{p.x, p.y * std::cos(a) - p.z * std::sin(a), p.y * std::sin(a) + p.z * std::cos(a)};
  };
  auto toView = [&](Vec p) { return rotX(rotZ(rotY(p, 90 * toRad), 180 * toRad), -90 * toRad); };
  const Vec ex = toView({1, 0, 0}), ey = toView({0, 1, 0}), ez = toView({0, 0, 1});
  auto toModel = [&](Vec q) { return Vec{dot(q, ex), dot(q, ey), dot(q, ez)}; };
  // Direction in the starting view at longitude lon (0 at the front, growing
  // towards the right of the picture, view -x) and latitude lat (degrees).
  auto direction = [&](double lon, double lat) {
    const double cl = std::cos(lat * toRad);
    return Vec{-std::sin(lon * toRad) * cl, std::sin(lat * toRad), -std::cos(lon * toRad) * cl};
  };

  ObjectDescription ball;
  ball.compactPolygons = true;
  struct Corner {
    int index;
    double lon, lat;
  };
  auto addPoint = [&](double lon, double lat) {
    const Vec d = toModel(direction(lon, lat));
    ball.points.push_back(toPoint({d.x * r, d.y * r, d.z * r}));
    ball.normals.push_back(toPoint(d));
    return static_cast<int>(ball.points.size()) - 1;
  };
  const int north = addPoint(0, 90);
  std::vector<int> ring((kBallLatitudes - 1) * kBallLongitudes);
  auto lonOf = [](int j) { return -180.0 + 360.0 * j / kBallLongitudes; };
  auto latOf = [](int i) { return 90.0 - 180.0 * i / kBallLatitudes; };
  for (int i = 1; i < kBallLatitudes; ++i)
    for (int j = 0; j < kBallLongitudes; ++j) ring[(i - 1) * kBallLongitudes + j] = addPoint(lonOf(j), latOf(i));
  const int south = addPoint(0, -90);

  auto clamp01 = [](double v) { return static_cast<float>(v < 0 ? 0 : v > 1 ? 1 : v); };
  // Texture coordinates of a corner of a face whose middle lies at
  // longitude midLon: the front half maps the layer as it is, the back half
  // turned upside down (mirror of the front through the plane z = 0, then
  // flipped top to bottom, as a pitch half turn shows it).
  auto uvOf = [&](const Corner& c, double midLon) {
    const bool front = std::fabs(midLon) < 90.0;
    const double lon = front ? c.lon : (c.lon > 0 ? 180.0 - c.lon : -180.0 - c.lon);
    const double u = 0.5 + lon / 180.0;
    const double v = front ? 0.5 - c.lat / 144.0 : 0.5 + c.lat / 144.0;
    return std::array<float, 2>{clamp01(u), clamp01(v)};
  };
  auto addTriangle = [&](Corner a, Corner b, Corner c) {
    // Poles take the longitude of the face they belong to.
    const double mid = (std::fabs(a.lat) == 90 ? (b.lon + c.lon) / 2
                        : std::fabs(b.lat) == 90 ? (a.lon + c.lon) / 2
                        : std::fabs(c.lat) == 90 ? (a.lon + b.lon) / 2
                                                  : (a.lon + b.lon + c.lon) / 3);
    for (Corner* k : {&a, &b, &c})
      if (std::fabs(k->lat) == 90) k->lon = mid;
    const auto ua = uvOf(a, mid), ub = uvOf(b, mid), uc = uvOf(c, mid);
    const Vec pa{ball.points[a.index].x, ball.points[a.index].y, ball.points[a.index].z};
    const Vec pb{ball.points[b.index].x, ball.points[b.index].y, ball.points[b.index].z};
    const Vec pc{ball.points[c.index].x, ball.points[c.index].y, ball.points[c.index].z};
    const Vec centroid{(pa.x + pb.x + pc.x) / 3, (pa.y + pb.y + pc.y) / 3, (pa.z + pb.z + pc.z) / 3};
    ball.polygons.push_back(
        orientedTriangle(ball.points, a.index, b.index, c.index, centroid, 0, {ua[0], ua[1], ub[0], ub[1], uc[0], uc[1]}));
  };
  for (int j = 0; j < kBallLongitudes; ++j) {
    const int j1 = (j + 1) % kBallLongitudes;
    const double lon0 = lonOf(j), lon1 = lonOf(j) + 360.0 / kBallLongitudes;
    addTriangle({north, 0, 90}, {ring[j], lon0, latOf(1)}, {ring[j1], lon1, latOf(1)});
    for (int i = 1; i + 1 < kBallLatitudes; ++i) {
      const Corner a{ring[(i - 1) * kBallLongitudes + j], lon0, latOf(i)};
      const Corner b{ring[(i - 1) * kBallLongitudes + j1], lon1, latOf(i)};
      const Corner c{ring[i * kBallLongitudes + j1], lon1, latOf(i + 1)};
      const Corner d{ring[i * kBallLongitudes + j], lon0, latOf(i + 1)};
      addTriangle(a, b, c);
      addTriangle(a, c, d);
    }
    const int last = (kBallLatitudes - 2) * kBallLongitudes;
    addTriangle({south, 0, -90}, {ring[last + j1], lon1, latOf(kBallLatitudes - 1)},
                {ring[last + j], lon0, latOf(kBallLatitudes - 1)});
  }
  return ball;
}

double Piece::pivotX() const {
  switch (pivot) {
    case Pivot::left: return left();
    case Pivot::right: return right();
    case Pivot::pageCentre: return 0.0;
    default: return (left() + right()) / 2.0;
  }
}

double Piece::pivotY() const {
  switch (pivot) {
    case Pivot::top: return top();
    case Pivot::bottom: return bottom();
    case Pivot::pageCentre: return 0.0;
    default: return (top() + bottom()) / 2.0;
  }
}

std::string Piece::fileName() const {
  static const char* pivots[] = {"c", "l", "r", "t", "b", "p"};
  static const char* backs[] = {"", "_u", "_v"};
  char name[64];
  std::snprintf(name, sizeof name, "page%dx%d_%d_%d%s%s.lwo.clw", cols, rows, col, row,
                pivots[static_cast<int>(pivot)], backs[static_cast<int>(back)]);
  return name;
}

// A flat piece of the page around its pivot, in the plane z = 0: the face
// towards the viewer (surface 2) takes its part of the title layer; a card
// also has the face turned away (surface 0), which shows its part of the
// old page as it reads after the half turn that brings it to the front.
// Only triangles, so that every variant reads the same polygons.
ObjectDescription pieceObject(const Piece& piece) {
  const double px = piece.pivotX(), py = piece.pivotY();
  const double l = piece.left(), r = piece.right(), t = piece.top(), b = piece.bottom();
  auto at = [&](double x, double y) { return Vec{x - px, y - py, 0.0}; };
  ObjectDescription object;
  object.compactPolygons = false;
  addQuad(object, {at(l, t), at(r, t), at(r, b), at(l, b)},
          {pageU(l), pageV(t), pageU(r), pageV(t), pageU(r), pageV(b), pageU(l), pageV(b)}, {0, 0, -1}, 2, false);
  if (piece.back != Back::none) {
    // The page point that a back point shows after the half turn.
    auto u = [&](double x) { return pageU(piece.back == Back::turnU ? 2 * px - x : x); };
    auto v = [&](double y) { return pageV(piece.back == Back::turnV ? 2 * py - y : y); };
    addQuad(object, {at(l, t), at(r, t), at(r, b), at(l, b)},
            {u(l), v(t), u(r), v(t), u(r), v(b), u(l), v(b)}, {0, 0, 1}, 0, false);
  }
  // The scene variant keeps this block without reading it: a format
  // version and the number of faces.
  object.parameters.assign(61, 0);
  object.parameters[0] = 1;
  object.parameters[1] = piece.back == Back::none ? 1 : 2;
  return object;
}

}  // namespace qbx::datapack

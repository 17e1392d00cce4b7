// The transition scenes.  Every scene is written as the page leaving: at
// time 0 the page stands exactly where the hold phase shows it flat, at the
// end (kSceneEnd) it is gone; the effects play a scene backwards to carry a
// page in and forwards to carry it out.  The flips end instead with the old
// page standing flat, shown by the faces turned away at time 0.
//
// Conventions of the channels (posing negates the position channels): a
// piece rests with its pivot at page point (px, py), so its channels are
// (-px, -py, kPageChannelZ); moving it by (dx, dy, dz) in view terms (x to
// the left of the picture, y up, z away) subtracts them.  Heading turns
// about the vertical axis, pitch about the horizontal one, bank in the
// picture plane, all in radians.
#include <cmath>
#include <cstdint>

#include "datapack/build.h"

namespace qbx::datapack {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kEnd = kSceneEnd;
constexpr float kDone = 16.0f;  // motions end here, so the end holds exact key values

float deg(double d) { return static_cast<float>(d * kPi / 180.0); }

Key key(float t, float v, int32_t shape) {
  Key k;
  k.time = t, k.value = v, k.shape = shape;
  return k;
}
Key tcb(float t, float v, float tension, float continuity = 0, float bias = 0) {
  Key k = key(t, v, 0);
  k.p[0] = tension, k.p[1] = continuity, k.p[2] = bias;
  return k;
}
using Keys = std::vector<Key>;

// A Hermite (shape 1) or Bezier (shape 2) channel from keys with the
// velocities (value per time unit) wanted on either side of each key.  The
// evaluator scales a key's stored tangents by the neighbouring intervals
// (f and g), so the stored values are the wanted slope times the span the
// evaluator divides by.
struct Velocity {
  float t, v, in, out;
};
Keys hermite(const std::vector<Velocity>& ks, int32_t shape = 1) {
  Keys out;
  const size_t n = ks.size();
  for (size_t i = 0; i < n; ++i) {
    Key k = key(ks[i].t, ks[i].v, shape);
    if (i > 0) {
      const float span = i + 1 < n ? ks[i + 1].t - ks[i - 1].t : ks[i].t - ks[i - 1].t;
      k.p[3] = ks[i].in * span;
    }
    if (i + 1 < n) {
      const float span = i > 0 ? ks[i + 1].t - ks[i - 1].t : ks[i + 1].t - ks[i].t;
      k.p[4] = ks[i].out * span;
    }
    out.push_back(k);
  }
  return out;
}

// Rest until t0, then from v0 to v1 by t1, easing out of the rest and into
// the end; shape 1 or 2.
Keys ease(float v0, float v1, float t0, float t1, int32_t shape = 1) {
  if (t0 <= 0) return hermite({{0, v0, 0, 0}, {t1, v1, 0, 0}}, shape);
  return hermite({{0, v0, 0, 0}, {t0, v0, 0, 0}, {t1, v1, 0, 0}}, shape);
}

// Rest until t0, then a 2D Bezier segment to v1 at t1.  The handle of the
// end key pulls the time axis (tIn, a fraction of the segment) and the value
// (vIn, a fraction of the change): a handle far back in time and near the
// end value makes a long, gentle arrival.
Keys bezier2(float v0, float v1, float t0, float t1, float tIn, float vIn) {
  Keys ks{key(0, v0, 1)};
  if (t0 > 0) ks.push_back(key(t0, v0, 1));
  Key end = key(t1, v1, 5);
  end.p[0] = -tIn * (t1 - t0);
  end.p[1] = -vIn * (v1 - v0);
  ks.push_back(end);
  return ks;
}

Keys hold(float v) { return {key(0, v, 3)}; }

// Deterministic numbers for the shatter (a fixed linear congruential
// sequence, not the runtime's rand, so the files never change).
struct Sequence {
  uint32_t state;
  double next() {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / 16777216.0;
  }
  double range(double lo, double hi) { return lo + (hi - lo) * next(); }
};

// The motion of one record.  Channels 6 to 8 are the scales; a plain scene
// record stores channels 0 to 7, and the loader copies 7 into 8.
struct Motion {
  Keys ch[9];
};

struct Builder {
  bool extended;
  SceneDesign design;

  explicit Builder(bool ex, std::string name) : extended(ex) { design.name = std::move(name); }

  // The rest channels of a piece: pivot at its page place, depth of the
  // filled picture, unturned, full size.
  static Motion rest(const Piece& p) {
    Motion m;
    m.ch[0] = hold(static_cast<float>(-p.pivotX()));
    m.ch[1] = hold(static_cast<float>(-p.pivotY()));
    m.ch[2] = hold(static_cast<float>(kPageChannelZ));
    for (int c = 3; c < 6; ++c) m.ch[c] = hold(0);
    for (int c = 6; c < 9; ++c) m.ch[c] = hold(1);
    return m;
  }
  // Position channel from a move in view terms relative to the rest value.
  static Keys moved(const Keys& offsets, float restValue) {
    Keys out = offsets;
    for (Key& k : out) {
      k.value = restValue - k.value;
      // Tangents and handles follow the negation.
      if (k.shape == 1 || k.shape == 2) k.p[3] = -k.p[3], k.p[4] = -k.p[4];
      if (k.shape == 5) k.p[1] = -k.p[1], k.p[3] = -k.p[3];
    }
    return out;
  }
  static void moveX(Motion& m, const Piece& p, const Keys& dx) { m.ch[0] = moved(dx, static_cast<float>(-p.pivotX())); }
  static void moveY(Motion& m, const Piece& p, const Keys& dy) { m.ch[1] = moved(dy, static_cast<float>(-p.pivotY())); }
  static void moveZ(Motion& m, const Keys& dz) { m.ch[2] = moved(dz, static_cast<float>(kPageChannelZ)); }

  void add(const std::string& name, const Motion& m, int16_t parent = -1) {
    Record r;
    r.name = name;
    r.parent = parent;
    for (int c = 0; c < (extended ? 9 : 8); ++c) {
      // A motion that starts at time 0 has no separate rest key: key times
      // must rise strictly.
      Keys keys;
      for (const Key& k : m.ch[c])
        if (keys.empty() || k.time > keys.back().time) keys.push_back(k);
      r.channels.push_back(Channel{keys, std::nullopt});
    }
    design.records.push_back(std::move(r));
  }
  // The loader appends the part of the name from its last separator on to
  // the object directory.
  void add(const Piece& piece, const Motion& m) {
    add("objects/" + piece.fileName(), m);
    design.pieces.push_back(piece);
  }
  // Record 0 of a scene with a parent: an object-less record whose motion
  // every piece follows, resting at the page centre so that it turns the
  // whole page about its middle.
  void rig(const Motion& m) { add("NULL", m, 0); }
  static Motion rigRest() {
    Motion m;
    m.ch[0] = hold(0), m.ch[1] = hold(0), m.ch[2] = hold(static_cast<float>(kPageChannelZ));
    for (int c = 3; c < 6; ++c) m.ch[c] = hold(0);
    for (int c = 6; c < 9; ++c) m.ch[c] = hold(1);
    return m;
  }
};

std::vector<Piece> grid(int cols, int rows, Pivot pivot = Pivot::centre, Back back = Back::none) {
  std::vector<Piece> pieces;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) pieces.push_back(Piece{cols, rows, c, r, pivot, back});
  return pieces;
}

double centreX(const Piece& p) { return (p.left() + p.right()) / 2; }
double centreY(const Piece& p) { return (p.top() + p.bottom()) / 2; }

// ---- the tile family: several objects, a parent, scales ----

// Columns of tiles turn edge-on and fly off sideways, one column after the
// other (side +1: to the left, the left column first; -1: to the right).
SceneDesign tilesTurning(const std::string& name, int side) {
  Builder b(true, name);
  for (const Piece& p : grid(5, 4)) {
    const int order = side > 0 ? p.col : 4 - p.col;
    const float t0 = order * 1.7f + p.row * 0.35f, t1 = t0 + 8.0f;
    Motion m = Builder::rest(p);
    m.ch[3] = ease(0, deg(side * 130.0), t0, t1, 2);
    Builder::moveX(m, p, bezier2(0, static_cast<float>(side * 10.5), t0, t1, 0.6f, 0.0f));
    Builder::moveZ(m, ease(0, 2.5f, t0, t1));
    b.add(p, m);
  }
  return b.design;
}

// Rows of tiles tip over backwards and fall, the top row first.
SceneDesign tilesTipping() {
  Builder b(true, "Tiles turning, top first");
  for (const Piece& p : grid(5, 4)) {
    const float t0 = p.row * 2.2f + p.col * 0.3f, t1 = t0 + 7.5f;
    Motion m = Builder::rest(p);
    m.ch[4] = ease(0, deg(125), t0, t1);
    // Falling: slow at first, fast at the end (no arriving tangent).
    Builder::moveY(m, p, hermite({{0, 0, 0, 0}, {t0, 0, 0, 0}, {t1, -9.0f, -2.4f, 0}}));
    Builder::moveZ(m, ease(0, 3.0f, t0, t1));
    b.add(p, m);
  }
  return b.design;
}

// Slats turn together about their own axes until edge-on, then close up.
SceneDesign blinds(const std::string& name, bool horizontal) {
  Builder b(true, name);
  const int count = horizontal ? 8 : 10;
  for (const Piece& p : horizontal ? grid(1, 8) : grid(10, 1)) {
    const int i = horizontal ? p.row : p.col;
    const float t0 = 0.5f + i * 0.35f, t1 = t0 + 9.0f;
    Motion m = Builder::rest(p);
    // TCB keys: tension 1 stops the turn gently at both ends.
    m.ch[horizontal ? 4 : 3] = {tcb(0, 0, 1), tcb(t0, 0, 1), tcb(t1, deg(90), 1)};
    const float close0 = 10.0f + (count - 1) * 0.35f, close1 = 15.0f;
    m.ch[horizontal ? 7 : 6] = {key(0, 1, 3), key(close0, 1, 3), key(close1, 0, 3)};
    b.add(p, m);
  }
  return b.design;
}

// The page bursts into its tiles, which fly out spinning while the whole
// page recedes and tilts (the parent).
SceneDesign shatter() {
  Builder b(true, "Shatter");
  Motion rig = Builder::rigRest();
  rig.ch[2] = Builder::moved(ease(0, 3.0f, 0.0f, 14.0f), static_cast<float>(kPageChannelZ));
  rig.ch[5] = ease(0, deg(-15), 0.0f, 14.0f);
  b.rig(rig);
  Sequence s{0x5eed0006u};
  for (const Piece& p : grid(5, 4)) {
    const double cx = centreX(p), cy = centreY(p);
    const double len = std::sqrt(cx * cx + cy * cy);
    const double angle = len > 0 ? std::atan2(cy, cx) + s.range(-0.3, 0.3) : s.range(0, 2 * kPi);
    const double reach = s.range(9.0, 12.0);
    const float t0 = static_cast<float>(s.range(0.0, 2.5) + (3.6 - len) * 0.2), t1 = t0 + static_cast<float>(s.range(9, 11));
    Motion m = Builder::rest(p);
    Builder::moveX(m, p, ease(0, static_cast<float>(std::cos(angle) * reach), t0, t1));
    Builder::moveY(m, p, ease(0, static_cast<float>(std::sin(angle) * reach), t0, t1));
    Builder::moveZ(m, ease(0, static_cast<float>(s.range(-3.0, 2.0)), t0, t1));
    for (int c = 3; c < 6; ++c) m.ch[c] = ease(0, static_cast<float>(s.range(-2.5, 2.5) * kPi), t0, t1);
    m.ch[6] = m.ch[7] = m.ch[8] = ease(1, 0.4f, t0, t1);
    b.add(p, m);
  }
  return b.design;
}

// The halves close away from the viewer like a book, then the folded page
// turns and falls into the distance (the parent) and shrinks away.
SceneDesign foldInTwo() {
  Builder b(true, "Fold in two");
  Motion rig = Builder::rigRest();
  rig.ch[2] = Builder::moved(bezier2(0, 14.0f, 6.0f, 15.5f, 0.5f, 0.1f), static_cast<float>(kPageChannelZ));
  rig.ch[1] = Builder::moved(ease(0, -2.0f, 6.0f, 15.5f), 0);
  rig.ch[3] = ease(0, deg(70), 6.0f, 15.5f);
  b.rig(rig);
  for (const Piece& p : grid(2, 1, Pivot::pageCentre)) {
    Motion m = Builder::rest(p);
    const float turn = p.col == 0 ? -170.0f : 170.0f;
    m.ch[3] = ease(0, deg(turn), p.col == 0 ? 0.0f : 0.6f, 8.0f);
    m.ch[6] = m.ch[7] = m.ch[8] = {key(0, 1, 3), key(12.0f, 1, 3), key(kDone, 0, 0)};
    b.add(p, m);
  }
  return b.design;
}

// Strips leave upwards one after another, the top strip first, each with a
// hop first: played backwards they fall in, the bottom strip first, and
// land with a bounce.
Keys bounceAndRise(float t0, float hop, float rise) {
  return hermite({{0, 0, 0, 0},
                  {t0, 0, 0, 2.5f * hop},
                  {t0 + 0.8f, hop, 0, 0},
                  {t0 + 1.6f, 0, -2.5f * hop, rise * 2.0f / 4.4f},
                  {t0 + 6.0f, rise, 0, 0}});
}

SceneDesign cascade() {
  Builder b(true, "Cascade with a bounce");
  for (const Piece& p : grid(1, 4)) {
    const float t0 = p.row * 2.6f;
    Motion m = Builder::rest(p);
    Builder::moveY(m, p, bounceAndRise(t0, 0.35f, 8.5f));
    m.ch[4] = ease(0, deg(-25), t0 + 1.6f, t0 + 6.0f);
    b.add(p, m);
  }
  return b.design;
}

// The tiles spread out of the middle while the whole page spins and
// recedes (the parent), shrinking as they go, the middle tiles first.
SceneDesign spiralOfTiles() {
  Builder b(true, "Spiral of tiles");
  Motion rig = Builder::rigRest();
  rig.ch[5] = {key(0, 0, 3), key(1.0f, 0, 3), key(kDone, deg(540), 3)};
  rig.ch[2] = Builder::moved(ease(0, 5.0f, 1.0f, kDone), static_cast<float>(kPageChannelZ));
  b.rig(rig);
  for (const Piece& p : grid(5, 4)) {
    const double cx = centreX(p), cy = centreY(p);
    const float t0 = 1.0f + static_cast<float>(std::sqrt(cx * cx + cy * cy)) * 0.8f, t1 = t0 + 10.0f;
    Motion m = Builder::rest(p);
    Builder::moveX(m, p, ease(0, static_cast<float>(cx * 1.5), t0, t1));
    Builder::moveY(m, p, ease(0, static_cast<float>(cy * 1.5), t0, t1));
    m.ch[5] = ease(0, deg(180), t0, t1);
    m.ch[6] = m.ch[7] = m.ch[8] = ease(1, 0, t0, t1);
    b.add(p, m);
  }
  return b.design;
}

// Every other tile shrinks away with a half turn, then the rest tumble
// forward and shrink; the whole board drifts back (the parent).
SceneDesign checkerboard() {
  Builder b(true, "Checkerboard");
  Motion rig = Builder::rigRest();
  rig.ch[2] = Builder::moved(ease(0, 1.5f, 0.0f, kDone), static_cast<float>(kPageChannelZ));
  b.rig(rig);
  for (const Piece& p : grid(5, 4)) {
    const bool first = (p.row + p.col) % 2 == 0;
    const float t0 = first ? 0.5f + p.col * 0.3f : 7.0f + p.col * 0.3f, t1 = t0 + 6.5f;
    Motion m = Builder::rest(p);
    m.ch[first ? 5 : 4] = ease(0, deg(first ? 180 : -150), t0, t1, 2);
    m.ch[6] = m.ch[7] = m.ch[8] = ease(1, 0, t0, t1, 2);
    b.add(p, m);
  }
  return b.design;
}

// ---- the page family: one page, no parent ----

SceneDesign hingedTurn(const std::string& name, Pivot pivot) {
  // The page swings away about the hinge until it lies outside the ray
  // from the viewer past the hinge: beyond 114 degrees for the side edges
  // (atan(8.068 / 3.6) + 90) and 110 for the top and bottom
  // (atan(8.068 / 2.88) + 90); it ends at 135 and 130.
  Builder b(false, name);
  Piece p{1, 1, 0, 0, pivot};
  Motion m = Builder::rest(p);
  switch (pivot) {
    case Pivot::left: m.ch[3] = ease(0, deg(135), 0.0f, 14.0f, 1); break;
    case Pivot::right: m.ch[3] = ease(0, deg(-135), 0.0f, 14.0f, 2); break;
    case Pivot::top:
      m.ch[4] = {tcb(0, 0, 1), tcb(14.0f, deg(-130), 0.4f, 0.0f, -0.5f)};
      break;
    default: m.ch[4] = {tcb(0, 0, 0.6f), tcb(5.0f, deg(30), 0, 0.3f, 0.5f), tcb(14.0f, deg(130), 1)}; break;
  }
  b.add(p, m);
  return b.design;
}

SceneDesign slide(const std::string& name, int side) {
  Builder b(false, name);
  Piece p;
  Motion m = Builder::rest(p);
  if (side > 0) {
    // Tension 1 at both keys: no tangent, a smooth start and stop.
    Builder::moveX(m, p, {tcb(0, 0, 1), tcb(12.0f, 7.6f, 1)});
  } else {
    // A short pull back before the push out: bias carries the momentum.
    Builder::moveX(m, p, {tcb(0, 0, 1), tcb(3.0f, 0.5f, 0, 0, 0.6f), tcb(13.0f, -7.8f, -0.5f, 0, -0.4f)});
  }
  b.add(p, m);
  return b.design;
}

SceneDesign dropAndBounce() {
  Builder b(false, "Drop and bounce");
  Piece p;
  Motion m = Builder::rest(p);
  Builder::moveY(m, p, hermite({{0, 0, 0, 0.4f},
                                {0.9f, 0.2f, 0, 0},
                                {1.8f, 0, -0.4f, 1.2f},
                                {3.4f, 1.0f, 0, 0},
                                {5.0f, 0, -1.2f, 4.0f},
                                {11.0f, 6.6f, 0, 0}}));
  b.add(p, m);
  return b.design;
}

SceneDesign zoomFromDistance() {
  Builder b(false, "Zoom from the distance");
  Piece p;
  Motion m = Builder::rest(p);
  Builder::moveZ(m, bezier2(0, 90.0f, 0.0f, 15.0f, 0.7f, 0.05f));
  m.ch[5] = ease(0, deg(-30), 0.0f, 15.0f);
  m.ch[6] = m.ch[7] = {key(0, 1, 3), key(11.0f, 1, 3), key(15.0f, 0, 3)};
  b.add(p, m);
  return b.design;
}

SceneDesign flyPast() {
  Builder b(false, "Fly past the viewer");
  Piece p;
  Motion m = Builder::rest(p);
  Builder::moveZ(m, bezier2(0, -6.4f, 0.0f, 13.0f, 0.3f, 0.6f));
  Builder::moveX(m, p, bezier2(0, -7.0f, 0.0f, 13.0f, 0.2f, 0.0f));
  Builder::moveY(m, p, bezier2(0, 1.5f, 0.0f, 13.0f, 0.5f, 0.5f));
  m.ch[3] = ease(0, deg(-35), 0.0f, 13.0f);
  b.add(p, m);
  return b.design;
}

SceneDesign spiral() {
  Builder b(false, "Spiral");
  Piece p;
  Motion m = Builder::rest(p);
  // Linear keys: the page turns at an even speed.
  m.ch[5] = {key(0, 0, 3), key(kDone, deg(720), 3)};
  Builder::moveZ(m, {tcb(0, 0, 1), tcb(kDone, 40.0f, -0.5f)});
  Builder::moveX(m, p, ease(0, 2.5f, 0.0f, kDone));
  m.ch[6] = m.ch[7] = {key(0, 1, 3), key(9.0f, 1, 3), key(kDone, 0, 3)};
  b.add(p, m);
  return b.design;
}

SceneDesign tumble() {
  Builder b(false, "Tumble");
  Piece p;
  Motion m = Builder::rest(p);
  m.ch[3] = ease(0, deg(400), 0.0f, 15.0f);
  m.ch[4] = ease(0, deg(-560), 1.0f, 15.0f);
  m.ch[5] = ease(0, deg(200), 0.5f, 15.0f);
  // Falling under gravity: no speed at the start, full speed at the end.
  Builder::moveY(m, p, hermite({{0, 0, 0, 0}, {1.5f, 0, 0, 0}, {15.0f, -12.0f, -1.8f, 0}}));
  Builder::moveX(m, p, ease(0, -2.0f, 0.0f, 15.0f));
  Builder::moveZ(m, ease(0, 5.0f, 0.0f, 15.0f));
  b.add(p, m);
  return b.design;
}

SceneDesign spinVertical() {
  Builder b(false, "Spin on the vertical axis");
  Piece p;
  Motion m = Builder::rest(p);
  // Continuity -0.5 sharpens the middle key: the spin speeds up there.
  m.ch[3] = {tcb(0, 0, 1), tcb(8.0f, deg(400), 0, -0.5f), tcb(kDone, deg(1440), 0, 0, 0.5f)};
  m.ch[6] = m.ch[7] = ease(1, 0, 6.0f, kDone, 2);
  b.add(p, m);
  return b.design;
}

SceneDesign steppedSlide() {
  Builder b(false, "Stepped slide");
  Piece p;
  Motion m = Builder::rest(p);
  // Stepped keys: the page jumps a tenth of its width at a time, like a
  // shutter, turning a little at each step.
  Keys dx{key(0, 0, 4)}, bank{key(0, 0, 4)};
  for (int i = 1; i <= 8; ++i) {
    dx.push_back(key(i * 1.8f, -0.96f * i, 4));
    bank.push_back(key(i * 1.8f, deg(i % 2 ? 4 : 0), 4));
  }
  Builder::moveX(m, p, dx);
  m.ch[5] = bank;
  b.add(p, m);
  return b.design;
}

SceneDesign swoop() {
  Builder b(false, "Swoop");
  Piece p;
  Motion m = Builder::rest(p);
  // Two-dimensional Bezier keys with their own handles on both sides.
  Key k0 = key(0, 0, 5), k1 = key(7.0f, -3.0f, 5), k2 = key(15.0f, 3.0f, 5);
  k0.p[2] = 2.5f, k0.p[3] = 0.0f;
  k1.p[0] = -2.0f, k1.p[1] = 0.0f, k1.p[2] = 2.0f, k1.p[3] = 0.0f;
  k2.p[0] = -3.0f, k2.p[1] = -1.0f;
  Builder::moveY(m, p, {k0, k1, k2});
  Builder::moveX(m, p, bezier2(0, -16.0f, 2.0f, 15.0f, 0.6f, 0.1f));
  Builder::moveZ(m, bezier2(0, 8.0f, 3.0f, 15.0f, 0.3f, 0.2f));
  m.ch[4] = ease(0, deg(40), 1.0f, 10.0f);
  m.ch[5] = ease(0, deg(-25), 3.0f, 15.0f, 2);
  b.add(p, m);
  return b.design;
}

// ---- the flips: cards whose turned-away faces carry the old page ----

// A half turn of a card from t0 to t1 about the vertical (channel 3) or
// horizontal (channel 4) axis, overshooting a little and settling when
// `settle` is set.
Motion cardTurn(const Piece& p, int channel, float sign, float t0, float t1, bool settle = false,
                float lift = 0.0f) {
  Motion m = Builder::rest(p);
  const float half = deg(180) * sign;
  if (settle) {
    const float t2 = t1 + 1.2f;
    m.ch[channel] = hermite({{0, 0, 0, 0}, {t0, 0, 0, 0}, {t1, half * 1.08f, 0, 0}, {t2, half, 0, 0}});
  } else {
    m.ch[channel] = ease(0, half, t0, t1, channel == 3 ? 2 : 1);
  }
  if (lift != 0.0f) {
    // Lifted towards the viewer in the middle of the turn.
    const float mid = (t0 + t1) / 2;
    Builder::moveZ(m, hermite({{0, 0, 0, 0}, {t0, 0, 0, 0}, {mid, -lift, 0, 0}, {t1, 0, 0, 0}}));
  }
  return m;
}

SceneDesign flipTilesTurning(const std::string& name, int side) {
  Builder b(false, name);
  for (const Piece& p : grid(5, 4, Pivot::centre, Back::turnU)) {
    const int order = side > 0 ? p.col : 4 - p.col;
    const float t0 = order * 2.0f + p.row * 0.4f;
    b.add(p, cardTurn(p, 3, static_cast<float>(side), t0, t0 + 5.5f, false, 0.6f));
  }
  return b.design;
}

SceneDesign flipTilesTipping() {
  Builder b(false, "Tiles turning, top first");
  for (const Piece& p : grid(5, 4, Pivot::centre, Back::turnV)) {
    const float t0 = p.row * 2.6f + p.col * 0.3f;
    b.add(p, cardTurn(p, 4, 1, t0, t0 + 6.0f, false, 0.6f));
  }
  return b.design;
}

SceneDesign flipBlinds(const std::string& name, bool horizontal) {
  Builder b(false, name);
  for (const Piece& p : horizontal ? grid(1, 8, Pivot::centre, Back::turnV) : grid(10, 1, Pivot::centre, Back::turnU)) {
    const int i = horizontal ? p.row : p.col;
    const float t0 = 1.0f + i * 0.5f;
    b.add(p, cardTurn(p, horizontal ? 4 : 3, 1, t0, t0 + 8.0f));
  }
  return b.design;
}

SceneDesign flipShatter() {
  Builder b(false, "Shatter");
  Sequence s{0x5eed0016u};
  for (const Piece& base : grid(5, 4)) {
    Piece p = base;
    const bool aboutVertical = s.next() < 0.5;
    p.back = aboutVertical ? Back::turnU : Back::turnV;
    const float sign = s.next() < 0.5 ? -1.0f : 1.0f;
    const float t0 = static_cast<float>(s.range(0.0, 8.0)), t1 = t0 + static_cast<float>(s.range(4.0, 7.0));
    b.add(p, cardTurn(p, aboutVertical ? 3 : 4, sign, t0, t1, false, static_cast<float>(s.range(0.5, 1.5))));
  }
  return b.design;
}

SceneDesign flipFold() {
  Builder b(false, "Fold in two");
  for (const Piece& p : grid(2, 1, Pivot::pageCentre, Back::turnU)) {
    const float t0 = p.col == 0 ? 0.5f : 2.0f;
    b.add(p, cardTurn(p, 3, 1, t0, t0 + 11.0f));
  }
  return b.design;
}

SceneDesign flipCascade() {
  Builder b(false, "Cascade with a bounce");
  for (const Piece& p : grid(1, 4, Pivot::centre, Back::turnV)) {
    const float t0 = p.row * 2.8f;
    b.add(p, cardTurn(p, 4, -1, t0, t0 + 5.0f, true));
  }
  return b.design;
}

SceneDesign flipSpiral() {
  Builder b(false, "Spiral of tiles");
  // Clockwise from the top-left corner, winding inwards.
  static const int order[4][5] = {{0, 1, 2, 3, 4}, {13, 14, 15, 16, 5}, {12, 19, 18, 17, 6}, {11, 10, 9, 8, 7}};
  for (const Piece& p : grid(5, 4, Pivot::centre, Back::turnU)) {
    const float t0 = order[p.row][p.col] * 0.55f;
    b.add(p, cardTurn(p, 3, p.row % 2 ? -1.0f : 1.0f, t0, t0 + 4.5f, false, 0.4f));
  }
  return b.design;
}

SceneDesign flipCheckerboard() {
  Builder b(false, "Checkerboard");
  for (const Piece& base : grid(5, 4)) {
    Piece p = base;
    const bool first = (p.row + p.col) % 2 == 0;
    p.back = first ? Back::turnU : Back::turnV;
    const float t0 = first ? 0.5f : 7.5f;
    b.add(p, cardTurn(p, first ? 3 : 4, 1, t0, t0 + 7.0f, true));
  }
  return b.design;
}

}  // namespace

std::vector<SceneDesign> tileScenes() {
  return {tilesTurning("Tiles turning, left first", 1),
          tilesTurning("Tiles turning, right first", -1),
          tilesTipping(),
          blinds("Venetian blinds", true),
          blinds("Vertical blinds", false),
          shatter(),
          foldInTwo(),
          cascade(),
          spiralOfTiles(),
          checkerboard()};
}

std::vector<SceneDesign> pageScenes() {
  return {hingedTurn("Turn on the left edge", Pivot::left),
          hingedTurn("Turn on the right edge", Pivot::right),
          hingedTurn("Turn on the top edge", Pivot::top),
          hingedTurn("Turn on the bottom edge", Pivot::bottom),
          slide("Slide, left side", 1),
          slide("Slide, right side", -1),
          dropAndBounce(),
          zoomFromDistance(),
          flyPast(),
          spiral(),
          tumble(),
          spinVertical(),
          steppedSlide(),
          swoop()};
}

// Flip n follows tile scene n, so that one name serves both.
std::vector<SceneDesign> flipScenes() {
  return {flipTilesTurning("Tiles turning, left first", 1),
          flipTilesTurning("Tiles turning, right first", -1),
          flipTilesTipping(),
          flipBlinds("Venetian blinds", true),
          flipBlinds("Vertical blinds", false),
          flipShatter(),
          flipFold(),
          flipCascade(),
          flipSpiral(),
          flipCheckerboard()};
}

}  // namespace qbx::datapack

// In-memory records of the scene data: points, polygons, surface images,
// motion keys and scene records.  These are the engine's own layouts; the
// loaders decode the files field by field into them, so nothing here is a
// picture of file bytes except where a static_assert says the sizes match.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qbx::engine {

// A point of an object as loaded (single precision).  Point lists carry no
// count: they end with the point (-1, -1, -1).
struct ModelPoint {
  float x, y, z;
};

// A posed point in view space; depth z grows away from the viewer.
struct ViewPoint {
  double x, y, z;
};

// A projected point (renderer): column, line, clamped depth.
struct ScreenPoint {
  float x, y, z;
};

// The projected point of the scene variant, which keeps double precision.
struct ScreenPointEx {
  double x, y, z;
};

inline bool isEndPoint(const ModelPoint& p) { return p.x == -1.0f && p.y == -1.0f && p.z == -1.0f; }
inline bool isEndPoint(const ViewPoint& p) { return p.x == -1.0 && p.y == -1.0 && p.z == -1.0; }
inline constexpr ModelPoint kEndModelPoint{-1.0f, -1.0f, -1.0f};
inline constexpr ViewPoint kEndViewPoint{-1.0, -1.0, -1.0};

// Polygon of the box, letter, ball and plain variants: a triangle with its
// face normal computed at load.  a = -1 ends a polygon array.
struct ObjectPolygon {
  int16_t a, b, c;
  int16_t surface;     // index into the surface image table, negative: untextured
  float normal[3];     // unit face normal, (-1, -1, -1) for a degenerate face
  uint8_t components[4];  // c0, c1, c2 and a spare byte; nothing reads them
  float uv[6];         // u_a, v_a, u_b, v_b, u_c, v_c: fractions of the image size
};
static_assert(sizeof(ObjectPolygon) == 48);

// Polygon of the scene variant: the full 480-byte file record with every
// field converted to native order at its file offset.  Fields named
// "carried" are kept for the renderer without being interpreted here;
// "kept" byte runs are stored exactly as in the file.
struct ObjectPolygonEx {
  int32_t a, b, c;
  int32_t d;            // fourth corner of a quadrilateral, -1 for a triangle
  int32_t carried16;
  int32_t surface;      // index into the surface image table, -1: untextured
  int32_t carried24, carried28;
  uint8_t kept32[4];
  uint32_t carried36[4];
  uint8_t kept52[12];
  uint32_t carried64[6];
  uint8_t kept88[4];
  uint32_t carried92;
  uint8_t kept96[4];
  int16_t components[3];  // c0, c1, c2
  uint8_t kept106[18];
  int16_t carried124[3];
  uint8_t kept130[2];
  float uv[6];          // u_a, v_a, u_b, v_b, u_c, v_c
  uint32_t carried156[44];
  uint8_t kept332[148];
};
static_assert(sizeof(ObjectPolygonEx) == 480);
static_assert(offsetof(ObjectPolygonEx, surface) == 20);
static_assert(offsetof(ObjectPolygonEx, components) == 100);
static_assert(offsetof(ObjectPolygonEx, carried124) == 124);
static_assert(offsetof(ObjectPolygonEx, uv) == 132);
static_assert(offsetof(ObjectPolygonEx, carried156) == 156);
static_assert(offsetof(ObjectPolygonEx, kept332) == 332);

// One surface image: the file's image record with its pixel pointer in the
// first word.  The pointer value -1 marks the record after the last image.
// Effects replace pixels, width and height with images of their own.
struct SurfaceImage {
  uint8_t* pixels;
  int32_t width;        // pixels
  int32_t height;       // pixels
  uint8_t kept12[96];
  int32_t carried108, carried112;
  uint8_t kept116[60];
  int32_t cleared176;   // always 0 after loading
  int16_t carried180;
  uint8_t kept182[2];
  int32_t format;       // format code
  int32_t carried188;
  uint8_t kept192[296];
};

inline uint8_t* imageEndMarker() { return reinterpret_cast<uint8_t*>(~uintptr_t{0}); }
inline bool isImageEnd(const SurfaceImage& image) { return image.pixels == imageEndMarker(); }

// The six key shapes of a motion key.
enum KeyShape : int32_t {
  SHAPE_TCB = 0,
  SHAPE_HERMITE = 1,
  SHAPE_BEZIER = 2,
  SHAPE_LINEAR = 3,
  SHAPE_STEP = 4,
  SHAPE_BEZIER2 = 5,
};

// A key of a motion channel; the shape governs the segment that ends at the
// key and the tangent that leaves it.  p5 is stored but never read.
struct MotionKey {
  float value;
  float time;          // scene time unit
  int32_t shape;       // a KeyShape; other values are kept as they are
  float p[6];
};
static_assert(sizeof(MotionKey) == 36);

template <int Capacity>
struct MotionChannel {
  static constexpr int kCapacity = Capacity;
  int32_t count;
  MotionKey keys[Capacity];
};
static_assert(sizeof(MotionChannel<30>) == 1084);
static_assert(sizeof(MotionChannel<50>) == 1804);

// Channel numbers of a scene record.
enum ChannelNumber : int {
  kPositionX = 0, kPositionY, kPositionZ,
  kHeading,  // radians, about Y
  kPitch,    // radians, about X
  kBank,     // radians, about Z
  kScaleX, kScaleY, kScaleZ,
};

// A record of a scene file (9696 bytes in the file, little-endian).
struct SceneRecord {
  static constexpr int kNameSize = 1024;
  static constexpr int kChannels = 8;
  char name[kNameSize];   // zero-terminated; a first byte of 0 ends the records
  MotionChannel<30> channels[kChannels];
};
static_assert(sizeof(SceneRecord) == 9696);

// A record of the scene variant (16496 bytes in the file, little-endian).
struct SceneRecordEx {
  static constexpr int kNameSize = 256;
  static constexpr int kChannels = 9;
  char name[kNameSize];   // "NULL": a record without an object
  int16_t parent;         // read from record 0 only; -1: no parent
  int16_t reserved;
  MotionChannel<50> channels[kChannels];
};
static_assert(sizeof(SceneRecordEx) == 16496);
static_assert(offsetof(SceneRecordEx, channels) == 260);

}  // namespace qbx::engine

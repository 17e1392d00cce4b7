// Compiled object files (".lwo.clw") and the objects loaded from them.
#pragma once
#include <cstdint>

#include "engine/state.h"

namespace qbx::engine {

inline constexpr int kImageSlots = 100;   // surface image table records
inline constexpr int kMaxImages = 99;     // the last record only marks the end
inline constexpr int kFrameSlots = 600;   // animation frames of row 0
inline constexpr int kParameterWords = 61;

struct NoField {};
// Largest x, largest z, smallest x, smallest z of the points (plain panels).
struct HingeOffsets {
  float largestX, largestZ, smallestX, smallestZ;
};
// The "MAIN" block of the scene variant, not interpreted.
struct ParameterBlock {
  int32_t values[kParameterWords];
};

// A loaded object.  A value-initialised record is the empty state.  Every
// pointer is owned; the pixel buffers the loader read from the file are
// tracked in loadedPixels so that they are freed with the object even after
// an effect has put an image of its own into a surface record.
template <Variant V>
struct CompiledObject {
  ModelPoint* points;            // pointCount points, end marker, two spare bytes
  PolygonOf<V>* polygons;        // ends with a = -1
  SurfaceImage* surfaces;        // kImageSlots records, left empty in variant C
  ModelPoint* normals;           // one per point (not filled in variant C)
  [[no_unique_address]] std::conditional_t<kTable<V>.readsParameters, ParameterBlock, NoField> parameters;
  ModelPoint* frames[kFrameSlots];  // null where the file had no frame
  int32_t animationParameters[2];
  [[no_unique_address]] std::conditional_t<kTable<V>.hasHingeOffsets, HingeOffsets, NoField> hingeOffsets;
  // Bookkeeping of the loader: the number of points before the end marker,
  // polygons before the end record, images read, normal bytes read, and the
  // loader's own pixel buffers.  Code that builds an object by hand sets
  // pointCount.
  int32_t pointCount;
  int32_t polygonCount;
  int32_t imageCount;
  int32_t normalBytes;
  uint8_t* loadedPixels[kMaxImages];
};

// Loads the file into object.  path is lower-cased in place; the lower-cased
// name is opened first and, when it does not exist, the name as given (so an
// installation root with capitals still loads).  Writes the two triangles of
// the textured quadrilateral into the polygon buffer first.  Results: 1 on
// success; A, B, D, E 0 on failure; C 0 empty path, -1 cannot open (also
// after the ".clw" name), -2 not "COBJ", -3 not "FORM", -4 form length 100 or
// less, -5 no points or polygons or contents outside the format.  A header
// failure leaves the object untouched; later failures leave it cleared.
template <Variant V>
int loadObject(EngineState<V>& state, char* path, CompiledObject<V>& object,
               LoadDiagnostic* diagnostic = nullptr);

// Frees every buffer of the object, including the loader's pixel buffers but
// never an image an effect installed, and clears the record.
template <Variant V>
void freeObject(CompiledObject<V>& object);

// Converts a point list read in file order to native order in place, up to
// the end marker, and scales it by objectScale (the scene variant only
// converts).
template <Variant V>
void swapScalePoints(ModelPoint* points, double objectScale);

// Unit face normals of the polygons up to the end record: -(u x w)/|u x w|
// with u = P1 - P0, w = P2 - P0; (-1, -1, -1) for a degenerate face.
template <Variant V>
  requires(kTable<V>.normalsAtLoad)
void computeFaceNormals(ObjectPolygon* polygons, const ModelPoint* points);

}  // namespace qbx::engine

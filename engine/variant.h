// The five engine variants and everything in which they differ, in one
// place.  The engine library is compiled once per variant; every public
// operation is a template on the variant, so the five libraries define
// distinct symbols and can be linked into one program (the qbx tool).
#pragma once
#include <cstdint>
#include <type_traits>

#include "engine/records.h"

namespace qbx::engine {

// A: box (qbx3, qbx4, qbx5, qbx9)      B: letter (qbx11 to qbx17)
// C: scene (qbx1, qbx2, qbx10)         D: ball (qbx6)
// E: plain (qbx7, qbx8)
enum class Variant : int { A = 0, B = 1, C = 2, D = 3, E = 4 };

// How an object is posed (the variant's sequence of posing steps).
enum class PoseSteps : int {
  reference,   // A, D: Y by heading, Z by bank, X by pitch, post rotations, offsets
  scaled,      // B: per-axis scale, snapped Y first, screen offsets
  hinged,      // E: as reference, or about a hinge edge when pivotMode >= 0
  parented,    // C: channel scale, Z, X, snapped Y, grid-snapped moves, parent
};

struct VariantTable {
  Variant variant;
  const char* plugins;
  // Objects.
  bool fullPolygons;       // ObjectPolygonEx (full record) instead of ObjectPolygon
  bool scalesPoints;       // points multiplied by objectScale at load
  bool readsImages;        // "TIMG" and "NMLS" are read (otherwise skipped)
  bool readsParameters;    // "MAIN" is read (otherwise skipped)
  bool normalsAtLoad;      // face normals computed by the loader
  bool hasHingeOffsets;    // CompiledObject carries hingeOffsets
  bool detailedResults;    // loadObject returns 1, 0, -1 ... -5 (else 1 or 0)
  bool clwFallback;        // a failed open retries the name ending in ".clw"
  int maxObjectPoints;     // what the renderer's point buffers hold
  // Scenes.
  bool extendedRecords;    // SceneRecordEx in memory
  int sceneRecordSlots;    // records the scene's buffer holds
  int sceneObjects;        // objects the scene's table holds
  int keysPerChannel;
  int channelCount;        // channels posing reads
  // Posing.
  PoseSteps poseSteps;
};

inline constexpr VariantTable kVariantTables[] = {
    //  variant     plug-ins                  full  scale  imgs   main   nrm    hinge  detail clw    points
    //                                        ext    slots objs keys chans  posing
    {Variant::A, "qbx3 qbx4 qbx5 qbx9",       false, true,  true,  false, true,  false, false, false, 1999,
                                              false, 5,    4,   30,  6,     PoseSteps::reference},
    {Variant::B, "qbx11 to qbx17",            false, true,  true,  false, true,  true,  false, false, 1999,
                                              false, 5,    4,   30,  6,     PoseSteps::scaled},
    {Variant::C, "qbx1 qbx2 qbx10",           true,  false, false, true,  false, false, true,  true,  1999,
                                              true,  100,  40,  50,  9,     PoseSteps::parented},
    {Variant::D, "qbx6",                      false, true,  true,  false, true,  true,  false, false, 9999,
                                              false, 5,    4,   30,  6,     PoseSteps::reference},
    {Variant::E, "qbx7 qbx8",                 false, true,  true,  false, true,  true,  false, false, 1999,
                                              false, 5,    4,   30,  6,     PoseSteps::hinged},
};

template <Variant V>
inline constexpr const VariantTable& kTable = kVariantTables[static_cast<int>(V)];
static_assert(kTable<Variant::E>.variant == Variant::E);

template <Variant V>
using PolygonOf = std::conditional_t<kTable<V>.fullPolygons, ObjectPolygonEx, ObjectPolygon>;
template <Variant V>
using SceneRecordOf = std::conditional_t<kTable<V>.extendedRecords, SceneRecordEx, SceneRecord>;
template <Variant V>
using ScreenPointOf = std::conditional_t<V == Variant::C, ScreenPointEx, ScreenPoint>;

// Why a load failed; each variant turns it into its own result.
enum class ObjectFailure : int {
  none,
  emptyPath,
  cannotOpen,
  notCompiledObject,  // form type is not "COBJ"
  notForm,            // file does not start with "FORM"
  shortForm,          // form length 100 or less
  malformed,          // no points, no polygons, or contents outside the format
};

// Result of loadObject: 1 on success; A, B, D, E return 0 for every failure,
// the scene variant tells the failures apart.
template <Variant V>
constexpr int objectResult(ObjectFailure failure) {
  if (failure == ObjectFailure::none) return 1;
  if constexpr (!kTable<V>.detailedResults) {
    return 0;
  } else {
    switch (failure) {
      case ObjectFailure::emptyPath: return 0;
      case ObjectFailure::cannotOpen: return -1;
      case ObjectFailure::notCompiledObject: return -2;
      case ObjectFailure::notForm: return -3;
      case ObjectFailure::shortForm: return -4;
      default: return -5;
    }
  }
}

// Results of the scene loaders.
inline constexpr int kSceneLoaded = 0;
inline constexpr int kSceneCannotOpen = -1;  // also: the file is outside the format
inline constexpr int kSceneObjectFailed = -2;

}  // namespace qbx::engine

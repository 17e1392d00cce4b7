// Scene files (".sce") and the scenes loaded from them.
#pragma once
#include <cstddef>

#include "engine/object.h"

namespace qbx::engine {

struct NoBuffer {};

// A loaded scene.  A value-initialised record is the empty scene.
template <Variant V>
struct Scene {
  SceneRecordOf<V>* records;  // kTable<V>.sceneRecordSlots records (owned)
  // The scene variant reads plain scene files here before converting them.
  [[no_unique_address]] std::conditional_t<kTable<V>.extendedRecords, SceneRecord*, NoBuffer> conversion;
  CompiledObject<V>* objects;  // kTable<V>.sceneObjects objects; object k belongs to record k
  float sceneTime;             // the time at which channels are evaluated; loading keeps it
};

// Box, letter, ball and plain variants: reads a scene file of SceneRecords
// and loads objectPath into the object of every used record.  0, -1 when the
// scene file cannot be opened or is outside the format, -2 when the object
// fails to load; the scene is empty after any failure.
// Scene variant: objectPath is the object directory; each record loads the
// file part of its name below it, "NULL" records load nothing and objects
// that fail to load stay cleared.  0, or -1 (scene empty).
template <Variant V>
int loadScene(EngineState<V>& state, Scene<V>& scene, const char* scenePath, const char* objectPath,
              LoadDiagnostic* diagnostic = nullptr);

// Scene variant: reads a file of SceneRecordEx records and loads their
// objects below objectDirectory.  0, or -1 (scene empty).
template <Variant V>
  requires(kTable<V>.extendedRecords)
int loadSceneEx(EngineState<V>& state, Scene<V>& scene, const char* scenePath, const char* objectDirectory,
                LoadDiagnostic* diagnostic = nullptr);

// Reads and checks the records of a scene file without loading objects
// (extended: SceneRecordEx records, scene variant only).  0 or -1, as the
// loaders; used by them and by inspection tools.
template <Variant V>
int readSceneRecords(Scene<V>& scene, const char* scenePath, bool extended, LoadDiagnostic* diagnostic = nullptr);

// Scene variant: converts the used records of the conversion buffer into
// SceneRecordEx records: name, parent -1, channels 0 to 7, channel 7 again
// as channel 8.  -1 (nothing converted) when a name does not fit the
// 256-byte field.
template <Variant V>
  requires(kTable<V>.extendedRecords)
int convertSceneRecords(Scene<V>& scene, LoadDiagnostic* diagnostic = nullptr);

// Scene variant: VLHOME followed by "/programs/qbx/objects", no trailing
// separator, into out; -1 when it does not fit.  An unset VLHOME counts as
// empty.
template <Variant V>
  requires(kTable<V>.extendedRecords)
int objectDirectory(char* out, size_t size);

// Frees every object and buffer of the scene; sceneTime is kept.
template <Variant V>
void freeScene(Scene<V>& scene);

// Number of used records (those before the first empty name).
template <Variant V>
int usedRecords(const Scene<V>& scene) {
  int k = 0;
  while (scene.records && k < kTable<V>.sceneRecordSlots && scene.records[k].name[0] != 0) ++k;
  return k;
}

}  // namespace qbx::engine

// Every input the fuzz targets once crashed on (tests/data/fuzz-regressions/
// <target>/) goes through the same loader again; the sanitizer builds make
// any relapse fail.  Loads must end with a defined result and leave nothing
// allocated on failure.
#include <algorithm>
#include <filesystem>

#include "engine_support.h"

namespace qbx::engine::testing {
namespace {

// Collects the regular files under QBX_FUZZ_REGRESSIONS/<target>. A missing directory gives an
// empty list, so that target loads nothing. Sorting fixes the load order and the SCOPED_TRACE
// output from run to run, because directory_iterator order is unspecified.
std::vector<fs::path> regressions(const char* target) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(QBX_FUZZ_REGRESSIONS) / target;
  if (fs::is_directory(dir))
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The scratch copy has a fixed lower-case name, as the loaders lower-case it.
std::string copyOf(const ScratchDirectory& dir, const fs::path& file, const char* name) {
  // Every regression reuses the same scratch name, so overwrite_existing is needed from the second
  // file on.
  const fs::path copy = dir.path() / name;
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
  return copy.string();
}

template <Variant V>
void loadEachObject(const char* target) {
  ScratchDirectory dir;
  Harness<V> harness;
  for (const fs::path& file : regressions(target)) {
    SCOPED_TRACE(file.string());
    // The string is not const because loadObject takes a mutable char* and lower-cases the path in
    // place.
    std::string path = copyOf(dir, file, "input.lwo.clw");
    CompiledObject<V> object{};
    const int result = loadObject(harness.state, path.data(), object);
    // Success is 1. Variants with detailed results report failures as codes from -1 to -5. The
    // other variants report any failure as 0.
    EXPECT_GE(result, kTable<V>.detailedResults ? -5 : 0);
    EXPECT_LE(result, 1);
    // Any result other than success must leave the point array unallocated. A failed load may not
    // hand back a partial object.
    if (result != 1) {
      EXPECT_EQ(object.points, nullptr);
    }
    // Runs on every outcome. On a cleared record freeObject does nothing, so failed loads are
    // freed too.
    freeObject(object);
  }
}

template <Variant V>
void loadEachScene(const char* target, bool extended) {
  ScratchDirectory dir;
  Harness<V> harness;
  // Scene loaders need an object to point at. Variants without extended records take this single
  // file path; the others take the objects directory.
  const std::string objectFile = dir.write("objects/a.lwo.clw", dp::objectFile(squareObject()));
  for (const fs::path& file : regressions(target)) {
    SCOPED_TRACE(file.string());
    const std::string path = copyOf(dir, file, "input.sce");
    Scene<V> scene{};
    int result;
    if constexpr (kTable<V>.extendedRecords) {
      const std::string directory = (dir.path() / "objects/").string();
      result = extended ? loadSceneEx(harness.state, scene, path.c_str(), directory.c_str())
                        : loadScene(harness.state, scene, path.c_str(), directory.c_str());
    } else {
      result = loadScene(harness.state, scene, path.c_str(), objectFile.c_str());
    }
    if (result == kSceneLoaded) {
      // The times reach before the first key, the first key, a midpoint and far past the last key,
      // so evaluation is tried outside its keyed range.
      for (float t : {-1.0f, 0.0f, 2.5f, 1e6f}) {
        scene.sceneTime = t;
        for (int k = 0; k < usedRecords(scene); ++k) {
          for (int c = 0; c < SceneRecordOf<V>::kChannels; ++c) evaluateChannel(scene, k, c);
          // Only the first sceneObjects records can hold an object, so only those are posed.
          if (k < kTable<V>.sceneObjects) poseObject(harness.state, scene, k);
        }
      }
    } else {
      EXPECT_EQ(scene.records, nullptr);
    }
    freeScene(scene);
  }
}

TEST(FuzzRegressions, ObjectLoaders) {
  loadEachObject<Variant::A>("object_a");
  // Variant E is fed the same object_a inputs as A.
  loadEachObject<Variant::E>("object_a");
  loadEachObject<Variant::C>("object_c");
}

TEST(FuzzRegressions, SceneLoaders) {
  loadEachScene<Variant::A>("scene_plain", false);
  loadEachScene<Variant::C>("scene_plain", false);
  loadEachScene<Variant::C>("scene_ex", true);
}

}  // namespace
}  // namespace qbx::engine::testing

// Shared by the fuzz targets: the loaders read files, which the fuzz builds
// (QBX_FUZZ_MEMORY_FILES) keep in memory, so an input costs no file system
// call; after a load the geometry is walked as the renderer walks it, so the
// address sanitizer sees any index the loader let through.  Included by one
// source of each target.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/envelope.h"
#include "engine/internal/bytes.h"
#include "engine/object.h"
#include "engine/pose.h"
#include "engine/scene.h"

namespace qbx::fuzz {

using namespace qbx::engine;

inline std::string scratchPath(const char* suffix) {
  return "/tmp/qbx-fuzz-" + std::to_string(getpid()) + suffix;
}

inline std::map<std::string, std::vector<uint8_t>>& memoryFiles() {
  static std::map<std::string, std::vector<uint8_t>> files;
  return files;
}

inline void putFile(const std::string& path, std::vector<uint8_t> bytes) { memoryFiles()[path] = std::move(bytes); }

inline bool writeInput(const std::string& path, const uint8_t* data, size_t size) {
  putFile(path, std::vector<uint8_t>(data, data + size));
  return true;
}

// The renderer's buffers of the variant.
template <Variant V>
struct Buffers {
  std::vector<unsigned char> screen = std::vector<unsigned char>(V == Variant::C ? 48000 : 24000);
  std::vector<ViewPoint> view = std::vector<ViewPoint>((V == Variant::D ? 240000 : 48000) / sizeof(ViewPoint));
  std::vector<unsigned char> polygons = std::vector<unsigned char>(V == Variant::C ? 48000 : 4800);
  EngineState<V> state;
  Buffers() {
    state.buffers = {screen.data(), screen.size(), view.data(), view.size() * sizeof(ViewPoint), polygons.data(),
                     polygons.size()};
  }
};

// Reads every vertex and surface a polygon names, as drawing would.
template <Variant V>
float touchObject(const CompiledObject<V>& object) {
  float sum = 0;
  if (!object.points) return sum;
  for (const PolygonOf<V>* p = object.polygons; p->a != -1; ++p) {
    sum += object.points[p->a].x + object.points[p->b].y + object.points[p->c].z;
    if constexpr (kTable<V>.fullPolygons) {
      if (p->d != -1) sum += object.points[p->d].x;
    } else {
      sum += object.normals[p->a].x;
    }
    if (p->surface >= 0) sum += static_cast<float>(object.surfaces[p->surface].width);
  }
  for (int k = 0; k < object.imageCount; ++k)
    if (object.surfaces[k].pixels && object.surfaces[k].pixels != imageEndMarker())
      sum += object.surfaces[k].pixels[0];
  return sum;
}

// Evaluates every channel of every used record at a few times and poses
// every object.
template <Variant V>
double exerciseScene(Buffers<V>& buffers, Scene<V>& scene) {
  double sum = 0;
  const int used = usedRecords(scene);
  for (float t : {-1.0f, 0.0f, 0.5f, 3.0f, 1e6f}) {
    scene.sceneTime = t;
    for (int k = 0; k < used; ++k) {
      for (int c = 0; c < SceneRecordOf<V>::kChannels; ++c) sum += evaluateChannel(scene, k, c);
      if (scene.objects && k < kTable<V>.sceneObjects) {
        poseObject(buffers.state, scene, k);
        sum += touchObject(scene.objects[k]);
      }
    }
  }
  return sum;
}

}  // namespace qbx::fuzz

const std::vector<uint8_t>* qbx::engine::detail::memoryFile(const char* path) {
  const auto& files = qbx::fuzz::memoryFiles();
  const auto found = files.find(path);
  return found == files.end() ? nullptr : &found->second;
}

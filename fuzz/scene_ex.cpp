// Fuzz target: scene files of 16496-byte records (scene variant).
#include "datapack/writer.h"
#include "fuzz_support.h"

using namespace qbx::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = scratchPath(".sce");
  // Built once per process: the square object lives in the in-memory files, and the directory is
  // returned with a trailing slash, the form loadSceneEx is given here.
  static const std::string directory = [] {
    const std::string dir = scratchPath("-objects");
    qbx::datapack::ObjectDescription square;
    square.points = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    square.polygons = {{0, 1, 2, -1, 2}, {2, 3, 0, -1, 0}};
    putFile(dir + "/a.lwo.clw", qbx::datapack::objectFile(square));
    return dir + "/";
  }();
  if (!writeInput(path, data, size)) return 0;
  static Buffers<Variant::C> buffers;
  Scene<Variant::C> scene{};
  // Only a load that returns 0 is walked; freeScene runs after every attempt.
  if (loadSceneEx(buffers.state, scene, path.c_str(), directory.c_str()) == 0) exerciseScene(buffers, scene);
  freeScene(scene);
  return 0;
}

// Fuzz target: scene files of 9696-byte records, loaded by the box variant
// with a fixed object and by the scene variant (conversion, named objects).
#include "datapack/writer.h"
#include "fuzz_support.h"

using namespace qbx::fuzz;

namespace {

// A directory holding the object every record may name.
std::string objectDirectoryPath() {
  static const std::string directory = [] {
    const std::string dir = scratchPath("-objects");
    qbx::datapack::ObjectDescription square;
    square.points = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    square.polygons = {{0, 1, 2, -1, 2}, {2, 3, 0, -1, 0}};
    const auto bytes = qbx::datapack::objectFile(square);
    for (const char* name : {"/box.lwo.clw", "/a.lwo.clw", "/b.clw"}) putFile(dir + name, bytes);
    return dir;
  }();
  return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = scratchPath(".sce");
  if (!writeInput(path, data, size)) return 0;
  const std::string directory = objectDirectoryPath();
  {
    static Buffers<Variant::A> buffers;
    Scene<Variant::A> scene{};
    if (loadScene(buffers.state, scene, path.c_str(), (directory + "/box.lwo.clw").c_str()) == 0)
      exerciseScene(buffers, scene);
    freeScene(scene);
  }
  {
    static Buffers<Variant::C> buffers;
    Scene<Variant::C> scene{};
    if (loadScene(buffers.state, scene, path.c_str(), (directory + "/").c_str()) == 0) exerciseScene(buffers, scene);
    freeScene(scene);
  }
  return 0;
}

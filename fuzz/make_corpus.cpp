// Writes the seed corpora of the fuzz targets with the file writers:
// make_corpus DIR creates DIR/object, DIR/scene_plain and DIR/scene_ex.
#include <filesystem>
#include <string>

#include "datapack/writer.h"

namespace dp = qbx::datapack;
namespace fs = std::filesystem;

namespace {

// A small box: six corners and three polygons, the first giving every field the writer takes and
// the other two only their first five, so the seeds cover both the full and the short polygon
// form.
dp::ObjectDescription box() {
  dp::ObjectDescription o;
  o.points = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}};
  o.polygons = {{0, 1, 2, -1, 2, {1, 2, 3}, {0, 0, 1, 0, 1, 1}}, {2, 3, 0, 4, 0}, {4, 5, 1, -1, -1}};
  return o;
}

// Each channel gets four keys whose values differ per channel and key; for channel 2, key 3 is
// {-1, 6, 5, ...}, and the third field always stays within 0 to 5.
std::vector<dp::Channel> channels(int count) {
  std::vector<dp::Channel> list;
  for (int c = 0; c < count; ++c) {
    dp::Channel channel;
    for (int k = 0; k < 4; ++k) {
      dp::Key key{static_cast<float>(c - k), static_cast<float>(k * 2), (c + k) % 6, {0.1f, -0.2f, 0.3f, 0.4f, 0.5f}};
      channel.keys.push_back(key);
    }
    list.push_back(channel);
  }
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a directory argument nothing is written and the result is 1.
  if (argc < 2) return 1;
  const fs::path root = argv[1];
  for (const char* sub : {"object", "scene_plain", "scene_ex"}) fs::create_directories(root / sub);

  dp::ObjectDescription o = box();
  dp::writeFile((root / "object/box.clw").string(), dp::objectFile(o));
  // The second seed reuses the box with every optional part filled: normals copied from the
  // points, a 2 by 2 image beside an empty one, one frame and four parameters.
  o.compactPolygons = true;
  o.normals = o.points;
  dp::Image image;
  image.width = 2, image.height = 2, image.format = 3, image.pixels.assign(8, 7);
  o.images = {image, dp::Image{}};
  dp::Frame frame;
  frame.index = 5, frame.points = o.points;
  o.frames = {frame};
  o.parameters = {1, 2, 3, 4};
  dp::writeFile((root / "object/everything.clw").string(), dp::objectFile(o, dp::FormLength::withType));
  std::vector<dp::Chunk> chunks = dp::objectChunks(box());
  // An unnamed chunk id is placed right after the first chunk, so the corpus holds a file with
  // contents the loader does not know.
  chunks.insert(chunks.begin() + 1, dp::rawChunk("ZZZZ", dp::Bytes(20, 1)));
  dp::writeFile((root / "object/unknown.clw").string(), dp::objectFile(chunks));

  // Record b names its object through a backslash path and has 9 channels, the count the scene
  // variant reads; "NULL" is a record with no object file.
  dp::Record a{"a.lwo.clw", -1, channels(8)};
  dp::Record b{"dir\\b.lwo.clw", 1, channels(9)};
  dp::Record null{"NULL", -1, channels(3)};
  dp::writeFile((root / "scene_plain/one.sce").string(), dp::sceneFile({a}));
  dp::writeFile((root / "scene_plain/three.sce").string(), dp::sceneFile({a, null, b}, false, false));
  dp::writeFile((root / "scene_ex/two.sce").string(), dp::sceneFile({b, a}, true));
  dp::writeFile((root / "scene_ex/null.sce").string(), dp::sceneFile({null}, true, false));
  return 0;
}

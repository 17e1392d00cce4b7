// The tree of the data pack, and writing it below an installation root.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include "datapack/build.h"

namespace qbx::datapack {
namespace fs = std::filesystem;

namespace {

constexpr const char* kObjects = "programs/qbx/objects/";
constexpr const char* kScenes = "programs/qbx/scenes/";

std::string numbered(const char* stem, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "%s_%02d.sce", stem, n);
  return name;
}

struct Families {
  std::vector<SceneDesign> tiles = tileScenes(), pages = pageScenes(), flips = flipScenes();
};
const Families& families() {
  static const Families all;
  return all;
}

constexpr const char* kMarkerText =
    "This tree was written by the qbx data pack generator.\n"
    "Its objects and scenes are replaced whenever the generator runs again.\n";

}  // namespace

const std::vector<SceneEntry>& sceneCatalogue() {
  static const std::vector<SceneEntry> catalogue = [] {
    std::vector<SceneEntry> out;
    const Families& f = families();
    for (size_t i = 0; i < f.tiles.size(); ++i)
      out.push_back({Family::tiles, int(i) + 1, numbered("qbx6", int(i) + 1), f.tiles[i].name});
    for (size_t i = 0; i < f.pages.size(); ++i)
      out.push_back({Family::page, int(i) + 1, numbered("qbx1", int(i) + 1), f.pages[i].name});
    for (size_t i = 0; i < f.flips.size(); ++i)
      out.push_back({Family::flip, int(i) + 1, numbered("qbx5", int(i) + 1), f.flips[i].name});
    return out;
  }();
  return catalogue;
}

// Scene numbers 1 to 10 of qbx1 and qbx2 are the tile family, 11 to 24 the
// page family; qbx10's numbers 1 to 10 are the flips, each designed after
// the tile scene of its number, and 11 to 13 play flips 1 to 3 again.
std::vector<std::string> sceneChoiceNames() {
  std::vector<std::string> names;
  for (const SceneDesign& d : families().tiles) names.push_back(d.name);
  for (const SceneDesign& d : families().pages) names.push_back(d.name);
  return names;
}

std::vector<PackFile> dataPackFiles() {
  std::map<std::string, Bytes> files;
  files[std::string(kObjects) + "box_standardthin.lwo.clw"] = objectFile(boxObject(kThinDepth));
  files[std::string(kObjects) + "box_standard.lwo.clw"] = objectFile(boxObject(kStandardDepth));
  files[std::string(kObjects) + "box_standardthick.lwo.clw"] = objectFile(boxObject(kThickDepth));
  files[std::string(kObjects) + "ball1uvv2.lwo.clw"] = objectFile(ballObject());

  // "empty.sce": one record, every channel without keys (so 0), for the
  // effects that bring their own object and pose.
  Record empty;
  empty.name = "empty";
  files[std::string(kScenes) + "empty.sce"] = sceneFile({empty});

  const Families& f = families();
  auto addScenes = [&](const std::vector<SceneDesign>& designs, const char* stem, bool extended) {
    for (size_t i = 0; i < designs.size(); ++i) {
      files[kScenes + numbered(stem, int(i) + 1)] = sceneFile(designs[i].records, extended);
      for (const Piece& p : designs[i].pieces) files[kObjects + p.fileName()] = objectFile(pieceObject(p));
    }
  };
  addScenes(f.tiles, "qbx6", true);
  addScenes(f.pages, "qbx1", false);
  addScenes(f.flips, "qbx5", false);

  std::vector<PackFile> out;
  for (auto& [path, bytes] : files) out.push_back({path, std::move(bytes)});
  out.push_back({kMarkerPath, Bytes(kMarkerText, kMarkerText + std::char_traits<char>::length(kMarkerText))});
  return out;
}

std::vector<PackDifference> checkDataPack(const std::string& vlhome) {
  std::vector<PackDifference> differences;
  const fs::path root(vlhome);
  for (const PackFile& file : dataPackFiles()) {
    const fs::path path = root / file.path;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
      // Something else at the name (a folder, a pipe, a device, a link
      // that leads nowhere) is not read: it could hang or never end.
      const bool there = fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
      differences.push_back({file.path, there ? "not a plain file" : "missing"});
      continue;
    }
    // A file of another size differs without being read (it may be huge).
    const auto size = fs::file_size(path, ec);
    if (ec) {
      differences.push_back({file.path, "unreadable"});
      continue;
    }
    if (size != file.bytes.size()) {
      differences.push_back({file.path, "different"});
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      differences.push_back({file.path, "unreadable"});
      continue;
    }
    if (bytes != file.bytes) differences.push_back({file.path, "different"});
  }
  return differences;
}

int writeDataPack(const std::string& vlhome, bool force, std::string& error) {
  if (vlhome.empty()) {
    error = "no installation root given";
    return -1;
  }
  const fs::path root(vlhome);
  const std::vector<PackFile> files = dataPackFiles();
  std::error_code ec;
  // A tree with the marker is ours and is simply brought up to date; in any
  // other tree a file of the same name may be the user's own.
  if (!force && !fs::exists(root / kMarkerPath, ec)) {
    for (const PackFile& file : files) {
      if (fs::exists(root / file.path, ec)) {
        error = (root / file.path).string() + " exists and " + vlhome +
                " has no data pack marker; use --force to replace it";
        return -1;
      }
    }
  }
  for (const PackFile& file : files) {
    const fs::path path = root / file.path;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
      error = "cannot create " + path.parent_path().string() + ": " + ec.message();
      return -1;
    }
    // Write beside the file and rename, so a reader never sees half a file.
    const fs::path temporary = path.string() + ".part";
    if (!writeFile(temporary.string(), file.bytes)) {
      fs::remove(temporary, ec);
      error = "cannot write " + path.string();
      return -1;
    }
    fs::rename(temporary, path, ec);
    if (ec) {
      fs::remove(temporary, ec);
      error = "cannot replace " + path.string();
      return -1;
    }
  }
  return 0;
}

int installDataPack(const std::string& vlhome, bool force, std::string& error) {
  return writeDataPack(vlhome, force, error);
}

}  // namespace qbx::datapack

// The data pack: every file loads in the variants that read it, within the
// limits of their buffers; the tree is the same on every run and does not
// overwrite a user's files; every transition scene starts with the page
// exactly where the hold phase shows it and ends with it gone (the flips:
// with the old page in its place).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "datapack/build.h"
#include "datapack/preview.h"
#include "engine/envelope.h"
#include "engine/pose.h"
#include "engine/scene.h"

extern "C" int32_t opChkAbort(void) { return 0; }

namespace qbx::datapack {
namespace {

namespace fs = std::filesystem;
namespace en = qbx::engine;
using en::Variant;

// One tree for the whole program, written once.
const std::string& tree() {
  // Removed when the test program ends.
  struct Tree {
    fs::path dir = fs::temp_directory_path() / ("qbx-datapack-test-tree-" + std::to_string(::getpid()));
    Tree() {
      fs::remove_all(dir);
      std::string error;
      EXPECT_EQ(writeDataPack(dir.string(), false, error), 0) << error;
    }
    ~Tree() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  };
  static const Tree tree;
  static const std::string root = tree.dir.string();
  return root;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

template <Variant V>
struct Buffers {
  std::vector<uint8_t> screen = std::vector<uint8_t>(V == Variant::D ? 120000 : 48000);
  std::vector<uint8_t> polygons = std::vector<uint8_t>(48000);
  std::vector<en::ViewPoint> view = std::vector<en::ViewPoint>((V == Variant::D ? 240000 : 48000) / sizeof(en::ViewPoint));
  std::unique_ptr<en::EngineState<V>> state = std::make_unique<en::EngineState<V>>();
  Buffers() {
    state->buffers = {screen.data(), screen.size(), view.data(), view.size() * sizeof(en::ViewPoint),
                      polygons.data(), polygons.size()};
  }
};

template <Variant V>
int loadFile(Buffers<V>& b, const std::string& relative, en::CompiledObject<V>& object, std::string& why) {
  std::string path = tree() + "/" + relative;
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back(0);
  en::LoadDiagnostic diagnostic;
  const int result = en::loadObject(*b.state, buffer.data(), object, &diagnostic);
  why = diagnostic.message;
  return result;
}

// ---- the tree ----

TEST(DataPackTree, HoldsTheNamedFilesOfEveryFamily) {
  std::set<std::string> paths;
  for (const PackFile& f : dataPackFiles()) paths.insert(f.path);
  for (const char* name : {"box_standardthin.lwo.clw", "box_standard.lwo.clw", "box_standardthick.lwo.clw",
                           "ball1uvv2.lwo.clw"})
    EXPECT_TRUE(paths.count(std::string("programs/qbx/objects/") + name)) << name;
  EXPECT_TRUE(paths.count("programs/qbx/scenes/empty.sce"));
  for (const auto& [stem, count] : {std::pair{"qbx6", 10}, std::pair{"qbx1", 14}, std::pair{"qbx5", 10}}) {
    for (int n = 1; n <= count + 1; ++n) {
      char name[64];
      std::snprintf(name, sizeof name, "programs/qbx/scenes/%s_%02d.sce", stem, n);
      EXPECT_EQ(paths.count(name), n <= count ? 1u : 0u) << name;
    }
  }
  EXPECT_EQ(sceneCatalogue().size(), 34u);
  // 24 distinct names for the choices of qbx1 and qbx2.
  const auto names = sceneChoiceNames();
  EXPECT_EQ(names.size(), 24u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 24u);
}

TEST(DataPackTree, IsTheSameOnEveryRun) {
  const fs::path dir = fs::temp_directory_path() / ("qbx-datapack-test-again-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  std::string error;
  ASSERT_EQ(writeDataPack(dir.string(), false, error), 0) << error;
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(tree())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const fs::path other = dir / fs::relative(entry.path(), tree());
    EXPECT_EQ(readAll(entry.path()), readAll(other)) << other;
  }
  EXPECT_EQ(files, dataPackFiles().size());
  fs::remove_all(dir);
}

TEST(DataPackTree, LeavesAUsersOwnFilesAloneWithoutForce) {
  const fs::path dir = fs::temp_directory_path() / ("qbx-datapack-test-user-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "programs/qbx/objects");
  const fs::path own = dir / "programs/qbx/objects/box_standard.lwo.clw";
  std::ofstream(own) << "mine";
  std::string error;
  EXPECT_EQ(writeDataPack(dir.string(), false, error), -1);
  EXPECT_NE(error.find("box_standard"), std::string::npos) << error;
  EXPECT_EQ(readAll(own), "mine");
  EXPECT_FALSE(fs::exists(dir / kMarkerPath));
  EXPECT_EQ(installDataPack(dir.string(), true, error), 0) << error;
  EXPECT_NE(readAll(own), "mine");
  // Now the tree is ours: a second run needs no force.
  EXPECT_EQ(writeDataPack(dir.string(), false, error), 0) << error;
  EXPECT_EQ(writeDataPack("", false, error), -1);
  fs::remove_all(dir);
}

// ---- the objects ----

template <Variant V>
void expectBoxLoads(const char* name) {
  Buffers<V> b;
  en::CompiledObject<V> object{};
  std::string why;
  ASSERT_EQ(loadFile(b, std::string("programs/qbx/objects/") + name, object, why), 1) << why;
  EXPECT_STREQ(why.c_str(), "") << name;
  EXPECT_EQ(object.pointCount, 24);
  EXPECT_EQ(object.polygonCount, 12);
  std::set<int> surfaces;
  for (int i = 0; i < object.polygonCount; ++i) surfaces.insert(object.polygons[i].surface);
  EXPECT_EQ(surfaces, (std::set<int>{0, 1, 2, 3, 4, 5}));
  en::freeObject(object);
}

TEST(DataPackObjects, BoxesLoadInEveryVariant) {
  for (const char* name : {"box_standardthin.lwo.clw", "box_standard.lwo.clw", "box_standardthick.lwo.clw"}) {
    expectBoxLoads<Variant::A>(name);
    expectBoxLoads<Variant::B>(name);
    expectBoxLoads<Variant::C>(name);
    expectBoxLoads<Variant::D>(name);
    expectBoxLoads<Variant::E>(name);
  }
}

// At the box effects' resting pose (empty.sce, all angles and offsets 0,
// objectScale 1) the title face covers the picture exactly, upright: each
// corner's texture coordinate is its place in the picture.
TEST(DataPackObjects, BoxTitleFaceFillsThePictureUpright) {
  for (const char* name : {"box_standardthin.lwo.clw", "box_standard.lwo.clw", "box_standardthick.lwo.clw"}) {
    Buffers<Variant::A> b;
    en::Scene<Variant::A> scene{};
    const std::string scenePath = tree() + "/programs/qbx/scenes/empty.sce";
    const std::string objectPath = tree() + "/programs/qbx/objects/" + name;
    ASSERT_EQ(en::loadScene(*b.state, scene, scenePath.c_str(), objectPath.c_str()), 0);
    ASSERT_EQ(en::usedRecords(scene), 1);
    for (int c = 0; c < en::SceneRecord::kChannels; ++c) EXPECT_EQ(scene.records[0].channels[c].count, 0);
    scene.sceneTime = 0;
    ASSERT_EQ(en::poseObject(*b.state, scene, 0), 0);
    const auto& object = scene.objects[0];
    const double w = 1920, h = 1080;
    int corners = 0;
    for (int i = 0; i < object.polygonCount; ++i) {
      const auto& p = object.polygons[i];
      if (p.surface != 2) continue;
      EXPECT_LT(p.normal[2], 0.0f);  // faces the viewer
      const int idx[3] = {p.a, p.b, p.c};
      for (int k = 0; k < 3; ++k) {
        const en::ViewPoint& v = b.view[idx[k]];
        const double sx = -(0.8 * w * v.x) * (kFocalFactor / v.z) + w / 2;
        const double sy = -(h * v.y) * (kFocalFactor / v.z) + h / 2;
        EXPECT_NEAR(sx, p.uv[2 * k] * w, 1e-3) << name;
        EXPECT_NEAR(sy, p.uv[2 * k + 1] * h, 1e-3) << name;
        ++corners;
      }
    }
    EXPECT_EQ(corners, 6);
    en::freeScene(scene);
  }
}

// The ball at the first field of qbx6 (heading 90, bank 180, pitch -90,
// offset z 5, objectScale 0.8): the middle of the layer faces the viewer,
// its right half lies right of the middle and its top half above it.
TEST(DataPackObjects, BallCarriesTheLayerUprightOnItsFront) {
  Buffers<Variant::D> b;
  b.state->objectScale = 0.8;
  en::Scene<Variant::D> scene{};
  const std::string scenePath = tree() + "/programs/qbx/scenes/empty.sce";
  const std::string objectPath = tree() + "/programs/qbx/objects/ball1uvv2.lwo.clw";
  en::LoadDiagnostic diagnostic;
  ASSERT_EQ(en::loadScene(*b.state, scene, scenePath.c_str(), objectPath.c_str(), &diagnostic), 0);
  EXPECT_STREQ(diagnostic.message, "");
  const auto& ball = scene.objects[0];
  EXPECT_LE(ball.pointCount, 9999);
  EXPECT_EQ(ball.normalBytes, ball.pointCount * 12);
  b.state->pose.baseHeading = 90, b.state->pose.baseBank = 180, b.state->pose.basePitch = -90;
  b.state->pose.offsetZ = 5;
  ASSERT_EQ(en::poseObject(*b.state, scene, 0), 0);
  const double centreDepth = 5 + kDepthShift;
  int checked = 0;
  for (int i = 0; i < ball.polygonCount; ++i) {
    const auto& p = ball.polygons[i];
    EXPECT_EQ(p.surface, 0);
    const int idx[3] = {p.a, p.b, p.c};
    for (int k = 0; k < 3; ++k) {
      const en::ViewPoint& v = b.view[idx[k]];
      if (v.z > centreDepth - 0.5) continue;  // the front cap only
      const double u = p.uv[2 * k], t = p.uv[2 * k + 1];
      // View x grows to the left of the picture, y upwards.
      if (std::fabs(u - 0.5) > 0.02) {
        EXPECT_EQ(u > 0.5, v.x < 0) << i;
      }
      if (std::fabs(t - 0.5) > 0.02) {
        EXPECT_EQ(t > 0.5, v.y < 0) << i;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
  en::freeScene(scene);
}

// ---- the scenes ----

struct Loaded {
  Buffers<Variant::C> b;
  en::Scene<Variant::C> scene{};
  ~Loaded() { en::freeScene(scene); }
};

void loadEntry(const SceneEntry& entry, Loaded& l) {
  const std::string path = tree() + "/programs/qbx/scenes/" + entry.file;
  const std::string objects = tree() + "/programs/qbx/objects";
  en::LoadDiagnostic diagnostic;
  const int result = entry.family == Family::tiles
                         ? en::loadSceneEx(*l.b.state, l.scene, path.c_str(), objects.c_str(), &diagnostic)
                         : en::loadScene(*l.b.state, l.scene, path.c_str(), objects.c_str(), &diagnostic);
  ASSERT_EQ(result, 0) << entry.file << ": " << diagnostic.message;
  EXPECT_STREQ(diagnostic.message, "") << entry.file;
}

TEST(DataPackScenes, LoadWithinTheLimitsOfTheSceneVariant) {
  for (const SceneEntry& entry : sceneCatalogue()) {
    SCOPED_TRACE(entry.file);
    Loaded l;
    loadEntry(entry, l);
    const int used = en::usedRecords(l.scene);
    EXPECT_GE(used, 1);
    EXPECT_LE(used, 40);
    bool parent = false;
    for (int k = 0; k < used; ++k) {
      const auto& record = l.scene.records[k];
      if (std::strcmp(record.name, "NULL") == 0) continue;
      const auto& object = l.scene.objects[k];
      ASSERT_NE(object.points, nullptr) << record.name;
      EXPECT_LE(object.pointCount, 1999);
      // Scales must not be zero at rest: a missing scale channel would
      // collapse the object.
      l.scene.sceneTime = 0;
      for (int c = en::kScaleX; c <= en::kScaleZ; ++c) EXPECT_EQ(en::evaluateChannel(l.scene, k, c), 1.0);
    }
    parent = l.scene.records[0].parent >= 0;
    EXPECT_EQ(parent, std::strcmp(l.scene.records[0].name, "NULL") == 0);
  }
  // The key counts as designed, before the writer cuts anything.
  auto checkKeys = [](const std::vector<SceneDesign>& designs, size_t capacity) {
    for (const SceneDesign& d : designs) {
      EXPECT_LE(d.records.size(), 40u) << d.name;
      for (const Record& r : d.records)
        for (const Channel& c : r.channels) EXPECT_LE(c.keys.size(), capacity) << d.name;
    }
  };
  checkKeys(tileScenes(), 50);
  checkKeys(pageScenes(), 30);
  checkKeys(flipScenes(), 30);
}

// Every key shape of the envelopes appears in the data.
TEST(DataPackScenes, UseEveryKeyShape) {
  std::set<int> shapes;
  for (const auto& family : {tileScenes(), pageScenes(), flipScenes()})
    for (const SceneDesign& d : family)
      for (const Record& r : d.records)
        for (const Channel& c : r.channels)
          for (const Key& k : c.keys) shapes.insert(k.shape);
  EXPECT_EQ(shapes, (std::set<int>{0, 1, 2, 3, 4, 5}));
}

// The geometry behind the pictures below: at time 0 every face towards the
// viewer lies at the page depth and each corner's texture coordinate is its
// place on the page; at the end of a flip the same holds for the faces that
// carry the old page.
TEST(DataPackScenes, ShownFacesLieOnThePageAtRestAndFlipsEndFlat) {
  for (const SceneEntry& entry : sceneCatalogue()) {
    SCOPED_TRACE(entry.file);
    Loaded l;
    loadEntry(entry, l);
    for (const float time : {0.0f, kSceneEnd}) {
      const int shown = time == 0 ? 2 : 0;
      if (time > 0 && entry.family != Family::flip) continue;
      l.scene.sceneTime = time;
      double area = 0;
      for (int k = 0; k < en::usedRecords(l.scene); ++k) {
        if (std::strcmp(l.scene.records[k].name, "NULL") == 0) continue;
        ASSERT_EQ(en::poseObject(*l.b.state, l.scene, k), 0);
        const auto& object = l.scene.objects[k];
        for (int i = 0; i < object.polygonCount; ++i) {
          const auto& p = object.polygons[i];
          if (p.surface != shown) continue;
          const en::ViewPoint* v[3] = {&l.b.view[p.a], &l.b.view[p.b], &l.b.view[p.c]};
          for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(v[c]->z, kPageDepth, 1e-4);
            EXPECT_NEAR(p.uv[2 * c], (kPageHalfWidth - v[c]->x) / (2 * kPageHalfWidth), 1e-5);
            EXPECT_NEAR(p.uv[2 * c + 1], (kPageHalfHeight - v[c]->y) / (2 * kPageHalfHeight), 1e-5);
          }
          area += std::fabs((v[1]->x - v[0]->x) * (v[2]->y - v[0]->y) - (v[2]->x - v[0]->x) * (v[1]->y - v[0]->y)) / 2;
        }
      }
      EXPECT_NEAR(area, 4 * kPageHalfWidth * kPageHalfHeight, 1e-3);
    }
  }
}

// Rendered with the scene effects' view over a black field, every scene at
// time 0 gives the hold phase's picture: the test card composed flat.  The
// bilinear lookup sits 0.9999967 texel up and left of the pixel's sample
// point, so a texel is blended with a 3.3e-6 share of its neighbour: its
// colour and its opacity may each come out one below the texel's after
// truncation, and the blended channel up to two below the flat
// composition; nothing else may differ, whatever the mirror.  At the end the page is gone (nothing is
// drawn), and a flip shows the old page flat.
struct Size {
  int w, h;
};

int maxDifference(const Picture& a, const Picture& b, size_t* differing = nullptr) {
  int worst = 0;
  size_t count = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    if (i % 4 == 3) continue;
    const int d = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    worst = std::max(worst, d);
    count += d != 0;
  }
  if (differing) *differing = count;
  return worst;
}

TEST(DataPackScenes, StartWhereTheHoldPhaseShowsThePage) {
  for (const Size size : {Size{720, 288}, Size{1920, 540}}) {
    const Picture card = testCard(size.w, size.h, 0), old = testCard(size.w, size.h, 1);
    Picture flat(size.w, size.h), flatOld(size.w, size.h), black(size.w, size.h);
    composeFlat(card, flat);
    composeFlat(old, flatOld);
    for (const SceneEntry& entry : sceneCatalogue()) {
      for (int mirror : {0, 1, 2, 3}) {
        SCOPED_TRACE(entry.file + " mirror " + std::to_string(mirror) + " width " + std::to_string(size.w));
        std::string error;
        Picture start(size.w, size.h);
        ASSERT_EQ(renderScenePicture(tree(), {&entry, 0.0f, mirror, &card, &old}, start, error), 0) << error;
        EXPECT_LE(maxDifference(start, flat), 2);
        Picture end(size.w, size.h);
        ASSERT_EQ(renderScenePicture(tree(), {&entry, kSceneEnd, mirror, &card, &old}, end, error), 0) << error;
        size_t differing = 0;
        if (entry.family == Family::flip) {
          EXPECT_LE(maxDifference(end, flatOld), 2);
        } else {
          EXPECT_EQ(maxDifference(end, black, &differing), 0) << differing << " pixels still drawn";
        }
        // And something happens in between.
        Picture middle(size.w, size.h);
        ASSERT_EQ(renderScenePicture(tree(), {&entry, kSceneEnd / 2, mirror, &card, &old}, middle, error), 0);
        maxDifference(middle, flat, &differing);
        EXPECT_GT(differing, size_t(size.w) * size.h / 20);
      }
    }
  }
}

}  // namespace
}  // namespace qbx::datapack

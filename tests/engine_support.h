// Shared pieces of the engine tests: a per-variant engine state with the
// plug-in's buffer sizes, and a scratch directory for files made by the
// writers.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "datapack/writer.h"
#include "engine/envelope.h"
#include "engine/object.h"
#include "engine/pose.h"
#include "engine/scene.h"

namespace qbx::engine::testing {

namespace fs = std::filesystem;
namespace dp = qbx::datapack;

template <Variant V>
struct VariantTag {
  static constexpr Variant value = V;
};
using AllVariants = ::testing::Types<VariantTag<Variant::A>, VariantTag<Variant::B>, VariantTag<Variant::C>,
                                     VariantTag<Variant::D>, VariantTag<Variant::E>>;

struct VariantName {
  template <class T>
  static std::string GetName(int) {
    return std::string(1, "ABCDE"[static_cast<int>(T::value)]);
  }
};

// The engine state of a plug-in of variant V with the buffers its create
// action allocates.
template <Variant V>
struct Harness {
  std::vector<unsigned char> screen, polygons;
  std::vector<ViewPoint> view;
  EngineState<V> state;
  Harness() {
    const size_t screenBytes = V == Variant::D ? 120000 : V == Variant::C ? 48000 : 24000;
    const size_t viewBytes = V == Variant::D ? 240000 : 48000;
    const size_t polygonBytes = V == Variant::C ? 48000 : 4800;
    screen.assign(screenBytes, 0);
    polygons.assign(polygonBytes, 0xAB);
    view.assign(viewBytes / sizeof(ViewPoint), ViewPoint{});
    state.buffers = {screen.data(), screen.size(), view.data(), view.size() * sizeof(ViewPoint),
                     polygons.data(), polygons.size()};
  }
};

// A directory of its own per test, removed afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("qbx-engine-") + info->test_suite_name() + "-" + info->name();
    // Lower case: the loaders try the lower-cased name first.
    for (char& c : name) c = c == '/' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    path_ = fs::temp_directory_path() / name;
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDirectory() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  std::string write(const std::string& name, const dp::Bytes& bytes) const {
    const fs::path file = path_ / name;
    fs::create_directories(file.parent_path());
    EXPECT_TRUE(dp::writeFile(file.string(), bytes));
    return file.string();
  }

 private:
  fs::path path_;
};

// A small textured square: two triangles on surfaces 2 and 0.
inline dp::ObjectDescription squareObject() {
  dp::ObjectDescription object;
  object.points = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  dp::Polygon first{0, 1, 2, -1, 2, {7, 8, 9}, {0, 0, 1, 0, 1, 1}};
  dp::Polygon second{2, 3, 0, -1, 0, {1, 2, 3}, {1, 1, 0, 1, 0, 0}};
  object.polygons = {first, second};
  return object;
}

// Loads bytes written to the scratch directory; path as the loader leaves it.
template <Variant V>
int loadBytes(const ScratchDirectory& dir, Harness<V>& harness, const dp::Bytes& bytes, CompiledObject<V>& object,
              LoadDiagnostic* diagnostic = nullptr) {
  std::string path = dir.write("object.lwo.clw", bytes);
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back(0);
  return loadObject(harness.state, buffer.data(), object, diagnostic);
}

}  // namespace qbx::engine::testing

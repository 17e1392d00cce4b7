// "qbx object" and "qbx scene" as a user runs them, on files made by the writer.
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

#include "engine_support.h"

namespace qbx::engine::testing {
namespace {

// The tool's exit status together with everything it wrote to standard output.
struct Result {
  int status;
  std::string out;
};

// Runs the tool from the QBX_BIN directory, or from the current directory when QBX_BIN is unset.
// Standard error is discarded, so out holds only standard output, and the pipe is read to its end
// before pclose. The status is -1 when popen fails or the child does not exit normally.
Result run(const std::string& arguments) {
  const char* bin = std::getenv("QBX_BIN");
  const std::string command = std::string(bin ? bin : ".") + "/" QBX_CLI_NAME " " + arguments + " 2>/dev/null";
  Result result{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(ObjectCommand, JsonSummaryPerVariant) {
  ScratchDirectory dir;
  dp::ObjectDescription object = squareObject();
  // Lifting one corner to z = 0.5 gives the bounds a nonzero depth, so the upper bound reads (1,
  // 1, 0.5).
  object.points[2] = {1, 1, 0.5f};
  // Copying the points gives the object a normal for each point, so the summary reports normals as
  // true.
  object.normals = object.points;
  dp::Image first;
  // 16 x 8 pixels at two bytes each is 256 bytes, which matches the pixels given.
  first.width = 16, first.height = 8, first.format = 3, first.pixels.assign(256, 1);
  dp::Image second;
  second.width = 4, second.format = 1;
  object.images = {first, second};
  dp::Frame frame;
  frame.index = 3;
  object.frames = {frame};
  const std::string path = dir.write("box.lwo.clw", dp::objectFile(object));

  Result result = run("object " + path + " --json");
  ASSERT_EQ(result.status, 0);
  auto json = nlohmann::json::parse(result.out);
  EXPECT_EQ(json["points"], 4);
  EXPECT_EQ(json["polygons"], 2);
  EXPECT_EQ(json["surfaces"].size(), 2u);
  EXPECT_EQ(json["surfaces"][0]["format"], 0);  // two bytes per pixel
  EXPECT_EQ(json["surfaces"][1]["height"], 4);  // height 0 is the width
  EXPECT_EQ(json["surfaces"][1]["format"], 1);
  EXPECT_EQ(json["normals"], true);
  EXPECT_EQ(json["frames"], 1);
  EXPECT_EQ(json["bounds"], nlohmann::json({{-1.0, -1.0, 0.0}, {1.0, 1.0, 0.5}}));

  // Read as variant C, the same file shows no surfaces and no normals.
  result = run("object " + path + " --variant C --json");
  ASSERT_EQ(result.status, 0);
  json = nlohmann::json::parse(result.out);
  EXPECT_EQ(json["surfaces"].size(), 0u);
  EXPECT_EQ(json["normals"], false);

  // Without --json the summary is plain text.
  result = run("object " + path);
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("points: 4"), std::string::npos);
}

// A polygon index of 40 points past the four points. Both this file and a missing file must exit
// with status 1 and print nothing to standard output.
TEST(ObjectCommand, RejectedFilesFailWithStatusOne) {
  ScratchDirectory dir;
  dp::ObjectDescription object = squareObject();
  object.polygons[0].b = 40;
  const std::string bad = dir.write("bad.lwo.clw", dp::objectFile(object));
  for (const std::string& file : {bad, (dir.path() / "none.lwo.clw").string()}) {
    const Result result = run("object " + file + " --json");
    EXPECT_EQ(result.status, 1) << file;
    EXPECT_EQ(result.out, "") << file;
  }
}

TEST(SceneCommand, ChannelsAndValuesReadBackExactly) {
  ScratchDirectory dir;
  dp::Record record;
  record.name = "parts\\cube.lwo.clw";
  dp::Channel channel;
  channel.keys = {dp::Key{0.1f, 0, SHAPE_TCB, {0.25f, -0.5f, 0.125f}}, dp::Key{3.3f, 7, SHAPE_BEZIER2, {-1, 0.7f, 1, 0}},
                  dp::Key{-2, 9.5f, SHAPE_HERMITE, {0, 0, 0, 1.5f, -1}}};
  // Channels 0 and 3 hold the three keys and channels 1 and 2 are empty; the scene also gets a
  // second record named NULL with parent -1.
  record.channels = {channel, {}, {}, channel};
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "extended" : "plain");
    const std::string path = dir.write("s.sce", dp::sceneFile({record, dp::Record{"NULL", -1, {}}}, extended));
    const Result result = run("scene " + path + (extended ? " --ex" : "") + " --json --at 3.1");
    ASSERT_EQ(result.status, 0);
    const auto json = nlohmann::json::parse(result.out);
    ASSERT_EQ(json["records"].size(), 2u);
    const auto& first = json["records"][0];
    EXPECT_EQ(first["name"], "parts\\cube.lwo.clw");
    EXPECT_EQ(first["parent"], -1);
    // The extended file carries one channel more than the plain one, nine against eight.
    EXPECT_EQ(first["channels"].size(), extended ? 9u : 8u);
    const auto& keys = first["channels"][3]["keys"];
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[1]["shape"], 5);
    // The JSON value must equal the float widened to double, so the key's single-precision value
    // survives exactly.
    EXPECT_EQ(keys[0]["value"].get<double>(), static_cast<double>(0.1f));
    EXPECT_EQ(keys[2]["p"][3].get<double>(), 1.5);

    // The value at 3.1 (narrowed to single precision) is what the engine gives.
    Scene<Variant::C> scene{};
    ASSERT_EQ(readSceneRecords(scene, path.c_str(), extended), kSceneLoaded);
    // The time is narrowed to float as the tool narrows --at, so channel 0 must match the engine
    // exactly, and the empty channel 1 gives 0.
    scene.sceneTime = static_cast<float>(3.1);
    EXPECT_EQ(first["channels"][0]["at"].get<double>(), evaluateChannel(scene, 0, 0));
    EXPECT_EQ(first["channels"][1]["at"].get<double>(), 0.0);
    freeScene(scene);
  }
}

TEST(SceneCommand, RejectedFilesFailWithStatusOne) {
  ScratchDirectory dir;
  dp::Record record;
  record.name = "a";
  dp::Channel channel;
  // An infinite key time must make the tool reject the file.
  channel.keys = {dp::Key{0, 1}, dp::Key{0, std::numeric_limits<float>::infinity()}};  // a time not finite
  record.channels = {channel};
  const std::string path = dir.write("bad.sce", dp::sceneFile({record}));
  EXPECT_EQ(run("scene " + path).status, 1);
  // A missing file also fails with status 1 when read as the extended variant.
  EXPECT_EQ(run("scene " + (dir.path() / "none.sce").string() + " --ex").status, 1);
}

}  // namespace
}  // namespace qbx::engine::testing

// Scene loading of both record formats, with files made by the writer.
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine_support.h"

namespace qbx::engine::testing {
namespace {

// Builds a two-key linear channel whose value goes from `from` at time 0 to `to` at time 10, so at
// time t it reads from + (to - from) * t / 10; for example, ramp(2, 3) reads 2.25 at time 2.5.
dp::Channel ramp(float from, float to) {
  dp::Channel channel;
  channel.keys = {dp::Key{from, 0, SHAPE_LINEAR}, dp::Key{to, 10, SHAPE_LINEAR}};
  return channel;
}

// Every record made here has channel 0 going from 0 to 1 and channel 1 going from 2 to 3, so
// channel 1 gives known values that the cases below check.
dp::Record record(const std::string& name) {
  dp::Record r;
  r.name = name;
  r.channels = {ramp(0, 1), ramp(2, 3)};
  return r;
}

// Box, letter, ball and plain scenes: every used record loads the effect's
// one object.
template <class T>
class SingleObjectScene : public ::testing::Test {
 protected:
  static constexpr Variant V = T::value;
  ScratchDirectory dir;
  Harness<V> harness;
  Scene<V> scene{};
  // The single-object variants load this one object for every used record, whatever the record's
  // name says.
  std::string objectPath = dir.write("box.lwo.clw", dp::objectFile(squareObject()));
  ~SingleObjectScene() override { freeScene(scene); }
  int load(const dp::Bytes& bytes, LoadDiagnostic* why = nullptr) {
    // Each call overwrites the same scene file, so a test can load one scene after another in one
    // directory.
    const std::string path = dir.write("empty.sce", bytes);
    return loadScene(harness.state, scene, path.c_str(), objectPath.c_str(), why);
  }
};
using SingleObjectVariants = ::testing::Types<VariantTag<Variant::A>, VariantTag<Variant::B>, VariantTag<Variant::D>,
                                              VariantTag<Variant::E>>;
TYPED_TEST_SUITE(SingleObjectScene, SingleObjectVariants, VariantName);

TYPED_TEST(SingleObjectScene, RecordCountsAndShortFiles) {
  struct Case {
    const char* what;
    dp::Bytes bytes;
    int used;
  };
  // Half of a one-record file with no end record still counts as one used record.
  dp::Bytes half = dp::sceneFile({record("one")}, false, false);
  half.resize(half.size() / 2);  // the channels from the middle on read as 0
  const Case cases[] = {
      {"one record", dp::sceneFile({record("one")}), 1},
      {"one record, no end record", dp::sceneFile({record("one")}, false, false), 1},
      {"four records", dp::sceneFile({record("a"), record("b"), record("c"), record("d")}), 4},
      {"shorter than a record", half, 1},
      {"zero bytes", dp::Bytes{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The time is set before loading so the check after the load shows that the load leaves
    // sceneTime as it was.
    this->scene.sceneTime = 2.5f;
    ASSERT_EQ(this->load(c.bytes), kSceneLoaded);
    EXPECT_EQ(usedRecords(this->scene), c.used);
    EXPECT_EQ(this->scene.sceneTime, 2.5f);  // loading keeps the time
    // Only the first `used` object slots get points; the check covers four slots, the most any
    // case uses.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(this->scene.objects[k].points != nullptr, k < c.used) << k;
  }
  // After the zero-byte case no record is used, so channel 1 of record 0 evaluates to 0.
  EXPECT_DOUBLE_EQ(evaluateChannel(this->scene, 0, 1), 0.0);
  ASSERT_EQ(this->load(dp::sceneFile({record("one")})), kSceneLoaded);
  // Channel 1 is ramp(2, 3) at the kept time 2.5: 2 + 0.25 * 1 = 2.25.
  EXPECT_DOUBLE_EQ(evaluateChannel(this->scene, 0, 1), 2.25);
}

TYPED_TEST(SingleObjectScene, FailuresLeaveTheSceneEmpty) {
  // A missing scene file, a missing object.
  ASSERT_EQ(this->load(dp::sceneFile({record("one")})), kSceneLoaded);
  // A scene is loaded first, so this shows that a failed open also clears records and objects
  // already there.
  EXPECT_EQ(loadScene(this->harness.state, this->scene, (this->dir.path() / "none.sce").c_str(),
                      this->objectPath.c_str()),
            kSceneCannotOpen);
  EXPECT_EQ(this->scene.records, nullptr);
  EXPECT_EQ(this->scene.objects, nullptr);
  // A named pipe in a scene's place is refused, not waited on.
  const std::string pipe = (this->dir.path() / "pipe.sce").string();
  // mkfifo creates the pipe; the load must return kSceneCannotOpen rather than block waiting for a
  // writer.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(loadScene(this->harness.state, this->scene, pipe.c_str(), this->objectPath.c_str()), kSceneCannotOpen);
  EXPECT_EQ(this->scene.records, nullptr);
  const std::string scenePath = this->dir.write("two.sce", dp::sceneFile({record("a"), record("b")}));
  EXPECT_EQ(loadScene(this->harness.state, this->scene, scenePath.c_str(), "/nonexistent/box.lwo.clw"),
            kSceneObjectFailed);
  EXPECT_EQ(this->scene.records, nullptr);
  EXPECT_EQ(this->scene.objects, nullptr);
  // A 1024-character object path reports kSceneObjectFailed, the same result as a missing object.
  const std::string longPath(1024, 'a');
  EXPECT_EQ(loadScene(this->harness.state, this->scene, scenePath.c_str(), longPath.c_str()), kSceneObjectFailed);
}

// Section: scene files outside the format, rejected with -1 and an empty
// scene, for the single-object variants and the scene variant's converter.
std::vector<std::pair<std::string, dp::Bytes>> malformedSceneFiles(bool extended, int maxUsed) {
  // Replaces channel 1's keys with TCB keys of value 1 at the given times; -2 means the count the
  // writer would derive is kept.
  auto keyed = [](std::vector<float> times, int32_t count = -2) {
    dp::Record r = record("obj");
    r.channels[1].keys.clear();
    for (float t : times) r.channels[1].keys.push_back(dp::Key{1, t, SHAPE_TCB});
    if (count != -2) r.channels[1].count = count;
    return r;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The extended record format holds 50 keys per channel and the plain one 30, so the count here
  // is one past the format's capacity.
  const int capacity = extended ? 50 : 30;
  // A name that fills its whole field leaves no room for the terminating zero: 256 bytes in the
  // extended format, 1024 in the plain one.
  const size_t nameSize = extended ? 256 : 1024;
  std::vector<dp::Record> tooMany(static_cast<size_t>(maxUsed) + 1, record("obj"));
  return {
      {"one used record too many", dp::sceneFile(tooMany, extended)},
      {"name without a terminating zero", dp::sceneFile({record("a"), record(std::string(nameSize, 'n'))}, extended)},
      {"key count above the capacity", dp::sceneFile({keyed({0, 1}, capacity + 1)}, extended)},
      {"infinite key time", dp::sceneFile({keyed({0, inf})}, extended)},
      {"NaN key time", dp::sceneFile({keyed({nan})}, extended)},
  };
}

// What the evaluation reads without leaving the keys is accepted: a negative
// key count (the channel is key 0's value), keys out of time order, and
// channels 6 and 7, which only the scene variant reads.
TYPED_TEST(SingleObjectScene, ChannelsTheEvaluationReadsSafelyAreAccepted) {
  // Channel 1 gets linear keys whose values are 5, 6, 7 and so on at the given times, so each
  // case's value at time 4 can be worked out by hand.
  auto keyed = [](std::vector<float> times, int32_t count = -2) {
    dp::Record r = record("obj");
    r.channels[1].keys.clear();
    for (size_t i = 0; i < times.size(); ++i) r.channels[1].keys.push_back(dp::Key{float(i + 5), times[i], SHAPE_LINEAR});
    if (count != -2) r.channels[1].count = count;
    return r;
  };
  dp::Record unread = record("obj");
  unread.channels.resize(8);
  unread.channels[6].count = 1000;  // far above the capacity
  unread.channels[7].count = -7;
  struct Case {
    const char* what;
    dp::Record record;
    double at4;  // channel 1 at time 4
  };
  // With count -1 the value is key 0's, 5; with times 0, 4, 4 the last key at time 4 wins, 7; with
  // times 0, 8, 2 time 4 lies between 5 at time 0 and 6 at time 8, giving 5.5; unread channels
  // leave channel 1's ramp(2, 3) at 2.4.
  const Case cases[] = {
      {"negative key count", keyed({0, 10}, -1), 5.0},
      {"equal key times", keyed({0, 4, 4}), 7.0},
      {"descending key times", keyed({0, 8, 2}), 5.5},
      {"channels 6 and 7 out of range", unread, 2.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(this->load(dp::sceneFile({c.record})), kSceneLoaded);
    this->scene.sceneTime = 4.0f;
    EXPECT_DOUBLE_EQ(evaluateChannel(this->scene, 0, 1), c.at4);
  }
}

TYPED_TEST(SingleObjectScene, MalformedFilesAreRejected) {
  // Four used records is the single-object limit, so the helper's too-many case has five.
  auto cases = malformedSceneFiles(false, 4);
  // Five used records fill the buffer and leave no end record.
  std::vector<dp::Record> full(5, record("obj"));
  cases.push_back({"buffer full of used records", dp::sceneFile(full, false, false)});
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    // A good scene is loaded before each bad one, so each failure is seen to empty a scene that
    // already held data.
    ASSERT_EQ(this->load(dp::sceneFile({record("one")})), kSceneLoaded);
    LoadDiagnostic why;
    EXPECT_EQ(this->load(bytes, &why), kSceneCannotOpen);
    // A failed load fills the diagnostic with a non-empty message.
    EXPECT_NE(why.message[0], 0);
    EXPECT_EQ(this->scene.records, nullptr);
    EXPECT_EQ(this->scene.objects, nullptr);
    // Evaluating a channel on the emptied scene yields 0 instead of reading freed records.
    EXPECT_DOUBLE_EQ(evaluateChannel(this->scene, 0, 0), 0.0);
  }
}

// ---- the scene variant ----

class NamedObjectScene : public ::testing::Test {
 protected:
  static constexpr Variant C = Variant::C;
  ScratchDirectory dir;
  Harness<C> harness;
  Scene<C> scene{};
  // The objects directory is not created until a test writes a file into it.
  std::string objects = (dir.path() / "objs").string();
  ~NamedObjectScene() override { freeScene(scene); }
  int load(const dp::Bytes& bytes, bool extended, LoadDiagnostic* why = nullptr) {
    const std::string path = dir.write(extended ? "scene.sce" : "plain.sce", bytes);
    return extended ? loadSceneEx(harness.state, scene, path.c_str(), objects.c_str(), why)
                    : loadScene(harness.state, scene, path.c_str(), objects.c_str(), why);
  }
};

TEST_F(NamedObjectScene, SeparatorRuleAndNullRecords) {
  const dp::Bytes cube = dp::objectFile(squareObject());
  dir.write("objs/cube.lwo.clw", cube);
  // The part of a record name from its last separator onward is appended to the objects path, so
  // "c:\parts\wedge.lwo.clw" looks for "objs\wedge.lwo.clw" and "C:/scenes/parts/Cube.lwo.clw"
  // finds the lower-cased "objs/cube.lwo.clw".
  dir.write("objs\\wedge.lwo.clw", cube);  // the backslash stays part of the name
  dir.write("objsplain.lwo.clw", cube);    // no separator: appended directly
  dir.write("objs/old.clw", cube);         // reached through the ".clw" name
  const std::vector<dp::Record> records = {
      record("C:/scenes/parts/Cube.lwo.clw"), record("NULL"),       record("c:\\parts\\wedge.lwo.clw"),
      record("plain.lwo.clw"),                record("/old.lwo.clw"), record("missing.lwo.clw"),
      record("null"),
  };
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "extended records" : "converted records");
    ASSERT_EQ(load(dp::sceneFile(records, extended), extended), kSceneLoaded);
    EXPECT_EQ(usedRecords(scene), 7);
    // NULL and null records load no object, and a missing object leaves its slot empty without
    // failing the scene.
    const bool loaded[] = {true, false, true, true, true, false, false};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(scene.objects[k].points != nullptr, loaded[k]) << k;
  }
}

TEST_F(NamedObjectScene, ConversionKeepsChannelsAndCopiesScaleY) {
  dp::Record r = record("NULL");
  r.channels.resize(8);
  r.channels[6] = ramp(1, 2);
  r.channels[7] = ramp(4, 8);
  // Channel 7 now holds three keys; the step key at time 20 carries six parameters, and the last
  // of them, 6, is checked below.
  r.channels[7].keys.push_back(dp::Key{9, 20, SHAPE_STEP, {1, 2, 3, 4, 5, 6}});
  ASSERT_EQ(load(dp::sceneFile({r, record("NULL")}), false), kSceneLoaded);
  const SceneRecordEx& ex = scene.records[0];
  EXPECT_STREQ(ex.name, "NULL");
  EXPECT_EQ(ex.parent, -1);
  // Converting a plain record copies the kScaleY channel byte for byte into kScaleZ.
  EXPECT_EQ(std::memcmp(&ex.channels[kScaleZ], &ex.channels[kScaleY], sizeof ex.channels[kScaleY]), 0);
  EXPECT_EQ(ex.channels[kScaleY].count, 3);
  EXPECT_FLOAT_EQ(ex.channels[kScaleY].keys[2].p[5], 6);
  // Slot 30 lies past the 30 keys a plain channel holds, so after conversion it stays zero.
  EXPECT_EQ(ex.channels[kScaleY].keys[30].shape, 0);
  scene.sceneTime = 5;
  // At time 5, channel 6's ramp(1, 2) gives 1.5 under kScaleX, channel 7's ramp(4, 8) gives 6
  // under the copied kScaleZ, and channel 1's ramp(2, 3) gives 2.5 under kPositionY.
  EXPECT_DOUBLE_EQ(evaluateChannel(scene, 0, kScaleX), 1.5);
  EXPECT_DOUBLE_EQ(evaluateChannel(scene, 0, kScaleZ), 6.0);
  EXPECT_DOUBLE_EQ(evaluateChannel(scene, 0, kPositionY), 2.5);
}

TEST_F(NamedObjectScene, RecordLimitsAndNames) {
  // Forty is the scene variant's limit on used records, and the malformed cases with 41 records
  // are rejected.
  std::vector<dp::Record> forty(40, record("NULL"));
  EXPECT_EQ(load(dp::sceneFile(forty, true), true), kSceneLoaded);
  EXPECT_EQ(usedRecords(scene), 40);
  // A converted name must fit the 256-byte field with its zero.
  EXPECT_EQ(load(dp::sceneFile({record(std::string(255, 'n'))}), false), kSceneLoaded);
  LoadDiagnostic why;
  EXPECT_EQ(load(dp::sceneFile({record(std::string(256, 'n'))}), false, &why), kSceneCannotOpen);
  EXPECT_NE(why.message[0], 0);
  EXPECT_EQ(scene.records, nullptr);
}

TEST_F(NamedObjectScene, MalformedFilesAreRejected) {
  for (bool extended : {false, true}) {
    auto cases = malformedSceneFiles(extended, 40);
    // A hundred records overflow the buffer, and no end record is written.
    std::vector<dp::Record> full(100, record("NULL"));
    cases.push_back({"buffer full of used records", dp::sceneFile(full, extended, false)});
    if (extended) {
      // With only two records, parents 2 and 32767 point past the end and -2 is below -1, the
      // value that converted records carry.
      for (int16_t parent : {int16_t{2}, int16_t{-2}, int16_t{32767}}) {
        dp::Record r = record("NULL");
        r.parent = parent;
        cases.push_back({"parent " + std::to_string(parent), dp::sceneFile({r, record("NULL")}, true)});
      }
    }
    for (const auto& [what, bytes] : cases) {
      SCOPED_TRACE(what + (extended ? " (extended)" : " (converted)"));
      ASSERT_EQ(load(dp::sceneFile({record("NULL")}, extended), extended), kSceneLoaded);
      EXPECT_EQ(load(bytes, extended), kSceneCannotOpen);
      EXPECT_EQ(scene.records, nullptr);
      EXPECT_EQ(scene.objects, nullptr);
    }
  }
  // A missing file fails the extended loader as well.
  EXPECT_EQ(loadSceneEx(harness.state, scene, (dir.path() / "none.sce").c_str(), objects.c_str()), kSceneCannotOpen);
}

TEST(ObjectDirectory, FollowsVlhome) {
  // VLHOME is saved here and set back at the end, so later tests see the environment they started
  // with.
  const char* saved = std::getenv("VLHOME");
  const std::string restore = saved ? saved : "";
  char out[64];
  setenv("VLHOME", "/opt/Host", 1);
  ASSERT_EQ(objectDirectory<Variant::C>(out, sizeof out), 0);
  EXPECT_STREQ(out, "/opt/Host/programs/qbx/objects");
  // Sixty characters plus "/programs/qbx/objects" come to 81 bytes, which does not fit the 64-byte
  // buffer, so the call returns -1.
  setenv("VLHOME", std::string(60, 'x').c_str(), 1);
  EXPECT_EQ(objectDirectory<Variant::C>(out, sizeof out), -1);
  unsetenv("VLHOME");
  ASSERT_EQ(objectDirectory<Variant::C>(out, sizeof out), 0);
  // With VLHOME unset, the path starts at the root.
  EXPECT_STREQ(out, "/programs/qbx/objects");
  // If VLHOME was not set to begin with, it stays unset from the unsetenv above.
  if (saved) setenv("VLHOME", restore.c_str(), 1);
}

}  // namespace
}  // namespace qbx::engine::testing

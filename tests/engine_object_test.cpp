// The compiled object loader of every variant, with files made by the writer.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine_support.h"

namespace qbx::engine::testing {
namespace {

// Each typed test gets a fresh scratch directory, harness and zeroed object. The destructor frees
// the object, so a test stopped by an ASSERT still frees under the sanitizer.
template <class T>
class ObjectLoad : public ::testing::Test {
 protected:
  static constexpr Variant V = T::value;
  // The ordinary failure code: -5 for variants with detailed results, 0 otherwise. Tests compare
  // against this instead of a literal.
  static int failure() { return kTable<V>.detailedResults ? -5 : 0; }
  ScratchDirectory dir;
  Harness<V> harness;
  CompiledObject<V> object{};
  ~ObjectLoad() override { freeObject(object); }
};
TYPED_TEST_SUITE(ObjectLoad, AllVariants, VariantName);

TYPED_TEST(ObjectLoad, SquareLoadsPointsPolygonsAndCoordinates) {
  constexpr Variant V = TypeParam::value;
  // The square has 4 points and two triangles, (0,1,2) and (2,3,0). Surface 2 and the uv and
  // component values come from squareObject.
  ASSERT_EQ(loadBytes(this->dir, this->harness, dp::objectFile(squareObject()), this->object), 1);
  const auto& o = this->object;
  EXPECT_EQ(o.pointCount, 4);
  EXPECT_FLOAT_EQ(o.points[2].x, 1.0f);
  EXPECT_FLOAT_EQ(o.points[3].y, 1.0f);
  // The point array carries an end marker after pointCount entries, so index 4 is read legally.
  EXPECT_TRUE(isEndPoint(o.points[4]));
  EXPECT_EQ(o.polygonCount, 2);
  EXPECT_EQ(o.polygons[1].a, 2);
  EXPECT_EQ(o.polygons[1].b, 3);
  EXPECT_EQ(o.polygons[1].c, 0);
  EXPECT_EQ(o.polygons[0].surface, 2);
  // The polygon list ends with a record whose a is -1, one past polygonCount.
  EXPECT_EQ(o.polygons[2].a, -1);
  EXPECT_FLOAT_EQ(o.polygons[0].uv[4], 1.0f);
  EXPECT_FLOAT_EQ(o.polygons[1].uv[3], 1.0f);
  EXPECT_EQ(o.polygons[0].components[2], 9);
  // Only the full polygon layout has a fourth vertex. It holds -1 for a triangle.
  if constexpr (kTable<V>.fullPolygons) {
    EXPECT_EQ(o.polygons[0].d, -1);
  }
  // The normal is computed at load time only in variants with normalsAtLoad.
  if constexpr (kTable<V>.normalsAtLoad) {
    // Counter-clockwise in x-y: the stored normal faces -z.
    EXPECT_FLOAT_EQ(o.polygons[0].normal[2], -1.0f);
  }
  ASSERT_NE(o.surfaces, nullptr);
  EXPECT_TRUE(isImageEnd(o.surfaces[0]));
}

// The FORM length may include the 4-byte form type or leave it out; both layouts load the same
// square.
TYPED_TEST(ObjectLoad, FormLengthMayCountTheFormType) {
  ASSERT_EQ(loadBytes(this->dir, this->harness, dp::objectFile(squareObject(), dp::FormLength::withType),
                      this->object),
            1);
  EXPECT_EQ(this->object.pointCount, 4);
  EXPECT_EQ(this->object.polygonCount, 2);
}

// Opening an empty path fails with 0 in every variant, yet the harness polygon buffer still holds
// the quad split into (0,1,2) and (2,3,0) with the -1 terminator.
TYPED_TEST(ObjectLoad, PolygonBufferGetsTheQuadEvenForAnEmptyPath) {
  constexpr Variant V = TypeParam::value;
  char empty[1] = {0};
  EXPECT_EQ(loadObject(this->harness.state, empty, this->object), 0);
  EXPECT_EQ(this->object.points, nullptr);
  // The harness keeps its polygon buffer as raw bytes, so it is reinterpreted in the variant's own
  // polygon layout.
  const auto* quad = reinterpret_cast<const PolygonOf<V>*>(this->harness.polygons.data());
  EXPECT_EQ(quad[0].a, 0); EXPECT_EQ(quad[0].b, 1); EXPECT_EQ(quad[0].c, 2);
  EXPECT_EQ(quad[1].a, 2); EXPECT_EQ(quad[1].b, 3); EXPECT_EQ(quad[1].c, 0);
  EXPECT_EQ(quad[2].a, -1);
}

// Rejections made while reading the header return before the current object is touched, so the
// previous point array stays at the same address.
TYPED_TEST(ObjectLoad, HeaderFailuresLeaveThePreviousObject) {
  constexpr Variant V = TypeParam::value;
  ASSERT_EQ(loadBytes(this->dir, this->harness, dp::objectFile(squareObject()), this->object), 1);
  const ModelPoint* before = this->object.points;
  const dp::Bytes good = dp::objectFile(squareObject());
  struct Case {
    const char* what;
    dp::Bytes bytes;
    int resultC;
  };
  // Byte 0 starts the FORM tag and byte 11 ends the COBJ form type. Bytes 4 to 7 hold the
  // big-endian form length, set here to 100, far less than the file.
  dp::Bytes notForm = good, notCobj = good, shortForm = good;
  notForm[0] = 'X';
  notCobj[11] = 'X';
  shortForm[4] = shortForm[5] = shortForm[6] = 0, shortForm[7] = 100;
  // Three bytes are too short to hold the tag and count as "not FORM".
  const Case cases[] = {{"not FORM", notForm, -3}, {"not COBJ", notCobj, -2}, {"form length 100", shortForm, -4},
                        {"three bytes", dp::Bytes{'F', 'O', 'R'}, -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only variants with detailed results return the code of each case; the others return 0 for
    // all of them.
    EXPECT_EQ(loadBytes(this->dir, this->harness, c.bytes, this->object), kTable<V>.detailedResults ? c.resultC : 0);
    EXPECT_EQ(this->object.points, before);
  }
}

TYPED_TEST(ObjectLoad, MissingFileAndMissingParts) {
  constexpr Variant V = TypeParam::value;
  std::string missing = (this->dir.path() / "none.lwo.clw").string();
  // A missing file gives -1 in variants with detailed results.
  EXPECT_EQ(loadObject(this->harness.state, missing.data(), this->object), kTable<V>.detailedResults ? -1 : 0);
  // What is not a plain file is refused before it is opened: a device
  // never ends, a named pipe without a writer would hang the open.  A file
  // beyond the limit is refused by its size, without reading it.
  const std::string pipe = (this->dir.path() / "pipe.lwo.clw").string();
  // The pipe has no writer, so opening it for reading would block.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string folder = (this->dir.path() / "folder.lwo.clw").string();
  std::filesystem::create_directory(folder);
  const std::string huge = (this->dir.path() / "huge.lwo.clw").string();
  { std::ofstream(huge, std::ios::binary); }
  // One byte past 256 MiB, so it is refused by its size alone.
  std::filesystem::resize_file(huge, (size_t{256} << 20) + 1);  // sparse: no disk space taken
  // Non-plain files get the same code as a missing file. The oversize file gets the ordinary
  // failure code instead.
  const int cannotOpen = kTable<V>.detailedResults ? -1 : 0;
  struct Case {
    std::string path;
    int result;
    const char* says;
  };
  for (const Case& c : {Case{"/dev/zero", cannotOpen, "is not a plain file"}, Case{pipe, cannotOpen, "is not a plain file"},
                        Case{folder, cannotOpen, "is not a plain file"}, Case{huge, this->failure(), "is larger than"}}) {
    SCOPED_TRACE(c.path);
    std::string path = c.path;
    LoadDiagnostic why;
    EXPECT_EQ(loadObject(this->harness.state, path.data(), this->object, &why), c.result);
    // The diagnostic names the reason. The substring check keeps the test independent of the rest
    // of the wording.
    EXPECT_NE(std::string(why.message).find(c.says), std::string::npos) << why.message;
  }

  dp::ObjectDescription square = squareObject();
  // Points plus a 100-byte unknown chunk, with no polygon chunk at all.
  const dp::Bytes noPolygons = dp::objectFile({dp::pointsChunk(square.points), dp::rawChunk("XTRA", dp::Bytes(100))});
  const dp::Bytes noPoints = dp::objectFile({dp::polygonsChunk(square.polygons)});
  for (const dp::Bytes* bytes : {&noPolygons, &noPoints}) {
    // The square is reloaded first, so each failure must clear a populated object rather than
    // merely leave a zeroed one alone.
    ASSERT_EQ(loadBytes(this->dir, this->harness, dp::objectFile(square), this->object), 1);
    EXPECT_EQ(loadBytes(this->dir, this->harness, *bytes, this->object), this->failure());
    // Unlike the header failures above, failures past the header clear the whole object, surfaces
    // included.
    EXPECT_EQ(this->object.points, nullptr);
    EXPECT_EQ(this->object.surfaces, nullptr);
  }
}

TYPED_TEST(ObjectLoad, PathIsLowerCasedAndTheGivenNameIsTriedNext) {
  // The file name is lower case: an upper-case request opens it and leaves
  // the caller's string lower case.
  this->dir.write("box.lwo.clw", dp::objectFile(squareObject()));
  std::string upper = (this->dir.path() / "BOX.LWO.CLW").string();
  ASSERT_EQ(loadObject(this->harness.state, upper.data(), this->object), 1);
  // The caller's buffer is rewritten to the lower-cased path.
  EXPECT_EQ(upper, (this->dir.path() / "box.lwo.clw").string());

  // An installation root with capitals only exists as given.
  const std::string file = this->dir.write("Home/Ana/Video/box.lwo.clw", dp::objectFile(squareObject()));
  std::string given = file;
  ASSERT_EQ(loadObject(this->harness.state, given.data(), this->object), 1);
  EXPECT_EQ(this->object.pointCount, 4);
  // After the retry the buffer still holds the lower-cased form, so it differs from the name that
  // was opened.
  EXPECT_NE(given, file);  // the string is lower-cased all the same
}

TYPED_TEST(ObjectLoad, ObjectScaleAppliesToPointsAndFrames) {
  constexpr Variant V = TypeParam::value;
  dp::ObjectDescription object = squareObject();
  object.points[0] = {2, 4, -6};
  dp::Frame frame;
  frame.index = 7;
  frame.parameters[0] = 11, frame.parameters[1] = -12;
  frame.points = {{2, 4, -6}, {8, 8, 8}};
  object.frames = {frame};
  // With scalesPoints the object scale multiplies both the base points and the frame points; other
  // variants ignore it.
  this->harness.state.objectScale = 0.5;
  ASSERT_EQ(loadBytes(this->dir, this->harness, dp::objectFile(object), this->object), 1);
  const float k = kTable<V>.scalesPoints ? 0.5f : 1.0f;
  // Point 0 of the base and of frame 7 both start as (2, 4, -6). With scale 0.5 they become (1, 2,
  // -3).
  for (const ModelPoint* p : {&this->object.points[0], &this->object.frames[7][0]}) {
    EXPECT_FLOAT_EQ(p->x, 2 * k); EXPECT_FLOAT_EQ(p->y, 4 * k); EXPECT_FLOAT_EQ(p->z, -6 * k);
  }
  // Frame 7 has two points, so its end marker is at index 2.
  EXPECT_TRUE(isEndPoint(this->object.frames[7][2]));
  // Frames sit in a table indexed by frame number. Slots no chunk filled stay null.
  EXPECT_EQ(this->object.frames[6], nullptr);
  // Animation parameters are copied as given, not scaled.
  EXPECT_EQ(this->object.animationParameters[0], 11);
  EXPECT_EQ(this->object.animationParameters[1], -12);
}

TYPED_TEST(ObjectLoad, EndRecordsAndCompactPolygons) {
  constexpr Variant V = TypeParam::value;
  struct Case {
    bool compact, endRecord;
  };
  // Full or compact polygon records, with or without a trailing end record, must all yield the
  // same two polygons and terminator.
  for (Case c : {Case{false, true}, Case{false, false}, Case{true, true}, Case{true, false}}) {
    SCOPED_TRACE(::testing::Message() << "compact " << c.compact << " end record " << c.endRecord);
    dp::ObjectDescription object = squareObject();
    object.compactPolygons = c.compact;
    object.endRecord = c.endRecord;
    ASSERT_EQ(loadBytes(this->dir, this->harness, dp::objectFile(object), this->object), 1);
    EXPECT_EQ(this->object.polygonCount, 2);
    EXPECT_EQ(this->object.polygons[2].a, -1);
    EXPECT_EQ(this->object.polygons[0].surface, 2);
    EXPECT_EQ(this->object.polygons[1].components[1], 2);
    EXPECT_FLOAT_EQ(this->object.polygons[1].uv[0], 1.0f);
    if constexpr (kTable<V>.fullPolygons) {
    EXPECT_EQ(this->object.polygons[0].d, -1);
  }
  }
}

TYPED_TEST(ObjectLoad, ShortFinalRecordIsCompletedAndTerminated) {
  // 1.25 records: the partial record is read with zeros after it, and an end
  // record still follows.
  dp::ObjectDescription square = squareObject();
  // Full records are 480 bytes. 600 bytes keep square polygon 1 whole and the first 120 bytes of
  // square polygon 0, which loads as polygons[1].
  dp::Chunk polygons = dp::polygonsChunk({square.polygons[1], square.polygons[0]}, false);
  polygons.data.resize(480 + 120);
  ASSERT_EQ(loadBytes(this->dir, this->harness, dp::objectFile({dp::pointsChunk(square.points), polygons}),
                      this->object),
            1);
  EXPECT_EQ(this->object.polygonCount, 2);
  // a, surface and components[0] lie within the 120 kept bytes. uv[2] lies past them and reads as
  // zero.
  EXPECT_EQ(this->object.polygons[1].a, 0);
  EXPECT_EQ(this->object.polygons[1].surface, 2);
  EXPECT_EQ(this->object.polygons[1].components[0], 7);
  EXPECT_FLOAT_EQ(this->object.polygons[1].uv[2], 0.0f);  // beyond the partial record
  EXPECT_EQ(this->object.polygons[2].a, -1);
}

TYPED_TEST(ObjectLoad, ChunksOtherVariantsReadAreSkipped) {
  constexpr Variant V = TypeParam::value;
  dp::ObjectDescription object = squareObject();
  dp::Image image;
  // Two by two pixels at four bytes each make 16 bytes.
  image.width = 2, image.height = 2, image.pixels.assign(16, 0x55);
  object.images = {image};
  object.parameters = {1, -2, 3};
  object.normals = {{0, 0, 1}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
  std::vector<dp::Chunk> chunks = dp::objectChunks(object);
  // The unknown chunk, 33 bytes long, goes right after the first chunk, so the walk must step over
  // it and still reach the polygons.
  chunks.insert(chunks.begin() + 1, dp::rawChunk("ZZZZ", dp::Bytes(33, 0xEE), 480));
  ASSERT_EQ(loadBytes(this->dir, this->harness, dp::objectFile(chunks), this->object), 1);
  EXPECT_EQ(this->object.polygonCount, 2);
  // Only readsImages variants take the image and normal chunks. The others skip them, leaving no
  // images and zero normals.
  if constexpr (kTable<V>.readsImages) {
    EXPECT_EQ(this->object.imageCount, 1);
    EXPECT_FLOAT_EQ(this->object.normals[3].x, 1.0f);
    EXPECT_FLOAT_EQ(this->object.normals[2].y, 1.0f);
  } else {
    EXPECT_EQ(this->object.imageCount, 0);
    EXPECT_TRUE(isImageEnd(this->object.surfaces[0]));
    EXPECT_FLOAT_EQ(this->object.normals[3].x, 0.0f);
  }
  if constexpr (kTable<V>.readsParameters) {
    EXPECT_EQ(this->object.parameters.values[1], -2);
    // Only three values were given, so the rest of the block is zero.
    EXPECT_EQ(this->object.parameters.values[3], 0);
  }
}

// A second load frees and replaces the first object instead of adding to it.
TYPED_TEST(ObjectLoad, LoadingTwiceReplacesTheObject) {
  ASSERT_EQ(loadBytes(this->dir, this->harness, dp::objectFile(squareObject()), this->object), 1);
  dp::ObjectDescription triangle;
  triangle.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  triangle.polygons = {dp::Polygon{0, 1, 2}};
  ASSERT_EQ(loadBytes(this->dir, this->harness, dp::objectFile(triangle), this->object), 1);
  EXPECT_EQ(this->object.pointCount, 3);
  EXPECT_EQ(this->object.polygonCount, 1);
  freeObject(this->object);
  EXPECT_EQ(this->object.points, nullptr);
  // freeObject nulls what it releases, so freeing twice is harmless.
  freeObject(this->object);  // a cleared record: nothing to do
}

// Section: files outside the format.  Each is rejected with the ordinary
// failure result and leaves the object cleared.
TYPED_TEST(ObjectLoad, MalformedFilesAreRejected) {
  constexpr Variant V = TypeParam::value;
  const dp::ObjectDescription square = squareObject();
  const dp::Chunk points = dp::pointsChunk(square.points);
  const dp::Chunk polygons = dp::polygonsChunk(square.polygons);
  // Appends one polygon to the square's two, in full or compact records.
  auto withPolygon = [&](dp::Polygon p, bool compact = false) {
    std::vector<dp::Polygon> list = square.polygons;
    list.push_back(p);
    return dp::objectFile({points, compact ? dp::compactPolygonsChunk(list) : dp::polygonsChunk(list)});
  };
  auto withChunk = [&](dp::Chunk extra) { return dp::objectFile({points, polygons, extra}); };
  // Overrides only the declared record size; the data bytes stay as written.
  auto resized = [](dp::Chunk c, int32_t recordSize) {
    c.recordSize = recordSize;
    return c;
  };
  auto frame = [](int32_t row, int32_t index) {
    dp::Frame f;
    f.row = row, f.index = index, f.points = {{1, 2, 3}};
    return dp::frameChunk(f);
  };
  auto image = [](int32_t pixelCount, int32_t recordSize = 488) {
    dp::Image i;
    i.pixelCount = pixelCount;
    i.recordSize = recordSize;
    return i;
  };
  // 100 image chunks, beyond the kMaxImages that LimitsThemselvesAreAccepted loads.
  std::vector<dp::Chunk> manyImages{points, polygons};
  for (int i = 0; i < 100; ++i) manyImages.push_back(dp::imageChunk(dp::Image{}));
  // One point more than the limit that LimitsThemselvesAreAccepted loads.
  std::vector<dp::Point> tooMany(kTable<V>.maxObjectPoints + 1, dp::Point{1, 2, 3});
  dp::Chunk longNormals = dp::normalsChunk(square.points);
  // 15 surplus bytes; the 14 surplus bytes in LimitsThemselvesAreAccepted are accepted.
  longNormals.data.resize(longNormals.data.size() + 15);
  dp::Chunk negative = dp::rawChunk("XTRA", dp::Bytes(8));
  // A declared length of -12, although 8 data bytes follow.
  negative.dataLength = -12;
  // 12 bytes are fewer than a frame header needs.
  dp::Chunk shortFrame = dp::rawChunk("ANIM", dp::Bytes(12));
  dp::Bytes cutPoints = dp::objectFile({polygons, points});
  // The points come last, so removing 5 bytes cuts into the points chunk.
  cutPoints.resize(cutPoints.size() - 5);

  struct Case {
    const char* what;
    dp::Bytes bytes;
    bool imagesOnly = false;  // a case about chunks only A, B, D, E read
  };
  std::vector<Case> cases = {
      {"vertex index past the points", withPolygon({0, 1, 4})},
      {"negative vertex index", withPolygon({0, -2, 1})},
      {"compact vertex index past the points", withPolygon({0, 1, 9}, true)},
      {"surface beyond the image table", withPolygon({0, 1, 2, -1, kImageSlots})},
      {"full record size 0", dp::objectFile({points, resized(polygons, 0)})},
      {"full record size -480", dp::objectFile({points, resized(polygons, -480)})},
      {"full record size 481", dp::objectFile({points, resized(polygons, 481)})},
      {"compact record size 37", dp::objectFile({points, resized(dp::compactPolygonsChunk(square.polygons), 37)})},
      {"frame index 600", withChunk(frame(0, 600))},
      {"frame index -1", withChunk(frame(0, -1))},
      {"animation row 1", withChunk(frame(1, 0))},
      {"frame shorter than its header", withChunk(shortFrame)},
      {"negative chunk length", withChunk(negative)},
      {"points cut short by the end of the file", cutPoints},
      {"more points than the renderer holds", dp::objectFile({dp::pointsChunk(tooMany), polygons})},
      {"100 images", dp::objectFile(manyImages), true},
      {"image record size 489", withChunk(dp::imageChunk(image(0, 489))), true},
      {"negative pixel count", withChunk(dp::imageChunk(image(-1))), true},
      {"pixels past the end of the file", withChunk(dp::imageChunk(image(1000))), true},
      {"normals longer than the points", dp::objectFile({points, longNormals, polygons}), true},
      {"normals before the points", dp::objectFile({dp::normalsChunk(square.points), points, polygons}), true},
  };
  if constexpr (kTable<V>.readsParameters) {
    // 61 values fill 244 bytes; a declared record size of 245 must be refused.
    dp::Chunk main = dp::parametersChunk(std::vector<int32_t>(61, 1));
    main.recordSize = 245;
    cases.push_back({"parameter block of 245 bytes", withChunk(main)});
  }
  for (const Case& c : cases) {
    // Variants that skip image chunks never look at these bytes, so the case does not apply to
    // them.
    if (c.imagesOnly && !kTable<V>.readsImages) continue;
    SCOPED_TRACE(c.what);
    // A good object is loaded before each case, so the rejection is seen to clear a populated
    // object.
    ASSERT_EQ(loadBytes(this->dir, this->harness, dp::objectFile(squareObject()), this->object), 1);
    LoadDiagnostic why;
    EXPECT_EQ(loadBytes(this->dir, this->harness, c.bytes, this->object, &why), this->failure());
    // Each rejection fills the diagnostic with a non-empty message.
    EXPECT_NE(why.message[0], 0);
    EXPECT_EQ(this->object.points, nullptr);
    EXPECT_EQ(this->object.polygons, nullptr);
    EXPECT_EQ(this->object.surfaces, nullptr);
  }
}

TYPED_TEST(ObjectLoad, LimitsThemselvesAreAccepted) {
  constexpr Variant V = TypeParam::value;
  const dp::ObjectDescription square = squareObject();
  // Exactly the point limit. The first polygon below uses the last point index.
  std::vector<dp::Point> most(kTable<V>.maxObjectPoints, dp::Point{1, 2, 3});
  // The last record of the image table is a surface too (an end record or
  // an empty one: no texture).
  std::vector<dp::Chunk> chunks{dp::pointsChunk(most), dp::polygonsChunk({{0, 1, static_cast<int32_t>(most.size() - 1),
                                                                           -1, kMaxImages - 1},
                                                                          {0, 1, 2, -1, kImageSlots - 1}})};
  // Exactly kMaxImages image chunks, so surface kMaxImages - 1 has an image behind it.
  for (int i = 0; i < kMaxImages; ++i) chunks.push_back(dp::imageChunk(dp::Image{}));
  dp::Frame last;
  // A frame with no points, so frames[599] holds only its end marker.
  last.index = 599;
  chunks.push_back(dp::frameChunk(last));
  dp::Chunk normals = dp::normalsChunk(most);
  // 14 bytes past the normals for the points are still accepted.
  normals.data.resize(normals.data.size() + 14);
  chunks.push_back(normals);
  ASSERT_EQ(loadBytes(this->dir, this->harness, dp::objectFile(chunks), this->object), 1);
  EXPECT_EQ(this->object.pointCount, kTable<V>.maxObjectPoints);
  ASSERT_NE(this->object.frames[599], nullptr);
  EXPECT_TRUE(isEndPoint(this->object.frames[599][0]));
  if constexpr (kTable<V>.readsImages) {
    EXPECT_EQ(this->object.imageCount, kMaxImages);
    // The end record follows kMaxImages loaded images.
    EXPECT_TRUE(isImageEnd(this->object.surfaces[kMaxImages]));
  }
}

// A chunk that a variant only skips reads nothing: cut short by the end of
// the file, it ends the walk and what was read stays.  A chunk the variant
// reads, cut short, is still refused (its bytes are not there).
TYPED_TEST(ObjectLoad, SkippedChunksCutShortEndTheWalk) {
  constexpr Variant V = TypeParam::value;
  const dp::ObjectDescription square = squareObject();
  auto cutShort = [](dp::Chunk c) {
    // Declares 9 bytes more than are present, so the chunk runs past the end of the file.
    c.dataLength = static_cast<int32_t>(c.data.size()) + 9;
    return c;
  };
  struct Case {
    const char* what;
    dp::Chunk last;
    bool loads;
  };
  // Unknown chunks are always skipped. Parameters are skipped without readsParameters, normals
  // without readsImages, and points are read by every variant.
  const Case cases[] = {
      {"unknown chunk", cutShort(dp::rawChunk("XTRA", dp::Bytes(8))), true},
      {"parameter block", cutShort(dp::parametersChunk({1, 2, 3})), !kTable<V>.readsParameters},
      {"normals", cutShort(dp::normalsChunk(square.points)), !kTable<V>.readsImages},
      {"points", cutShort(dp::pointsChunk(square.points)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const dp::Bytes bytes = dp::objectFile({dp::pointsChunk(square.points), dp::polygonsChunk(square.polygons), c.last});
    EXPECT_EQ(loadBytes(this->dir, this->harness, bytes, this->object), c.loads ? 1 : this->failure());
    if (c.loads) {
      EXPECT_EQ(this->object.pointCount, 4);
      EXPECT_EQ(this->object.polygonCount, 2);
    }
  }
}

// ---- variant specifics ----

TEST(ObjectLoadScene, ClwFallbackName) {
  // Variant C retries with the .lwo.clw suffix replaced by .clw.
  ScratchDirectory dir;
  Harness<Variant::C> harness;
  CompiledObject<Variant::C> object{};
  dir.write("cube.clw", dp::objectFile(squareObject()));
  std::string path = (dir.path() / "Cube.lwo.clw").string();
  ASSERT_EQ(loadObject(harness.state, path.data(), object), 1);
  // Compared through c_str because the loader writes the shorter name into the buffer and ends it
  // with a NUL, so the std::string length is unchanged.
  EXPECT_EQ(std::string(path.c_str()), (dir.path() / "cube.clw").string());
  freeObject(object);

  // Paths shorter than the suffix have no fallback name.
  std::string tiny = "a.clw";
  // "a.clw" is shorter than ".lwo.clw", so there is no fallback and the open fails with -1.
  EXPECT_EQ(loadObject(harness.state, tiny.data(), object), -1);
  // The other variants do not fall back.
  Harness<Variant::A> boxHarness;
  CompiledObject<Variant::A> box{};
  path = (dir.path() / "cube.lwo.clw").string();
  // cube.lwo.clw does not exist, and A fails with 0 rather than trying cube.clw.
  EXPECT_EQ(loadObject(boxHarness.state, path.data(), box), 0);
}

TEST(ObjectLoadScene, MainBlockOfTheFileIsKept) {
  ScratchDirectory dir;
  Harness<Variant::C> harness;
  CompiledObject<Variant::C> object{};
  dp::ObjectDescription square = squareObject();
  std::vector<int32_t> values(61);
  // Value i is i*1000 - 7, so index 0 holds -7 and index 60 holds 59993; both ends of the 61-value
  // block are checked.
  for (int i = 0; i < 61; ++i) values[i] = i * 1000 - 7;
  square.parameters = values;
  ASSERT_EQ(loadBytes(dir, harness, dp::objectFile(square), object), 1);
  EXPECT_EQ(object.parameters.values[0], -7);
  EXPECT_EQ(object.parameters.values[60], 59993);
  freeObject(object);
}

TEST(FaceNormals, RightHandedAndDegenerateFaces) {
  struct Case {
    ModelPoint p0, p1, p2;
    float nx, ny, nz;
  };
  // (1,0,0) x (0,1,0) is +z, yet the stored normal is -z: the normal is the negated, normalised
  // cross product. Degenerate faces store (-1,-1,-1).
  const Case cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 0, -1},
      {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, 0, 0, 1},
      {{0, 0, 0}, {0, 0, 2}, {0, 3, 0}, 1, 0, 0},
      {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, -1, -1, -1},  // collinear
      {{5, 5, 5}, {5, 5, 5}, {1, 2, 3}, -1, -1, -1},  // two equal corners
  };
  for (const Case& c : cases) {
    ModelPoint points[4] = {c.p0, c.p1, c.p2, kEndModelPoint};
    ObjectPolygon polygons[2] = {};
    polygons[0].a = 0, polygons[0].b = 1, polygons[0].c = 2;
    polygons[1].a = -1;
    computeFaceNormals<Variant::A>(polygons, points);
    EXPECT_FLOAT_EQ(polygons[0].normal[0], c.nx);
    EXPECT_FLOAT_EQ(polygons[0].normal[1], c.ny);
    EXPECT_FLOAT_EQ(polygons[0].normal[2], c.nz);
  }
}

TEST(SurfaceImages, FormatCodeAndHeightRules) {
  struct Case {
    int32_t format, width, height, pixels;
    int32_t storedFormat, storedHeight;
  };
  // Formats 3 and 2 with width x height x 2 pixel bytes are stored as 0; for 16x8 that is 256. A
  // height of 0 becomes the width, but the byte check uses the 0: 16x0x2 is 0, not 512, so format
  // 3 stays.
  const Case cases[] = {
      {3, 16, 8, 256, 0, 8},    // two bytes per pixel
      {3, 16, 8, 512, 3, 8},    // four bytes per pixel
      {2, 16, 8, 256, 0, 8},
      {1, 16, 8, 256, 1, 8},    // other codes are kept
      {3, 16, 0, 512, 3, 16},   // height 0: the width; the rule uses the stored 0
      {2, 4, 0, 0, 0, 4},       // no pixels, 0 == 4 x 0 x 2
  };
  ScratchDirectory dir;
  Harness<Variant::A> harness;
  CompiledObject<Variant::A> object{};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.format << " " << c.width << "x" << c.height << " P " << c.pixels);
    dp::ObjectDescription square = squareObject();
    dp::Image image;
    image.format = c.format, image.width = c.width, image.height = c.height;
    image.pixels.assign(static_cast<size_t>(c.pixels), 0x3C);
    // The second image must still read correctly, which shows the extent comes from the record
    // size, not this length.
    image.headerLength = 7;  // wrong on purpose: the extent comes from the record
    dp::Image second;
    second.width = 1, second.pixels = {1, 2, 3, 4};
    square.images = {image, second};
    ASSERT_EQ(loadBytes(dir, harness, dp::objectFile(square), object), 1);
    const SurfaceImage& s = object.surfaces[0];
    EXPECT_EQ(s.format, c.storedFormat);
    EXPECT_EQ(s.height, c.storedHeight);
    EXPECT_EQ(s.width, c.width);
    // The field is zeroed whatever the file holds.
    EXPECT_EQ(s.cleared176, 0);
    if (c.pixels == 0) {
      EXPECT_EQ(s.pixels, nullptr);
    } else {
      ASSERT_NE(s.pixels, nullptr);
      EXPECT_EQ(s.pixels[c.pixels - 1], 0x3C);
    }
    ASSERT_NE(object.surfaces[1].pixels, nullptr);
    EXPECT_EQ(object.surfaces[1].pixels[3], 4);
    EXPECT_TRUE(isImageEnd(object.surfaces[2]));
  }
  freeObject(object);
}

TEST(SurfaceImages, InstalledImagesAreNotFreedButLoadedOnesAre) {
  // Runs under the address sanitizer: the loader's pixels must not leak and
  // the effect's own buffer must survive freeObject.
  ScratchDirectory dir;
  // freeObject must release the loaded pixels without reaching them through surfaces[0].pixels,
  // and must not free the buffer put there in their place.
  Harness<Variant::B> harness;
  CompiledObject<Variant::B> object{};
  dp::ObjectDescription square = squareObject();
  dp::Image image;
  image.width = image.height = 2;
  image.pixels.assign(16, 9);
  square.images = {image};
  ASSERT_EQ(loadBytes(dir, harness, dp::objectFile(square), object), 1);
  std::vector<uint8_t> title(64, 7);
  object.surfaces[0].pixels = title.data();
  object.surfaces[0].width = 4;
  freeObject(object);
  EXPECT_EQ(title[63], 7);
  EXPECT_EQ(object.surfaces, nullptr);
}

TEST(SurfaceImages, ShortPixelDataIsPaddedToEveryTexelTheRendererReads) {
  // The renderer reads width x height texels of four bytes; fewer pixel
  // bytes (a 16-bit image, a short one) are padded with clear texels, and
  // an image too large to pad is refused.
  struct Case {
    int32_t width, height, pixels;
    int result;
  };
  // 16x8 needs 512 bytes and gets 256 or 5. A height of 0 becomes 3, so 36 bytes are needed and 12
  // are given. 65535 x 65535 texels are too many to pad and load with 0.
  const Case cases[] = {{16, 8, 256, 1}, {16, 8, 5, 1}, {3, 0, 12, 1}, {65535, 65535, 4, 0}};
  ScratchDirectory dir;
  Harness<Variant::A> harness;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " P " << c.pixels);
    CompiledObject<Variant::A> object{};
    dp::ObjectDescription square = squareObject();
    dp::Image image;
    image.format = 3, image.width = c.width, image.height = c.height;
    image.pixels.assign(static_cast<size_t>(c.pixels), 0x3C);
    square.images = {image};
    ASSERT_EQ(loadBytes(dir, harness, dp::objectFile(square), object), c.result);
    if (c.result == 1) {
      const SurfaceImage& s = object.surfaces[0];
      const size_t texels = static_cast<size_t>(s.width) * s.height;
      uint32_t sum = 0;
      // Reads every byte the renderer would. Padding must be zero, so the sum is 0x3C times the
      // given byte count.
      for (size_t i = 0; i < texels * 4; ++i) sum += s.pixels[i];  // the sanitizer sees any byte outside
      EXPECT_EQ(sum, 0x3Cu * static_cast<uint32_t>(c.pixels));
    }
    freeObject(object);
  }
}

}  // namespace
}  // namespace qbx::engine::testing

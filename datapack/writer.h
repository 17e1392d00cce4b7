// Writers of compiled object files (".lwo.clw") and scene files (".sce"),
// for tests, fuzz corpora and tools.  A description built in code becomes
// the exact bytes of the file; every field can also be written wrong on
// purpose (lengths, record sizes, counts, names), so malformed files are
// made the same way as good ones.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qbx::datapack {

using Bytes = std::vector<uint8_t>;

// ---- compiled objects (big-endian; the normals little-endian) ----

struct Point {
  float x = 0, y = 0, z = 0;
};

// A polygon in the full record form; the compact form keeps a, b, c, the
// surface, the components' low bytes and the texture coordinates.
struct Polygon {
  int32_t a = 0, b = 0, c = 0, d = -1;
  int32_t surface = -1;
  int16_t components[3] = {};
  float uv[6] = {};  // u_a, v_a, u_b, v_b, u_c, v_c
};

struct Image {
  int32_t width = 0, height = 0, format = 0;
  Bytes pixels;
  int32_t recordSize = 488;
  std::optional<int32_t> pixelCount;  // written instead of pixels.size()
  std::optional<int32_t> headerLength;  // the chunk header's data length, when not the true one
};

struct Frame {
  int32_t row = 0, index = 0;
  int32_t parameters[2] = {};
  std::vector<Point> points;
};

struct Chunk {
  std::string id;  // four characters
  Bytes data;
  std::optional<int32_t> dataLength;  // written instead of data.size()
  int32_t recordSize = 0;
};

struct ObjectDescription {
  std::vector<Point> points;
  std::vector<Polygon> polygons;
  bool compactPolygons = false;  // "POL2" instead of "POLS"
  bool endRecord = true;         // end the polygon chunk with a = -1
  std::vector<Point> normals;    // "NMLS" when not empty
  std::vector<Frame> frames;     // one "ANIM" each
  std::vector<Image> images;     // one "TIMG" each
  std::vector<int32_t> parameters;  // "MAIN" when not empty
};

Chunk pointsChunk(const std::vector<Point>& points);
Chunk polygonsChunk(const std::vector<Polygon>& polygons, bool endRecord = true, int32_t recordSize = 480);
Chunk compactPolygonsChunk(const std::vector<Polygon>& polygons, bool endRecord = true, int32_t recordSize = 36);
Chunk normalsChunk(const std::vector<Point>& normals);
Chunk frameChunk(const Frame& frame);
Chunk imageChunk(const Image& image);
Chunk parametersChunk(const std::vector<int32_t>& values);
Chunk rawChunk(const std::string& id, Bytes data, int32_t recordSize = 0);

// The chunks of a description in the usual order: points, normals,
// polygons, images, frames, parameters.
std::vector<Chunk> objectChunks(const ObjectDescription& object);

// The form length counts the chunks (exact) or the form type too (withType);
// readers accept both.
enum class FormLength { exact, withType };
Bytes objectFile(const std::vector<Chunk>& chunks, FormLength form = FormLength::exact);
Bytes objectFile(const ObjectDescription& object, FormLength form = FormLength::exact);

// ---- scene files (little-endian records of 9696 or 16496 bytes) ----

struct Key {
  float value = 0, time = 0;
  int32_t shape = 0;
  float p[6] = {};
};

struct Channel {
  std::vector<Key> keys;          // at most the capacity is written
  std::optional<int32_t> count;   // written instead of keys.size()
};

struct Record {
  std::string name;      // a name as long as the field is written without its zero
  int16_t parent = -1;   // extended records only
  std::vector<Channel> channels;  // channel 0 first; missing channels have no keys
};

inline constexpr size_t kSceneRecordSize = 9696;
inline constexpr size_t kSceneRecordExSize = 16496;

// extended: SceneRecordEx records.  endRecord: a cleared record follows the
// last one.
Bytes sceneFile(const std::vector<Record>& records, bool extended = false, bool endRecord = true);

// ---- files ----
bool writeFile(const std::string& path, const Bytes& bytes);

}  // namespace qbx::datapack

// The compiled object loader.  The file is read whole and walked with bounds
// checks on every field: whatever a file holds, the loader never reads or
// writes outside a buffer; contents outside the format reject the file.
#include "engine/object.h"

#include <bit>
#include <cctype>
#include <cmath>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/internal/build_variant.h"
#include "engine/internal/bytes.h"

namespace qbx::engine {
namespace {

using detail::readBE16;
using detail::readBEFloat;
using detail::readBEInt;
using detail::readBEShort;
using detail::readLE32;

constexpr int32_t kMinFormLength = 100;  // a form length must exceed this
constexpr int32_t kFullRecordSize = 480;
constexpr int32_t kCompactRecordSize = 36;
constexpr int32_t kImageRecordSize = 488;
// The largest texture the loader pads out to the renderer's extent.
constexpr uint64_t kMaxPaddedImageBytes = uint64_t(4096) * 4096 * 4;
constexpr int32_t kParameterBytes = 244;
constexpr int32_t kFrameHeaderSize = 16;

[[gnu::format(printf, 2, 3)]] void report(LoadDiagnostic* diagnostic, const char* format, ...) {
  if (!diagnostic) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(diagnostic->message, sizeof diagnostic->message, format, args);
  va_end(args);
}

bool idIs(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Puts the file's 32-bit words into the list in the byte order they have in
// the file, as a raw read would; swapScalePoints then converts them.
void storeFileWords(ModelPoint* points, const uint8_t* data, int64_t count) {
  float* words = &points[0].x;
  for (int64_t i = 0; i < count * 3; ++i) words[i] = std::bit_cast<float>(readLE32(data + 4 * i));
}

template <Variant V>
void releaseObject(CompiledObject<V>& object) {
  std::free(object.points);
  std::free(object.polygons);
  std::free(object.normals);
  for (ModelPoint* frame : object.frames) std::free(frame);
  std::free(object.surfaces);
  for (uint8_t* pixels : object.loadedPixels) std::free(pixels);
  object = CompiledObject<V>{};
}

template <Variant V>
void writePolygonBuffer(const EngineBuffers& buffers) {
  using Polygon = PolygonOf<V>;
  if (!buffers.polygonBuffer || buffers.polygonBufferBytes < 3 * sizeof(Polygon)) return;
  auto* quad = static_cast<Polygon*>(buffers.polygonBuffer);
  quad[0].a = 0, quad[0].b = 1, quad[0].c = 2;
  quad[1].a = 2, quad[1].b = 3, quad[1].c = 0;
  quad[2].a = -1;
}

// Converts one full polygon record of the file (missing bytes read as 0).
[[maybe_unused]] void decodeFullRecord(const uint8_t* r, ObjectPolygonEx& p) {
  p.a = readBEInt(r + 0), p.b = readBEInt(r + 4), p.c = readBEInt(r + 8), p.d = readBEInt(r + 12);
  p.carried16 = readBEInt(r + 16);
  p.surface = readBEInt(r + 20);
  p.carried24 = readBEInt(r + 24), p.carried28 = readBEInt(r + 28);
  std::memcpy(p.kept32, r + 32, sizeof p.kept32);
  for (int i = 0; i < 4; ++i) p.carried36[i] = static_cast<uint32_t>(readBEInt(r + 36 + 4 * i));
  std::memcpy(p.kept52, r + 52, sizeof p.kept52);
  for (int i = 0; i < 6; ++i) p.carried64[i] = static_cast<uint32_t>(readBEInt(r + 64 + 4 * i));
  std::memcpy(p.kept88, r + 88, sizeof p.kept88);
  p.carried92 = static_cast<uint32_t>(readBEInt(r + 92));
  std::memcpy(p.kept96, r + 96, sizeof p.kept96);
  for (int i = 0; i < 3; ++i) p.components[i] = readBEShort(r + 100 + 2 * i);
  std::memcpy(p.kept106, r + 106, sizeof p.kept106);
  for (int i = 0; i < 3; ++i) p.carried124[i] = readBEShort(r + 124 + 2 * i);
  std::memcpy(p.kept130, r + 130, sizeof p.kept130);
  for (int i = 0; i < 6; ++i) p.uv[i] = readBEFloat(r + 132 + 4 * i);
  for (int i = 0; i < 44; ++i) p.carried156[i] = static_cast<uint32_t>(readBEInt(r + 156 + 4 * i));
  std::memcpy(p.kept332, r + 332, sizeof p.kept332);
}

[[maybe_unused]] void decodeFullRecord(const uint8_t* r, ObjectPolygon& p) {
  // Only the low 16 bits of the indices and the low bytes of the components
  // are kept.
  p.a = static_cast<int16_t>(readBEInt(r + 0));
  p.b = static_cast<int16_t>(readBEInt(r + 4));
  p.c = static_cast<int16_t>(readBEInt(r + 8));
  p.surface = static_cast<int16_t>(readBEInt(r + 20));
  for (int i = 0; i < 3; ++i) p.components[i] = static_cast<uint8_t>(readBE16(r + 100 + 2 * i));
  for (int i = 0; i < 6; ++i) p.uv[i] = readBEFloat(r + 132 + 4 * i);
}

[[maybe_unused]] void decodeCompactRecord(const uint8_t* r, ObjectPolygonEx& p) {
  p.a = readBEShort(r + 0), p.b = readBEShort(r + 2), p.c = readBEShort(r + 4);
  p.d = -1;
  p.surface = readBEShort(r + 6);
  for (int i = 0; i < 3; ++i) p.components[i] = static_cast<int16_t>(r[32 + i]);
  for (int i = 0; i < 6; ++i) p.uv[i] = readBEFloat(r + 8 + 4 * i);
}

[[maybe_unused]] void decodeCompactRecord(const uint8_t* r, ObjectPolygon& p) {
  p.a = readBEShort(r + 0), p.b = readBEShort(r + 2), p.c = readBEShort(r + 4);
  p.surface = readBEShort(r + 6);
  for (int i = 0; i < 3; ++i) p.components[i] = r[32 + i];
  for (int i = 0; i < 6; ++i) p.uv[i] = readBEFloat(r + 8 + 4 * i);
}

void decodeImageRecord(const uint8_t* r, SurfaceImage& image) {
  image.pixels = nullptr;
  image.width = readBEInt(r + 4);
  image.height = readBEInt(r + 8);
  std::memcpy(image.kept12, r + 12, sizeof image.kept12);
  image.carried108 = readBEInt(r + 108);
  image.carried112 = readBEInt(r + 112);
  std::memcpy(image.kept116, r + 116, sizeof image.kept116);
  image.cleared176 = 0;
  image.carried180 = readBEShort(r + 180);
  std::memcpy(image.kept182, r + 182, sizeof image.kept182);
  image.format = readBEInt(r + 184);
  image.carried188 = readBEInt(r + 188);
  std::memcpy(image.kept192, r + 192, sizeof image.kept192);
}

// Walks the chunks of a file whose header has been checked.
template <Variant V>
class ChunkWalker {
 public:
  ChunkWalker(const std::vector<uint8_t>& file, CompiledObject<V>& object, double objectScale,
              LoadDiagnostic* diagnostic)
      : file_(file), object_(object), scale_(objectScale), diagnostic_(diagnostic) {}

  // False when the file holds something outside the format (already reported).
  bool walk(int32_t formLength) {
    int64_t remaining = formLength;
    pos_ = 12;
    while (remaining > 0) {
      // A file may end anywhere between chunks; a header cut short ends the walk.
      if (left() < 12) break;
      const uint8_t* header = file_.data() + pos_;
      const int32_t dataLength = readBEInt(header + 4);
      const int32_t recordSize = readBEInt(header + 8);
      char id[5] = {};
      std::memcpy(id, header, 4);
      pos_ += 12;
      remaining -= 12;
      int64_t consumed = 0;
      if (!chunk(id, dataLength, recordSize, consumed)) return false;
      if (ended_) break;
      pos_ += consumed;
      remaining -= consumed;
    }
    return true;
  }

 private:
  int64_t left() const { return static_cast<int64_t>(file_.size()) - pos_; }
  const uint8_t* at(int64_t offset) const { return file_.data() + pos_ + offset; }

  bool fail(const char* what, const char* id) {
    report(diagnostic_, "chunk \"%s\" at byte %lld: %s", id, static_cast<long long>(pos_ - 12), what);
    return false;
  }

  bool chunk(const char* id, int32_t dataLength, int32_t recordSize, int64_t& consumed) {
    const bool isImage = idIs(reinterpret_cast<const uint8_t*>(id), "TIMG");
    auto is = [&](const char* name) { return std::strcmp(id, name) == 0; };
    const bool read = is("PNTS") || is("POLS") || is("POL2") || is("ANIM") ||
                      (kTable<V>.readsImages && (is("NMLS") || isImage)) || (kTable<V>.readsParameters && is("MAIN"));
    if (!(isImage && kTable<V>.readsImages)) {
      // Every chunk other than "TIMG" occupies its data length.
      if (dataLength < 0) return fail("negative data length", id);
      if (dataLength > left()) {
        // A chunk that is only skipped reads nothing: cut short, it is the
        // end of the file, which ends the walk with what was read.
        if (!read) {
          ended_ = true;
          return true;
        }
        return fail("data runs past the end of the file", id);
      }
      consumed = dataLength;
    }
    if (is("PNTS")) return points(id, dataLength);
    if (is("POLS")) return polygons(id, dataLength, recordSize, kFullRecordSize);
    if (is("POL2")) return polygons(id, dataLength, recordSize, kCompactRecordSize);
    if (is("ANIM")) return frame(id, dataLength);
    if constexpr (kTable<V>.readsImages) {
      if (is("NMLS")) return normals(id, dataLength);
      if (isImage) return image(id, recordSize, consumed);
    }
    if constexpr (kTable<V>.readsParameters) {
      if (is("MAIN")) return parameters(id, dataLength, recordSize);
    }
    return true;  // skipped
  }

  bool points(const char* id, int32_t dataLength) {
    const int64_t count = dataLength / 12;
    if (count > kTable<V>.maxObjectPoints) return fail("more points than the renderer holds", id);
    // A second point chunk replaces the first.
    std::free(object_.points), object_.points = nullptr;
    std::free(object_.normals), object_.normals = nullptr;
    const size_t bytes = static_cast<size_t>(dataLength) + 14;  // end marker and two spare bytes
    object_.points = static_cast<ModelPoint*>(std::calloc(bytes, 1));
    object_.normals = static_cast<ModelPoint*>(std::calloc(bytes, 1));
    if (!object_.points || !object_.normals) return fail("out of memory", id);
    storeFileWords(object_.points, at(0), count);
    object_.points[count] = kEndModelPoint;
    swapScalePoints<V>(object_.points, scale_);
    object_.points[count] = kEndModelPoint;
    object_.pointCount = static_cast<int32_t>(count);
    object_.normalBytes = 0;
    pointBytes_ = dataLength;
    return true;
  }

  bool normals(const char* id, int32_t dataLength) {
    if (!object_.points) return fail("normals before the points", id);
    if (static_cast<int64_t>(dataLength) > pointBytes_ + 14) return fail("more normals than points", id);
    // Stored little-endian: used as they are.
    const int64_t words = dataLength / 4;
    float* out = &object_.normals[0].x;
    for (int64_t i = 0; i < words; ++i) out[i] = detail::readLEFloat(at(4 * i));
    object_.normalBytes = dataLength;
    return true;
  }

  bool polygons(const char* id, int32_t dataLength, int32_t recordSize, int32_t maxRecordSize) {
    using Polygon = PolygonOf<V>;
    if (recordSize <= 0 || recordSize > maxRecordSize) return fail("polygon record size out of range", id);
    const int64_t records = (static_cast<int64_t>(dataLength) + recordSize - 1) / recordSize;
    // One slot beyond the records read always holds an end record, so the
    // array is terminated even when the file's last record is not one.
    std::free(object_.polygons);
    object_.polygons = static_cast<Polygon*>(std::calloc(static_cast<size_t>(records + 1), sizeof(Polygon)));
    if (!object_.polygons) return fail("out of memory", id);
    uint8_t record[kFullRecordSize];
    for (int64_t k = 0; k < records; ++k) {
      // A final short record is completed with zeros.
      const int64_t offset = k * recordSize;
      const int64_t take = std::min<int64_t>(recordSize, dataLength - offset);
      std::memset(record, 0, sizeof record);
      std::memcpy(record, at(offset), static_cast<size_t>(take));
      if (maxRecordSize == kFullRecordSize)
        decodeFullRecord(record, object_.polygons[k]);
      else
        decodeCompactRecord(record, object_.polygons[k]);
    }
    object_.polygons[records].a = -1;
    return true;
  }

  bool frame(const char* id, int32_t dataLength) {
    if (dataLength < kFrameHeaderSize) return fail("frame shorter than its header", id);
    const int32_t row = readBEInt(at(0));
    const int32_t index = readBEInt(at(4));
    if (row != 0) return fail("animation row other than 0", id);
    if (index < 0 || index >= kFrameSlots) return fail("frame index outside 0 to 599", id);
    const int64_t count = (dataLength - kFrameHeaderSize) / 12;
    // The frame's points, the end marker and two spare bytes.
    auto* points = static_cast<ModelPoint*>(std::calloc(static_cast<size_t>(dataLength) - 2, 1));
    if (!points) return fail("out of memory", id);
    storeFileWords(points, at(kFrameHeaderSize), count);
    points[count] = kEndModelPoint;
    swapScalePoints<V>(points, scale_);
    std::free(object_.frames[index]);  // a repeated frame index replaces the frame
    object_.frames[index] = points;
    object_.animationParameters[0] = readBEInt(at(8));
    object_.animationParameters[1] = readBEInt(at(12));
    return true;
  }

  bool image(const char* id, int32_t recordSize, int64_t& consumed) {
    // The extent comes from the pixel count and the record size; the
    // header's data length is not used.
    const int32_t k = object_.imageCount;
    if (k >= kMaxImages) return fail("more than 99 images", id);
    if (left() < 4) return fail("pixel count runs past the end of the file", id);
    const int32_t pixelCount = readBEInt(at(0));
    if (pixelCount < 0) return fail("negative pixel count", id);
    if (recordSize < 0 || recordSize > kImageRecordSize) return fail("image record size out of range", id);
    consumed = 4 + static_cast<int64_t>(recordSize) + pixelCount;
    if (consumed > left()) return fail("image runs past the end of the file", id);
    uint8_t record[kImageRecordSize] = {};
    std::memcpy(record, at(4), static_cast<size_t>(recordSize));
    SurfaceImage& target = object_.surfaces[k];
    target = SurfaceImage{};
    decodeImageRecord(record, target);
    // Two bytes per pixel is a 16-bit image whatever its code says.
    if ((target.format == 2 || target.format == 3) &&
        pixelCount == static_cast<int64_t>(target.width) * target.height * 2)
      target.format = 0;
    if (target.height == 0) target.height = target.width;
    if (pixelCount > 0) {
      // The renderer reads four bytes for each of width x height texels (the
      // sides taken as 16 bits).  An image with fewer pixel bytes (a 16-bit
      // image, a short one) gets its buffer padded with clear texels, so no
      // texel is read from outside it; one too large to pad is refused.
      const uint64_t extent = uint64_t(static_cast<uint16_t>(target.width)) *
                              static_cast<uint16_t>(target.height) * 4;
      if (extent > kMaxPaddedImageBytes && extent > static_cast<uint64_t>(pixelCount))
        return fail("image larger than its pixel data", id);
      const size_t bytes = std::max<size_t>(static_cast<size_t>(pixelCount), static_cast<size_t>(extent));
      auto* pixels = static_cast<uint8_t*>(std::calloc(bytes, 1));
      if (!pixels) return fail("out of memory", id);
      std::memcpy(pixels, at(4 + recordSize), static_cast<size_t>(pixelCount));
      target.pixels = pixels;
      object_.loadedPixels[k] = pixels;
    }
    target.cleared176 = 0;
    object_.surfaces[k + 1].pixels = imageEndMarker();
    object_.imageCount = k + 1;
    return true;
  }

  bool parameters(const char* id, int32_t dataLength, int32_t recordSize) {
    if (recordSize < 0 || recordSize > kParameterBytes) return fail("parameter block size out of range", id);
    // The record size says what to read, the data length what the chunk
    // occupies; a block longer than its chunk is read only up to the chunk.
    uint8_t block[kParameterBytes] = {};
    std::memcpy(block, at(0), static_cast<size_t>(std::min(recordSize, dataLength)));
    for (int i = 0; i < kParameterWords; ++i) object_.parameters.values[i] = readBEInt(block + 4 * i);
    return true;
  }

  const std::vector<uint8_t>& file_;
  CompiledObject<V>& object_;
  double scale_;
  LoadDiagnostic* diagnostic_;
  int64_t pos_ = 0;
  int64_t pointBytes_ = 0;
  bool ended_ = false;  // a skipped chunk ran past the end of the file
};

// Every vertex index must name a point and every surface a record of the
// image table (0 to 99; the renderer passes over the end record and empty
// ones), or the renderer would read outside them.
template <Variant V>
bool checkPolygons(CompiledObject<V>& object, LoadDiagnostic* diagnostic) {
  const int32_t n = object.pointCount;
  auto inside = [n](int32_t index) { return index >= 0 && index < n; };
  int32_t count = 0;
  for (const PolygonOf<V>* p = object.polygons; p->a != -1; ++p, ++count) {
    bool ok = inside(p->a) && inside(p->b) && inside(p->c) && p->surface < kImageSlots;
    if constexpr (kTable<V>.fullPolygons) ok = ok && (p->d == -1 || inside(p->d));
    if (!ok) {
      report(diagnostic, "polygon %d: vertex index outside the %d points or surface beyond the image table",
             count, n);
      return false;
    }
  }
  object.polygonCount = count;
  return true;
}

// Reads the name as the loader lower-cased it, then as the caller gave it.
// Of two failures the one that says more is kept: a file that is there but
// unusable, over a name that is not there.
detail::FileRead readEitherName(const std::string& lowered, const std::string& given, std::vector<uint8_t>& bytes) {
  const detail::FileRead first = detail::readWholeFile(lowered.c_str(), bytes);
  if (first == detail::FileRead::ok || given == lowered) return first;
  const detail::FileRead second = detail::readWholeFile(given.c_str(), bytes);
  return second == detail::FileRead::cannotOpen ? first : second;
}

}  // namespace

template <Variant V>
void swapScalePoints(ModelPoint* points, double objectScale) {
  for (ModelPoint* p = points; !isEndPoint(*p); ++p) {
    for (float* coordinate : {&p->x, &p->y, &p->z}) {
      const float value = std::bit_cast<float>(detail::swapBytes(std::bit_cast<uint32_t>(*coordinate)));
      if constexpr (kTable<V>.scalesPoints)
        *coordinate = static_cast<float>(static_cast<double>(value) * objectScale);
      else
        *coordinate = value;
    }
  }
}

template <Variant V>
  requires(kTable<V>.normalsAtLoad)
void computeFaceNormals(ObjectPolygon* polygons, const ModelPoint* points) {
  for (ObjectPolygon* p = polygons; p->a != -1; ++p) {
    const ModelPoint& p0 = points[p->a];
    const ModelPoint& p1 = points[p->b];
    const ModelPoint& p2 = points[p->c];
    const double ux = double{p1.x} - p0.x, uy = double{p1.y} - p0.y, uz = double{p1.z} - p0.z;
    const double wx = double{p2.x} - p0.x, wy = double{p2.y} - p0.y, wz = double{p2.z} - p0.z;
    const double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (length == 0.0) {
      p->normal[0] = p->normal[1] = p->normal[2] = -1.0f;
    } else {
      p->normal[0] = static_cast<float>(-nx / length);
      p->normal[1] = static_cast<float>(-ny / length);
      p->normal[2] = static_cast<float>(-nz / length);
    }
  }
}

template <Variant V>
void freeObject(CompiledObject<V>& object) {
  if (!object.points) return;
  releaseObject(object);
}

template <Variant V>
int loadObject(EngineState<V>& state, char* path, CompiledObject<V>& object, LoadDiagnostic* diagnostic) {
  writePolygonBuffer<V>(state.buffers);
  if (!path || !*path) {
    report(diagnostic, "empty path");
    return objectResult<V>(ObjectFailure::emptyPath);
  }
  const std::string given = path;
  for (char* c = path; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  const std::string lowered = path;

  std::vector<uint8_t> file;
  detail::FileRead read = readEitherName(lowered, given, file);
  if constexpr (kTable<V>.clwFallback) {
    // Older installations name the files "*.clw" instead of "*.lwo.clw":
    // the last eight characters give way to ".clw".
    if (read != detail::FileRead::ok && lowered.size() >= 8) {
      const std::string fallbackLowered = lowered.substr(0, lowered.size() - 8) + ".clw";
      const std::string fallbackGiven = given.substr(0, given.size() - 8) + ".clw";
      std::memcpy(path, fallbackLowered.c_str(), fallbackLowered.size() + 1);  // shorter than before
      const detail::FileRead fallback = readEitherName(fallbackLowered, fallbackGiven, file);
      if (fallback != detail::FileRead::cannotOpen) read = fallback;
    }
  }
  if (read == detail::FileRead::tooLarge) {
    report(diagnostic, "\"%s\" is larger than %zu bytes", given.c_str(), detail::kMaxDataFileBytes);
    return objectResult<V>(ObjectFailure::malformed);
  }
  if (read == detail::FileRead::notPlainFile) {
    report(diagnostic, "\"%s\" is not a plain file", given.c_str());
    return objectResult<V>(ObjectFailure::cannotOpen);
  }
  if (read != detail::FileRead::ok) {
    report(diagnostic, "cannot open \"%s\"", given.c_str());
    return objectResult<V>(ObjectFailure::cannotOpen);
  }

  if (file.size() < 4 || std::memcmp(file.data(), "FORM", 4) != 0) {
    report(diagnostic, "not a compiled object: no \"FORM\" header");
    return objectResult<V>(ObjectFailure::notForm);
  }
  if (file.size() < 12 || std::memcmp(file.data() + 8, "COBJ", 4) != 0) {
    report(diagnostic, "form type is not \"COBJ\"");
    return objectResult<V>(ObjectFailure::notCompiledObject);
  }
  const int32_t formLength = readBEInt(file.data() + 4);
  if (formLength <= kMinFormLength) {
    report(diagnostic, "form length %d is 100 or less", formLength);
    return objectResult<V>(ObjectFailure::shortForm);
  }

  freeObject(object);
  object = CompiledObject<V>{};
  object.surfaces = static_cast<SurfaceImage*>(std::calloc(kImageSlots, sizeof(SurfaceImage)));
  if (!object.surfaces) {
    report(diagnostic, "out of memory");
    return objectResult<V>(ObjectFailure::malformed);
  }
  object.surfaces[0].pixels = imageEndMarker();

  ChunkWalker<V> walker(file, object, state.objectScale, diagnostic);
  bool ok = walker.walk(formLength);
  if (ok && (!object.points || !object.polygons)) {
    report(diagnostic, object.points ? "no polygons" : "no points");
    ok = false;
  }
  ok = ok && checkPolygons(object, diagnostic);
  if (!ok) {
    releaseObject(object);
    return objectResult<V>(ObjectFailure::malformed);
  }
  if constexpr (kTable<V>.normalsAtLoad) computeFaceNormals<V>(object.polygons, object.points);
  return objectResult<V>(ObjectFailure::none);
}

template int loadObject<kVariant>(EngineState<kVariant>&, char*, CompiledObject<kVariant>&, LoadDiagnostic*);
template void freeObject<kVariant>(CompiledObject<kVariant>&);
template void swapScalePoints<kVariant>(ModelPoint*, double);
#if QBX_ENGINE_VARIANT != 2
template void computeFaceNormals<kVariant>(ObjectPolygon*, const ModelPoint*);
#endif

}  // namespace qbx::engine

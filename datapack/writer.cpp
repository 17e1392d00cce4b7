/*
 * Turns object descriptions and scene records into the exact bytes of their files, and writes
 * those bytes to disk. Each chunk builder fills a Chunk's id, data and record size. objectChunks
 * puts the chunks in a fixed order, and objectFile wraps them in a FORM container of type COBJ.
 * Scene files are built from fixed-size little-endian records, optionally followed by a zeroed
 * record. Override fields such as dataLength, pixelCount, count and headerLength are written
 * instead of the true values when they are set.
 */
#include "datapack/writer.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace qbx::datapack {
namespace {

// Writes the most significant byte first, so 0x01020304 becomes 01 02 03 04.
void putBE32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void putBE16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void putBEInt(Bytes& out, int32_t v) { putBE32(out, static_cast<uint32_t>(v)); }
void putBEFloat(Bytes& out, float v) { putBE32(out, std::bit_cast<uint32_t>(v)); }
void putLE32(Bytes& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void putLEInt(Bytes& out, int32_t v) { putLE32(out, static_cast<uint32_t>(v)); }
void putLEFloat(Bytes& out, float v) { putLE32(out, std::bit_cast<uint32_t>(v)); }
// Overwrites four bytes of an already-sized buffer, so every caller's offset plus 3 must lie
// inside it; 180 of 488 and 24 of 480 do.
void setBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24), p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8), p[3] = static_cast<uint8_t>(v);
}

void putPoints(Bytes& out, const std::vector<Point>& points) {
  for (const Point& p : points) putBEFloat(out, p.x), putBEFloat(out, p.y), putBEFloat(out, p.z);
}

// The record is 480 zero bytes with fields at fixed offsets: a, b, c and d at 0 to 15, surface at
// 20, the components as 16-bit values at 100 to 105, and uv at 132 to 155. Every other byte stays
// zero.
Bytes fullRecord(const Polygon& p) {
  Bytes r(480, 0);
  setBE32(&r[0], static_cast<uint32_t>(p.a));
  setBE32(&r[4], static_cast<uint32_t>(p.b));
  setBE32(&r[8], static_cast<uint32_t>(p.c));
  setBE32(&r[12], static_cast<uint32_t>(p.d));
  setBE32(&r[20], static_cast<uint32_t>(p.surface));
  for (int i = 0; i < 3; ++i) {
    // Casting to uint16_t before the shift keeps the two's-complement high byte, so -2 becomes FF
    // FE.
    r[100 + 2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(p.components[i]) >> 8);
    r[101 + 2 * i] = static_cast<uint8_t>(p.components[i]);
  }
  for (int i = 0; i < 6; ++i) setBE32(&r[132 + 4 * i], std::bit_cast<uint32_t>(p.uv[i]));
  return r;
}

// Keeps 16 bits of each index and of the surface, drops d entirely, and keeps only the low byte of
// each component.
Bytes compactRecord(const Polygon& p) {
  Bytes r;
  putBE16(r, static_cast<uint16_t>(p.a));
  putBE16(r, static_cast<uint16_t>(p.b));
  putBE16(r, static_cast<uint16_t>(p.c));
  putBE16(r, static_cast<uint16_t>(p.surface));
  for (float v : p.uv) putBEFloat(r, v);
  for (int16_t c : p.components) r.push_back(static_cast<uint8_t>(c));
  // The padding byte brings the record to 36 bytes: 4 × 2 + 6 × 4 + 3 + 1.
  r.push_back(0);
  return r;
}

// Works on a copy so that the terminator is never added to the caller's vector. Every encoded
// record is forced to exactly recordSize bytes.
Chunk recordsChunk(const char* id, const std::vector<Polygon>& polygons, bool endRecord, int32_t recordSize,
                   Bytes (*encode)(const Polygon&)) {
  Chunk chunk{id, {}, std::nullopt, recordSize};
  std::vector<Polygon> all = polygons;
  if (endRecord) {
    // Apart from a = -1, the terminator keeps the Polygon defaults: b and c are 0, while d and
    // surface are -1.
    Polygon end;
    end.a = -1;
    all.push_back(end);
  }
  for (const Polygon& p : all) {
    Bytes record = encode(p);
    // A record size other than the form's own cuts or pads each record.
    record.resize(recordSize > 0 ? static_cast<size_t>(recordSize) : 0, 0);
    // With a recordSize of zero or less, every record shrinks to nothing, and the chunk data ends
    // up empty.
    chunk.data.insert(chunk.data.end(), record.begin(), record.end());
  }
  return chunk;
}

}  // namespace

Chunk pointsChunk(const std::vector<Point>& points) {
  // A record size of 12 matches the three big-endian floats written for each point.
  Chunk chunk{"PNTS", {}, std::nullopt, 12};
  putPoints(chunk.data, points);
  return chunk;
}

Chunk polygonsChunk(const std::vector<Polygon>& polygons, bool endRecord, int32_t recordSize) {
  return recordsChunk("POLS", polygons, endRecord, recordSize, fullRecord);
}

Chunk compactPolygonsChunk(const std::vector<Polygon>& polygons, bool endRecord, int32_t recordSize) {
  return recordsChunk("POL2", polygons, endRecord, recordSize, compactRecord);
}

Chunk normalsChunk(const std::vector<Point>& normals) {
  Chunk chunk{"NMLS", {}, std::nullopt, 12};
  // Unlike the other chunks, the normals are written little-endian.
  for (const Point& n : normals) putLEFloat(chunk.data, n.x), putLEFloat(chunk.data, n.y), putLEFloat(chunk.data, n.z);
  return chunk;
}

// The chunk holds four ints (row, index and two parameters), then 12 bytes per point, with record
// size 0.
Chunk frameChunk(const Frame& frame) {
  Chunk chunk{"ANIM", {}, std::nullopt, 0};
  putBEInt(chunk.data, frame.row);
  putBEInt(chunk.data, frame.index);
  putBEInt(chunk.data, frame.parameters[0]);
  putBEInt(chunk.data, frame.parameters[1]);
  putPoints(chunk.data, frame.points);
  return chunk;
}

Chunk imageChunk(const Image& image) {
  // The layout is a pixel count, then a header record cut or padded to recordSize, then the raw
  // pixels. headerLength, when set, replaces the length written in the chunk header.
  Chunk chunk{"TIMG", {}, image.headerLength, image.recordSize};
  putBEInt(chunk.data, image.pixelCount.value_or(static_cast<int32_t>(image.pixels.size())));
  Bytes record(488, 0);
  setBE32(&record[4], static_cast<uint32_t>(image.width));
  setBE32(&record[8], static_cast<uint32_t>(image.height));
  setBE32(&record[176], 0x12345678u);  // readers clear it
  setBE32(&record[184], static_cast<uint32_t>(image.format));
  record.resize(image.recordSize > 0 ? static_cast<size_t>(image.recordSize) : 0, 0);
  chunk.data.insert(chunk.data.end(), record.begin(), record.end());
  chunk.data.insert(chunk.data.end(), image.pixels.begin(), image.pixels.end());
  return chunk;
}

Chunk parametersChunk(const std::vector<int32_t>& values) {
  Chunk chunk{"MAIN", {}, std::nullopt, 0};
  for (int32_t v : values) putBEInt(chunk.data, v);
  // The record size equals the whole data length, 4 bytes per value; for example, 3 values give
  // 12.
  chunk.recordSize = static_cast<int32_t>(chunk.data.size());
  return chunk;
}

Chunk rawChunk(const std::string& id, Bytes data, int32_t recordSize) {
  return Chunk{id, std::move(data), std::nullopt, recordSize};
}

std::vector<Chunk> objectChunks(const ObjectDescription& object) {
  std::vector<Chunk> chunks;
  chunks.push_back(pointsChunk(object.points));
  if (!object.normals.empty()) chunks.push_back(normalsChunk(object.normals));
  // No size is passed here, so the defaults from the declarations apply: 36 for POL2 and 480 for
  // POLS.
  chunks.push_back(object.compactPolygons ? compactPolygonsChunk(object.polygons, object.endRecord)
                                          : polygonsChunk(object.polygons, object.endRecord));
  for (const Image& image : object.images) chunks.push_back(imageChunk(image));
  for (const Frame& frame : object.frames) chunks.push_back(frameChunk(frame));
  if (!object.parameters.empty()) chunks.push_back(parametersChunk(object.parameters));
  return chunks;
}

Bytes objectFile(const std::vector<Chunk>& chunks, FormLength form) {
  Bytes body;
  for (const Chunk& chunk : chunks) {
    // Ids shorter than four characters are padded with spaces, and only the first four characters
    // of longer ids are written.
    for (size_t i = 0; i < 4; ++i) body.push_back(i < chunk.id.size() ? static_cast<uint8_t>(chunk.id[i]) : ' ');
    putBEInt(body, chunk.dataLength.value_or(static_cast<int32_t>(chunk.data.size())));
    putBEInt(body, chunk.recordSize);
    body.insert(body.end(), chunk.data.begin(), chunk.data.end());
  }
  Bytes file{'F', 'O', 'R', 'M'};
  // An empty PNTS chunk gives a body of 12 bytes, so the length is 12 for exact and 16 for
  // withType, where the 4 bytes of "COBJ" are counted too.
  putBEInt(file, static_cast<int32_t>(body.size() + (form == FormLength::withType ? 4 : 0)));
  file.insert(file.end(), {'C', 'O', 'B', 'J'});
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

Bytes objectFile(const ObjectDescription& object, FormLength form) {
  return objectFile(objectChunks(object), form);
}

Bytes sceneFile(const std::vector<Record>& records, bool extended, bool endRecord) {
  // Each key takes 36 bytes, and each channel takes 4 + capacity × 36. Standard: 1024 + 8 × 1084 =
  // 9696. Extended: 256 + 4 + 9 × 1804 = 16496.
  const size_t nameSize = extended ? 256 : 1024;
  const int capacity = extended ? 50 : 30;
  const size_t channels = extended ? 9 : 8;
  Bytes out;
  for (const Record& record : records) {
    const size_t start = out.size();
    Bytes name(nameSize, 0);
    // Longer names are truncated. A name exactly nameSize long fills the field and has no
    // terminating zero.
    std::memcpy(name.data(), record.name.data(), std::min(record.name.size(), nameSize));
    out.insert(out.end(), name.begin(), name.end());
    if (extended) {
      // The parent is written as a little-endian 16-bit value, followed by two zero bytes.
      out.push_back(static_cast<uint8_t>(record.parent));
      out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(record.parent) >> 8));
      out.push_back(0), out.push_back(0);
    }
    for (size_t c = 0; c < channels; ++c) {
      const Channel empty;
      const Channel& channel = c < record.channels.size() ? record.channels[c] : empty;
      // The count defaults to keys.size() even when that exceeds the capacity. Only the first
      // capacity keys are written, and the remaining slots get zeroed Keys.
      putLEInt(out, channel.count.value_or(static_cast<int32_t>(channel.keys.size())));
      for (int k = 0; k < capacity; ++k) {
        const Key key = k < static_cast<int>(channel.keys.size()) ? channel.keys[k] : Key{};
        putLEFloat(out, key.value);
        putLEFloat(out, key.time);
        putLEInt(out, key.shape);
        for (float p : key.p) putLEFloat(out, p);
      }
    }
    // This fixes each record at the constant size. The layout above already adds up to exactly
    // that size.
    out.resize(start + (extended ? kSceneRecordExSize : kSceneRecordSize), 0);
  }
  if (endRecord) out.resize(out.size() + (extended ? kSceneRecordExSize : kSceneRecordSize), 0);
  return out;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  // An empty buffer skips fwrite. The result is true only if the write was complete and fclose
  // succeeded, so an error that only shows up at close still returns false.
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace qbx::datapack
